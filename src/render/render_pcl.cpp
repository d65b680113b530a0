// render_pcl.cpp - the text subset of PCL 5, drawn.
//
// The command grammar, which every command follows, so that one this file
// does not draw is still read to its end:
//
//   ESC X                  a two-character command, X from '0' to '~'
//   ESC P [G] V T          a parameterised command: P from '!' to '/', a
//                          group character G from '`' to '~' (none for
//                          ESC ( and ESC ) before a value), a value V
//                          ([+|-]digits[.digits], empty for 0), a terminator
//                          T from '@' to '^'
//   ESC P G V t V t ... V T
//                          combined: the same P and G, each parameter but
//                          the last ending in its lower-case character
//   ... V W                a parameter ending in W (or w) carries V bytes of
//                          data, which follow it at once
//
// After ESC %-12345X (the universal exit) come PJL lines, each beginning
// with '@', up to the first line that does not; after ESC %#B, HP-GL/2 up
// to the next escape. Raster data and downloaded fonts are passed over and
// the page says so, but each raster row moves the cursor down as it does on
// paper; HP-GL/2 and macros too: a macro's definition is read to its end and
// kept by no one, and a page that calls one says so. Rectangles (rules,
// shaded and hatched areas) are drawn. Proportional text (ESC ( s 1 P) moves
// the cursor by its characters' widths, which the canvas gives from the font
// it draws with; the face is the one that PCL's font selection ends on when
// the typeface asked for is not there (typefaceOf).
//
// Units: points from the physical page's top left corner. The logical page
// begins a little right of the paper's edge (the printer's offset) and
// columns count from there. The cursor stands on a line's baseline. A page's
// first line stands three quarters of the line spacing below the top
// margin, and follows a change of the spacing until the cursor is first
// placed; after that a change of the spacing takes effect at the next line
// feed.
#include "text_page.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace render {

