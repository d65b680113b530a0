// codepage.h - the table that turns host text (an EBCDIC code page) into code
// page 1252, the character set the extension takes its text in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

// Indexed by the host byte. Only the graphics 0x40-0xFF are ever looked up:
// the bytes below are controls and never reach the table as text.
using CodePageTable = std::array<uint8_t, 256>;

// Builds the table for host code page uCodePage (37, 273, 500, 1047, 1140, ...)
// from the system's converter. A graphic that code page 1252 lacks becomes '?',
// the graphic 0xFF (eight ones) a space. False when the converter does not know
// the page or the page is not EBCDIC; sError then says so.
bool buildCodePageTable(unsigned uCodePage, CodePageTable &aTable, std::string &sError);

} // namespace host
