// fuzz_render.cpp - the printer languages' renderer on any bytes, fed whole
// and in pieces, with the promises of its drawing calls checked: pages begin
// and end in turn, runs lie on the page they belong to, and the pieces draw
// what the whole does.
//
// Input: a byte of switches (bits 0-1: the language, 0 as the first bytes
// say, 1 PCL, 2 ESC/P 2; bit 2: A4 paper at reset), a byte that seeds the
// sizes of the pieces, then the stream: one document.
#include "render.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using render::Canvas;
using render::TextRun;

class Checker : public Canvas {
public:
  std::string sDrawn; // enough of every call to compare two renderings

  void beginPage(unsigned uPage, double dWidth, double dHeight) override {
    if (m_bInPage || uPage != m_uPage + 1 || !(dWidth > 0) || !(dHeight > 0))
      std::abort();
    m_bInPage = true;
    m_uPage = uPage;
    sDrawn += "page " + std::to_string(dWidth) + " " + std::to_string(dHeight) + "\n";
  }
  void text(const TextRun &run) override {
    if (!m_bInPage || run.uPage != m_uPage || run.cChars == 0 || !std::isfinite(run.dX) ||
        !std::isfinite(run.dBaseline) || !(run.dAdvance >= 0) || !(run.dWidth >= 0))
      std::abort();
    sDrawn += std::to_string(run.dX) + " " + std::to_string(run.dTop) + " " +
              std::to_string(run.dAdvance) + (run.bBold ? " b" : " m") +
              (run.bUnderline ? "u " : "p ") + run.sText + "\n";
  }
  void rule(const render::Rule &rule) override {
    if (!m_bInPage || rule.uPage != m_uPage || !(rule.dWidth > 0) || !(rule.dHeight > 0) ||
        rule.uShade > 100)
      std::abort();
    sDrawn += "rule " + std::to_string(rule.dX) + " " + std::to_string(rule.dY) + "\n";
  }
  void endPage(unsigned uPage, uint8_t fSkipped) override {
    if (!m_bInPage || uPage != m_uPage)
      std::abort();
    m_bInPage = false;
    sDrawn += "end " + std::to_string(fSkipped) + "\n";
  }
  void finished() const {
    if (m_bInPage)
      std::abort(); // the document's end ends its last page
  }

private:
  bool m_bInPage = false;
  unsigned m_uPage = 0;
};

// Every symbol set as Latin-1, whatever its name: the fuzzer links the
// renderer alone, and the bytes above ASCII still draw characters.
std::optional<render::ByteTable> latin1(const char *) {
  render::ByteTable aTable;
  for (unsigned b = 0; b < 256; b++) {
    std::string &s = aTable[b];
    if (b < 0x80) {
      s = std::string(1, static_cast<char>(b));
    } else {
      s += static_cast<char>(0xC0 | b >> 6);
      s += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return aTable;
}

std::string drawn(render::Language language, render::Paper paper, const uint8_t *lpData, size_t cb,
                  unsigned uSeed) {
  Checker checker;
  auto lpRenderer = render::makeRenderer(language, checker, {paper, "10U", 9, 9, latin1});
  for (size_t i = 0; i < cb;) {
    size_t cbPiece = uSeed == 0 ? cb : 1 + (uSeed = uSeed * 1103515245u + 12345u) % 97;
    cbPiece = std::min(cbPiece, cb - i);
    lpRenderer->feed(lpData + i, cbPiece);
    i += cbPiece;
  }
  lpRenderer->finish();
  checker.finished();
  return checker.sDrawn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  if (cb < 2)
    return 0;
  static constexpr render::Language kLanguages[] = {render::Language::Auto, render::Language::Pcl,
                                                    render::Language::Escp, render::Language::Auto};
  render::Language language = kLanguages[lpData[0] & 3];
  render::Paper paper = lpData[0] & 4 ? render::Paper::A4 : render::Paper::Letter;
  std::string sWhole = drawn(language, paper, lpData + 2, cb - 2, 0);
  if (drawn(language, paper, lpData + 2, cb - 2, lpData[1] | 1u) != sWhole)
    std::abort();
  return 0;
}
