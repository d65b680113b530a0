// text_page.cpp - runs of characters and the pages they are on; the symbol
// sets' tables.
#include "text_page.h"

#include <cmath>

namespace render {

namespace {

// Fixed-pitch text keeps its cell and spacing; proportional text its size
// and face.
bool sameStyle(const TextRun &run, double dUnderline, const CellStyle &style) {
  bool bProportional = style.dHeight > 0;
  return (bProportional
              ? run.dHeight == style.dHeight && run.typeface == style.typeface
              : run.dHeight == 0 && run.dAdvance == style.dAdvance && run.dCell == style.dCell) &&
         run.dLineHeight == style.dLineHeight && run.bBold == style.bBold &&
         run.bItalic == style.bItalic && run.bUnderline == style.bUnderline &&
         (!run.bUnderline || dUnderline == style.dUnderline);
}

} // namespace

void TextPage::begin() {
  if (m_bBegun)
    return;
  m_bBegun = true;
  m_fSkipped = 0;
  m_canvas.beginPage(++m_uPage, m_dWidth, m_dHeight);
}

void TextPage::put(double dX, double dBaseline, const std::string &sChar, const CellStyle &style) {
  begin();
  bool bFollows = m_run.cChars > 0 && m_run.dBaseline == dBaseline &&
                  sameStyle(m_run, m_dUnderline, style) &&
                  std::fabs(m_run.dX + m_run.dWidth - dX) < 1e-6;
  if (!bFollows) {
    flush();
    bool bProportional = style.dHeight > 0;
    m_run = TextRun{};
    m_run.uPage = m_uPage;
    m_run.dX = dX;
    m_run.dTop = dBaseline - 0.75 * style.dLineHeight;
    m_run.dBaseline = dBaseline;
    m_run.dAdvance = bProportional ? 0 : style.dAdvance;
    m_run.dCell = bProportional ? 0 : style.dCell;
    m_run.dHeight = style.dHeight;
    m_run.typeface = bProportional ? style.typeface : Typeface::Fixed;
    m_run.dLineHeight = style.dLineHeight;
    m_run.bBold = style.bBold;
    m_run.bItalic = style.bItalic;
    m_run.bUnderline = style.bUnderline;
    m_dUnderline = style.dUnderline;
  }
  m_run.sText += sChar;
  m_run.dWidth += style.dAdvance;
  m_run.cChars++;
}

void TextPage::rule(double dX, double dY, double dWidth, double dHeight, uint8_t uShade,
                    Hatch hatch) {
  begin();
  flush(); // what was drawn before it stays before it
  m_canvas.rule({m_uPage, dX, dY, dWidth, dHeight, uShade, hatch});
}

// An underlined run is followed by its underline, under its spaces too.
void TextPage::flush() {
  if (m_run.cChars == 0)
    return;
  m_canvas.text(m_run);
  m_run.cChars = 0;
  if (m_run.bUnderline && m_run.dWidth > 0)
    m_canvas.rule({m_uPage, m_run.dX, m_run.dBaseline + m_dUnderline - kUnderlineThickness / 2,
                   m_run.dWidth, kUnderlineThickness, 100, Hatch::None});
}

void TextPage::eject(bool bEvenBlank) {
  if (bEvenBlank)
    begin();
  if (!m_bBegun)
    return;
  flush();
  m_canvas.endPage(m_uPage, m_fSkipped);
  m_bBegun = false;
}

const GlyphTable &SymbolSets::table(const char *szIconv) {
  auto it = m_mapTables.find(szIconv);
  if (it != m_mapTables.end())
    return it->second;
  GlyphTable &aTable = m_mapTables[szIconv];
  for (unsigned b = 0x20; b < 0x7F; b++) // where the system does not know the set
    aTable[b] = std::string(1, static_cast<char>(b));
  if (auto a = m_pfnCharsets ? m_pfnCharsets(szIconv) : std::nullopt)
    for (unsigned b = 0; b < 256; b++) {
      const std::string &s = (*a)[b];
      // C0 and C1 controls and DEL print nothing.
      bool bControl = s.empty() || static_cast<uint8_t>(s[0]) < 0x20 || s == "\x7f" ||
                      (s.size() == 2 && static_cast<uint8_t>(s[0]) == 0xC2 &&
                       static_cast<uint8_t>(s[1]) < 0xA0);
      aTable[b] = bControl ? "" : s;
    }
  return aTable;
}

} // namespace render
