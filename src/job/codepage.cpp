// codepage.cpp - host code page tables, built once through the platform's
// byte conversions (iconv).
#include "codepage.h"

#include "host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace host {

namespace {

constexpr unsigned kFirstGraphic = 0x40;
constexpr uint8_t kEightOnes = 0xFF;
constexpr uint8_t kMissing = '?';

// The host pages whose text is made of double-byte characters, alone or mixed
// with single bytes between shift-out and shift-in: a table of single bytes
// cannot convert them, and would print question marks.
constexpr unsigned kDoubleBytePages[] = {300,  834,  835,  837,  930,  931,  933,
                                         935,  937,  939,  1364, 1371, 1388, 1390,
                                         1399, 4396, 4930, 5026, 5035, 16684};

// glibc spells the pages with at least three digits: IBM037, IBM273, IBM1140.
std::string iconvName(unsigned uCodePage) {
  char szName[16];
  std::snprintf(szName, sizeof szName, "IBM%03u", uCodePage);
  return szName;
}

// An ASCII-based page (437, 850) converts too, into nonsense: EBCDIC puts
// the space at 0x40, 'A' at 0xC1 and '0' at 0xF0.
bool isEbcdic(const CodePageTable &aTable) {
  return aTable[0x40] == ' ' && aTable[0xC1] == 'A' && aTable[0xF0] == '0';
}

} // namespace

bool buildCodePageTable(unsigned uCodePage, CodePageTable &aTable, std::string &sError) {
  if (std::ranges::find(kDoubleBytePages, uCodePage) != std::end(kDoubleBytePages)) {
    sError =
        "code page " + std::to_string(uCodePage) + " is not supported: a double-byte code page";
    return false;
  }
  std::string sName = iconvName(uCodePage);
  std::optional<win16::host::ByteConversions> a =
      win16::host::ConvertEachByte(sName.c_str(), "CP1252");
  if (!a) {
    sError =
        "code page " + std::to_string(uCodePage) + " is not known (iconv has no " + sName + ")";
    return false;
  }
  aTable.fill(kMissing);
  for (unsigned u = kFirstGraphic; u < aTable.size(); ++u)
    if (const std::string &s = (*a)[u]; s.size() == 1)
      aTable[u] = static_cast<uint8_t>(s[0]);
  // Eight ones has no graphic in code page 1252; a space keeps the columns.
  if (aTable[kEightOnes] == kMissing)
    aTable[kEightOnes] = ' ';
  if (!isEbcdic(aTable)) {
    sError = "code page " + std::to_string(uCodePage) + " is not an EBCDIC code page";
    return false;
  }
  return true;
}

bool parseCodePageName(const std::string &sName, unsigned &uCodePage) {
  std::string_view sv = sName;
  for (std::string_view svPrefix : {"ibm-", "ibm", "cp"}) {
    if (sv.size() > svPrefix.size() &&
        std::ranges::equal(sv.substr(0, svPrefix.size()), svPrefix, [](char c, char cLower) {
          return std::tolower(static_cast<unsigned char>(c)) == cLower;
        })) {
      sv.remove_prefix(svPrefix.size());
      break;
    }
  }
  return win16::host::ReadNumber(sv, 0, 65535, uCodePage);
}

} // namespace host
