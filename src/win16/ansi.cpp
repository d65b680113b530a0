// ansi.cpp - USER's code page 1252 routines (AnsiUpper, AnsiUpperBuff,
// IsCharAlpha) and KEYBOARD's AnsiToOemBuff into OEM code page 437 or 850.
//
// In order: which bytes are letters (the case rule itself is charset.h's),
// the OEM tables, the choice of the OEM page, then the four API functions.
#include "charset.h"
#include "host.h"
#include "report.h"
#include "win16.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

bool isAlpha(uint8_t b) {
  if (win16::charset::upperCp1252(b) != b)
    return true;
  // the upper-case letters, and ƒ ª µ º ß, which have no upper case in 1252
  return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF && b != 0xD7) || b == 0x83 ||
         b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9F || b == 0xAA || b == 0xB5 || b == 0xBA;
}

using OemTable = std::array<uint8_t, 256>;

struct Fit {
  uint8_t bAnsi, bOem;
};

// Where the OEM page lacks a code page 1252 character, iconv has no answer and
// the original platform gave a best fit: the letter without its accent, a
// straight quote or dash for a typographic one, a look-alike box or control
// character, and '?' for the euro sign and the bytes that 1252 leaves undefined.
constexpr Fit kFit437[] = {
    {0x80, '?'}, {0x81, '?'}, {0x82, ','}, {0x84, ','},  {0x85, '.'},  {0x86, '+'},  {0x87, 0xD8},
    {0x88, '^'}, {0x89, '%'}, {0x8A, 'S'}, {0x8B, '<'},  {0x8C, 'O'},  {0x8D, '?'},  {0x8E, 'Z'},
    {0x8F, '?'}, {0x90, '?'}, {0x91, '`'}, {0x92, '\''}, {0x93, '"'},  {0x94, '"'},  {0x95, 0x07},
    {0x96, '-'}, {0x97, '-'}, {0x98, '~'}, {0x99, 'T'},  {0x9A, 's'},  {0x9B, '>'},  {0x9C, 'o'},
    {0x9D, '?'}, {0x9E, 'z'}, {0x9F, 'Y'}, {0xA4, 0x0F}, {0xA6, 0xDD}, {0xA7, 0x15}, {0xA8, '"'},
    {0xA9, 'c'}, {0xAD, '-'}, {0xAE, 'r'}, {0xAF, '_'},  {0xB3, '3'},  {0xB4, '\''}, {0xB6, 0x14},
    {0xB8, ','}, {0xB9, '1'}, {0xBE, '_'}, {0xC0, 'A'},  {0xC1, 'A'},  {0xC2, 'A'},  {0xC3, 'A'},
    {0xC8, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'I'},  {0xCD, 'I'},  {0xCE, 'I'},  {0xCF, 'I'},
    {0xD0, 'D'}, {0xD2, 'O'}, {0xD3, 'O'}, {0xD4, 'O'},  {0xD5, 'O'},  {0xD7, 'x'},  {0xD8, 'O'},
    {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'}, {0xDD, 'Y'},  {0xDE, '_'},  {0xE3, 'a'},  {0xF0, 'd'},
    {0xF5, 'o'}, {0xF8, 'o'}, {0xFD, 'y'}, {0xFE, '_'},
};

// Code page 850 has all of Latin-1; only the 0x80-0x9F block needs fits.
constexpr Fit kFit850[] = {
    {0x80, '?'}, {0x81, '?'}, {0x82, '\''}, {0x84, '"'},  {0x85, '.'}, {0x86, 0xC5}, {0x87, 0xCE},
    {0x88, '^'}, {0x89, '%'}, {0x8A, 'S'},  {0x8B, '<'},  {0x8C, 'O'}, {0x8D, '?'},  {0x8E, 'Z'},
    {0x8F, '?'}, {0x90, '?'}, {0x91, '\''}, {0x92, '\''}, {0x93, '"'}, {0x94, '"'},  {0x95, 0x07},
    {0x96, '-'}, {0x97, '-'}, {0x98, '~'},  {0x99, 'T'},  {0x9A, 's'}, {0x9B, '>'},  {0x9C, 'o'},
    {0x9D, '?'}, {0x9E, 'z'}, {0x9F, 'Y'},
};

// iconv for the characters both pages have, then the fits. Without iconv the
// upper half would be '?' apart from the fits: wrong, but never a byte that
// means something else on the printer.
OemTable buildOemTable(const char *szIconvName, std::span<const Fit> aFit) {
  OemTable aTable;
  for (unsigned b = 0; b < 256; b++)
    aTable[b] = b < 0x80 ? static_cast<uint8_t>(b) : '?';
  if (auto a = win16::host::ConvertEachByte("WINDOWS-1252", szIconvName))
    for (unsigned b = 0; b < 256; b++)
      if ((*a)[b].size() == 1)
        aTable[b] = static_cast<uint8_t>((*a)[b][0]);
  for (const Fit &fit : aFit)
    aTable[fit.bAnsi] = fit.bOem;
  return aTable;
}

int s_iOemCodePage = 0; // 0 until SetOemCodePage or the first conversion decides

int oemCodePage() {
  if (s_iOemCodePage == 0) {
    const char *sz = std::getenv("SCSXT_OEMCP");
    std::string_view sv = sz && *sz ? sz : "437";
    unsigned uPage = 0;
    bool bKnown = win16::host::ReadNumber(sv, 437, 850, uPage) && (uPage == 437 || uPage == 850);
    s_iOemCodePage = bKnown && uPage == 850 ? 850 : 437;
    if (!bKnown)
      win16::reportMessage(win16::host::MessageKind::Warning,
                           "SCSXT_OEMCP=" + std::string(sv) + " is not 437 or 850; using 437");
  }
  return s_iOemCodePage;
}

const OemTable &oemTable() {
  static const OemTable a437 = buildOemTable("CP437", kFit437);
  static const OemTable a850 = buildOemTable("IBM850", kFit850);
  return oemCodePage() == 850 ? a850 : a437;
}

} // namespace

