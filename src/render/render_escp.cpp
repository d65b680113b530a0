// render_escp.cpp - the text subset of ESC/P 2, drawn.
//
// Every command is ESC, its character and a number of bytes that the
// character fixes, except these, whose length the bytes themselves give:
//
//   ESC ( X nL nH d...         nL + 256 nH bytes of data
//   ESC * m nL nH d...         bit image: nL + 256 nH columns of 1, 3 or 6 bytes
//   ESC K|L|Y|Z nL nH d...     8-dot graphics: nL + 256 nH bytes
//   ESC ^ m nL nH d...         9-dot graphics: two bytes a column
//   ESC . c v h m nL nH d...   raster graphics: m rows of (nL + 256 nH + 7) / 8
//                              bytes, run-length coded when c is 1
//   ESC & 0 n m (a0 a1 a2 d...)...  user-defined characters n to m, 3 a1 bytes each
//   ESC D|B ... NUL            tab stops, a list ended by NUL
//   ESC b c ... NUL            vertical tabs of channel c, a list ended by NUL
//   ESC C 0 n                  the page length in inches (ESC C n: in lines)
//
// Units: points from the printable area's top left corner, which lies at
// the setup's margins from the sheet's (no printer prints at the very edge);
// the page is the paper's width, and as long as the page length says (the
// paper's, until set). The printable area is as wide as the paper less the
// left margin on either side. The print position is a line's top.
#include "text_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace render {

namespace {

constexpr double kInch = 72.0;

// The commands whose data is graphics or characters, counted by their bytes.
bool isGraphics(uint8_t c) {
  return c != 0 && std::strchr("*KLYZ^.&", c);
}

// How many bytes follow ESC c before its data, for the commands of a fixed
// length; -1 for those whose length the bytes give (complete() says).
int fixedLength(uint8_t c) {
  if (c == 0)
    return 0;
  if (std::strchr("3A+-JjNQltRxkp aqrUs!WwSIi%/\x19", c))
    return 1;
  if (std::strchr("$\\cef?", c))
    return 2;
  if (std::strchr("X:", c))
    return 3;
  return isGraphics(c) || std::strchr("(DBbC", c) ? -1 : 0;
}

enum class State {
  Text,
  Escape,    // after ESC
  Arguments, // gathering a command's bytes
  List,      // a list ended by NUL
  Data,      // passing over data
  RunLength, // passing over run-length coded raster data
};

class EscpRenderer : public ByteRenderer {
public:
  EscpRenderer(Canvas &canvas, const Setup &setup)
      : ByteRenderer(canvas, setup.pfnCharsets),
        m_dPaperWidth(setup.paper == Paper::A4 ? 595.28 : 612),
        m_dPaperHeight(setup.paper == Paper::A4 ? 841.89 : 792),
        m_dOriginX(std::clamp(setup.dEscpLeft, 0.0, m_dPaperWidth / 4)),
        m_dOriginY(std::clamp(setup.dEscpTop, 0.0, m_dPaperHeight / 4)) {
    reset();
  }

private:
  void step(uint8_t b) override;
  void dropCommand() override { m_state = State::Text; }
  void text(uint8_t b);
  void argument(uint8_t b);
  bool complete() const; // the command's bytes are all there
  void command();
  void parenthesised();
  void dataCommand();
  void gather(uint8_t bData, size_t cb) {
    m_bData = bData;
    m_cbWanted = cb;
    m_cArgs = 0;
    m_state = State::Arguments;
  }
  void graphics();
  void runLength(uint8_t b);
  void character(uint8_t b);
  void reset();
  void setPageLength(double dLength) {
    if (dLength > 0) {
      m_page.setSize(m_dPaperWidth, std::min(dLength, 22 * kInch));
    }
  }
  void lineFeed(double dBy);
  void formFeed() {
    m_page.eject(true);
    m_dY = topLine();
  }
  double topLine() const { return m_dTop; }
  double printableWidth() const { return m_dPaperWidth - 2 * m_dOriginX; }
  double cell(double dHmi) const; // a character's width, by dHmi where it is set
  double advance() const { return cell(m_dHmi); }
  unsigned count() const { return m_abArgs[m_cArgs - 2] + 256u * m_abArgs[m_cArgs - 1]; }
  void startData(size_t cb, uint8_t fSkipped) {
    if (cb == 0)
      return;
    m_page.skipped(fSkipped);
    m_cbData = cb;
    m_state = State::Data;
  }

