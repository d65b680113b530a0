// render.h - a printer's byte stream drawn as pages, for the preview
// destinations (pdf:, png:).
//
// A renderer is a streaming function: bytes in, in pieces of any size, and
// drawing calls out through a Canvas, page by page as the bytes arrive. It
// keeps no more than the page it is on. The canvases are cairo's surfaces
// (the platform's preview destination) and the draw log (draw_log.cpp), which
// the tests read. The renderer needs nothing of the platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace render {

// What a page held that is not drawn; a page that had any says so in its
// corner.
enum : uint8_t {
  kSkippedRaster = 1,   // raster graphics
  kSkippedFont = 2,     // fonts or characters sent in the stream
  kSkippedVector = 4,   // vector graphics
  kSkippedMacro = 8,    // macros called, or overlaid on each page
  kSkippedClipped = 16, // characters past the right margin, which the printer cuts too
  kCutShort = 32,       // the last page of a document whose job was cut short
};
std::string skippedText(uint8_t fSkipped); // "raster graphics and downloaded fonts not shown"

// The family of a face that PCL's font selection ends on: a fixed-pitch face,
// or a proportional one of the serif or the sans-serif metrics.
enum class Typeface : uint8_t { Fixed, Serif, Sans };

// A run of characters on one line in one style: fixed-pitch text, one cell
// each, or proportional text, each character as wide as its font makes it.
// Positions are in points from the page's top left corner.
struct TextRun {
  unsigned uPage;     // from 1, counted through the document
  double dX;          // the first character's left edge
  double dTop;        // the line's top
  double dBaseline;   // where the characters stand
  double dAdvance;    // fixed pitch: how far apart the cells are; else 0
  double dCell;       // fixed pitch: the font's own cell, 72 / pitch, which the glyphs fill
  double dHeight;     // proportional text: the font's size; else 0
  Typeface typeface;  // Fixed for fixed pitch
  double dWidth;      // of the whole run
  double dLineHeight; // the line spacing in force
  bool bBold;
  bool bItalic;
  bool bUnderline;
  std::string sText; // UTF-8
  size_t cChars;
};

// How a rectangle is filled: solid, a shade of dots, or a hatch of lines.
enum class Hatch : uint8_t {
  None,
  Horizontal,
  Vertical,
  Rising,  // diagonal lines from the bottom left up
  Falling, // diagonal lines from the top left down
  Square,  // horizontal and vertical lines
  Diagonal // both diagonals
};

// A filled rectangle: a rule, a box's side, a shaded or hatched area, an
// underline.
struct Rule {
  unsigned uPage;
  double dX, dY, dWidth, dHeight; // dX, dY: its top left corner
  uint8_t uShade; // how dark, in percent: 100 black, 0 white; a shade of dots between
  Hatch hatch;    // lines instead of the shade, black
};

class Canvas {
public:
  virtual ~Canvas() = default;
  virtual void beginPage(unsigned uPage, double dWidth, double dHeight) = 0;
  virtual void text(const TextRun &run) = 0;
  virtual void rule(const Rule &rule) = 0;
  virtual void endPage(unsigned uPage, uint8_t fSkipped) = 0;
  // How far a character of proportional text moves the cursor. A canvas that
  // draws glyphs answers from its font; one that does not takes half the
  // size, an average letter's width.
  virtual double proportionalAdvance(const std::string &, double dHeight, Typeface /*typeface*/,
                                     bool /*bBold*/, bool /*bItalic*/) {
    return dHeight / 2;
  }
};

class Renderer {
public:
  virtual ~Renderer() = default;
  virtual void feed(const uint8_t *lpBytes, size_t cb) = 0;
  // The document ends: a page with anything on it is ended.
  virtual void finish() = 0;
  // The document's job was cut short: its last page, one begun for it if
  // need be, says so in its corner, and the document ends.
  virtual void cutShort() = 0;
};

enum class Paper { Letter, A4 };
enum class Language {
  Auto, // ESC/P 2 where the document begins with ESC @, else PCL
  Pcl,
  Escp
};

// The PCL symbol sets that a printer may have as its default, by their
// names in PCL (value and terminator): Roman-8, PC-8, PC-850, Windows Latin
// 1, ISO 8859-1, ASCII and Windows 3.0 Latin 1.
constexpr const char *kSymbolSets[] = {"8U", "10U", "12U", "19U", "0N", "0U", "9J"};

// What each byte of a character set is in UTF-8: szCharset is iconv's name
// for the set, each entry empty where the set has no character for that byte
// alone; nothing when the set is unknown. The renderer knows no character set
// but ASCII of its own: its user hands in the system's conversions, or null,
// and every symbol set then prints ASCII alone.
using ByteTable = std::array<std::string, 256>;
using CharsetTable = std::optional<ByteTable> (*)(const char *szCharset);

// What the printer is set to before the stream says anything.
struct Setup {
  Paper paper = Paper::Letter;    // the page size at reset
  std::string sSymbolSet = "10U"; // PCL's symbol set at reset, one of kSymbolSets
  // Where an ESC/P printer's printable area begins on the sheet, in points:
  // its print position 0 and top of form.
  double dEscpLeft = 9, dEscpTop = 9;
  // The symbol sets' characters; null: ASCII alone (see CharsetTable).
  CharsetTable pfnCharsets = nullptr;
};

std::unique_ptr<Renderer> makePclRenderer(Canvas &canvas, const Setup &setup);
std::unique_ptr<Renderer> makeEscpRenderer(Canvas &canvas, const Setup &setup);
std::unique_ptr<Renderer> makeRenderer(Language language, Canvas &canvas, const Setup &setup);

// The draw log: one line per page begun, run and page ended, written to a
// file as they come (draw_log.cpp):
//   page 1 612.00 792.00
//   text 1 18.00 36.00 10.00 bold underline QUARTERLY SALES
//   text 1 18.00 36.00 20.00/10.00 medium plain SPACED
//   text 1 18.00 48.00 p14.00/serif medium plain Delivery note
//   rule 1 18.00 120.00 576.00 4.80 shade30
//   end 1 raster graphics not shown
// (a run: page, left, line top, pitch in characters per inch, with the
// font's own after a slash where the spacing is another, or p, the size of
// proportional text and its family after a slash; medium or bold with
// -italic for italic, plain or underline, the run's text; a rule: page,
// left, top, width, height, its fill: black, white, shadeN for a shade of
// N percent, or hatch- and the lines' direction).
class DrawLog : public Canvas {
public:
  explicit DrawLog(std::FILE *lpFile) : m_lpFile(lpFile) {}
  void beginPage(unsigned uPage, double dWidth, double dHeight) override;
  void text(const TextRun &run) override;
  void rule(const Rule &rule) override;
  void endPage(unsigned uPage, uint8_t fSkipped) override;

private:
  std::FILE *m_lpFile;
};

} // namespace render
