// charset.cpp - the converter's byte tables, the code page 1252 table built
// once from them, the two conversions over it, then the case rule of 1252.
#include "charset.h"

#include "host.h"
#include "le.h"

#include <array>
#include <iconv.h>

namespace win16::host {

std::optional<ByteConversions> ConvertEachByte(const char *szFrom, const char *szTo) {
  iconv_t cd = iconv_open(szTo, szFrom);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  ByteConversions aOut;
  for (unsigned b = 0; b < 256; b++) {
    char cIn = static_cast<char>(b);
    char aBuf[8];
    char *lpIn = &cIn, *lpOut = aBuf;
    size_t cbIn = 1, cbOut = sizeof aBuf;
    if (iconv(cd, &lpIn, &cbIn, &lpOut, &cbOut) != static_cast<size_t>(-1))
      aOut[b].assign(aBuf, lpOut);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return aOut;
}

} // namespace win16::host

namespace win16::charset {

static std::array<char32_t, 256> buildTable() {
  std::array<char32_t, 256> aTable{};
  for (unsigned b = 0; b < 256; b++)
    aTable[b] = b; // Latin-1 positions and the undefined bytes
  if (auto a = host::ConvertEachByte("WINDOWS-1252", "UTF-32LE"))
    for (unsigned b = 0; b < 256; b++)
      if (const std::string &s = (*a)[b]; s.size() == 4)
        aTable[b] = static_cast<char32_t>(le32(reinterpret_cast<const uint8_t *>(s.data())));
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

size_t decodeUtf8(std::string_view s, size_t i, char32_t &ch) {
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

// Code page 1252 is Latin-1 from 0xA0 on: only the row of 0x80 is looked for.
static int unicodeToCp1252(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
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

uint8_t upperCp1252(uint8_t b) {
  if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) // ÷ is no letter
    return static_cast<uint8_t>(b - 0x20);
  switch (b) {
  case 0x9A: // š
  case 0x9C: // œ
  case 0x9E: // ž
    return static_cast<uint8_t>(b - 0x10);
  case 0xFF: // ÿ
    return 0x9F;
  }
  return b;
}

char32_t upperUnicode(char32_t ch) {
  int b = unicodeToCp1252(ch);
  return b < 0 ? ch : cp1252ToUnicode(upperCp1252(static_cast<uint8_t>(b)));
}

} // namespace win16::charset