namespace {

constexpr double kInch = 72.0;

// The floating underline's middle lies a fifth of the font's size below the
// baseline; the fixed one's is kUnderlineBelow, whatever the font.
constexpr double kFloatingUnderline = 0.2;
// A fixed-pitch font's size is its pitch's: 12 points at 10 characters an
// inch, a cell of 0.6 of the size.
constexpr double kCellOfSize = 0.6;

struct PaperSize {
  int iCode; // the page size command's value
  double dWidth, dHeight;
  double dPortraitOffset, dLandscapeOffset; // the logical page's left edge
};
// Offsets in 300-dpi dots: 75 and 60 for the inch sizes, 71 and 59 for the ISO ones.
constexpr PaperSize kPapers[] = {
    {2, 612, 792, 18, 14.4},             // Letter
    {3, 612, 1008, 18, 14.4},            // Legal
    {1, 522, 756, 18, 14.4},             // Executive
    {6, 792, 1224, 18, 14.4},            // Ledger
    {26, 595.28, 841.89, 17.04, 14.16},  // A4
    {27, 841.89, 1190.55, 17.04, 14.16}, // A3
    {25, 419.53, 595.28, 17.04, 14.16},  // A5
};
constexpr PaperSize kLetter = kPapers[0];
constexpr PaperSize kA4 = kPapers[4];

struct SymbolSet {
  int iValue;
  char cTerminator;
  const char *szIconv;
};
// Roman-8, PC-8, PC-850, Windows Latin 1, ISO 8859-1, ASCII, and Windows 3.0
// Latin 1, which differs from Windows Latin 1 only in a few quotes: the sets
// of kSymbolSets, in its order.
constexpr SymbolSet kSymbolSetTables[] = {
    {8, 'U', "HP-ROMAN8"},  {10, 'U', "IBM437"}, {12, 'U', "IBM850"}, {19, 'U', "CP1252"},
    {0, 'N', "ISO-8859-1"}, {0, 'U', "ASCII"},   {9, 'J', "CP1252"},
};

enum class State {
  Text,
  Escape,    // after ESC
  Parameter, // after ESC and a parameterised character: a group may come
  Value,     // reading a value and its terminator
  Data,      // passing over a command's data
  Pjl,       // PJL lines
  HpGl,      // HP-GL/2, up to the next escape
};

// The symbol set of a name of kSymbolSets; PC-8 for another.
const char *symbolSetTable(const std::string &sName) {
  for (size_t i = 0; i < std::size(kSymbolSets); i++)
    if (sName == kSymbolSets[i])
      return kSymbolSetTables[i].szIconv;
  return "IBM437";
}

// The face a proportional typeface number (ESC ( s # T) stands for: sans
// serif for the Helvetica, Univers and Arial families (the number's low 12
// bits), serif for the others. Spacing ranks above typeface
// in the selection, so a fixed-pitch typeface asked for proportional
// spacing gets the printer's proportional default, CG Times, a serif face.
Typeface typefaceOf(unsigned uTypeface) {
  static constexpr unsigned kSans[] = {4, 52, 218};
  unsigned uFamily = uTypeface % 4096;
  return std::find(std::begin(kSans), std::end(kSans), uFamily) != std::end(kSans)
             ? Typeface::Sans
             : Typeface::Serif;
}

// Shading levels (ESC * c # G, then 2 P) as the printer has them: a
// percentage stands for the pattern of its range.
uint8_t shadeLevel(unsigned uPercent) {
  static constexpr struct {
    unsigned uUpTo;
    uint8_t uLevel;
  } kLevels[] = {{0, 0}, {2, 2}, {10, 10}, {20, 15}, {35, 30}, {55, 45}, {80, 70}, {99, 90}};
  for (const auto &level : kLevels)
    if (uPercent <= level.uUpTo)
      return level.uLevel;
  return 100;
}

class PclRenderer : public ByteRenderer {
public:
  PclRenderer(Canvas &canvas, const Setup &setup)
      : ByteRenderer(canvas, setup.pfnCharsets),
        m_defaultPaper(setup.paper == Paper::A4 ? kA4 : kLetter),
        m_szDefaultSymbols(symbolSetTable(setup.sSymbolSet)) {
    reset();
  }

private:
  void step(uint8_t b) override;
  void dropCommand() override { m_state = State::Text; }
  void escape(uint8_t b);
  void hpgl(uint8_t b) {
    if (b == 0x1B)
      m_state = State::Escape;
  }
  void parameter(uint8_t b);
  void value(uint8_t b);
  void data(uint8_t b);
  void pjl(uint8_t b);
  void startValue() {
    m_dValue = 0;
    m_dScale = 0;
    m_iSign = 0;
    m_cDigits = 0;
  }
  double signedValue() const { return m_iSign < 0 ? -m_dValue : m_dValue; }
  bool relative() const { return m_iSign != 0; }
  // Carries out ESC P G value T; returns how many bytes of data follow.
  size_t command(uint8_t bTerminator);
  size_t pageCommand(uint8_t bTerminator);   // ESC & l
  size_t cursorCommand(uint8_t bTerminator); // ESC & a
  size_t fontCommand(uint8_t bTerminator);   // ESC ( s
  size_t graphicsCommand(uint8_t bTerminator);
  void rasterCommand(uint16_t uCommand, uint8_t bTerminator); // ESC * t, * r, * b
  void rasterRows(double cRows);
  void ruleCommand(uint8_t bTerminator); // ESC * c
  void fill(uint8_t bPattern);
  void macroControl(); // ESC & f # X
  void symbolSet(uint8_t bTerminator);
  void twoCharacter(uint8_t b);
  void character(uint8_t b);
  void text(uint8_t b);

