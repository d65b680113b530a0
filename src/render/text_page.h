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
  double dHeight;  // proportional text's size; 0 for fixed pitch
  double dLineHeight;
  bool bBold;
  bool bItalic;
  bool bUnderline;
};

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
  double proportionalAdvance(const std::string &sChar, double dHeight, bool bBold, bool bItalic) {
    return m_canvas.proportionalAdvance(sChar, dHeight, bBold, bItalic);
  }
  // A rectangle of dWidth by dHeight from (dX, dY), uShade percent dark.
  void rule(double dX, double dY, double dWidth, double dHeight, uint8_t uShade);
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
  TextRun m_run{}; // gathering while cChars > 0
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

protected:
  virtual void step(uint8_t b) = 0;
  virtual void dropCommand() = 0;
  const GlyphTable &glyphTable(const char *szIconv) { return m_symbolSets.table(szIconv); }
  TextPage m_page;

private:
  SymbolSets m_symbolSets;
};

std::unique_ptr<Renderer> makePclRenderer(Canvas &canvas, Paper paper, CharsetTable pfnCharsets);
std::unique_ptr<Renderer> makeEscpRenderer(Canvas &canvas, Paper paper, CharsetTable pfnCharsets);

} // namespace render
