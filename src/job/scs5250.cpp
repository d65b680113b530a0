// scs5250.cpp - the 5250 reading of SCS: the table of the functions it reads,
// the page model that PP starts from, and the moves and formats it makes.
#include "scs5250.h"

#include "scscodes.h"
#include "scsdecode.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr uint8_t kLeadPp = SCS_PP;
constexpr uint8_t kLeadCsp = SCS_CSP;

// What a function of the table becomes.
enum class Act : uint8_t {
  Ahpp,         // blanks to the column, or CR and blanks back to it
  Rrpp,         // blanks
  Avpp,         // down by NL or LF; up: FF, then down from the top
  Rdpp,         // down by NL or LF
  PageSize,     // SHF line length, SVF page length
  Margins,      // SHF left margin
  Tabs,         // SHF tab stops
  LineDistance, // SLD (and SVF, the page length in lines)
  LineSpacing,  // SLD, with the half lines of each line
  Font,         // SCD from the character width (and SHF, the line in columns)
  CodePage,     // nothing; a warning when the text's code page is not the decoder's
  Justify,      // nothing; a warning when justification is asked for
  Orientation,  // nothing; a warning when a rotation is asked for
  Quiet,        // nothing: the printer's own setting or the profile's stands
  NotPrinted,   // nothing, with a warning: the extension has no event for it
};

struct Function {
  uint8_t cLead;     // 34 PP, 2B CSP
  uint8_t cClass;    // PP: its function byte; CSP: the class
  int16_t iFunction; // CSP: the function byte behind the length; -1 for none
  const char *szName;
  Act act;
};