  void reset();
  void setPage(const PaperSize &paper, bool bLandscape);
  void resetMargins();
  void carriageReturn() { m_dX = m_dLeft; }
  void lineFeed(double dBy);
  void formFeed();
  void moveTo(double dBaseline);
  void moveAcross(double dX) {
    m_dX = std::max(0.0, dX);
    m_bHome = false;
  }
  void setLeft(double dLeft) {
    m_dLeft = std::clamp(dLeft, 0.0, m_dRight);
    m_dX = std::max(m_dX, m_dLeft);
  }
  void setLineSpacing(double dVmi) {
    m_dVmi = dVmi;
    if (m_bHome)
      m_dY = firstLine();
  }
  void setPitch(double dCell) { m_dCell = m_dHmi = dCell; }
  double firstLine() const { return m_dTop + 0.75 * m_dVmi; }
  double textBottom() const;
  Typeface typeface() const { return m_bProportional ? typefaceOf(m_uTypeface) : Typeface::Fixed; }
  // The cursor's move for a character: the spacing's, or the font's for
  // proportional text.
  double advanceOf(const std::string &sGlyph) {
    return m_bProportional
               ? m_page.proportionalAdvance(sGlyph, m_dHeight, typeface(), m_bBold, m_bItalic)
               : m_dHmi;
  }
  CellStyle style(double dAdvance) const;

  PaperSize m_defaultPaper;
  const char *m_szDefaultSymbols;
  // Reset by ESC E.
  PaperSize m_paper{};
  bool m_bLandscape = false;
  double m_dOffset = 0;             // the logical page's left edge on the paper
  double m_dTop = 0;                // the top margin, from the page's top
  double m_dTextLength = 0;         // 0: as much as the page holds below the top margin
  double m_dLeft = 0, m_dRight = 0; // margins on the logical page
  double m_dCell = 0;               // the fixed-pitch font's cell, 72 / pitch
  double m_dHmi = 0, m_dVmi = 0;
  double m_dX = 0, m_dY = 0; // the cursor: the logical page's x, the line's baseline
  bool m_bHome = true;       // the cursor is where the page put it: nothing printed or placed
  double m_dUnit = 0;        // PCL units, in points
  unsigned m_uRasterDpi = 75;
  double m_dRasterRow = 0; // while raster graphics go on: a row's height; else 0
  double m_dRuleWidth = 0, m_dRuleHeight = 0;
  uint16_t m_uPattern = 0; // the shade's percent, or a pattern's number
  bool m_bBold = false, m_bItalic = false;
  uint8_t m_uUnderline = 0;     // 0 off, else ESC & d #: 0 or 1 fixed, 3 floating
  bool m_bProportional = false; // proportional spacing, else fixed pitch
  double m_dHeight = 0;         // proportional text's size, in points
  unsigned m_uTypeface = 0;
  bool m_bWrap = false; // wrap at the right margin, else clip
  bool m_bPerforationSkip = true;
  uint8_t m_uLineTermination = 0;
  const GlyphTable *m_lpGlyphs = nullptr;

