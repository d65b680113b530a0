// draw_log.cpp - what a renderer drew, as lines of text (render.h gives the
// format).
#include "render.h"

#include <cmath>

namespace render {

void DrawLog::beginPage(unsigned uPage, double dWidth, double dHeight) {
  std::fprintf(m_lpFile, "page %u %.2f %.2f\n", uPage, dWidth, dHeight);
}

namespace {

double pitchOf(double dCell) {
  return dCell > 0 ? 72 / dCell : 0.0;
}

// The font's pitch where the spacing is another, the family of proportional
// text: "/10.00", "/serif", or nothing.
std::string faceOf(const TextRun &run) {
  static constexpr const char *kFamilies[] = {"", "/serif", "/sans"};
  if (run.dHeight > 0)
    return kFamilies[static_cast<size_t>(run.typeface)];
  char sz[24] = "";
  if (std::fabs(run.dCell - run.dAdvance) > 1e-9)
    std::snprintf(sz, sizeof sz, "/%.2f", pitchOf(run.dCell));
  return sz;
}

std::string fillOf(const Rule &rule) {
  static constexpr const char *kHatches[] = {"",        "horizontal", "vertical", "rising",
                                             "falling", "square",     "diagonal"};
  if (rule.hatch != Hatch::None)
    return std::string("hatch-") + kHatches[static_cast<size_t>(rule.hatch)];
  return rule.uShade == 100 ? "black"
         : rule.uShade == 0 ? "white"
                            : "shade" + std::to_string(rule.uShade);
}

} // namespace

void DrawLog::text(const TextRun &run) {
  bool bProportional = run.dHeight > 0;
  double dPitch = bProportional ? run.dHeight : pitchOf(run.dAdvance);
  std::fprintf(m_lpFile, "text %u %.2f %.2f %s%.2f%s %s%s %s %s\n", run.uPage, run.dX, run.dTop,
               bProportional ? "p" : "", dPitch, faceOf(run).c_str(), run.bBold ? "bold" : "medium",
               run.bItalic ? "-italic" : "", run.bUnderline ? "underline" : "plain",
               run.sText.c_str());
}

void DrawLog::rule(const Rule &rule) {
  std::fprintf(m_lpFile, "rule %u %.2f %.2f %.2f %.2f %s\n", rule.uPage, rule.dX, rule.dY,
               rule.dWidth, rule.dHeight, fillOf(rule).c_str());
}

void DrawLog::endPage(unsigned uPage, uint8_t fSkipped) {
  std::string sNote = skippedText(fSkipped);
  std::fprintf(m_lpFile, "end %u%s%s\n", uPage, sNote.empty() ? "" : " ", sNote.c_str());
  std::fflush(m_lpFile); // a page at a time, for a reader that follows the log
}

} // namespace render
