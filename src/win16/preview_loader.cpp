// preview_loader.cpp - the preview sinks, loaded with the first pdf: or png:
// destination: cairo, fontconfig and FreeType stay out of every other run
// (plugin.h).
#include "plugin.h"
#include "preview.h"

namespace win16::gdi {

std::unique_ptr<Sink> makePreviewSink(const std::string &sName, const PreviewOptions &options,
                                      std::string &sError) {
  using PreviewSinkProc = Sink *(*)(const std::string &, const PreviewOptions &, std::string &);
  auto pfnMake = reinterpret_cast<PreviewSinkProc>(
      pluginEntry("libwin16-pdf.so", "win16PreviewSink", "PDF and PNG previews", sError));
  return std::unique_ptr<Sink>(pfnMake ? pfnMake(sName, options, sError) : nullptr);
}

} // namespace win16::gdi