  State m_state = State::Text;
  uint8_t m_bParameter = 0, m_bGroup = 0;
  double m_dValue = 0, m_dScale = 0; // the value; m_dScale: the next decimal's weight
  int m_iSign = 0;
  unsigned m_cDigits = 0;
  size_t m_cbData = 0;          // left of a command's data
  bool m_bDataPrinted = false;  // transparent data prints
  bool m_bDataCombined = false; // a combined command goes on after the data
  bool m_bPjlLineStart = true;
  bool m_bDefiningMacro = false; // from ESC & f 0 X to ESC & f 1 X: nothing is drawn
};

void PclRenderer::reset() {
  m_page.eject(false);
  m_bBold = m_bItalic = m_bWrap = m_bProportional = false;
  m_uUnderline = 0;
  m_dHeight = 12;
  m_uTypeface = 4099; // Courier
  m_uRasterDpi = 75;
  m_dRasterRow = 0;
  m_bPerforationSkip = true;
  m_bDefiningMacro = false;
  m_uLineTermination = 0;
  m_dUnit = kInch / 300;
  m_dRuleWidth = m_dRuleHeight = 0;
  m_uPattern = 0;
  m_lpGlyphs = &glyphTable(m_szDefaultSymbols);
  setPitch(kInch / 10);
  m_dVmi = kInch / 6;
  setPage(m_defaultPaper, false);
}

void PclRenderer::setPage(const PaperSize &paper, bool bLandscape) {
  m_page.eject(false);
  m_paper = paper;
  m_bLandscape = bLandscape;
  m_page.setSize(bLandscape ? paper.dHeight : paper.dWidth,
                 bLandscape ? paper.dWidth : paper.dHeight);
  m_dOffset = bLandscape ? paper.dLandscapeOffset : paper.dPortraitOffset;
  m_dTop = kInch / 2;
  m_dTextLength = 0;
  resetMargins();
  m_dX = m_dLeft;
  m_dY = firstLine();
  m_bHome = true;
}

void PclRenderer::resetMargins() {
  m_dLeft = 0;
  m_dRight = m_page.width() - 2 * m_dOffset;
}

double PclRenderer::textBottom() const {
  if (!m_bPerforationSkip)
    return m_page.height();
  if (m_dTextLength > 0)
    return m_dTop + m_dTextLength;
  double dRoom = m_page.height() - m_dTop - kInch / 2;
  double cLines = m_dVmi > 0 ? std::max(1.0, std::floor(dRoom / m_dVmi + 1e-6)) : 1;
  return m_dTop + cLines * m_dVmi;
}

// A line whose cell would reach below the text ends the page.
void PclRenderer::lineFeed(double dBy) {
  double dNext = m_dY + dBy;
  if (dNext + 0.25 * m_dVmi > textBottom() + 1e-6)
    formFeed();
  else
    m_dY = dNext;
  m_bHome = false;
}

void PclRenderer::formFeed() {
  m_page.eject(true);
  m_dY = firstLine();
  m_bHome = false;
}

void PclRenderer::moveTo(double dBaseline) {
  m_dY = std::clamp(dBaseline, 0.0, m_page.height());
  m_bHome = false;
}

// One routine for each state, in the order of State.
void PclRenderer::step(uint8_t b) {
  using Step = void (PclRenderer::*)(uint8_t);
  static const std::array<Step, 7> s_aSteps = {
      &PclRenderer::text, &PclRenderer::escape, &PclRenderer::parameter, &PclRenderer::value,
      &PclRenderer::data, &PclRenderer::pjl,    &PclRenderer::hpgl};
  (this->*s_aSteps[static_cast<size_t>(m_state)])(b);
}

void PclRenderer::escape(uint8_t b) {
  if (b >= '!' && b <= '/') {
    m_bParameter = b;
    m_bGroup = 0;
    startValue();
    m_state = State::Parameter;
  } else if (b >= '0' && b <= '~') {
    m_state = State::Text;
    twoCharacter(b);
  } else {
    m_state = State::Text; // not a command: the byte is text again
    text(b);
  }
}

void PclRenderer::parameter(uint8_t b) {
  m_state = State::Value;
  if (b >= '`' && b <= '~')
    m_bGroup = b;
  else
    value(b);
}

void PclRenderer::value(uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (m_cDigits++ < 15) { // PCL reads five; past fifteen a count still fits size_t
      if (m_dScale > 0) {
        m_dValue += (b - '0') * m_dScale;
        m_dScale /= 10;
      } else {
        m_dValue = m_dValue * 10 + (b - '0');
      }
    }
  } else if (b == '.' && m_dScale == 0) {
    m_dScale = 0.1;
  } else if ((b == '+' || b == '-') && m_iSign == 0 && m_cDigits == 0) {
    m_iSign = b == '-' ? -1 : 1;
  } else if (b >= '`' && b <= '~') {
    size_t cb = command(static_cast<uint8_t>(b - 0x20));
    startValue();
    if (cb > 0) {
      m_cbData = cb;
      m_bDataCombined = true;
      m_state = State::Data;
    }
  } else if (b >= '@' && b <= '^') {
    size_t cb = command(b);
    if (m_state == State::Value)
      m_state = State::Text;
    if (cb > 0) {
      m_cbData = cb;
      m_bDataCombined = false;
      m_state = State::Data;
    }
  } else {
    // A command cut off by a byte that has no place in it ends there.
    m_state = b == 0x1B ? State::Escape : State::Text;
  }
}

