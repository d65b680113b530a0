// render.cpp - the renderer for a document's language, and the note on a
// page that had something not drawn.
#include "render.h"
#include "text_page.h"

#include <iterator>
#include <vector>

namespace render {

namespace {

// Holds the first two bytes back until they tell the language.
class LanguageChooser : public Renderer {
public:
  LanguageChooser(Canvas &canvas, const Setup &setup) : m_canvas(canvas), m_setup(setup) {}
  void feed(const uint8_t *lpBytes, size_t cb) override {
    while (!m_lpChosen && cb > 0) {
      m_abFirst.push_back(*lpBytes++);
      cb--;
      if (m_abFirst.size() == 2)
        choose();
    }
    if (m_lpChosen && cb > 0)
      m_lpChosen->feed(lpBytes, cb);
  }
  void finish() override {
    if (!m_lpChosen)
      choose();
    m_lpChosen->finish();
  }
  void cutShort() override {
    if (!m_lpChosen)
      choose();
    m_lpChosen->cutShort();
  }

private:
  void choose() {
    bool bEscp = m_abFirst.size() == 2 && m_abFirst[0] == 0x1B && m_abFirst[1] == '@';
    m_lpChosen = bEscp ? makeEscpRenderer(m_canvas, m_setup) : makePclRenderer(m_canvas, m_setup);
    m_lpChosen->feed(m_abFirst.data(), m_abFirst.size());
  }
  Canvas &m_canvas;
  Setup m_setup;
  std::vector<uint8_t> m_abFirst;
  std::unique_ptr<Renderer> m_lpChosen;
};

} // namespace

std::unique_ptr<Renderer> makeRenderer(Language language, Canvas &canvas, const Setup &setup) {
  switch (language) {
  case Language::Pcl:
    return makePclRenderer(canvas, setup);
  case Language::Escp:
    return makeEscpRenderer(canvas, setup);
  case Language::Auto:
    break;
  }
  return std::make_unique<LanguageChooser>(canvas, setup);
}

std::string skippedText(uint8_t fSkipped) {
  static constexpr const char *kNames[] = {"raster graphics", "downloaded fonts", "vector graphics",
                                           "macros", "text beyond the right margin"};
  std::vector<const char *> aNames;
  for (unsigned i = 0; i < std::size(kNames); i++)
    if (fSkipped & (1u << i))
      aNames.push_back(kNames[i]);
  std::string sText;
  for (size_t i = 0; i < aNames.size(); i++)
    sText += std::string(i == 0 ? "" : i + 1 == aNames.size() ? " and " : ", ") + aNames[i];
  if (!sText.empty())
    sText += " not shown";
  if (fSkipped & kCutShort)
    sText += std::string(sText.empty() ? "" : "; ") + "the job was cut short here";
  return sText;
}

} // namespace render
