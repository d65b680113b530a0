// print.cpp - the profile reading with its hex strings and translation table;
// the output primitives beside vfPrintBuffer and sendBytes (scsxt.h): every
// byte for the output file leaves through WriteFilePrint as one append, and
// nothing is buffered between calls; and, at the end, the raw device
// contexts: with "UseRaw" each job prints on a context of its own on the
// "RAW" driver, as one document.
#include "scsxt.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

static_assert(offsetof(tagPass, bData) == 2, "the record has no gap");
static_assert(std::endian::native == std::endian::little, "wCount is stored little-endian");

// ---- profile reading ---------------------------------------------------------------------

namespace {

constexpr uint16_t kScratch = 100; // the scratch block that every read of hex text passes through

} // namespace

// Every key of "WinDos" in the order it is read, with its kind and its target.
#define SCSXT_OVERRIDE_KEY(_, n)                                                                   \
  {.szKey = "SCS" #n, .uKind = kOverrideKey, .lpBytes = cSCS##n, .uSize = 30},
constexpr tagProfileKey aProfileKeys[kProfileKeys] = {
    {.szKey = "Init", .uKind = kEscapeKey, .lpBytes = cInitSeq, .uSize = 60},
    {.szKey = "BoldOn", .uKind = kEscapeKey, .lpBytes = cBoldOn, .uSize = 30},
    {.szKey = "BoldOff", .uKind = kEscapeKey, .lpBytes = cBoldOff, .uSize = 30},
    {.szKey = "UnderlOn", .uKind = kEscapeKey, .lpBytes = cUnderOn, .uSize = 30},
    {.szKey = "UnderlOff", .uKind = kEscapeKey, .lpBytes = cUnderOff, .uSize = 30},
    {.szKey = "6LPI", .uKind = kEscapeKey, .lpBytes = c6LPI, .uSize = 30},
    {.szKey = "8LPI", .uKind = kEscapeKey, .lpBytes = c8LPI, .uSize = 30},
    {.szKey = "3LPI", .uKind = kEscapeKey, .lpBytes = c3LPI, .uSize = 30},
    {.szKey = "4LPI", .uKind = kEscapeKey, .lpBytes = c4LPI, .uSize = 30},
    {.szKey = "10CPI", .uKind = kEscapeKey, .lpBytes = c10CPI, .uSize = 30},
    {.szKey = "12CPI", .uKind = kEscapeKey, .lpBytes = c12CPI, .uSize = 30},
    {.szKey = "15CPI", .uKind = kEscapeKey, .lpBytes = c15CPI, .uSize = 30},
    {.szKey = "16CPI", .uKind = kEscapeKey, .lpBytes = c16CPI, .uSize = 30},
    {.szKey = "Exit", .uKind = kEscapeKey, .lpBytes = cExit, .uSize = 60},
    {.szKey = "Col", .uKind = kLengthKey, .lpNumber = &uMPL, .uSize = 132},
    {.szKey = "Row", .uKind = kLengthKey, .lpNumber = &uMPP, .uSize = 72},
    {.szKey = "UseOEM", .uKind = kNumberKey, .lpNumber = &uOEM},
    {.szKey = "FF_End", .uKind = kNumberKey, .lpNumber = &uFF_AtEnd},
    {.szKey = "FilePrint", .uKind = kNumberKey, .lpNumber = &outputdev},
    {.szKey = "ConvertToASCIIEsc",
     .uKind = kCharacterKey,
     .lpBytes = &cBypassChar,
     .uSize = kScratch - 1},
    {.szKey = "DefaultFile", .uKind = kTextKey, .lpText = szPath, .uSize = 128, .szDefault = ""},
    {.szKey = "UseCmd", .uKind = kNumberKey, .lpNumber = &uModCmd},
    {.szKey = "UseEBCDIC", .uKind = kNumberKey, .lpNumber = &uEBCDIC},
    SCSXT_OVERRIDES(SCSXT_OVERRIDE_KEY, _) // the 64 override keys
    {.szKey = "UseModTable", .uKind = kTableKey, .lpNumber = &uModTab},
    {.szKey = "AutoIncFile", .uKind = kNumberKey, .lpNumber = &AutoIncFile},
    {.szKey = "ReportFile", .uKind = kTextKey, .lpText = szReport, .uSize = 128, .szDefault = ""},
    {.szKey = "UseRaw", .uKind = kNumberKey, .lpNumber = &uRaw},
    {.szKey = "On", .uKind = kTextKey, .lpText = szRawPort, .uSize = 9, .szDefault = "LPT1:"},
};
#undef SCSXT_OVERRIDE_KEY
// A count above the table's rows would leave rows of null keys at its end.
static_assert(aProfileKeys[kProfileKeys - 1].szKey != nullptr);

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

namespace {

// A letter counts from 'A' = 10; anything else from '0'.
uint8_t digitValue(char c) {
  return static_cast<uint8_t>(IsCharAlpha(c) ? c - 0x37 : c - 0x30);
}

uint16_t readInt(const char *szKey, int16_t iDefault) {
  return GetPrivateProfileInt(szTopic, szKey, iDefault, szAll);
}

// A length of 0 stands for the default; only the low 8 bits are a length.
uint16_t lengthSetting(const char *szKey, uint16_t uDefault) {
  auto uLength = static_cast<uint8_t>(readInt(szKey, static_cast<int16_t>(uDefault)));
  return uLength != 0 ? uLength : uDefault;
}

// The override strings are read only while "UseCmd" is on, and the table only
// while "UseModTable" is: both come after their switch.
void readKey(const tagProfileKey &k, LPSTR lpBuffer) {
  switch (k.uKind) {
  case kOverrideKey:
    if (uModCmd == 0)
      return;
    [[fallthrough]];
  case kEscapeKey:
    ReadStringCmd(szTopic, k.szKey, lpBuffer, kScratch, szAll, k.lpBytes, k.uSize);
    break;
  case kLengthKey:
    *k.lpNumber = lengthSetting(k.szKey, k.uSize);
    break;
  case kNumberKey:
    *k.lpNumber = readInt(k.szKey, 0);
    break;
  case kTableKey:
    *k.lpNumber = readInt(k.szKey, 0);
    if (*k.lpNumber != 0 && ReadStringTable(szTable, lpBuffer, szAll) == 0)
      *k.lpNumber = 0;
    break;
  case kCharacterKey:
    GetPrivateProfileString(szTopic, k.szKey, "", lpBuffer, static_cast<int16_t>(k.uSize), szAll);
    *k.lpBytes = static_cast<uint8_t>(lpBuffer[0]);
    break;
  case kTextKey:
    GetPrivateProfileString(szTopic, k.szKey, k.szDefault, k.lpText, static_cast<int16_t>(k.uSize),
                            szAll);
    break;
  }
}

void readSettings(LPSTR lpBuffer) {
  for (const tagProfileKey &k : aProfileKeys)
    readKey(k, lpBuffer);
  uMPLAtLoad = uMPL;
  uMPPAtLoad = uMPP;
}

} // namespace

// The profile is found through WIN.INI and read once, at load. Whatever goes
// wrong, the library loads with what could be read.
void vfInitRead() {
  if (GetProfileString("VANTO!", "Directory", nullptr, szAll, 127) == 0) {
    MessageBox(0, "Es wurde kein VANTO! Eintrag in der WIN.INI gefunden", "Drucker",
               MB_OK | MB_ICONSTOP);
    return;
  }
  lstrcat(szAll, "VANTOP.INI"); // szAll holds the longest value (126) and the name
  HGLOBAL hBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kScratch);
  if (hBuffer == 0)
    return;
  if (auto lpBuffer = static_cast<LPSTR>(GlobalLock(hBuffer))) {
    readSettings(lpBuffer);
    GlobalUnlock(hBuffer);
  }
  GlobalFree(hBuffer);
}