void PclRenderer::data(uint8_t b) {
  if (m_bDataPrinted)
    character(b);
  if (--m_cbData > 0)
    return;
  m_bDataPrinted = false;
  m_state = m_bDataCombined ? State::Value : State::Text;
}

// Lines that begin with '@' are PJL; the first that does not is PCL again.
void PclRenderer::pjl(uint8_t b) {
  if (b == '\r' || b == '\n') {
    m_bPjlLineStart = true;
    return;
  }
  if (m_bPjlLineStart && b != '@' && b != ' ' && b != '\t') {
    m_state = State::Text;
    text(b);
    return;
  }
  m_bPjlLineStart = false;
}

size_t PclRenderer::command(uint8_t bTerminator) {
  size_t cbData = bTerminator == 'W' ? static_cast<size_t>(std::max(0.0, m_dValue)) : 0;
  bool bMacroControl = m_bParameter == '&' && m_bGroup == 'f' && bTerminator == 'X';
  if (m_bDefiningMacro && m_bParameter != '%') { // kept by the printer, not carried out
    m_bDefiningMacro = !(bMacroControl && m_dValue == 1);
    return cbData;
  }
  if (bMacroControl)
    macroControl();
  switch (m_bParameter << 8 | m_bGroup) {
  case '&' << 8 | 'l':
    return pageCommand(bTerminator);
  case '&' << 8 | 'a':
    return cursorCommand(bTerminator);
  case '(' << 8 | 's':
    return fontCommand(bTerminator);
  case '(' << 8:
    symbolSet(bTerminator);
    return 0;
  case '&' << 8 | 'k':
    if (bTerminator == 'H') // the spacing alone: the glyphs keep their size
      m_dHmi = std::min(m_dValue, 9999.0) * kInch / 120;
    else if (bTerminator == 'S')
      setPitch(m_dValue == 2 ? kInch / 16.67 : m_dValue == 4 ? kInch / 12 : kInch / 10);
    else if (bTerminator == 'G' && m_dValue <= 3)
      m_uLineTermination = static_cast<uint8_t>(m_dValue);
    return cbData;
  case '&' << 8 | 'd':
    if (bTerminator == 'D')
      m_uUnderline = m_dValue == 3 ? 3 : 1;
    else if (bTerminator == '@')
      m_uUnderline = 0;
    return cbData;
  case '&' << 8 | 's':
    if (bTerminator == 'C')
      m_bWrap = m_dValue == 0;
    return cbData;
  case '&' << 8 | 'p':
    m_bDataPrinted = bTerminator == 'X' && cbData == 0 && m_dValue > 0;
    return m_bDataPrinted ? static_cast<size_t>(m_dValue) : cbData;
  case '&' << 8 | 'u':
    if (bTerminator == 'D' && m_dValue >= 96 && m_dValue <= 7200)
      m_dUnit = kInch / m_dValue;
    return cbData;
  case '%' << 8:
    if (bTerminator == 'X') { // the universal exit ends the job, as ESC E does
      reset();
      m_state = State::Pjl;
      m_bPjlLineStart = true;
    } else if (bTerminator == 'B') {
      m_page.skipped(kSkippedVector);
      m_state = State::HpGl;
    }
    return cbData;
  default:
    return graphicsCommand(bTerminator);
  }
}

