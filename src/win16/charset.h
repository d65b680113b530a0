// charset.h - code page 1252, the character set of every text the emulated
// interface takes (paths, profile values, dialog text), against UTF-8, the one
// that Linux file names and terminals use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win16::charset {

// The Unicode character of a code page 1252 byte. The five bytes that 1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of
// the same number, as the original platform's own conversion has them.
char32_t cp1252ToUnicode(uint8_t b);

std::string cp1252ToUtf8(std::string_view s);

// UTF-8 into code page 1252. False at the first character that 1252 lacks or
// that is not valid UTF-8; *pcbDone then tells how many input bytes went well.
bool utf8ToCp1252(std::string_view s, std::string &sOut, size_t *pcbDone = nullptr);

void appendUtf8(std::string &s, char32_t ch);

// Decodes one UTF-8 character at s[i]; returns its length, 0 when it is not
// valid there (a stray, overlong or cut-short sequence, a surrogate, beyond
// U+10FFFF).
size_t decodeUtf8(std::string_view s, size_t i, char32_t &ch);

// The upper case of a code page 1252 letter; every other byte stays.
uint8_t upperCp1252(uint8_t b);

// The same rule on a Unicode character: a letter that code page 1252 has
// becomes its upper case there; every other character stays.
char32_t upperUnicode(char32_t ch);

} // namespace win16::charset
