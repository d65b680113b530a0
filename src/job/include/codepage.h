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
// the graphic 0xFF (eight ones) a space. False when the page is a double-byte
// one (930, 939, ...), the converter does not know it or it is not EBCDIC;
// sError then says so.
bool buildCodePageTable(unsigned uCodePage, CodePageTable &aTable, std::string &sError);

// The number of a code page as users write it: N, cpN, ibmN or ibm-N, the
// letters in any case and the number with or without leading zeros (273,
// CP273, IBM-273, IBM037, IBM01141). False for anything else, or above 65535.
bool parseCodePageName(const std::string &sName, unsigned &uCodePage);

} // namespace host
