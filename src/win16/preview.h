// preview.h - the preview destinations pdf: and png:, the printer's stream
// drawn as its pages by the renderer (render.h), in a library of their own
// (sink_preview.cpp) that preview_loader.cpp loads with the first such
// destination.
#pragma once

#include "render.h"
#include "sink.h"

#include <memory>
#include <string>

namespace win16::gdi {

struct PreviewOptions {
  bool bPng = false;   // PNG pages, else PDF
  std::string sPath;   // a file, or a directory ending in '/'
  render::Setup setup; // the paper, the symbol set and the ESC/P margins at reset
  render::Language language = render::Language::Auto;
  std::string sFont;   // the fixed-pitch family; empty: Courier's metrics, else DejaVu Sans Mono
  unsigned uDpi = 150; // PNG pages' resolution
  std::string sLog;    // the draw log's file; empty: none
};
// pdf:FILE, pdf:DIR/, png:DIR/; null with sError when the library cannot be
// loaded or the file, directory or font cannot be had.
std::unique_ptr<Sink> makePreviewSink(const std::string &sName, const PreviewOptions &options,
                                      std::string &sError);
// cups:QUEUE?render=pdf: each document drawn as the preview draws it, with
// the options' paper, language, symbol set and font, and printed on the
// queue as a PDF job (sink_rendered.cpp); null with sError when the preview
// or the CUPS library cannot be loaded.
std::unique_ptr<Sink> makeRenderedCupsSink(const std::string &sQueue, PreviewOptions options,
                                           std::string &sError);

} // namespace win16::gdi
