// text_page.h - what both printer languages share once a byte is known to be
// a character: characters gathered into runs, pages begun with their first
// mark and ended on the canvas, and the tables of the symbol sets.
#pragma once

#include "render.h"

#include <array>
#include <cmath>
#include <map>
#include <string>

namespace render {

struct CellStyle {
  double dAdvance; // how far the character moves the cursor
  double dCell;    // fixed pitch: the font's own cell, which its glyphs fill
  double dHeight;  // proportional text's size; 0 for fixed pitch
  Typeface typeface;
  double dLineHeight;
  bool bBold;
  bool bItalic;
  bool bUnderline;
  double dUnderline; // how far below the baseline the underline's middle lies
};

// An underline is a rule of 3 dots at 300 dpi, whatever the font; a fixed
// one has its middle 5 dots below the baseline.
constexpr double kUnderlineThickness = 72.0 * 3 / 300;
constexpr double kUnderlineBelow = 72.0 * 5 / 300;

class TextPage {
public:
  explicit TextPage(Canvas &canvas) : m_canvas(canvas) {}
  // The size of the pages begun from now on.
  void setSize(double dWidth, double dHeight) {
    m_dWidth = dWidth;
    m_dHeight = dHeight;
  }
  double width() const { return m_dWidth; }
  double height() const { return m_dHeight; }
  // One character at dX on the line whose baseline is dBaseline.
  void put(double dX, double dBaseline, const std::string &sChar, const CellStyle &style);
  double proportionalAdvance(const std::string &sChar, double dHeight, Typeface typeface,
                             bool bBold, bool bItalic) {
    return m_canvas.proportionalAdvance(sChar, dHeight, typeface, bBold, bItalic);
  }
  // A rectangle of dWidth by dHeight from (dX, dY), uShade percent dark or
  // hatched.
  void rule(double dX, double dY, double dWidth, double dHeight, uint8_t uShade,
            Hatch hatch = Hatch::None);
  void skipped(uint8_t fWhat) {
    begin();
    m_fSkipped |= fWhat;
  }
  bool marked() const { return m_bBegun; }
  // Ends the page; with bEvenBlank a page with nothing on it is put out too.
  void eject(bool bEvenBlank);

private:
  void begin();
  void flush();
  Canvas &m_canvas;
  double m_dWidth = 612, m_dHeight = 792;
  unsigned m_uPage = 0; // the last page begun
  bool m_bBegun = false;
  uint8_t m_fSkipped = 0;
  TextRun m_run{};         // gathering while cChars > 0
  double m_dUnderline = 0; // the run's underline, below its baseline
};

// The first tab stop right of dX, the stops dStop apart from dLeft, or dX
// where they have no width.
inline double nextTabStop(double dX, double dLeft, double dStop) {
  return dStop > 0 ? dLeft + (std::floor((dX - dLeft) / dStop + 1e-6) + 1) * dStop : dX;
}

// What each byte of a symbol set prints as, in UTF-8; empty for a byte that
// prints nothing (a control, or a code the set leaves out).
using GlyphTable = ByteTable;

// The symbol sets a document selects, each built once from the user's
// conversions (szIconv: the set's name for iconv).
class SymbolSets {
public:
  explicit SymbolSets(CharsetTable pfnCharsets) : m_pfnCharsets(pfnCharsets) {}
  const GlyphTable &table(const char *szIconv);

private:
  CharsetTable m_pfnCharsets;
  std::map<std::string, GlyphTable> m_mapTables;
};

// A renderer that takes one byte at a time onto a TextPage.
class ByteRenderer : public Renderer {
public:
  ByteRenderer(Canvas &canvas, CharsetTable pfnCharsets)
      : m_page(canvas), m_symbolSets(pfnCharsets) {}
  void feed(const uint8_t *lpBytes, size_t cb) override {
    for (size_t i = 0; i < cb; i++)
      step(lpBytes[i]);
  }
  // A command cut off by the document's end is dropped; the page it was on
  // is ended.
  void finish() override {
    m_page.eject(false);
    dropCommand();
  }
  void cutShort() override {
    m_page.skipped(kCutShort);
    finish();
  }

protected:
  virtual void step(uint8_t b) = 0;
  virtual void dropCommand() = 0;
  const GlyphTable &glyphTable(const char *szIconv) { return m_symbolSets.table(szIconv); }
  TextPage m_page;

private:
  SymbolSets m_symbolSets;
};

} // namespace render