size_t PclRenderer::pageCommand(uint8_t bTerminator) {
  int iValue = static_cast<int>(std::min(m_dValue, 32767.0));
  switch (bTerminator) {
  case 'O':
    if (iValue <= 3)
      setPage(m_paper, iValue % 2 == 1);
    break;
  case 'A':
    for (const PaperSize &paper : kPapers)
      if (paper.iCode == iValue)
        setPage(paper, m_bLandscape);
    break;
  case 'P': // a page length in lines: the paper that is that long
    for (const PaperSize &paper : kPapers) {
      double dLength = m_bLandscape ? paper.dWidth : paper.dHeight;
      if (std::fabs(dLength - m_dValue * m_dVmi) < m_dVmi / 2) {
        setPage(paper, m_bLandscape);
        break;
      }
    }
    break;
  case 'E':
    m_dTop = std::min(m_dValue * m_dVmi, m_page.height());
    m_dTextLength = 0;
    if (!m_page.marked() || m_dY < firstLine()) // a page not begun begins there
      m_dY = firstLine();
    break;
  case 'F':
    m_dTextLength = std::min(m_dValue * m_dVmi, m_page.height());
    break;
  case 'D':
    if (m_dValue > 0 && m_dValue <= 48)
      setLineSpacing(kInch / m_dValue);
    break;
  case 'C':
    setLineSpacing(std::min(m_dValue, 9999.0) * kInch / 48);
    break;
  case 'L':
    m_bPerforationSkip = iValue != 0;
    break;
  case 'H':
    if (iValue == 0) // eject the page
      formFeed();
    break;
  case 'W':
    return static_cast<size_t>(std::max(0.0, m_dValue));
  }
  return 0;
}

size_t PclRenderer::cursorCommand(uint8_t bTerminator) {
  double dColumn = signedValue() * m_dHmi;
  double dRow = signedValue() * m_dVmi;
  double dDecipoints = signedValue() / 10;
  switch (bTerminator) {
  case 'L':
    setLeft(m_dValue * m_dHmi);
    break;
  case 'M':
    m_dRight = std::clamp((m_dValue + 1) * m_dHmi, m_dLeft, m_page.width() - 2 * m_dOffset);
    break;
  case 'C':
    moveAcross(relative() ? m_dX + dColumn : dColumn);
    break;
  case 'H':
    moveAcross(relative() ? m_dX + dDecipoints : dDecipoints);
    break;
  case 'R':
    moveTo(relative() ? m_dY + dRow : firstLine() + dRow);
    break;
  case 'V':
    moveTo(relative() ? m_dY + dDecipoints : m_dTop + dDecipoints);
    break;
  case 'W':
    return static_cast<size_t>(std::max(0.0, m_dValue));
  }
  return 0;
}

size_t PclRenderer::fontCommand(uint8_t bTerminator) {
  switch (bTerminator) {
  case 'H':
    if (m_dValue > 0)
      setPitch(kInch / std::max(m_dValue, 0.1));
    break;
  case 'B':
    m_bBold = signedValue() > 0;
    break;
  case 'P':
    m_bProportional = m_dValue == 1;
    break;
  case 'S': // the style's posture: 1 italic, 2 alternate italic
    m_bItalic = static_cast<int>(std::min(m_dValue, 32767.0)) % 4 != 0;
    break;
  case 'V':
    if (m_dValue >= 0.25)
      m_dHeight = std::min(m_dValue, 999.75);
    break;
  case 'T':
    m_uTypeface = static_cast<unsigned>(std::min(m_dValue, 65535.0));
    break;
  case 'W':
    if (m_dValue > 0)
      m_page.skipped(kSkippedFont);
    return static_cast<size_t>(std::max(0.0, m_dValue));
  }
  return 0;
}

// A rectangle's size, its fill, and the fill that draws it at the cursor: a
// rule's top left corner is the cursor's place on the baseline.
void PclRenderer::ruleCommand(uint8_t bTerminator) {
  double dValue = std::min(m_dValue, 32767.0);
  switch (bTerminator) {
  case 'A':
    m_dRuleWidth = dValue * m_dUnit;
    break;
  case 'B':
    m_dRuleHeight = dValue * m_dUnit;
    break;
  case 'H':
    m_dRuleWidth = dValue / 10;
    break;
  case 'V':
    m_dRuleHeight = dValue / 10;
    break;
  case 'G':
    m_uPattern = static_cast<uint16_t>(dValue);
    break;
  case 'P':
    if (m_dValue <= 5)
      fill(static_cast<uint8_t>(m_dValue));
    break;
  }
}

