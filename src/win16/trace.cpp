// trace.cpp - formatting and output of trace lines.
#include "trace.h"

#include <cstring>

namespace win16::trace {

FILE *g_lpTrace = nullptr;

static const char kHex[] = "0123456789ABCDEF";

void emit(const std::string &sLine) {
  std::fwrite(sLine.data(), 1, sLine.size(), g_lpTrace);
  std::fputc('\n', g_lpTrace);
}

void appendHex(std::string &s, const void *lpBytes, size_t cb) {
  auto lpByte = static_cast<const unsigned char *>(lpBytes);
  for (size_t i = 0; i < cb; i++) {
    s += ' ';
    s += kHex[lpByte[i] >> 4];
    s += kHex[lpByte[i] & 0x0F];
  }
}

void appendHexEscape(std::string &s, unsigned char b) {
  s += "\\x";
  s += kHex[b >> 4];
  s += kHex[b & 0x0F];
}

void appendQuoted(std::string &s, const char *lpBytes, size_t cb) {
  s += '"';
  for (size_t i = 0; i < cb; i++) {
    auto b = static_cast<unsigned char>(lpBytes[i]);
    if (b == '\\' || b == '"') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b < 0x20 || b >= 0x7F) {
      appendHexEscape(s, b);
    } else {
      s += static_cast<char>(b);
    }
  }
  s += '"';
}

void appendQuoted(std::string &s, const char *sz) {
  appendQuoted(s, sz, std::strlen(sz));
}

} // namespace win16::trace
