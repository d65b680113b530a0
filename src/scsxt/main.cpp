// main.cpp - the state at load, LibMain and WEP, the hook with its gate and
// control dispatch, and the text path that wraps runs into lines.
#include "scsxt.h"

#include <array>
#include <cstring>

// ---- the state at load -----------------------------------------------------------------

#define SCSXT_DEFINE_STATE(type, name, value) std::type_identity_t<type> name = value;
SCSXT_STATE(SCSXT_DEFINE_STATE)
#undef SCSXT_DEFINE_STATE

char *const lpPath = szPath;

#define SCSXT_OVERRIDE_ENTRY(_, n) tagOverride{0x##n, "SCS" #n, cSCS##n},
constexpr tagOverride aOverrides[64] = {SCSXT_OVERRIDES(SCSXT_OVERRIDE_ENTRY, _)};
#undef SCSXT_OVERRIDE_ENTRY

namespace {

// The one-byte codes index their string directly; the four two-byte codes are
// looked up by name.
constexpr std::array<uint8_t *, SCS_LAST_ONE_BYTE + 1> oneByteOverrides() {
  std::array<uint8_t *, SCS_LAST_ONE_BYTE + 1> a{};
  for (const tagOverride &o : aOverrides)
    if (o.uCode <= SCS_LAST_ONE_BYTE)
      a[o.uCode] = o.lpString;
  return a;
}

constexpr std::array<uint8_t *, SCS_LAST_ONE_BYTE + 1> kOneByteOverride = oneByteOverrides();

} // namespace

uint8_t *overrideString(uint16_t uCode) {
  if (uCode <= SCS_LAST_ONE_BYTE)
    return kOneByteOverride[uCode];
  switch (uCode) {
  case SCS_SHF:
    return cSCS2BC1;
  case SCS_SVF:
    return cSCS2BC2;
  case SCS_SLD:
    return cSCS2BC6;
  case SCS_SCD:
    return cSCS2BD2;
  default:
    return nullptr;
  }
}

// ---- load and unload --------------------------------------------------------------------

