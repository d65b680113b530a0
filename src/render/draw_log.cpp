// draw_log.cpp - what a renderer drew, as lines of text (render.h gives the
// format).
#include "render.h"

namespace render {

void DrawLog::beginPage(unsigned uPage, double dWidth, double dHeight) {
  std::fprintf(m_lpFile, "page %u %.2f %.2f\n", uPage, dWidth, dHeight);
}

void DrawLog::text(const TextRun &run) {
  bool bProportional = run.dHeight > 0;
  double dPitch = bProportional ? run.dHeight : run.dAdvance > 0 ? 72 / run.dAdvance : 0.0;
  std::fprintf(m_lpFile, "text %u %.2f %.2f %s%.2f %s%s %s %s\n", run.uPage, run.dX, run.dTop,
               bProportional ? "p" : "", dPitch, run.bBold ? "bold" : "medium",
               run.bItalic ? "-italic" : "", run.bUnderline ? "underline" : "plain",
               run.sText.c_str());
}

void DrawLog::rule(const Rule &rule) {
  std::fprintf(m_lpFile, "rule %u %.2f %.2f %.2f %.2f %u\n", rule.uPage, rule.dX, rule.dY,
               rule.dWidth, rule.dHeight, rule.uShade);
}

void DrawLog::endPage(unsigned uPage, uint8_t fSkipped) {
  std::string sNote = skippedText(fSkipped);
  std::fprintf(m_lpFile, "end %u%s%s\n", uPage, sNote.empty() ? "" : " ", sNote.c_str());
  std::fflush(m_lpFile); // a page at a time, for a reader that follows the log
}

} // namespace render