// Each function of the 5250 stream that this reading takes, what it becomes
// and why. The LU1 frames that are events already (SHF 2BC1, SVF 2BC2, SLD
// 2BC6, SCD 2BD2 29) are not here: they are handed on as the LU1 reading hands
// them on, and their values count for the page model and the functions below.
// Every CSP function not here is skipped by its length with a warning, or,
// a D2 function with --all-d2, handed on as the LU1 reading hands it on.
constexpr Function kFunctions[] = {
    // Presentation position: columns count from the left margin (column 1),
    // lines from the top of the page (line 1). Where the position is, the
    // page model says: how far the events handed on have moved the extension.
    {kLeadPp, 0xC0, -1, "AHPP", Act::Ahpp}, // forward: blanks; back: CR, blanks (overstrike)
    {kLeadPp, 0xC8, -1, "RRPP", Act::Rrpp}, // blanks
    {kLeadPp, 0xC4, -1, "AVPP", Act::Avpp}, // NL at the line's start, else LF (the column
                                            // stays); a line above: next page (FF), down
    {kLeadPp, 0x4C, -1, "RDPP", Act::Rdpp}, // as AVPP down
    // The page and its spacing, in 1/1440 inch, as the extension's formats
    // and densities: where a value has none, skipped with a warning.
    {kLeadCsp, 0xD2, 0x40, "SPPS", Act::PageSize},     // SHF: width / character distance,
                                                       // SVF: depth / line distance
    {kLeadCsp, 0xD2, 0x11, "SHM", Act::Margins},       // SHF: left / character distance; the
                                                       // right margin only justifies
    {kLeadCsp, 0xD2, 0x01, "STAB", Act::Tabs},         // SHF: the stops in columns
    {kLeadCsp, 0xD2, 0x15, "SSLD", Act::LineDistance}, // SLD 24, 18, 12, 9: 3, 4, 6, 8 lpi
    {kLeadCsp, 0xD2, 0x09, "SLS", Act::LineSpacing},   // SLD for distance x half lines / 2
    {kLeadCsp, 0xD1, 0x05, "SFG", Act::Font},          // SCD 10, 12, 15, 16 from the width;
                                                       // the typeface is the profile's
    // The rest of the prologue: what the printer's profile or the decoder's
    // own options stand for, skipped by length, with a warning only where
    // the stream asks for what the printer will not do.
    {kLeadCsp, 0xD1, 0x01, "SCG", Act::CodePage},    // --codepage reads the text
    {kLeadCsp, 0xD1, 0x81, "SCGL", Act::Quiet},      // local character set: --codepage
    {kLeadCsp, 0xD1, 0x87, "SFFC", Act::Quiet},      // form feeds before a page: paper path
    {kLeadCsp, 0xD2, 0x45, "SIC", Act::Quiet},       // initial conditions: the Init string
    {kLeadCsp, 0xD2, 0x85, "SEA", Act::Quiet},       // exception actions: the decoder warns
    {kLeadCsp, 0xD2, 0x4C, "SPSU", Act::Quiet},      // paper source: the profile's
    {kLeadCsp, 0xD2, 0x48, "PPM", Act::Quiet},       // media, drawers, duplex: the profile's
    {kLeadCsp, 0xD2, 0x49, "SVM", Act::Quiet},       // top margin: the printer's own
    {kLeadCsp, 0xD2, 0x0B, "RLM", Act::Quiet},       // BS is never held at the margin
    {kLeadCsp, 0xD2, 0x0D, "SJM", Act::Justify},     // lines print as they stand
    {kLeadCsp, 0xD3, 0xF6, "STO", Act::Orientation}, // the profile's orientation
    {kLeadCsp, 0xC8, -1, "SGEA", Act::Quiet},        // graphic error action: the code
                                                     // page's substitute prints
    // Functions the extension has no event for: skipped with a warning.
    {kLeadCsp, 0xD2, 0x03, "JTF", Act::NotPrinted},  // justify a field
    {kLeadCsp, 0xD2, 0x07, "SIL", Act::NotPrinted},  // indent level
    {kLeadCsp, 0xD1, 0x8A, "BES", Act::NotPrinted},  // begin emphasis
    {kLeadCsp, 0xD1, 0x8E, "EES", Act::NotPrinted},  // end emphasis
    {kLeadCsp, 0xD4, 0x0A, "BUS", Act::NotPrinted},  // begin underscore (SA is the
    {kLeadCsp, 0xD4, 0x0E, "EUS", Act::NotPrinted},  // extension's underline)
    {kLeadCsp, 0xD4, 0x72, "BOS", Act::NotPrinted},  // begin overstrike
    {kLeadCsp, 0xD4, 0x76, "EOS", Act::NotPrinted},  // end overstrike
    {kLeadCsp, 0xFD, 0x02, "SFSS", Act::NotPrinted}, // font size scaling
    {kLeadCsp, 0xFD, 0x03, "SPCC", Act::NotPrinted}, // SO/SI presentation
};

// The classes whose first byte behind the length is a function byte.
bool hasFunctionByte(uint8_t cClass) {
  return cClass == 0xD1 || cClass == 0xD2 || cClass == 0xD3 || cClass == 0xD4 || cClass == 0xFD;
}

const Function *findFunction(uint8_t cLead, uint8_t cClass, int iFunction) {
  for (const Function &f : kFunctions)
    if (f.cLead == cLead && f.cClass == cClass && f.iFunction == iFunction)
      return &f;
  return nullptr;
}

// One key a function, for its one warning a job.
uint32_t keyOf(uint8_t cLead, uint8_t cClass, int iFunction) {
  return uint32_t{cLead} << 16 | uint32_t{cClass} << 8 | static_cast<uint32_t>(iFunction & 0xFF);
}

// "SSLD (2B D2 15)", "SGEA (2B C8)", "AHPP (34 C0)"; without a name the bytes
// alone, "2B D4 05".
std::string describe(uint8_t cLead, uint8_t cClass, int iFunction) {
  const Function *lpFunction = findFunction(cLead, cClass, iFunction);
  char sz[16];
  if (iFunction >= 0)
    std::snprintf(sz, sizeof sz, "%02X %02X %02X", cLead, cClass, static_cast<unsigned>(iFunction));
  else
    std::snprintf(sz, sizeof sz, "%02X %02X", cLead, cClass);
  return lpFunction ? std::string(lpFunction->szName) + " (" + sz + ")" : std::string(sz);
}