  double m_dPaperWidth, m_dPaperHeight;
  double m_dOriginX, m_dOriginY; // the printable area's corner on the sheet
  // Reset by ESC @.
  double m_dTop = 0, m_dBottom = 0; // m_dBottom: from the page's end
  double m_dLeft = 0, m_dRight = 0;
  double m_dPitch = 0; // characters per inch before condensed and double width
  double m_dHmi = 0;   // set by ESC c; 0: from the pitch
  double m_dLine = 0, m_dUnit = 0;
  double m_dX = 0, m_dY = 0;
  bool m_bCondensed = false, m_bDoubleWidth = false, m_bLineDouble = false;
  bool m_bBold = false, m_bDoubleStrike = false, m_bItalic = false, m_bUnderline = false;
  const GlyphTable *m_lpGlyphs = nullptr;

  State m_state = State::Text;
  uint8_t m_bCommand = 0;
  uint8_t m_bData = 0; // the ESC ( command, or '&', whose bytes are gathered
  size_t m_cbWanted = 0;
  std::array<uint8_t, 8> m_abArgs{};
  size_t m_cArgs = 0;
  size_t m_cbData = 0;
  size_t m_cbRow = 0, m_cRows = 0; // run-length raster
  int m_iRun = 0;                  // > 0: literal bytes left; < 0: the repeated byte comes
};

void EscpRenderer::reset() {
  m_page.eject(false);
  m_page.setSize(m_dPaperWidth, m_dPaperHeight);
  m_dTop = m_dBottom = 0;
  m_dPitch = 10;
  m_dHmi = 0;
  m_dLine = kInch / 6;
  m_dUnit = kInch / 360;
  m_bCondensed = m_bDoubleWidth = m_bLineDouble = false;
  m_bBold = m_bDoubleStrike = m_bItalic = m_bUnderline = false;
  m_lpGlyphs = &glyphTable("IBM437");
  m_dLeft = 0;
  m_dRight = printableWidth();
  m_dX = 0;
  m_dY = topLine();
}

double EscpRenderer::cell(double dHmi) const {
  double dCell = dHmi > 0 ? dHmi : kInch / m_dPitch;
  if (dHmi == 0 && m_bCondensed && m_dPitch <= 12)
    dCell = kInch / (m_dPitch == 12 ? 20 : 17.14);
  return m_bDoubleWidth || m_bLineDouble ? 2 * dCell : dCell;
}

// A line below the page's end, or in the bottom margin, begins the next page.
void EscpRenderer::lineFeed(double dBy) {
  m_bLineDouble = false;
  m_dY += dBy;
  if (m_dOriginY + m_dY + m_dLine > m_page.height() - m_dBottom + 1e-6)
    formFeed();
}

void EscpRenderer::step(uint8_t b) {
  switch (m_state) {
  case State::Text:
    text(b);
    break;
  case State::Escape:
    m_bCommand = b;
    m_bData = 0;
    m_cArgs = 0;
    m_state = State::Arguments;
    if (complete())
      command();
    break;
  case State::Arguments:
    argument(b);
    break;
  case State::List:
    if (b == 0 || ++m_cArgs > 64)
      m_state = State::Text;
    break;
  case State::Data:
    if (--m_cbData > 0)
      break;
    m_state = State::Text;
    if (m_bData == '&')
      gather('&', 3);
    break;
  case State::RunLength:
    runLength(b);
    break;
  }
}

void EscpRenderer::argument(uint8_t b) {
  m_abArgs[m_cArgs++] = b;
  if (m_bData != 0 && m_cArgs == m_cbWanted)
    dataCommand();
  else if (m_bData == 0 && complete())
    command();
}

bool EscpRenderer::complete() const {
  int iFixed = fixedLength(m_bCommand);
  if (iFixed >= 0)
    return m_cArgs == static_cast<size_t>(iFixed);
  switch (m_bCommand) {
  case 'C':
    return m_cArgs == (m_cArgs > 0 && m_abArgs[0] == 0 ? 2u : 1u);
  case 'K':
  case 'L':
  case 'Y':
  case 'Z':
  case '(':
    return m_cArgs == (m_bCommand == '(' ? 3u : 2u);
  case '*':
  case '^':
  case '&':
    return m_cArgs == 3;
  case '.':
    return m_cArgs == 6;
  case 'b': // a channel, then its list
    return m_cArgs == 1;
  default: // the lists
    return true;
  }
}

void EscpRenderer::command() {
  m_state = State::Text;
  if (isGraphics(m_bCommand))
    return graphics();
  const uint8_t n = m_cArgs > 0 ? m_abArgs[0] : 0;
  switch (m_bCommand) {
  case '@':
    reset();
    break;
  case 'P':
    m_dPitch = 10;
    m_dHmi = 0;
    break;
  case 'M':
    m_dPitch = 12;
    m_dHmi = 0;
    break;
  case 'g':
    m_dPitch = 15;
    m_dHmi = 0;
    break;
  case 0x0F:
    m_bCondensed = true;
    break;
  case 'E':
    m_bBold = true;
    break;
  case 'F':
    m_bBold = false;
    break;
  case 'G':
    m_bDoubleStrike = true;
    break;
  case 'H':
    m_bDoubleStrike = false;
    break;
  case '4':
    m_bItalic = true;
    break;
  case '5':
    m_bItalic = false;
    break;
  case '-':
    m_bUnderline = n == 1 || n == '1';
    break;
  case 'W':
    m_bDoubleWidth = n == 1 || n == '1';
    break;
  case 0x0E:
    m_bLineDouble = true;
    break;
  case '!':
    m_dPitch = n & 1 ? 12 : 10;
    m_dHmi = 0;
    m_bCondensed = n & 4;
    m_bBold = n & 8;
    m_bDoubleStrike = n & 16;
    m_bDoubleWidth = n & 32;
    m_bItalic = n & 64;
    m_bUnderline = n & 128;
    break;
  case '0':
    m_dLine = kInch / 8;
    break;
  case '2':
    m_dLine = kInch / 6;
    break;
  case '3':
    m_dLine = n * kInch / 180;
    break;
  case 'A':
    m_dLine = n * kInch / 60;
    break;
  case '+':
    m_dLine = n * kInch / 360;
    break;
  case 'J':
    lineFeed(n * kInch / 180);
    break;
  case 'C':
    setPageLength(n == 0 ? m_abArgs[1] * kInch : n * m_dLine);
    break;
  case 'N':
    m_dBottom = n * m_dLine;
    break;
  case 'O':
    m_dBottom = 0;
    break;
  case 'l':
    m_dLeft = std::min(n * advance(), m_dRight);
    m_dX = std::max(m_dX, m_dLeft);
    break;
  case 'Q':
    m_dRight = std::clamp(n * advance(), m_dLeft, printableWidth());
    break;
  case '$':
    m_dX = std::min((n + 256 * m_abArgs[1]) * kInch / 60, m_dRight);
    break;
  case '\\': {
    int16_t iBy = static_cast<int16_t>(n | m_abArgs[1] << 8);
    m_dX = std::clamp(m_dX + iBy * kInch / 120, m_dLeft, m_dRight);
    break;
  }
  case 'c':
    m_dHmi = (n + 256 * m_abArgs[1]) * kInch / 360;
    break;
  case 't':
    m_lpGlyphs = &glyphTable(n == 0 ? "ISO-8859-1" : "IBM437");
    break;
  case 'D':
  case 'B':
  case 'b':
    m_state = State::List;
    break;
  case '(':
    parenthesised();
    break;
  }
}

// ESC ( X nL nH and its data: the page's format, units, vertical moves and
// the score line (underline) are read, the rest passed over.
void EscpRenderer::parenthesised() {
  uint8_t bWhat = m_abArgs[0];
  size_t cb = m_abArgs[1] + 256u * m_abArgs[2];
  bool bRead =
      bWhat == 'U' || bWhat == 'C' || bWhat == 'c' || bWhat == 'V' || bWhat == 'v' || bWhat == '-';
  if (bRead && cb > 0 && cb <= m_abArgs.size())
    gather(bWhat, cb);
  else
    startData(cb, 0);
}

// The gathered bytes of ESC ( X, or a user-defined character's a0 a1 a2.
void EscpRenderer::dataCommand() {
  m_state = State::Text;
  const uint8_t *a = m_abArgs.data();
  unsigned uFirst = a[0] + 256u * (m_cArgs > 1 ? a[1] : 0);
  switch (m_bData) {
  case 'U':
    if (a[0] > 0)
      m_dUnit = kInch * a[0] / 3600;
    break;
  case 'C':
    setPageLength(uFirst * m_dUnit);
    break;
  case 'c':
    if (m_cArgs >= 4) {
      m_dTop = std::min(uFirst * m_dUnit, m_page.height());
      m_dY = std::max(m_dY, topLine());
    }
    break;
  case 'V':
    m_dY = std::min(m_dTop + uFirst * m_dUnit, m_page.height());
    break;
  case 'v':
    lineFeed(static_cast<int16_t>(uFirst) * m_dUnit);
    break;
  case '-':
    if (m_cArgs >= 3)
      m_bUnderline = a[2] != 0;
    break;
  case '&':
    m_bData = 0;
    startData(3u * a[1], kSkippedFont);
    if (--m_cRows > 0 && m_state == State::Data)
      m_bData = '&'; // the next character's a0 a1 a2 come after its data
    else if (m_cRows > 0)
      gather('&', 3);
    break;
  }
}

void EscpRenderer::graphics() {
  uint8_t m = m_abArgs[0];
  size_t n = count();
  switch (m_bCommand) {
  case '*':
    startData(n * (m >= 71 ? 6 : m >= 32 ? 3 : 1), kSkippedRaster);
    break;
  case '^':
    startData(2 * n, kSkippedRaster);
    break;
  case '&': // characters n to m of a0 a1 a2 and 3 a1 bytes each
    m_page.skipped(kSkippedFont);
    m_cRows = m_abArgs[2] >= m_abArgs[1] ? m_abArgs[2] - m_abArgs[1] + 1u : 0;
    if (m_cRows > 0)
      gather('&', 3);
    break;
  case '.': {
    size_t cbRow = (n + 7) / 8, cRows = m_abArgs[3];
    if (m_abArgs[0] == 1 && cbRow * cRows > 0) {
      m_page.skipped(kSkippedRaster);
      m_cbRow = cbRow * cRows;
      m_iRun = 0;
      m_state = State::RunLength;
    } else {
      startData(cbRow * cRows, kSkippedRaster);
    }
    break;
  }
  default:
    startData(n, kSkippedRaster);
  }
}

// A count byte below 128: that many bytes and one more follow as they are;
// from 128: the next byte stands for 257 less the count.
void EscpRenderer::runLength(uint8_t b) {
  size_t cbDone = 0;
  if (m_iRun > 0) {
    m_iRun--;
    cbDone = 1;
  } else if (m_iRun < 0) {
    cbDone = static_cast<size_t>(-m_iRun);
    m_iRun = 0;
  } else {
    m_iRun = b < 128 ? b + 1 : -(257 - b);
  }
  m_cbRow -= std::min(m_cbRow, cbDone);
  if (m_cbRow == 0)
    m_state = State::Text;
}

// A character past the right margin goes to the next line, as the printer does.
void EscpRenderer::character(uint8_t b) {
  const std::string &sGlyph = (*m_lpGlyphs)[b];
  if (sGlyph.empty())
    return;
  double dAdvance = advance();
  if (m_dX + dAdvance > m_dRight + 1e-6) {
    m_dX = m_dLeft;
    lineFeed(m_dLine);
  }
  m_page.put(m_dOriginX + m_dX, m_dOriginY + m_dY + 0.75 * m_dLine, sGlyph,
             {dAdvance, cell(0), 0, Typeface::Fixed, m_dLine, m_bBold || m_bDoubleStrike, m_bItalic,
              m_bUnderline, kUnderlineBelow});
  m_dX += dAdvance;
}

void EscpRenderer::text(uint8_t b) {
  if (b == 0x1B) {
    m_state = State::Escape;
    return;
  }
  switch (b) {
  case '\r':
    m_dX = m_dLeft;
    break;
  case '\n':
  case 0x0B: // with no vertical tabs set, a line feed
    m_dX = m_dLeft;
    lineFeed(m_dLine);
    break;
  case '\f':
    m_dX = m_dLeft;
    formFeed();
    break;
  case '\b':
    m_dX = std::max(m_dLeft, m_dX - advance());
    break;
  case '\t':
    m_dX = std::min(nextTabStop(m_dX, m_dLeft, 8 * (m_dHmi > 0 ? m_dHmi : kInch / m_dPitch)),
                    m_dRight);
    break;
  case 0x0F:
    m_bCondensed = true;
    break;
  case 0x12:
    m_bCondensed = false;
    break;
  case 0x0E:
    m_bLineDouble = true;
    break;
  case 0x14:
    m_bLineDouble = false;
    break;
  case 0x18: // cancel the line: nothing is held back to cancel
    break;
  default:
    character(b);
  }
}

} // namespace

std::unique_ptr<Renderer> makeEscpRenderer(Canvas &canvas, const Setup &setup) {
  return std::make_unique<EscpRenderer>(canvas, setup);
}

} // namespace render