// Black; white; a shade of the pattern's percent; a hatch of the pattern's
// number (a number that is none fills nothing, as on paper); a pattern of
// the user's, half dark.
void PclRenderer::fill(uint8_t bPattern) {
  static constexpr Hatch kHatches[] = {Hatch::Horizontal, Hatch::Vertical, Hatch::Rising,
                                       Hatch::Falling,    Hatch::Square,   Hatch::Diagonal};
  if (bPattern == 3 && (m_uPattern < 1 || m_uPattern > 6))
    return;
  uint8_t uShade = bPattern == 0   ? 100
                   : bPattern == 1 ? 0
                   : bPattern == 2 ? shadeLevel(m_uPattern)
                                   : 50;
  Hatch hatch = bPattern == 3 ? kHatches[m_uPattern - 1] : Hatch::None;
  double dLeft = m_dOffset + m_dX, dTop = m_dY;
  double dWidth = std::min(m_dRuleWidth, m_page.width() - dLeft);
  double dHeight = std::min(m_dRuleHeight, m_page.height() - dTop);
  if (dWidth > 0 && dHeight > 0)
    m_page.rule(dLeft, dTop, dWidth, dHeight, uShade, hatch);
}

// Positions in PCL units, rectangles, raster and fonts sent in the stream.
size_t PclRenderer::graphicsCommand(uint8_t bTerminator) {
  size_t cbData = bTerminator == 'W' ? static_cast<size_t>(std::max(0.0, m_dValue)) : 0;
  uint16_t uCommand = static_cast<uint16_t>(m_bParameter << 8 | m_bGroup);
  if (uCommand == ('*' << 8 | 'p') && bTerminator == 'X') {
    double dX = signedValue() * m_dUnit;
    moveAcross(relative() ? m_dX + dX : dX);
  } else if (uCommand == ('*' << 8 | 'p') && bTerminator == 'Y') {
    double dY = signedValue() * m_dUnit;
    moveTo(relative() ? m_dY + dY : m_dTop + dY);
  } else if (uCommand == ('*' << 8 | 't') || uCommand == ('*' << 8 | 'r') ||
             uCommand == ('*' << 8 | 'b')) {
    rasterCommand(uCommand, bTerminator);
    if (cbData > 0)
      m_page.skipped(kSkippedRaster);
  } else if (uCommand == ('*' << 8 | 'c') && cbData == 0) {
    ruleCommand(bTerminator);
  } else if (cbData > 0) {
    bool bRaster = uCommand == ('*' << 8 | 'v') || uCommand == ('*' << 8 | 'c');
    m_page.skipped(bRaster ? kSkippedRaster : kSkippedFont);
  }
  return cbData;
}

// Raster graphics are not drawn, but move the cursor as on paper: ESC * r # A
// begins them at the cursor (1) or the page's left edge (0), and each row
// (ESC * b # W, an empty one too) and each row skipped (ESC * b # Y) moves it
// down a row at the resolution (ESC * t # R) until ESC * r B or C, or the
// next text, ends them. A row sent outside them begins them at the left
// edge. A row of the adaptive compression may hold several; it counts as one.
void PclRenderer::rasterCommand(uint16_t uCommand, uint8_t bTerminator) {
  if (uCommand == ('*' << 8 | 't') && bTerminator == 'R') {
    static constexpr unsigned kDpis[] = {75, 100, 150, 200, 300, 600};
    for (unsigned uDpi : kDpis)
      if (m_dValue == uDpi)
        m_uRasterDpi = uDpi;
  } else if (uCommand == ('*' << 8 | 'r') && bTerminator == 'A') {
    if (static_cast<int>(std::min(m_dValue, 3.0)) % 2 == 0)
      moveAcross(0);
    m_dRasterRow = kInch / m_uRasterDpi;
  } else if (uCommand == ('*' << 8 | 'r') && (bTerminator == 'B' || bTerminator == 'C')) {
    m_dRasterRow = 0;
  } else if (uCommand == ('*' << 8 | 'b') && bTerminator == 'W') {
    if (m_dRasterRow == 0) {
      moveAcross(0);
      m_dRasterRow = kInch / m_uRasterDpi;
    }
    rasterRows(1);
  } else if (uCommand == ('*' << 8 | 'b') && bTerminator == 'Y' && m_dRasterRow > 0) {
    rasterRows(std::min(m_dValue, 32767.0));
  }
}