uint32_t word(const uint8_t *lp) {
  return uint32_t{lp[0]} << 8 | lp[1];
}

// "144/1440 inch (10 per inch)": a distance as the host gave it and as a
// density, to one decimal.
std::string distanceText(uint32_t uDistance, uint32_t uHalves = 2) {
  char sz[64];
  double dPerInch = 1440.0 * 2 / (uDistance * uHalves);
  std::snprintf(sz, sizeof sz, "%u/1440 inch (%.4g per inch)", uDistance * uHalves / 2, dPerInch);
  return sz;
}

// The pitch that the extension's density strings give for a character
// width, as SCD's value byte: 10, 12, 15 and 16 (16.7, which SCD's 0x10
// means and the profiles send for 16); 0 for a width they do not give.
uint8_t pitchFor(uint32_t uWidth) {
  switch (uWidth) {
  case 144:
    return 10;
  case 120:
    return 12;
  case 96:
    return 15;
  case 86:
  case 87:
  case 90:
    return 16;
  default:
    return 0;
  }
}

// The width of a character at the pitch the extension's setCD picks for an
// SCD value byte: 12, 15, 16 have strings of their own, everything else
// prints at 10.
uint32_t widthAt(uint8_t cPitch) {
  switch (cPitch) {
  case 12:
    return 120;
  case 15:
    return 96;
  case 16:
    return 86;
  default:
    return 144;
  }
}

// SLD's value (1/72 inch) for a line distance in 1/2880 inch, as the
// extension's setLD has a string for it: 3, 4, 6 and 8 lines per inch; 0 for
// a distance it has none for.
uint8_t densityFor(uint32_t uHalfDistance) {
  switch (uHalfDistance) {
  case 2 * 480:
    return 24;
  case 2 * 360:
    return 18;
  case 2 * 240:
    return 12;
  case 2 * 180:
    return 9;
  default:
    return 0;
  }
}

// The line distance the extension's setLD prints an SLD's value byte at.
uint32_t distanceAt(uint8_t cDensity) {
  switch (cDensity) {
  case 9:
    return 180;
  case 18:
    return 360;
  case 24:
    return 480;
  default:
    return 240;
  }
}

// The first stop in table order beyond the 1-based position cTemp, within the
// bound and the table (the extension's nextStop); 0: none.
uint8_t nextStop(const uint8_t *lpTabs, size_t cTabs, uint16_t uBound, uint8_t cTemp) {
  size_t uEnd = std::min<size_t>(uBound, cTabs);
  for (size_t i = 0; i < uEnd; i++)
    if (lpTabs[i] > cTemp)
      return lpTabs[i];
  return 0;
}

template <size_t N>
void loadStops(std::array<uint8_t, N> &aTabs, const uint8_t *lpData, uint16_t uCount) {
  aTabs.fill(0);
  if (uCount > 4)
    std::copy_n(lpData + 3, std::min<size_t>(uCount - 4u, N), aTabs.begin());
}

// The stops as SHF or SVF would give them again: the table up to its last
// stop.
template <size_t N> std::vector<uint8_t> stopsOf(const std::array<uint8_t, N> &aTabs) {
  auto it = std::find_if(aTabs.rbegin(), aTabs.rend(), [](uint8_t c) { return c != 0; });
  return std::vector<uint8_t>(aTabs.begin(), it.base());
}

} // namespace

// ---- the page model ---------------------------------------------------------------------