// A value is read with room for uMax - 2 characters; only the first
// uMaxArray - 1 of them are scanned.
void ReadStringCmd(LPCSTR lpTopic, LPCSTR lpItem, LPSTR lpBuffer, uint16_t uMax, LPCSTR lpAll,
                   uint8_t *lpArray, uint16_t uMaxArray) {
  auto n = static_cast<uint16_t>(GetPrivateProfileString(lpTopic, lpItem, "", lpBuffer,
                                                         static_cast<int16_t>(uMax - 1), lpAll));
  if (n == 0) {
    std::memset(lpArray, 0, uMaxArray);
    return;
  }
  if (n > uMaxArray - 1)
    n = static_cast<uint16_t>(uMaxArray - 1);
  convertStrgHex(lpArray, lpBuffer, n);
}

// Hex text to an escape string:
//
//   value = { ' ' | pair } ;  pair = hexdigit hexdigit ;  hexdigit = 0-9 | A-F | a-f
//
// An item is taken when it begins among the first iLength characters, so the
// low digit of a pair may be the character behind them, or the terminator
// (which makes the pair invalid). Any other character empties the string.
void convertStrgHex(uint8_t *lpDestination, LPSTR lpSource, uint16_t iLength) {
  lpDestination[0] = 0;
  AnsiUpper(lpSource);
  for (uint16_t i = 0; i < iLength;) {
    if (lpSource[i] == ' ') {
      i++;
      continue;
    }
    char cHigh = lpSource[i], cLow = lpSource[i + 1];
    i = static_cast<uint16_t>(i + 2);
    if (!isHexDigit(cHigh) || !isHexDigit(cLow)) {
      lpDestination[0] = 0; // no partial result: the bytes stay behind a count of 0
      return;
    }
    lpDestination[0]++;
    lpDestination[lpDestination[0]] =
        static_cast<uint8_t>(16 * digitValue(cHigh) + digitValue(cLow));
  }
}

