// charset.cpp - the code page 1252 table, built once from iconv, and the two
// conversions over it.
#include "charset.h"

#include <array>
#include <iconv.h>

namespace win16::charset {

static std::array<char32_t, 256> buildTable() {
  std::array<char32_t, 256> aTable{};
  iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
  for (unsigned b = 0; b < 256; b++) {
    aTable[b] = b; // Latin-1 positions and the undefined bytes
    if (cd == reinterpret_cast<iconv_t>(-1))
      continue;
    char cIn = static_cast<char>(b);
    unsigned char aOut[4] = {};
    char *lpIn = &cIn, *lpOut = reinterpret_cast<char *>(aOut);
    size_t cbIn = 1, cbOut = sizeof aOut;
    if (iconv(cd, &lpIn, &cbIn, &lpOut, &cbOut) != static_cast<size_t>(-1) && cbOut == 0)
      aTable[b] = static_cast<char32_t>(aOut[0] | aOut[1] << 8 | aOut[2] << 16 | aOut[3] << 24);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (cd != reinterpret_cast<iconv_t>(-1))
    iconv_close(cd);
  return aTable;
}

static const std::array<char32_t, 256> &table() {
  static const std::array<char32_t, 256> aTable = buildTable();
  return aTable;
}

char32_t cp1252ToUnicode(uint8_t b) {
  return table()[b];
}

void appendUtf8(std::string &s, char32_t ch) {
  if (ch < 0x80) {
    s += static_cast<char>(ch);
  } else if (ch < 0x800) {
    s += static_cast<char>(0xC0 | ch >> 6);
    s += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    s += static_cast<char>(0xE0 | ch >> 12);
    s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | ch >> 18);
    s += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string cp1252ToUtf8(std::string_view s) {
  std::string sOut;
  sOut.reserve(s.size());
  for (char c : s)
    appendUtf8(sOut, cp1252ToUnicode(static_cast<uint8_t>(c)));
  return sOut;
}

// Decodes one UTF-8 character at s[i]; returns its length, 0 when invalid.
static size_t decodeUtf8(std::string_view s, size_t i, char32_t &ch) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t cb = b < 0x80             ? 1
              : (b & 0xE0) == 0xC0 ? 2
              : (b & 0xF0) == 0xE0 ? 3
              : (b & 0xF8) == 0xF0 ? 4
                                   : 0;
  if (cb == 0 || i + cb > s.size())
    return 0;
  ch = cb == 1 ? b : b & (0x7F >> cb);
  for (size_t k = 1; k < cb; k++) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80)
      return 0;
    ch = ch << 6 | (c & 0x3F);
  }
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < kMin[cb] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
    return 0;
  return cb;
}

static int unicodeToCp1252(char32_t ch) {
  if (ch < 0x80)
    return static_cast<int>(ch);
  for (unsigned b = 0x80; b < 256; b++)
    if (table()[b] == ch)
      return static_cast<int>(b);
  return -1;
}

bool utf8ToCp1252(std::string_view s, std::string &sOut, size_t *pcbDone) {
  size_t i = 0;
  bool bOk = true;
  while (i < s.size()) {
    char32_t ch = 0;
    size_t cb = decodeUtf8(s, i, ch);
    int b = cb ? unicodeToCp1252(ch) : -1;
    if (b < 0) {
      bOk = false;
      break;
    }
    sOut += static_cast<char>(b);
    i += cb;
  }
  if (pcbDone)
    *pcbDone = i;
  return bOk;
}

} // namespace win16::charset