void PageModel::apply(uint16_t uCode, uint16_t uCount, const uint8_t *lpData) {
  switch (uCode) {
  case SCS_TEXT:
    text(uCount);
    break;
  case SCS_FF:
    lineStart();
    cRow = 0;
    break;
  case SCS_CR:
    lineStart();
    break;
  case SCS_NL:
    lineStart();
    nextRow();
    break;
  case SCS_LF:
    nextRow();
    break;
  case SCS_HT: {
    auto cTemp = static_cast<uint8_t>(cCol + 1);
    uint8_t cStop = nextStop(aHtabs.data(), aHtabs.size(), uLineLength, cTemp);
    cCol = cStop != 0 ? static_cast<uint8_t>(cStop - 1)
                      : static_cast<uint8_t>((cCol + 1u) % uLineLength);
    break;
  }
  case SCS_VT: {
    auto cTemp = static_cast<uint8_t>(cRow + 1);
    uint8_t cStop = nextStop(aVtabs.data(), aVtabs.size(), uPageLength, cTemp);
    cRow = cStop != 0 ? static_cast<uint8_t>(cStop - 1)
                      : static_cast<uint8_t>((cRow + 1u) % uPageLength);
    break;
  }
  case SCS_SHF:
    setHorizontalFormat(uCount, lpData);
    break;
  case SCS_SVF:
    setVerticalFormat(uCount, lpData);
    break;
  default: // the rest leave the position where it is
    break;
  }
}

// The wrapping loop of the text path: a run that reaches the line's end ends
// the line there; a margin the line cannot hold is dropped.
void PageModel::text(uint16_t uCount) {
  for (;;) {
    if (cMargin >= uLineLength && cCol >= uLineLength)
      cCol = 0;
    if (cCol + uCount < uLineLength)
      break;
    uint16_t uRoom = cCol < uLineLength ? static_cast<uint16_t>(uLineLength - cCol) : 0;
    lineStart();
    nextRow();
    uCount = static_cast<uint16_t>(uCount - uRoom);
    if (uCount == 0)
      return;
  }
  cCol = static_cast<uint8_t>(cCol + uCount);
}

void PageModel::setHorizontalFormat(uint16_t uCount, const uint8_t *lpData) {
  loadStops(aHtabs, lpData, uCount);
  if (uCount <= 1)
    return;
  cLineByte = lpData[0];
  uLineLength = cLineByte != 0 ? cLineByte : kLineLength;
  if (uCount == 2)
    return;
  uint8_t cOld = cMargin;
  cMargin = lpData[1] == 0 ? 0 : static_cast<uint8_t>(lpData[1] - 1);
  if (cCol == cOld)
    cCol = cMargin;
}

void PageModel::setVerticalFormat(uint16_t uCount, const uint8_t *lpData) {
  loadStops(aVtabs, lpData, uCount);
  if (uCount <= 1)
    return;
  cPageByte = lpData[0];
  uPageLength = cPageByte != 0 ? cPageByte : kPageLength;
}

// ---- the reading ----------------------------------------------------------------------------

void Scs5250Reading::emit(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
  m_page.apply(uCode, uCount, lpData);
  m_sink.onEvent(uCode, uCount, lpData);
}

void Scs5250Reading::endJob() {
  m_page = PageModel{};
  m_uPageWidth = m_uPageDepth = 0;
  m_uCharDistance = kTenPitch;
  m_uLineDistance = kSixLines;
  m_uHalfLines = 2;
  m_aWarned.clear();
}

void Scs5250Reading::warnOnce(uint32_t uKey, uint64_t uOffset, const std::string &sMessage) {
  if (std::find(m_aWarned.begin(), m_aWarned.end(), uKey) != m_aWarned.end())
    return;
  m_aWarned.push_back(uKey);
  m_sink.onWarning(uOffset, sMessage);
}

// The bytes are filled for each event: the sink may change them.
void Scs5250Reading::blanks(uint16_t cb) {
  std::fill_n(m_aEvent.begin(), cb, uint8_t{' '});
  emit(SCS_TEXT, cb, m_aEvent.data());
}

// A line at a time: NL (CR LF) while the position is at the line's start,
// which it is after the first; LF from within a line, which keeps the column
// as the vertical moves of PP do.
void Scs5250Reading::down(uint16_t uLines) {
  for (uint16_t i = 0; i < uLines; i++)
    control(m_page.cCol == m_page.cMargin ? SCS_NL : SCS_LF);
}

// ---- presentation position ----------------------------------------------------------------