// The 16 rows of "PrtXLAT" in order; the first row that is missing or does not
// give 16 bytes ends the reading, and the table is not used.
int16_t ReadStringTable(uint8_t *lpTable, LPSTR lpBuffer, LPCSTR lpAll) {
  char *lpKey = cHighByteTab;
  for (int iRow = 0; iRow < 16; iRow++, lpKey += 3, lpTable += 16) {
    lpKey[2] = '\0'; // the slot becomes the row's key; the text is needed only once
    auto n =
        static_cast<uint16_t>(GetPrivateProfileString("PrtXLAT", lpKey, "", lpBuffer, 99, lpAll));
    if (RemoveAndStoreUnwanted(lpBuffer, lpTable, n) == 0)
      return 0;
  }
  return 1;
}

// A row is 16 two-digit numbers; every character that is not a hex digit
// separates them.
int16_t RemoveAndStoreUnwanted(LPSTR lpTemp, uint8_t *lpTable, uint16_t uLen) {
  if (uLen == 0)
    return 0;
  AnsiUpper(lpTemp);
  for (uint16_t i = 0; i < uLen; i++)
    if (!isHexDigit(lpTemp[i]))
      lpTemp[i] = ' ';
  uint8_t aWork[100];
  convertStrgHex(aWork, lpTemp, uLen);
  if (aWork[0] != 16)
    return 0;
  std::memcpy(lpTable, aWork + 1, 16);
  return 1;
}

// Bytes that arrive while no output file is open (between jobs) are dropped:
// hPFile then names a file that is closed, or the report file.
void WriteFilePrint(const uint8_t *lpData, uint16_t uLen) {
  if (bFileOpen == 0)
    return;
  _lseek(hPFile, 0, 2);
  _lwrite(hPFile, reinterpret_cast<LPCSTR>(lpData), uLen);
}

// The count byte itself is never sent.
void send_ESC(HDC hDC, const uint8_t *cpfEsc) {
  uint8_t bLen = cpfEsc[0];
  if (bLen != 0)
    sendBytes(hDC, cpfEsc + 1, bLen);
}

void sendXTR(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  vfPrintBuffer(hDC, lpData, uLen);
}

namespace {

// The fill bytes of margins and tab moves, as many as the widest margin that
// set horizontal format can give (254) and the longest move a stop can ask
// for, so that one record carries each. Made once, not filled per record.
constexpr std::array<uint8_t, 255> fillBytes(uint8_t bFill) {
  std::array<uint8_t, 255> a{};
  a.fill(bFill);
  return a;
}

constexpr std::array<uint8_t, 255> kBlanks = fillBytes(' ');
constexpr std::array<uint8_t, 255> kLineFeeds = fillBytes(0x0A);

} // namespace