namespace win16::host {

bool SetOemCodePage(int iCodePage, std::string &sError) {
  if (iCodePage != 437 && iCodePage != 850) {
    sError = "OEM code page " + std::to_string(iCodePage) + " is not supported (use 437 or 850)";
    return false;
  }
  s_iOemCodePage = iCodePage;
  return true;
}

} // namespace win16::host

/* AnsiUpper (USER.431): the string itself, upper-cased in place */
LPSTR AnsiUpper(LPSTR lpString) {
  for (char *lp = lpString; *lp; lp++)
    *lp = static_cast<char>(win16::charset::upperCp1252(static_cast<uint8_t>(*lp)));
  return lpString;
}

/* AnsiUpperBuff (USER.437): uLength bytes in place; 0 converts none */
UINT AnsiUpperBuff(LPSTR lpString, UINT uLength) {
  for (UINT i = 0; i < uLength; i++)
    lpString[i] = static_cast<char>(win16::charset::upperCp1252(static_cast<uint8_t>(lpString[i])));
  return uLength;
}

/* IsCharAlpha (USER.433) */
BOOL IsCharAlpha(char cChar) {
  return isAlpha(static_cast<uint8_t>(cChar)) ? 1 : 0;
}

/* AnsiToOemBuff (KEYBOARD.134): lpOemStr may be lpAnsiStr itself */
void AnsiToOemBuff(LPCSTR lpAnsiStr, LPSTR lpOemStr, UINT nLength) {
  const OemTable &aTable = oemTable();
  for (UINT i = 0; i < nLength; i++)
    lpOemStr[i] = static_cast<char>(aTable[static_cast<uint8_t>(lpAnsiStr[i])]);
}