void Scs5250Reading::presentationPosition(uint8_t cFunction, uint8_t cValue, uint64_t uOffset) {
  uint32_t uKey = keyOf(kLeadPp, cFunction, -1);
  const Function *lpFunction = findFunction(kLeadPp, cFunction, -1);
  if (!lpFunction) {
    warnOnce(uKey, uOffset,
             "PP (" + describe(kLeadPp, cFunction, -1) +
                 ") has a function the 5250 reading does not know: its 3 bytes are skipped");
    return;
  }
  bool bAbsolute = lpFunction->act == Act::Ahpp || lpFunction->act == Act::Avpp;
  if (bAbsolute && cValue == 0) {
    warnOnce(uKey, uOffset,
             describe(kLeadPp, cFunction, -1) +
                 " to position 0 (positions count from 1): its 3 bytes are skipped");
    return;
  }
  switch (lpFunction->act) {
  case Act::Ahpp:
    horizontalTo(static_cast<uint16_t>(m_page.cMargin + cValue - 1u), uKey, uOffset);
    break;
  case Act::Rrpp:
    horizontalTo(static_cast<uint16_t>(m_page.cCol + cValue), uKey, uOffset);
    break;
  case Act::Avpp:
    verticalTo(static_cast<uint16_t>(cValue - 1u), uKey, uOffset);
    break;
  default:
    verticalTo(static_cast<uint16_t>(m_page.cRow + cValue), uKey, uOffset);
    break;
  }
}

// A column beyond the line is reached as text reaches it: the blanks wrap
// onto the next line where the line ends, as the 3812's automatic new line
// and the extension's text path do.
void Scs5250Reading::horizontalTo(uint16_t uCol, uint32_t uKey, uint64_t uOffset) {
  const PageModel &p = m_page;
  if (uCol >= p.uLineLength)
    warnOnce(uKey, uOffset,
             describe(kLeadPp, static_cast<uint8_t>(uKey >> 8), -1) + " to column " +
                 std::to_string(uCol + 1 - p.cMargin) + " past the line's " +
                 std::to_string(p.uLineLength) +
                 " columns: the blanks wrap onto the next line, as text does");
  if (uCol > p.cCol) {
    blanks(static_cast<uint16_t>(uCol - p.cCol));
  } else if (uCol < p.cCol) {
    control(SCS_CR);
    if (uCol > p.cMargin)
      blanks(static_cast<uint16_t>(uCol - p.cMargin));
  }
}

// A line below the page's last is on the next page, as the 3812 starts a new
// page for a move below its bottom: FF, then down to the line that is left
// over. A line above the position is on the next page as well.
void Scs5250Reading::verticalTo(uint16_t uRow, uint32_t uKey, uint64_t uOffset) {
  const PageModel &p = m_page;
  if (uRow >= p.uPageLength) {
    warnOnce(uKey, uOffset,
             describe(kLeadPp, static_cast<uint8_t>(uKey >> 8), -1) + " to line " +
                 std::to_string(uRow + 1) + " past the page's " + std::to_string(p.uPageLength) +
                 " lines: a new page, and the lines left over on it");
    uRow = static_cast<uint16_t>(uRow % p.uPageLength);
    control(SCS_FF);
    down(uRow);
  } else if (uRow > p.cRow) {
    down(static_cast<uint16_t>(uRow - p.cRow));
  } else if (uRow < p.cRow) {
    control(SCS_FF);
    down(uRow);
  }
}

// ---- control sequences --------------------------------------------------------------------