// The profile is read whatever the handle: the result does not depend on it.
extern "C" int16_t LibMain(HINSTANCE hInst, WORD, WORD, LPSTR) {
  hLib = hInst;
  vfInitRead();
  return hLib != 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int16_t WEP(int16_t) {
  return 1;
}

// ---- page position -------------------------------------------------------------------

void reset_Values() {
  bLeaveIt = 1;
  cCol = 0;
  cRow = 0;
  bActCount = 0;
  cLeftSpace = 0;
  bSendSpace = 0;
  bDirty = 0;
}

namespace {

// Column to the margin; the margin's blanks are owed to the next text, which
// sends them. FF, CR, NL and the text wrap all start a line this way.
void lineStart() {
  cCol = cLeftSpace;
  if (cLeftSpace != 0)
    bSendSpace = 1;
}

void nextRow() {
  cRow = static_cast<uint8_t>((cRow + 1u) % uMPP);
}

void sendCode(HDC hDC, uint8_t b) {
  szTemp[0] = b;
  sendBytes(hDC, szTemp, 1);
}

void sendLineEnd(HDC hDC) {
  szTemp[0] = 0x0D;
  szTemp[1] = 0x0A;
  sendBytes(hDC, szTemp, 2);
}

// ---- the text path ---------------------------------------------------------------------

// A margin at or beyond the line length cannot be honoured: its owed blanks
// are dropped, however the column got where it is (a tab move may have
// wrapped it to 0), and a line that would start there starts at column 0, so
// that a line never needs more than its own length and the wrap always makes
// progress.
void dropImpossibleMargin() {
  if (cLeftSpace < uMPL)
    return;
  bSendSpace = 0;
  if (cCol >= uMPL)
    cCol = 0;
}

// Sends the run in one piece per line: what fits goes out as it is; a run that
// reaches the line end goes out up to it, followed by CR LF, and the rest
// starts the next line behind the margin. A column at or beyond the line
// length leaves no room: that step only ends the line.
[[gnu::noinline]] void wrapLines(HDC hDC, uint8_t *lpData, uint16_t uCount) {
  for (;;) {
    dropImpossibleMargin();
    if (bSendSpace != 0) {
      sendLeftMg(hDC);
      bSendSpace = 0;
    }
    if (static_cast<uint16_t>(cCol + uCount) < uMPL)
      break;
    uint16_t uRoom = cCol < uMPL ? static_cast<uint16_t>(uMPL - cCol) : 0;
    sendBytes(hDC, lpData, uRoom);
    lpData += uRoom;
    lineStart();
    nextRow();
    sendLineEnd(hDC);
    uCount = static_cast<uint16_t>(uCount - uRoom);
    if (uCount == 0)
      return;
  }
  cCol = static_cast<uint8_t>(cCol + uCount);
  sendBytes(hDC, lpData, uCount);
}

// Most runs fit on the line, with no margin owed before them: they go out
// without the wrapping loop.
void wrapText(HDC hDC, uint8_t *lpData, uint16_t uCount) {
  if (bSendSpace != 0 || cLeftSpace >= uMPL || static_cast<uint16_t>(cCol + uCount) >= uMPL) {
    wrapLines(hDC, lpData, uCount);
    return;
  }
  cCol = static_cast<uint8_t>(cCol + uCount);
  sendBytes(hDC, lpData, uCount);
}

// The run is converted in place: first to the OEM character set, then
// through the translation table.
void convertText(uint8_t *lpData, uint16_t uCount) {
  if (uOEM != 0 && uEBCDIC == 0)
    AnsiToOemBuff(reinterpret_cast<LPCSTR>(lpData), reinterpret_cast<LPSTR>(lpData), uCount);
  if (uModTab != 0)
    for (uint16_t i = 0; i < uCount; i++)
      lpData[i] = szTable[lpData[i]];
}

// A run that may carry bypass sequences is not wrapped: a line end could fall
// inside a sequence, and which bytes take a column is known only once they are
// decoded. So every byte counts as one column, and the run goes out whole. A
// margin that the line cannot hold is dropped, as on a wrapped line.
void bypassText(HDC hDC, uint8_t *lpData, uint16_t uCount) {
  if (cLeftSpace >= uMPL)
    bSendSpace = 0;
  if (bSendSpace != 0) {
    sendLeftMg(hDC);
    bSendSpace = 0;
  }
  auto uEnd = static_cast<uint16_t>(cCol + uCount);
  cRow = static_cast<uint8_t>(static_cast<uint16_t>(cRow + uEnd / uMPL) % uMPP);
  cCol = static_cast<uint8_t>(uEnd % uMPL);
  convertByPass(hDC, lpData, uCount);
}

void textEvent(HDC hDC, uint8_t *lpData, uint16_t uCount) {
  convertText(lpData, uCount);
  bDirty = 1;
  if (cBypassChar != 0)
    bypassText(hDC, lpData, uCount);
  else
    wrapText(hDC, lpData, uCount);
}

// ---- control codes -------------------------------------------------------------------

// With "UseCmd" a code keeps its own handling only when its override string is
// the code itself; any other string is sent in its place, and an empty one
// does nothing at all. True when the built-in handling is to run. Inlined at
// every call, where the code is a constant: the look-up folds away.
[[gnu::always_inline]] inline bool takeBuiltIn(HDC hDC, uint16_t uCode) {
  if (uModCmd == 0)
    return true;
  const uint8_t *lpString = overrideString(uCode);
  bool bOwn = isTwoByteCode(uCode)
                  ? lpString[0] == 2 && lpString[1] == 0x2B && lpString[2] == (uCode & 0xFF)
                  : lpString[0] == 1 && lpString[1] == uCode;
  if (!bOwn) [[unlikely]] // a profile replaces few codes, and seldom the frequent ones
    send_ESC(hDC, lpString);
  return bOwn;
}

void formFeed(HDC hDC) {
  lineStart();
  cRow = 0;
  if (bDirty != 0)
    sendCode(hDC, 0x0C);
}

void carriageReturn(HDC hDC) {
  lineStart();
  sendCode(hDC, 0x0D);
}

void newLine(HDC hDC) {
  lineStart();
  nextRow();
  sendLineEnd(hDC);
}

void lineFeed(HDC hDC) {
  nextRow();
  sendCode(hDC, 0x0A);
}

// A file keeps its tabs: the page model with its stops is the printer's.
void horizontalTab(HDC hDC) {
  if (outputdev == 1)
    sendCode(hDC, 0x09);
  else
    setHT(hDC);
}

void verticalTab(HDC hDC) {
  if (outputdev == 1)
    sendCode(hDC, 0x0B);
  else
    setVT(hDC);
}

// Backspace and bell reach only a printer.
void printerOnlyCode(HDC hDC, uint8_t b) {
  if (outputdev != 1)
    sendCode(hDC, b);
}

// The two most frequent controls are tested before the table of the others.
void controlCode(HDC hDC, uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
  if (uCode == SCS_HT) {
    if (takeBuiltIn(hDC, SCS_HT))
      horizontalTab(hDC);
    return;
  }
  if (uCode == SCS_NL) {
    if (takeBuiltIn(hDC, SCS_NL))
      newLine(hDC);
    return;
  }
  switch (uCode) {
  case SCS_VT:
    if (takeBuiltIn(hDC, uCode))
      verticalTab(hDC);
    break;
  case SCS_SA: // format, densities and highlighting are the printer's: a file gets none of them
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      setSA(hDC, lpData, uCount);
    break;
  case SCS_SHF:
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      setHF(hDC, lpData, uCount);
    break;
  case SCS_SVF:
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      setVF(hDC, lpData, uCount);
    break;
  case SCS_SLD:
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      setLD(hDC, lpData, uCount);
    break;
  case SCS_SCD:
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      setCD(hDC, lpData, uCount);
    break;
  case SCS_FF: // the page mark is cleared on the override path too
    if (takeBuiltIn(hDC, uCode))
      formFeed(hDC);
    bDirty = 0;
    break;
  case SCS_CR:
    if (takeBuiltIn(hDC, uCode))
      carriageReturn(hDC);
    break;
  case SCS_LF:
    if (takeBuiltIn(hDC, uCode))
      lineFeed(hDC);
    break;
  case SCS_BS:
  case SCS_BEL:
    if (takeBuiltIn(hDC, uCode))
      printerOnlyCode(hDC, static_cast<uint8_t>(uCode == SCS_BS ? 0x08 : 0x07));
    break;
  case SCS_TRN:
  case SCS_X36: // transparent data never reach a file, override string included
    if (outputdev != 1 && takeBuiltIn(hDC, uCode))
      sendXTR(hDC, lpData, uCount);
    break;
  case SCS_CSP:
    break;
  default: // a code without handling of its own sends its override string, if any
    if (uModCmd != 0 && uCode <= SCS_LAST_ONE_BYTE && overrideString(uCode))
      send_ESC(hDC, overrideString(uCode));
    break;
  }
}

// ---- job start and end ------------------------------------------------------------------

// In file mode the job needs its output file: the dialog asks for a path when
// none is known (any result but 0, even the failure of the dialog itself,
// counts as confirmed), and a file that does not open declines the job.
void fileJobStart() {
  if (AutoIncFile != 0 && !HoldNumberedName()) {
    bLeaveIt = 0;
    return;
  }
  if (lpPath[0] == '\0')
    bLeaveIt = DialogBox(hLib, MAKEINTRESOURCE(101), 0, bFilename);
  if (bLeaveIt != 0)
    bLeaveIt = OpenFilePrint(lpPath);
  if (bLeaveIt == 0 && AutoIncFile != 0)
    ReleaseNumberedName(); // a declined job writes no keys
}

[[gnu::noinline, gnu::cold]] void jobStart(HDC hDCEmulator) {
  CloseFilePrint(); // a job whose end never came keeps its file
  reset_Values();
  HDC hDC = uRaw != 0 ? SetOwnDC(hDCEmulator) : hDCEmulator;
  if (outputdev != 1) {
    send_ESC(hDC, cInitSeq);
    return;
  }
  fileJobStart();
  if (bLeaveIt == 0 && uRaw != 0)
    releaseOwnDC(hDCEmulator); // a declined job's end never comes: its context goes now
}

[[gnu::noinline, gnu::cold]] void jobEnd(HDC hDC) {
  if (uFF_AtEnd != 0 && outputdev != 1)
    Escape(hDC, NEWFRAME, 0, nullptr, nullptr);
  if (outputdev == 1)
    CloseFilePrint();
  else
    send_ESC(hDC, cExit);
}

} // namespace

// ---- the hook --------------------------------------------------------------------------

extern "C" int16_t SCSHook(HDC hDCPrint, uint16_t uSCSCode, uint16_t uCount, uint8_t *lpData) {
  if (bLeaveIt == 0 && uSCSCode != SCS_JOBSTART)
    return 0;
  HDC hDCEmulator = hDCPrint;
  if (uRaw != 0 && uSCSCode != SCS_JOBSTART)
    hDCPrint = GetOwnDC(hDCPrint);
  switch (uSCSCode) {
  case SCS_JOBSTART:
    jobStart(hDCPrint);
    break;
  case SCS_JOBEND:
    jobEnd(hDCPrint);
    // Only a context of our own is ended: without an entry GetOwnDC gave back
    // the emulator's, which is not ours to end or delete.
    if (uRaw != 0 && hDCPrint != hDCEmulator)
      DeleteOwnDC(hDCPrint);
    break;
  case SCS_TEXT:
    textEvent(hDCPrint, lpData, uCount);
    break;
  default:
    controlCode(hDCPrint, uSCSCode, uCount, lpData);
    break;
  }
  return 1;
}

// The module's exported names; WEP is exported under its own.
extern "C" {
__attribute__((visibility("default"), alias("SCSHook"))) int16_t SCSHOOK(HDC, uint16_t, uint16_t,
                                                                         uint8_t *);
__attribute__((visibility("default"), alias("LibMain")))
int16_t LIBMAIN(HINSTANCE, WORD, WORD, LPSTR);
}
