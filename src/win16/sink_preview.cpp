// sink_preview.cpp - pdf:FILE, pdf:DIR/ and png:DIR/: each document drawn as
// the printer would print it, with cairo.
//
// The bytes go through a renderer (render.h) as they come, so the pages are
// drawn while the job arrives and memory stays that of one page. pdf:FILE
// takes every document of the run, page after page, and is complete when the
// destination is closed; pdf:DIR/ makes one PDF a document and png:DIR/ one
// PNG a page, under numbers that no other process takes, and pdf:DIR/PATTERN
// one PDF a document under the name its pattern gives (name_pattern.h), with
// a numbered suffix where that is taken: each is claimed with O_EXCL, written
// under a temporary name and renamed onto its claim.
//
// Fixed-pitch text is drawn in a monospaced font that fontconfig finds by its
// family, of Courier's metrics unless another is asked for; each character
// is put at its place, and the font matrix makes its advance the font's
// cell, so any pitch is the printer's. Proportional text is drawn in a serif
// or a sans-serif face of the metrics of the printer's own.
//
// This file is a library of its own, libwin16-pdf.so (preview_loader.cpp).
#include "preview.h"

#include "host.h"
#include "name_pattern.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

// The symbol sets' characters, as the platform converts code pages.
std::optional<render::ByteTable> byteToUtf8(const char *szCharset) {
  return host::ConvertEachByte(szCharset, "UTF-8");
}

// ---- fonts -----------------------------------------------------------------