bool Scs5250Reading::controlSequence(uint8_t *aFunc, uint64_t uOffset, bool bHandOn) {
  uint8_t cClass = aFunc[1];
  uint8_t cLength = aFunc[2];
  uint8_t *lpParams = aFunc + 3;
  size_t cbParams = cLength - 1u;
  int iFunction = hasFunctionByte(cClass) && cbParams >= 1 ? lpParams[0] : -1;
  uint32_t uKey = keyOf(kLeadCsp, cClass, iFunction);
  // The LU1 frames that are events: their values count here too, taken
  // before the sink may change the bytes.
  if (cClass == (SCS_SHF & 0xFF) || cClass == (SCS_SVF & 0xFF))
    return false; // the page model follows them as they go out
  if (cClass == (SCS_SLD & 0xFF)) {
    lineDensity(lpParams, cLength);
    emit(SCS_SLD, cLength, lpParams);
    fitPage(uOffset);
    return true;
  }
  if (cClass == (SCS_SCD & 0xFF) && iFunction == SCS_SCD_FUNCTION) {
    charDistance(lpParams, cLength);
    emit(SCS_SCD, cLength, lpParams);
    fitPage(uOffset);
    return true;
  }
  const Function *lpFunction = findFunction(kLeadCsp, cClass, iFunction);
  if (!lpFunction || lpFunction->act == Act::NotPrinted) {
    if (bHandOn)
      return false; // --all-d2
    warnOnce(uKey, uOffset,
             describe(kLeadCsp, cClass, iFunction) + " has no event in the extension: its " +
                 std::to_string(cLength + 2u) + " bytes are skipped");
    return true;
  }
  // Behind the function byte, for the functions that have one.
  const uint8_t *lp = lpParams + (iFunction >= 0 ? 1 : 0);
  size_t cb = cbParams - (iFunction >= 0 ? 1 : 0);
  switch (lpFunction->act) {
  case Act::PageSize:
    pageSize(lp, cb, uOffset);
    break;
  case Act::Margins:
    margins(lp, cb, uKey, uOffset);
    break;
  case Act::Tabs:
    tabStops(lp, cb, uKey, uOffset);
    break;
  case Act::LineDistance:
    if (cb < 2)
      break;
    if (uint32_t uDistance = word(lp); uDistance == 0)
      warnOnce(uKey, uOffset, describe(kLeadCsp, cClass, iFunction) + " sets no distance: skipped");
    else if (lineSpacing(uDistance, m_uHalfLines, true, uKey, uOffset))
      fitPage(uOffset);
    break;
  case Act::LineSpacing:
    if (cb < 1)
      break;
    if (lp[0] == 0)
      warnOnce(uKey, uOffset, describe(kLeadCsp, cClass, iFunction) + " of 0 lines: skipped");
    else if (lineSpacing(m_uLineDistance, lp[0], false, uKey, uOffset))
      fitPage(uOffset);
    break;
  case Act::Font:
    font(lp, cb, uKey, uOffset);
    break;
  case Act::CodePage:
    if (cb >= 4 && word(lp + 2) != 0 && word(lp + 2) != 0xFFFF && word(lp + 2) != m_uCodePage)
      warnOnce(uKey, uOffset,
               describe(kLeadCsp, cClass, iFunction) + " gives code page " +
                   std::to_string(word(lp + 2)) + ": the text is read in code page " +
                   std::to_string(m_uCodePage) + " (--codepage)");
    break;
  case Act::Justify:
    if (cb >= 1 && lp[0] != 0)
      warnOnce(uKey, uOffset,
               describe(kLeadCsp, cClass, iFunction) +
                   " turns justification on: the lines print as they stand");
    break;
  case Act::Orientation:
    if (cb >= 4 && word(lp + 2) != 0 && word(lp + 2) != 0xFFFF)
      warnOnce(uKey, uOffset,
               describe(kLeadCsp, cClass, iFunction) +
                   " rotates the page: it prints in the orientation the profile sets");
    break;
  default:
    break;
  }
  return true;
}

// A format that would change nothing in the page model is not sent.
void Scs5250Reading::sendFormat(uint16_t uCode, const std::vector<uint8_t> &aParams) {
  auto uCount = static_cast<uint16_t>(aParams.size() + 1);
  PageModel wanted = m_page;
  wanted.apply(uCode, uCount, aParams.data());
  if (wanted == m_page)
    return;
  std::copy(aParams.begin(), aParams.end(), m_aEvent.begin());
  emit(uCode, uCount, m_aEvent.data());
}