// All the margin's blanks in one record; the margin never reaches a file.
void sendLeftMg(HDC hDC) {
  if (outputdev == 1)
    return;
  vfPrintBuffer(hDC, kBlanks.data(), cLeftSpace);
}

// ---- format commands -----------------------------------------------------------------------

namespace {

constexpr uint8_t SA_HIGHLIGHT = 0x41; // the one attribute type that reaches the printer
constexpr uint8_t SA_BOLD = 0xF2;
constexpr uint8_t SA_UNDERLINE = 0xF4;
constexpr uint8_t SA_RESET = 0x00;
constexpr uint8_t SA_DEFAULT = 0xF0; // resets as well

// A length of 0 would leave the text path nothing to wrap or count lines by:
// it means the length read at load.
uint16_t formatLength(uint8_t bLength, uint16_t uAtLoad) {
  return bLength != 0 ? bLength : uAtLoad;
}

// Every format function empties its table, also one without stops. The stops
// follow the length and both margins; those beyond the table's size are dropped.
void loadStops(uint8_t *lpTabs, uint16_t uSize, const uint8_t *lpData, uint16_t uLen) {
  std::memset(lpTabs, 0, uSize);
  if (uLen <= 4)
    return;
  uint16_t uStops = static_cast<uint16_t>(uLen - 4);
  std::memcpy(lpTabs, lpData + 3, uStops < uSize ? uStops : uSize);
}

// The first stop in table order beyond the 1-based position cTemp; the line or
// page length bounds the search, and so does the table's end. 0: none ahead.
uint8_t nextStop(const uint8_t *lpTabs, uint16_t uSize, uint16_t uBound, uint8_t cTemp) {
  size_t uEnd = uBound < uSize ? uBound : uSize;
#pragma GCC unroll 4 // every HT searches: one test of the bound per four stops
  for (size_t i = 0; i < uEnd; i++)
    if (lpTabs[i] > cTemp)
      return lpTabs[i];
  return 0;
}

// Moves from the 0-based position cPos to the next stop with one fill byte per
// position (lpFill holds enough), all in one record; with no stop ahead a
// single fill byte, and the position wraps at the bound. Returns the new
// position.
uint8_t tabTo(HDC hDC, const uint8_t *lpTabs, uint16_t uSize, uint16_t uBound, uint8_t cPos,
              const uint8_t *lpFill) {
  uint8_t cTemp = static_cast<uint8_t>(cPos + 1);
  uint8_t cStop = nextStop(lpTabs, uSize, uBound, cTemp);
  if (cStop == 0) {
    vfPrintBuffer(hDC, lpFill, 1);
    return static_cast<uint8_t>((cPos + 1u) % uBound);
  }
  vfPrintBuffer(hDC, lpFill, static_cast<uint8_t>(cStop - cTemp));
  return static_cast<uint8_t>(cStop - 1);
}

const uint8_t *charDensity(uint16_t wCPI) {
  switch (wCPI) {
  case 12:
    return c12CPI;
  case 15:
    return c15CPI;
  case 16:
    return c16CPI;
  default: // a density without a string of its own prints at 10
    return c10CPI;
  }
}

// bSpacing is the line spacing in 1/72 inch.
const uint8_t *lineDensity(uint8_t bSpacing) {
  switch (bSpacing) {
  case 9:
    return c8LPI;
  case 18:
    return c4LPI;
  case 24:
    return c3LPI;
  default: // 0 (the printer's default), 12 and any spacing without a string print at 6
    return c6LPI;
  }
}

// The printer holds one highlight at a time: the one on is ended first.
void endHighlight(HDC hDC) {
  if (cAttribute == SA_BOLD)
    send_ESC(hDC, cBoldOff);
  else if (cAttribute == SA_UNDERLINE)
    send_ESC(hDC, cUnderOff);
  cAttribute = 0;
}

void startHighlight(HDC hDC, uint8_t bValue) {
  if (cAttribute == bValue)
    return; // already on: the printer needs nothing
  endHighlight(hDC);
  send_ESC(hDC, bValue == SA_BOLD ? cBoldOn : cUnderOn);
  cAttribute = bValue;
}

} // namespace