// fontconfig answers every question with some font: the family it found must
// be the one asked for.
cairo_font_face_t *findFace(const std::string &sFamily, bool bBold, bool bItalic,
                            std::string &sError) {
  FcPattern *lpPattern = FcPatternCreate();
  FcPatternAddString(lpPattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(sFamily.c_str()));
  FcPatternAddInteger(lpPattern, FC_WEIGHT, bBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(lpPattern, FC_SLANT, bItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, lpPattern, FcMatchPattern);
  FcDefaultSubstitute(lpPattern);
  FcResult result;
  FcPattern *lpMatch = FcFontMatch(nullptr, lpPattern, &result);
  FcPatternDestroy(lpPattern);
  FcChar8 *szFound = nullptr;
  if (!lpMatch || FcPatternGetString(lpMatch, FC_FAMILY, 0, &szFound) != FcResultMatch ||
      strcasecmp(reinterpret_cast<const char *>(szFound), sFamily.c_str()) != 0) {
    sError =
        "no font of the family \"" + sFamily + "\"" +
        (szFound ? " (the nearest is \"" + std::string(reinterpret_cast<char *>(szFound)) + "\")"
                 : "");
    if (lpMatch)
      FcPatternDestroy(lpMatch);
    return nullptr;
  }
  cairo_font_face_t *lpFace = cairo_ft_font_face_create_for_pattern(lpMatch);
  FcPatternDestroy(lpMatch);
  return lpFace;
}

// Outlines and metrics as the font has them, not fitted to the pixel: each
// cell's place is the printer's, and the glyphs in a column line up.
cairo_font_options_t *unhintedMetrics() {
  cairo_font_options_t *lpOptions = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(lpOptions, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(lpOptions, CAIRO_HINT_STYLE_NONE);
  return lpOptions;
}

// The font's own advance at a size of 1.
double advanceOf(cairo_font_face_t *lpFace) {
  cairo_matrix_t identity, unit;
  cairo_matrix_init_identity(&identity);
  cairo_matrix_init_identity(&unit);
  cairo_font_options_t *lpOptions = unhintedMetrics();
  cairo_scaled_font_t *lpFont = cairo_scaled_font_create(lpFace, &unit, &identity, lpOptions);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(lpFont, "M", &extents);
  cairo_scaled_font_destroy(lpFont);
  cairo_font_options_destroy(lpOptions);
  return extents.x_advance > 0 ? extents.x_advance : 0.6;
}

struct Face {
  cairo_font_face_t *lpFace = nullptr;
  double dAdvance = 0.6;
  ~Face() {
    if (lpFace)
      cairo_font_face_destroy(lpFace);
  }
};

// The families of each typeface, the first of them that is installed:
// Courier's, Times's and Helvetica's metrics (fonts-urw-base35), else
// DejaVu's, whose letters are wider.
using Typeface = render::Typeface;
constexpr std::array<const char *, 2> kFamilies[] = {
    {"Nimbus Mono PS", "DejaVu Sans Mono"},
    {"Nimbus Roman", "DejaVu Serif"},
    {"Nimbus Sans", "DejaVu Sans"},
};

// The monospaced family asked for (else the first of kFamilies that is
// there), for fixed-pitch text, and a serif and a sans-serif family for
// proportional text, each medium and bold, upright and italic. Only the
// monospaced medium and bold must be there: a face that is not stands in for
// by the nearest that is, upright for italic and monospaced for
// proportional.
class Fonts {
public:
  bool find(const std::string &sFixedFamily, std::string &sError) {
    for (size_t iTypeface = 0; iTypeface < std::size(kFamilies); iTypeface++) {
      std::string sWhy;
      std::string sFamily = iTypeface == 0 && !sFixedFamily.empty()
                                ? sFixedFamily
                                : firstInstalled(kFamilies[iTypeface], sWhy);
      for (size_t iStyle = 0; iStyle < 4; iStyle++) {
        bool bBold = iStyle & 2, bItalic = iStyle & 1;
        Face &face = m_aFaces[iTypeface * 4 + iStyle];
        face.lpFace = sFamily.empty() ? nullptr : findFace(sFamily, bBold, bItalic, sWhy);
        if (face.lpFace)
          face.dAdvance = advanceOf(face.lpFace);
        else if (iTypeface == 0 && !bItalic)
          return (sError = sWhy).empty();
      }
    }
    return true;
  }
  const Face &face(Typeface typeface, bool bBold, bool bItalic) const {
    for (size_t i : {index(typeface, bBold, bItalic), index(typeface, bBold, false),
                     index(Typeface::Fixed, bBold, bItalic)})
      if (m_aFaces[i].lpFace)
        return m_aFaces[i];
    return m_aFaces[index(Typeface::Fixed, bBold, false)];
  }

private:
  static std::string firstInstalled(const std::array<const char *, 2> &aFamilies,
                                    std::string &sWhy) {
    for (const char *szFamily : aFamilies)
      if (cairo_font_face_t *lpFace = findFace(szFamily, false, false, sWhy)) {
        cairo_font_face_destroy(lpFace);
        return szFamily;
      }
    return "";
  }
  static size_t index(Typeface typeface, bool bBold, bool bItalic) {
    return static_cast<size_t>(typeface) * 4 + (bBold ? 2u : 0u) + (bItalic ? 1u : 0u);
  }
  std::array<Face, 4 * std::size(kFamilies)> m_aFaces;
};

// ---- output files ----------------------------------------------------------

// A file that cairo writes through a descriptor, so that a failed write
// keeps its errno.
struct Output {
  int fd = -1;
  int iErrno = 0;
  ~Output() { close(); }
  void close() {
    if (fd >= 0 && ::close(fd) != 0 && iErrno == 0)
      iErrno = errno;
    fd = -1;
  }
  static cairo_status_t write(void *lpClosure, const unsigned char *lpData, unsigned int cb) {
    Output *lpOut = static_cast<Output *>(lpClosure);
    while (cb > 0 && lpOut->iErrno == 0) {
      ssize_t cbDone = ::write(lpOut->fd, lpData, cb);
      if (cbDone < 0 && errno == EINTR)
        continue;
      if (cbDone <= 0) {
        lpOut->iErrno = cbDone < 0 ? errno : EIO;
        break;
      }
      lpData += cbDone;
      cb -= static_cast<unsigned>(cbDone);
    }
    return lpOut->iErrno == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

std::string numbered(unsigned long uDoc, const char *szTail) {
  char sz[40];
  std::snprintf(sz, sizeof sz, "%06lu%s", uDoc, szTail);
  return sz;
}

// The number after the highest that the directory holds.
unsigned long nextNumber(const std::string &sDir) {
  unsigned long uHighest = 0;
  if (DIR *lpDir = opendir(sDir.c_str())) {
    while (dirent *lpEntry = readdir(lpDir)) {
      const char *sz = lpEntry->d_name;
      if (std::strspn(sz, "0123456789") == 6 && (std::strcmp(sz + 6, ".pdf") == 0 || sz[6] == '-'))
        uHighest = std::max(uHighest, std::strtoul(sz, nullptr, 10));
    }
    closedir(lpDir);
  }
  return uHighest + 1;
}

// Claims the first of the names nameOf(u) gives, u counting up from uFirst,
// that no file has: an empty file, which the finished one is renamed onto.
template <typename NameOf>
bool claimFirst(unsigned long uFirst, NameOf nameOf, unsigned long &u, std::string &sPath) {
  for (u = uFirst;; u++) {
    sPath = nameOf(u);
    int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
}

// DIR/NNNNNN<szTail>, from the highest number up.
bool claim(const std::string &sDir, const char *szTail, unsigned long &uDoc, std::string &sPath) {
  return claimFirst(
      nextNumber(sDir), [&](unsigned long u) { return sDir + numbered(u, szTail); }, uDoc, sPath);
}

// The name a pattern gives the document, or the first free one with a
// numbered suffix.
bool claimNamed(const std::string &sName, std::string &sPath) {
  unsigned long uSuffix = 0;
  return claimFirst(
      0, [&](unsigned long u) { return withSuffix(sName, u); }, uSuffix, sPath);
}

// A temporary file beside sPath, which it will be renamed to, with the mode
// that a new file gets.
bool openTemporary(const std::string &sPath, Output &out, std::string &sTemporary) {
  size_t iSlash = sPath.rfind('/');
  size_t iName = iSlash == std::string::npos ? 0 : iSlash + 1;
  sTemporary = sPath.substr(0, iName) + "." + sPath.substr(iName) + ".XXXXXX";
  out.fd = mkostemp(sTemporary.data(), O_CLOEXEC);
  out.iErrno = out.fd < 0 ? errno : 0;
  if (out.fd < 0)
    return false;
  mode_t uMask = umask(0);
  umask(uMask);
  fchmod(out.fd, 0666 & ~uMask);
  return true;
}

// ---- the canvases ------------------------------------------------------------

class CairoCanvas : public render::Canvas {
public:
  explicit CairoCanvas(const Fonts &fonts) : m_fonts(fonts) {}
  ~CairoCanvas() override {
    if (m_lpCairo)
      cairo_destroy(m_lpCairo);
  }
  void text(const render::TextRun &run) override;
  void rule(const render::Rule &rule) override;
  double proportionalAdvance(const std::string &sChar, double dHeight, Typeface typeface,
                             bool bBold, bool bItalic) override;
  // The first failure, "" while there is none.
  const std::string &error() const { return m_sError; }

protected:
  void drawNote(uint8_t fSkipped);
  cairo_t *m_lpCairo = nullptr;
  double m_dHeight = 0; // the page's, in points
  std::string m_sError;

private:
  void setFont(const render::TextRun &run);
  void showProportional(const render::TextRun &run);
  void showFixed(const render::TextRun &run);
  const Fonts &m_fonts;
};

// Fixed pitch: the font matrix makes the glyphs as wide as the font's cells,
// at the height of a 10-pitch font at most. Proportional text: the font at
// its size.
void CairoCanvas::setFont(const render::TextRun &run) {
  cairo_font_options_t *lpOptions = unhintedMetrics();
  cairo_set_font_options(m_lpCairo, lpOptions);
  cairo_font_options_destroy(lpOptions);
  const Face &face = m_fonts.face(run.typeface, run.bBold, run.bItalic);
  cairo_set_font_face(m_lpCairo, face.lpFace);
  if (run.dHeight > 0) {
    cairo_set_font_size(m_lpCairo, run.dHeight);
    return;
  }
  double dScale = run.dCell / face.dAdvance;
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, dScale, std::min(dScale, 12.0));
  cairo_set_font_matrix(m_lpCairo, &matrix);
}

// The advance that the canvas draws the character with: its glyph's at the
// size, in the same unhinted metrics.
double CairoCanvas::proportionalAdvance(const std::string &sChar, double dHeight, Typeface typeface,
                                        bool bBold, bool bItalic) {
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, dHeight, dHeight);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t *lpOptions = unhintedMetrics();
  cairo_scaled_font_t *lpFont = cairo_scaled_font_create(
      m_fonts.face(typeface, bBold, bItalic).lpFace, &size, &identity, lpOptions);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(lpFont, sChar.c_str(), &extents);
  cairo_scaled_font_destroy(lpFont);
  cairo_font_options_destroy(lpOptions);
  return extents.x_advance;
}

// The underline comes as a rule of its own.
void CairoCanvas::text(const render::TextRun &run) {
  setFont(run);
  cairo_set_source_rgb(m_lpCairo, 0, 0, 0);
  if (run.dHeight > 0)
    showProportional(run);
  else
    showFixed(run);
}

// ---- fills -------------------------------------------------------------------

// Patterns are drawn in the printer's dots, 300 to the inch, and lie on the
// page, not on each rectangle, so that areas side by side join up.
constexpr double kDot = 72.0 / 300;

// A tile of a pattern, repeated over the page.
template <typename Draw> cairo_pattern_t *tiled(double dSize, Draw draw) {
  cairo_rectangle_t extents = {0, 0, dSize, dSize};
  cairo_surface_t *lpTile = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t *lpCairo = cairo_create(lpTile);
  cairo_set_source_rgb(lpCairo, 0, 0, 0);
  draw(lpCairo);
  cairo_destroy(lpCairo);
  cairo_pattern_t *lpPattern = cairo_pattern_create_for_surface(lpTile);
  cairo_surface_destroy(lpTile);
  cairo_pattern_set_extend(lpPattern, CAIRO_EXTEND_REPEAT);
  return lpPattern;
}

// A shade: one round dot a cell of 8 dots, as large as the shade is dark; a
// white one on black past half.
cairo_pattern_t *shadePattern(uint8_t uShade) {
  constexpr double kCell = 8 * kDot;
  return tiled(kCell, [uShade](cairo_t *lpCairo) {
    bool bDark = uShade > 50;
    double dArea = (bDark ? 100 - uShade : uShade) / 100.0 * kCell * kCell;
    if (bDark) {
      cairo_paint(lpCairo);
      cairo_set_source_rgb(lpCairo, 1, 1, 1);
    }
    cairo_arc(lpCairo, kCell / 2, kCell / 2, std::sqrt(dArea / M_PI), 0, 2 * M_PI);
    cairo_fill(lpCairo);
  });
}

// A hatch: lines 2 dots wide, 16 dots apart.
cairo_pattern_t *hatchPattern(render::Hatch hatch) {
  constexpr double kCell = 16 * kDot, kLine = 2 * kDot;
  return tiled(kCell, [hatch](cairo_t *lpCairo) {
    using render::Hatch;
    cairo_set_line_width(lpCairo, kLine);
    bool bAcross = hatch == Hatch::Horizontal || hatch == Hatch::Square;
    bool bDown = hatch == Hatch::Vertical || hatch == Hatch::Square;
    bool bRising = hatch == Hatch::Rising || hatch == Hatch::Diagonal;
    bool bFalling = hatch == Hatch::Falling || hatch == Hatch::Diagonal;
    if (bAcross)
      cairo_rectangle(lpCairo, 0, kCell / 2 - kLine / 2, kCell, kLine);
    if (bDown)
      cairo_rectangle(lpCairo, kCell / 2 - kLine / 2, 0, kLine, kCell);
    cairo_fill(lpCairo);
    for (double dShift : {-kCell, 0.0, kCell}) { // the line, and its ends in the corners
      if (bRising) {
        cairo_move_to(lpCairo, dShift, kCell);
        cairo_line_to(lpCairo, dShift + kCell, 0);
      }
      if (bFalling) {
        cairo_move_to(lpCairo, dShift, 0);
        cairo_line_to(lpCairo, dShift + kCell, kCell);
      }
    }
    cairo_stroke(lpCairo);
  });
}

// Black and white are solid; the rest a pattern.
void CairoCanvas::rule(const render::Rule &rule) {
  cairo_pattern_t *lpPattern = nullptr;
  if (rule.hatch != render::Hatch::None)
    lpPattern = hatchPattern(rule.hatch);
  else if (rule.uShade > 0 && rule.uShade < 100)
    lpPattern = shadePattern(rule.uShade);
  cairo_rectangle(m_lpCairo, rule.dX, rule.dY, rule.dWidth, rule.dHeight);
  if (lpPattern) {
    cairo_set_source(m_lpCairo, lpPattern);
    cairo_pattern_destroy(lpPattern);
  } else {
    double dGrey = 1 - rule.uShade / 100.0;
    cairo_set_source_rgb(m_lpCairo, dGrey, dGrey, dGrey);
  }
  cairo_fill(m_lpCairo);
}

// Glyph after glyph with the font's own advances, as proportionalAdvance
// measured them.
void CairoCanvas::showProportional(const render::TextRun &run) {
  cairo_move_to(m_lpCairo, run.dX, run.dBaseline);
  cairo_show_text(m_lpCairo, run.sText.c_str());
}

// Each character in its own cell, whatever the font's advance.
void CairoCanvas::showFixed(const render::TextRun &run) {
  cairo_scaled_font_t *lpFont = cairo_get_scaled_font(m_lpCairo);
  cairo_glyph_t *lpGlyphs = nullptr;
  cairo_text_cluster_t *lpClusters = nullptr;
  int cGlyphs = 0, cClusters = 0;
  cairo_text_cluster_flags_t flags;
  if (cairo_scaled_font_text_to_glyphs(lpFont, run.dX, run.dBaseline, run.sText.data(),
                                       static_cast<int>(run.sText.size()), &lpGlyphs, &cGlyphs,
                                       &lpClusters, &cClusters, &flags) == CAIRO_STATUS_SUCCESS) {
    int iGlyph = 0;
    for (int iCluster = 0; iCluster < cClusters; iCluster++)
      for (int i = 0; i < lpClusters[iCluster].num_glyphs && iGlyph < cGlyphs; i++, iGlyph++)
        lpGlyphs[iGlyph].x = run.dX + iCluster * run.dAdvance;
    cairo_show_text_glyphs(m_lpCairo, run.sText.data(), static_cast<int>(run.sText.size()),
                           lpGlyphs, cGlyphs, lpClusters, cClusters, flags);
    cairo_glyph_free(lpGlyphs);
    cairo_text_cluster_free(lpClusters);
  }
}

// What the page had that is not drawn, small and grey in its bottom corner.
void CairoCanvas::drawNote(uint8_t fSkipped) {
  std::string sNote = render::skippedText(fSkipped);
  if (sNote.empty())
    return;
  cairo_set_font_face(m_lpCairo, m_fonts.face(Typeface::Fixed, false, false).lpFace);
  cairo_set_font_size(m_lpCairo, 6);
  cairo_set_source_rgb(m_lpCairo, 0.5, 0.5, 0.5);
  cairo_move_to(m_lpCairo, 6, m_dHeight - 6);
  cairo_show_text(m_lpCairo, ("[" + sNote + "]").c_str());
}

// Pages of a PDF file, written as they end.
class PdfCanvas : public CairoCanvas {
public:
  PdfCanvas(const Fonts &fonts, int fd) : CairoCanvas(fonts) {
    m_out.fd = fd;
    m_lpSurface = cairo_pdf_surface_create_for_stream(Output::write, &m_out, 612, 792);
    m_lpCairo = cairo_create(m_lpSurface);
  }
  ~PdfCanvas() override { finish(); }
  void beginPage(unsigned, double dWidth, double dHeight) override {
    cairo_pdf_surface_set_size(m_lpSurface, dWidth, dHeight);
    m_dHeight = dHeight;
  }
  void endPage(unsigned, uint8_t fSkipped) override {
    drawNote(fSkipped);
    cairo_show_page(m_lpCairo);
    m_cPages++;
    check();
  }
  unsigned pages() const { return m_cPages; }
  // Writes the rest of the file and closes it; false when it failed.
  bool finish() {
    if (m_lpSurface) {
      cairo_destroy(m_lpCairo);
      m_lpCairo = nullptr;
      cairo_surface_finish(m_lpSurface);
      check();
      cairo_surface_destroy(m_lpSurface);
      m_lpSurface = nullptr;
      m_out.close();
      check();
    }
    return m_sError.empty();
  }

private:
  void check() {
    if (!m_sError.empty())
      return;
    if (m_out.iErrno != 0)
      m_sError = std::string("writing the PDF failed: ") + std::strerror(m_out.iErrno);
    else if (m_lpSurface && cairo_surface_status(m_lpSurface) != CAIRO_STATUS_SUCCESS)
      m_sError = std::string("drawing failed: ") +
                 cairo_status_to_string(cairo_surface_status(m_lpSurface));
  }
  Output m_out;
  cairo_surface_t *m_lpSurface = nullptr;
  unsigned m_cPages = 0;
};

// One PNG file a page: DIR/NNNNNN-PPP.png, the document's first page on the
// name it claimed.
class PngCanvas : public CairoCanvas {
public:
  PngCanvas(const Fonts &fonts, std::string sDir, unsigned long uDoc, unsigned uDpi)
      : CairoCanvas(fonts), m_sDir(std::move(sDir)), m_uDoc(uDoc), m_dScale(uDpi / 72.0) {}
  void beginPage(unsigned, double dWidth, double dHeight) override;
  void endPage(unsigned uPage, uint8_t fSkipped) override;
  unsigned pages() const { return m_cPages; }

private:
  std::string m_sDir;
  unsigned long m_uDoc;
  double m_dScale;
  unsigned m_cPages = 0;
};

void PngCanvas::beginPage(unsigned, double dWidth, double dHeight) {
  cairo_surface_t *lpSurface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(dWidth * m_dScale + 0.5),
                                 static_cast<int>(dHeight * m_dScale + 0.5));
  m_lpCairo = cairo_create(lpSurface);
  cairo_surface_destroy(lpSurface);
  cairo_set_source_rgb(m_lpCairo, 1, 1, 1);
  cairo_paint(m_lpCairo);
  cairo_scale(m_lpCairo, m_dScale, m_dScale);
  m_dHeight = dHeight;
}

void PngCanvas::endPage(unsigned uPage, uint8_t fSkipped) {
  drawNote(fSkipped);
  char szTail[24];
  std::snprintf(szTail, sizeof szTail, "-%03u.png", uPage);
  std::string sPath = m_sDir + numbered(m_uDoc, szTail);
  std::string sTemporary;
  Output out;
  bool bOk = openTemporary(sPath, out, sTemporary) &&
             cairo_surface_write_to_png_stream(cairo_get_target(m_lpCairo), Output::write, &out) ==
                 CAIRO_STATUS_SUCCESS;
  out.close();
  bOk = bOk && out.iErrno == 0 && rename(sTemporary.c_str(), sPath.c_str()) == 0;
  if (!bOk && m_sError.empty())
    m_sError = "writing " + sPath + " failed: " + std::strerror(out.iErrno ? out.iErrno : errno);
  if (!bOk && !sTemporary.empty())
    unlink(sTemporary.c_str());
  m_cPages += bOk;
  cairo_destroy(m_lpCairo);
  m_lpCairo = nullptr;
}

// Both canvases at once: the pages and the draw log.
class TeeCanvas : public render::Canvas {
public:
  TeeCanvas(render::Canvas &first, render::Canvas &second) : m_first(first), m_second(second) {}
  void beginPage(unsigned uPage, double dWidth, double dHeight) override {
    m_first.beginPage(uPage, dWidth, dHeight);
    m_second.beginPage(uPage, dWidth, dHeight);
  }
  void text(const render::TextRun &run) override {
    m_first.text(run);
    m_second.text(run);
  }
  void rule(const render::Rule &rule) override {
    m_first.rule(rule);
    m_second.rule(rule);
  }
  double proportionalAdvance(const std::string &sChar, double dHeight, Typeface typeface,
                             bool bBold, bool bItalic) override {
    return m_first.proportionalAdvance(sChar, dHeight, typeface, bBold,
                                       bItalic); // the one that draws
  }
  void endPage(unsigned uPage, uint8_t fSkipped) override {
    m_first.endPage(uPage, fSkipped);
    m_second.endPage(uPage, fSkipped);
  }

private:
  render::Canvas &m_first, &m_second;
};

// ---- the sink ----------------------------------------------------------------

class PreviewSink : public Sink {
public:
  PreviewSink(const std::string &sName, const PreviewOptions &options, std::FILE *lpLog)
      : Sink(sName), m_options(options), m_lpLogFile(lpLog), m_log(lpLog),
        m_bPattern(isNamePattern(options.sPath)),
        m_bDirectory(options.sPath.back() == '/' || m_bPattern) {}
  ~PreviewSink() override {
    endDoc();
    if (m_lpPdf)
      m_lpPdf->finish();
    if (m_lpLogFile)
      std::fclose(m_lpLogFile);
  }
  bool findFonts(std::string &sError) { return m_fonts.find(m_options.sFont, sError); }

  bool write(const uint8_t *lpBytes, size_t cb) override {
    return m_sError.empty() && (cb == 0 || draw(lpBytes, cb));
  }
  bool endDoc() override { return endDrawing(false); }
  // A document cut short shows what came of it, and says on its last page
  // that the job was cut short there.
  void abortDoc() override { endDrawing(true); }

protected:
  bool onStartDoc(const std::string &sDocName) override {
    m_sDocName = sDocName;
    return true;
  }

private:
  bool endDrawing(bool bCut) {
    if (!m_lpRenderer)
      return m_sError.empty();
    if (bCut)
      m_lpRenderer->cutShort();
    else
      m_lpRenderer->finish();
    m_lpRenderer.reset();
    m_lpTee.reset();
    canvasOk();
    endDocument();
    return m_sError.empty();
  }
  bool draw(const uint8_t *lpBytes, size_t cb) {
    if (!m_lpRenderer && !beginDocument())
      return false;
    m_lpRenderer->feed(lpBytes, cb);
    m_cbSent += cb;
    return canvasOk();
  }
  bool beginDocument();
  void endDocument();
  bool canvasOk() {
    const CairoCanvas *lpCanvas =
        m_lpPdf ? static_cast<CairoCanvas *>(m_lpPdf.get()) : m_lpPng.get();
    return !lpCanvas || lpCanvas->error().empty() || fail(lpCanvas->error(), "");
  }
  PreviewOptions m_options;
  std::FILE *m_lpLogFile;
  render::DrawLog m_log;
  bool m_bPattern;   // pdf:DIR/PATTERN
  bool m_bDirectory; // a file a document
  std::string m_sDocName;
  unsigned long m_uDocuments = 0; // begun in the run
  Fonts m_fonts;
  std::unique_ptr<PdfCanvas> m_lpPdf; // pdf:FILE: the run's; pdf:DIR/: the document's
  std::unique_ptr<PngCanvas> m_lpPng;
  std::unique_ptr<TeeCanvas> m_lpTee;
  std::unique_ptr<render::Renderer> m_lpRenderer; // from a document's first byte to its end
  std::string m_sClaim, m_sTemporary;             // a numbered document's names
};

bool PreviewSink::beginDocument() {
  const std::string &sPath = m_options.sPath;
  unsigned long uDoc = 0;
  if (m_options.bPng) {
    if (!claim(sPath, "-001.png", uDoc, m_sClaim))
      return fail("cannot claim a file in " + sPath);
    m_lpPng = std::make_unique<PngCanvas>(m_fonts, sPath, uDoc, m_options.uDpi);
  } else if (m_bDirectory) {
    Output out;
    bool bClaimed =
        m_bPattern ? claimNamed(expandNamePattern(sPath, m_sDocName, ++m_uDocuments, time(nullptr)),
                                m_sClaim)
                   : claim(sPath, ".pdf", uDoc, m_sClaim);
    if (!bClaimed || !openTemporary(m_sClaim, out, m_sTemporary))
      return fail("cannot make a file in " + sPath.substr(0, sPath.rfind('/') + 1));
    m_lpPdf = std::make_unique<PdfCanvas>(m_fonts, out.fd);
    out.fd = -1;
  } else if (!m_lpPdf) {
    int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
      return fail("cannot open " + sPath);
    m_lpPdf = std::make_unique<PdfCanvas>(m_fonts, fd);
  }
  render::Canvas *lpCanvas = m_lpPdf ? static_cast<render::Canvas *>(m_lpPdf.get()) : m_lpPng.get();
  if (m_lpLogFile) {
    m_lpTee = std::make_unique<TeeCanvas>(*lpCanvas, m_log);
    lpCanvas = m_lpTee.get();
  }
  render::Setup setup = m_options.setup;
  setup.pfnCharsets = byteToUtf8;
  m_lpRenderer = render::makeRenderer(m_options.language, *lpCanvas, setup);
  return true;
}

// A numbered PDF is renamed onto its claim; a document that drew no page
// gives its claim back.
void PreviewSink::endDocument() {
  if (m_lpLogFile)
    std::fflush(m_lpLogFile);
  if (m_lpPng) {
    if (m_lpPng->pages() == 0)
      unlink(m_sClaim.c_str());
    m_lpPng.reset();
  } else if (m_bDirectory && m_lpPdf) {
    bool bOk = m_lpPdf->finish();
    bool bPages = m_lpPdf->pages() > 0;
    canvasOk();
    m_lpPdf.reset();
    if (bOk && bPages && rename(m_sTemporary.c_str(), m_sClaim.c_str()) != 0)
      fail("cannot rename " + m_sTemporary);
    if (!m_sError.empty() || !bPages) {
      unlink(m_sTemporary.c_str());
      unlink(m_sClaim.c_str());
    }
  }
}

// A directory must be there; a file, or where it would be made, writable.
bool usable(const std::string &sPath, std::string &sError) {
  struct stat st;
  bool bDirectory = sPath.back() == '/' || isNamePattern(sPath);
  std::string sDir = sPath.substr(0, sPath.rfind('/') + 1);
  if (bDirectory && (stat(sDir.empty() ? "." : sDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    sError = "no such directory";
    return false;
  }
  if (!bDirectory && stat(sPath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      sError = "is a directory (pdf:DIR/ makes a file a document)";
      return false;
    }
    if (access(sPath.c_str(), W_OK) == 0)
      return true;
    sError = std::string("cannot write the file: ") + std::strerror(errno);
    return false;
  }
  if (access(sDir.empty() ? "." : sDir.c_str(), W_OK) == 0)
    return true;
  sError = std::string("cannot create a file there: ") + std::strerror(errno);
  return false;
}

} // namespace

} // namespace win16::gdi

// What preview_loader.cpp looks up: a new sink, the caller's to delete; null
// with sError.
extern "C" __attribute__((visibility("default"))) win16::gdi::Sink *
win16PreviewSink(const std::string &sName, const win16::gdi::PreviewOptions &options,
                 std::string &sError) {
  std::string sWhy;
  if (!win16::gdi::usable(options.sPath, sWhy)) {
    sError = sName + ": " + sWhy;
    return nullptr;
  }
  std::FILE *lpLog = nullptr;
  if (!options.sLog.empty() && !(lpLog = std::fopen(options.sLog.c_str(), "we"))) {
    sError = sName + ": cannot write the log " + options.sLog + ": " + std::strerror(errno);
    return nullptr;
  }
  auto lpSink = std::make_unique<win16::gdi::PreviewSink>(sName, options, lpLog);
  if (!lpSink->findFonts(sWhy)) {
    sError = sName + ": " + sWhy;
    return nullptr;
  }
  return lpSink.release();
}