// SHF with line length, margin (1-based), no right margin (the extension
// takes none) and the stops; at most 251 of them fit its length byte.
void Scs5250Reading::horizontalFormat(uint8_t cLineByte, uint8_t cMargin,
                                      const std::vector<uint8_t> &aStops) {
  size_t cStops = std::min<size_t>(aStops.size(), 251);
  std::vector<uint8_t> aParams(3 + cStops);
  aParams[0] = cLineByte;
  aParams[1] = static_cast<uint8_t>(cMargin + 1);
  std::copy_n(aStops.begin(), cStops, aParams.begin() + 3);
  sendFormat(SCS_SHF, aParams);
}

void Scs5250Reading::verticalFormat(uint8_t cPageByte) {
  std::vector<uint8_t> aParams = {cPageByte, 0, 0};
  std::vector<uint8_t> aStops = stopsOf(m_page.aVtabs);
  aParams.insert(aParams.end(), aStops.begin(), aStops.end());
  sendFormat(SCS_SVF, aParams);
}

// The page size in characters and lines, at the pitch and spacing the
// printer has now: SHF and SVF where they change, a warning (one, under
// SPPS) where a line or page cannot have them.
void Scs5250Reading::fitPage(uint64_t uOffset) {
  std::string sWhy;
  if (m_uPageWidth != 0) {
    uint32_t uColumns = m_uPageWidth / m_uCharDistance;
    if (uColumns >= 1 && uColumns <= 255)
      horizontalFormat(static_cast<uint8_t>(uColumns), m_page.cMargin, stopsOf(m_page.aHtabs));
    else
      sWhy += "a width of " + std::to_string(m_uPageWidth) + "/1440 inch holds " +
              std::to_string(uColumns) + " characters of " + distanceText(m_uCharDistance);
  }
  if (m_uPageDepth != 0) {
    uint32_t uLines = m_uPageDepth * 2 / (m_uLineDistance * m_uHalfLines);
    if (uLines >= 1 && uLines <= 255)
      verticalFormat(static_cast<uint8_t>(uLines));
    else
      sWhy += std::string(sWhy.empty() ? "" : ", ") + "a depth of " + std::to_string(m_uPageDepth) +
              "/1440 inch holds " + std::to_string(uLines) + " lines of " +
              distanceText(m_uLineDistance, m_uHalfLines);
  }
  if (!sWhy.empty())
    warnOnce(keyOf(kLeadCsp, 0xD2, 0x40), uOffset,
             describe(kLeadCsp, 0xD2, 0x40) + ": " + sWhy +
                 ", and a line or page holds 1 to 255: the length stays as it was");
}

// A line distance, times the half lines of each line: SLD where the extension
// has a density for it, always or only where it changes; a warning where it
// has none.
bool Scs5250Reading::lineSpacing(uint32_t uDistance, uint32_t uHalfLines, bool bAlways,
                                 uint32_t uKey, uint64_t uOffset) {
  uint8_t cDensity = densityFor(uDistance * uHalfLines);
  if (cDensity == 0) {
    warnOnce(uKey, uOffset,
             describe(kLeadCsp, static_cast<uint8_t>(uKey >> 8), static_cast<int>(uKey & 0xFF)) +
                 ": a line distance of " + distanceText(uDistance, uHalfLines) +
                 " has no line density string (3, 4, 6 or 8 per inch): skipped");
    return false;
  }
  bool bChanged = uDistance * uHalfLines != m_uLineDistance * m_uHalfLines;
  m_uLineDistance = uDistance;
  m_uHalfLines = uHalfLines;
  if (bAlways || bChanged) {
    m_aEvent[0] = cDensity;
    emit(SCS_SLD, 2, m_aEvent.data());
  }
  return true;
}