// Below the page's end the rows are cut, and the cursor stays at the end.
void PclRenderer::rasterRows(double cRows) {
  moveTo(m_dY + cRows * m_dRasterRow);
}

// 0 begins a definition; 2 and 3 carry one out, 4 overlays it on every page.
void PclRenderer::macroControl() {
  if (m_dValue == 0)
    m_bDefiningMacro = true;
  else if (m_dValue >= 2 && m_dValue <= 4)
    m_page.skipped(kSkippedMacro);
}

void PclRenderer::symbolSet(uint8_t bTerminator) {
  for (const SymbolSet &set : kSymbolSetTables)
    if (set.iValue == m_dValue && set.cTerminator == bTerminator)
      m_lpGlyphs = &glyphTable(set.szIconv);
}

void PclRenderer::twoCharacter(uint8_t b) {
  switch (b) {
  case 'E':
    reset();
    break;
  case '9':
    resetMargins();
    break;
  case '=':
    lineFeed(m_dVmi / 2);
    break;
  }
}

void PclRenderer::text(uint8_t b) {
  if (m_bDefiningMacro && b != 0x1B)
    return;
  if (b != 0x1B)
    m_dRasterRow = 0; // text ends raster graphics
  switch (b) {
  case 0x1B:
    m_state = State::Escape;
    break;
  case '\r':
    carriageReturn();
    if (m_uLineTermination & 1)
      lineFeed(m_dVmi);
    break;
  case '\n':
    if (m_uLineTermination & 2)
      carriageReturn();
    lineFeed(m_dVmi);
    break;
  case '\f':
    if (m_uLineTermination & 2)
      carriageReturn();
    formFeed();
    break;
  case '\b':
    moveAcross(std::max(m_dLeft, m_dX - m_dHmi));
    break;
  case '\t':
    moveAcross(std::min(nextTabStop(m_dX, m_dLeft, 8 * m_dHmi), m_dRight));
    break;
  default:
    character(b);
  }
}

CellStyle PclRenderer::style(double dAdvance) const {
  double dSize = m_bProportional ? m_dHeight : m_dCell / kCellOfSize;
  double dUnderline = m_uUnderline == 3 ? kFloatingUnderline * dSize : kUnderlineBelow;
  return {dAdvance,
          m_dCell,
          m_bProportional ? m_dHeight : 0,
          typeface(),
          m_dVmi,
          m_bBold,
          m_bItalic,
          m_uUnderline != 0,
          dUnderline};
}

// Past the right margin a character is clipped, as on paper, and the page
// says so; with wrapping on it goes to the next line's start.
void PclRenderer::character(uint8_t b) {
  const std::string &sGlyph = (*m_lpGlyphs)[b];
  if (sGlyph.empty())
    return;
  double dAdvance = advanceOf(sGlyph);
  m_bHome = false;
  if (m_dX + dAdvance > m_dRight + 1e-6) {
    if (!m_bWrap)
      return m_page.skipped(kSkippedClipped);
    carriageReturn();
    lineFeed(m_dVmi);
  }
  m_page.put(m_dOffset + m_dX, m_dY, sGlyph, style(dAdvance));
  m_dX += dAdvance;
}

} // namespace

std::unique_ptr<Renderer> makePclRenderer(Canvas &canvas, const Setup &setup) {
  return std::make_unique<PclRenderer>(canvas, setup);
}

} // namespace render
