// charset.h - code page 1252, the character set of every text the emulated
// interface takes (paths, profile values, dialog text), against UTF-8, the one
// that Linux file names and terminals use. The conversions are in host.h, since
// the host converts texts too.
#pragma once

#include "host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win16::charset {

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