// SPPS: width and depth, 0 for no change.
void Scs5250Reading::pageSize(const uint8_t *lpParams, size_t cb, uint64_t uOffset) {
  if (cb >= 2 && word(lpParams) != 0)
    m_uPageWidth = word(lpParams);
  if (cb >= 4 && word(lpParams + 2) != 0)
    m_uPageDepth = word(lpParams + 2);
  fitPage(uOffset);
}

// SHM: the left margin from the page's left edge, 0 for no change; under one
// character it is the line's start.
void Scs5250Reading::margins(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset) {
  if (cb < 2 || word(lpParams) == 0)
    return;
  uint32_t uMargin = word(lpParams) / m_uCharDistance;
  if (uMargin >= m_page.uLineLength || uMargin > 254) {
    warnOnce(uKey, uOffset,
             describe(kLeadCsp, 0xD2, 0x11) + ": a left margin of " + std::to_string(uMargin) +
                 " columns leaves nothing of the line's " + std::to_string(m_page.uLineLength) +
                 ": skipped");
    return;
  }
  horizontalFormat(m_page.cLineByte, static_cast<uint8_t>(uMargin), stopsOf(m_page.aHtabs));
}

// STAB: a kind byte, then three bytes a stop (one not used, then the
// position): columns from the left margin (kind 0) or 1/1440 inch from it
// (kind 1). A stop at the margin's own column never takes a tab there and is
// left out; one beyond column 255 cannot be held.
void Scs5250Reading::tabStops(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset) {
  std::string sName = describe(kLeadCsp, 0xD2, 0x01);
  if (cb >= 1 && (lpParams[0] > 1 || (cb - 1) % 3 != 0)) {
    warnOnce(uKey, uOffset, sName + " is not a kind byte and stops of three bytes: skipped");
    return;
  }
  std::vector<uint8_t> aStops;
  bool bDropped = false;
  for (size_t i = 1; i + 3 <= cb; i += 3) {
    uint32_t uPosition = word(lpParams + i + 1);
    uint32_t uColumn = lpParams[0] == 0 ? uPosition : uPosition / m_uCharDistance + 1;
    uint32_t uStop = m_page.cMargin + uColumn; // 1-based
    if (uStop > 255)
      bDropped = true;
    else if (uStop > m_page.cMargin + 1u)
      aStops.push_back(static_cast<uint8_t>(uStop));
  }
  if (bDropped)
    warnOnce(uKey, uOffset, sName + " has a stop beyond column 255: it is left out");
  horizontalFormat(m_page.cLineByte, m_page.cMargin, aStops);
}

// SFG: the font's global ID, its character width, its kind; only the width
// reaches the printer, as the density string the extension has for it.
void Scs5250Reading::font(const uint8_t *lpParams, size_t cb, uint32_t uKey, uint64_t uOffset) {
  if (cb < 4 || word(lpParams + 2) == 0)
    return; // the font's own width: the printer's
  uint32_t uWidth = word(lpParams + 2);
  uint8_t cPitch = pitchFor(uWidth);
  if (cPitch == 0) {
    warnOnce(uKey, uOffset,
             describe(kLeadCsp, 0xD1, 0x05) + ": a character width of " + distanceText(uWidth) +
                 " has no character density string (10, 12, 15 or 16.7 per inch): skipped");
    return;
  }
  m_aEvent[0] = SCS_SCD_FUNCTION;
  m_aEvent[1] = 0;
  m_aEvent[2] = cPitch;
  emit(SCS_SCD, 4, m_aEvent.data());
  m_uCharDistance = uWidth;
  fitPage(uOffset);
}

// SLD as it goes to the extension: the line distance it prints at, each line
// one line again.
void Scs5250Reading::lineDensity(const uint8_t *lpParams, uint8_t cLength) {
  m_uLineDistance = distanceAt(cLength >= 2 ? lpParams[0] : 0);
  m_uHalfLines = 2;
}

// SCD as it goes to the extension: the width of the pitch it prints at.
void Scs5250Reading::charDistance(const uint8_t *lpParams, uint8_t cLength) {
  m_uCharDistance = widthAt(cLength == 4 ? lpParams[2] : 0);
}

} // namespace host