void setHF(HDC, const uint8_t *lpData, uint16_t uLen) {
  loadStops(cHtabs, sizeof cHtabs, lpData, uLen);
  if (uLen <= 1)
    return;
  uMPL = formatLength(lpData[0], uMPLAtLoad);
  if (uLen == 2)
    return;
  uint8_t cLftOld = cLeftSpace;
  cLeftSpace = lpData[1] == 0 ? 0 : static_cast<uint8_t>(lpData[1] - 1); // the byte is 1-based
  // A line that holds no text beyond its margin yet starts at the new margin;
  // any other line keeps its column until the next line start.
  if (cCol == cLftOld) {
    bSendSpace = 1;
    cCol = cLeftSpace;
  }
}

void setVF(HDC, const uint8_t *lpData, uint16_t uLen) {
  loadStops(cVtabs, sizeof cVtabs, lpData, uLen);
  if (uLen > 1)
    uMPP = formatLength(lpData[0], uMPPAtLoad);
}

void setHT(HDC hDC) {
  cCol = tabTo(hDC, cHtabs, sizeof cHtabs, uMPL, cCol, kBlanks.data());
}

void setVT(HDC hDC) {
  cRow = tabTo(hDC, cVtabs, sizeof cVtabs, uMPP, cRow, kLineFeeds.data());
}

void setCD(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  uint16_t wCPI = 10;
  if (uLen == 4 && lpData[0] == SCS_SCD_FUNCTION && lpData[2] != 0)
    wCPI = lpData[2];
  send_ESC(hDC, charDensity(wCPI));
}

// Without a value byte (the length byte alone, or not even that) the spacing
// is the default one.
void setLD(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  send_ESC(hDC, uLen <= 1 ? c6LPI : lineDensity(lpData[0]));
}

void setSA(HDC hDC, const uint8_t *lpData, uint16_t count) {
  if (count != 2 || lpData[0] != SA_HIGHLIGHT)
    return;
  uint8_t bValue = lpData[1];
  if (bValue == SA_BOLD || bValue == SA_UNDERLINE)
    startHighlight(hDC, bValue);
  else if (bValue == SA_RESET || bValue == SA_DEFAULT)
    endHighlight(hDC);
}

// ---- raw device contexts ----------------------------------------------------------------

tagOwn *GetValueDC(HDC hDC) {
  for (tagOwn &own : OwnDCs)
    if (own.VANTO == hDC)
      return &own;
  return nullptr;
}

// A failed CreateDC clears uRaw for good: every later job prints on the
// emulator's context until the library is loaded again. With the table full
// the new context goes again, before a document was started on it, and the
// job prints on the emulator's too.
HDC SetOwnDC(HDC hDC) {
  char szName[7];
  lstrcpy(szName, "VANTO!");
  DOCINFO DocInf = {10, szName, nullptr};
  releaseOwnDC(hDC); // a job whose end never came: its document would take this job's bytes
  HDC hDC1 = CreateDC("RAW", "Raw Printer Driver 3.00", szRawPort, nullptr);
  if (hDC1 == 0) {
    uRaw = 0;
    return hDC;
  }
  tagOwn *lpOwn = GetValueDC(0);
  if (lpOwn == nullptr) {
    DeleteDC(hDC1);
    return hDC;
  }
  lpOwn->VANTO = hDC;
  lpOwn->OWN = hDC1;
  StartDoc(hDC1, &DocInf);
  return hDC1;
}

HDC GetOwnDC(HDC hDC) {
  tagOwn *lpOwn = GetValueDC(hDC);
  return lpOwn != nullptr ? lpOwn->OWN : hDC;
}

// Only the raw handle is compared: the document is ended and the context
// deleted whether or not an entry held it.
void DeleteOwnDC(HDC hDC) {
  for (tagOwn &own : OwnDCs)
    if (own.OWN == hDC) {
      own.VANTO = 0;
      own.OWN = 0;
      break;
    }
  EndDoc(hDC);
  DeleteDC(hDC);
}

// A free entry (the one that 0 finds) holds no context to release.
void releaseOwnDC(HDC hEmulatorDC) {
  tagOwn *lpOwn = GetValueDC(hEmulatorDC);
  if (lpOwn != nullptr && lpOwn->OWN != 0)
    DeleteOwnDC(lpOwn->OWN);
}
