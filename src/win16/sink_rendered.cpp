// sink_rendered.cpp - cups:QUEUE?render=pdf: each document drawn as the
// preview draws it and printed as a PDF job, so that CUPS's own filters and
// the queue's driver print it on whatever printer the queue drives.
//
// The document is drawn into a PDF of its own in a private temporary
// directory (pdf:DIR/), and handed to the queue whole at its end: its title
// is the document's, its format application/pdf. A document that drew no
// page makes no job; one cut short is dropped.
#include "host.h"
#include "preview.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace win16::gdi {

namespace {

class RenderedSink : public Sink {
public:
  RenderedSink(std::unique_ptr<Sink> lpPreview, std::unique_ptr<Sink> lpQueue, std::string sDir)
      : Sink(lpQueue->name()), m_lpPreview(std::move(lpPreview)), m_lpQueue(std::move(lpQueue)),
        m_sDir(std::move(sDir)) {}
  ~RenderedSink() override {
    m_lpPreview.reset(); // its files first
    std::error_code ec;
    std::filesystem::remove_all(m_sDir, ec);
  }

  bool write(const uint8_t *lpBytes, size_t cb) override {
    if (!m_sError.empty())
      return false;
    if (!m_lpPreview->write(lpBytes, cb))
      return fail(m_lpPreview->error(), "");
    m_cbSent += cb;
    return true;
  }
  bool endDoc() override {
    if (!m_lpPreview->endDoc())
      fail(m_lpPreview->error(), "");
    for (const std::string &sPdf : drawn()) {
      if (m_sError.empty())
        print(sPdf);
      unlink(sPdf.c_str());
    }
    return m_sError.empty();
  }
  void abortDoc() override {
    m_lpPreview->abortDoc();
    for (const std::string &sPdf : drawn())
      unlink(sPdf.c_str());
  }

protected:
  bool onStartDoc(const std::string &sDocName) override {
    m_sTitle = sDocName;
    return m_lpPreview->startDoc(sDocName);
  }

private:
  // The PDFs that the preview has finished: at most the one of the document.
  std::vector<std::string> drawn() const {
    std::vector<std::string> aFiles;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(m_sDir, ec))
      if (entry.path().extension() == ".pdf")
        aFiles.push_back(entry.path());
    return aFiles;
  }
  void print(const std::string &sPdf) {
    std::ifstream in(sPdf, std::ios::binary);
    std::string sBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      fail("cannot read the drawn job " + sPdf);
      return;
    }
    bool bOk = m_lpQueue->startDoc(m_sTitle) &&
               m_lpQueue->write(reinterpret_cast<const uint8_t *>(sBytes.data()), sBytes.size()) &&
               m_lpQueue->endDoc();
    if (!bOk)
      m_sError = m_lpQueue->error();
  }

  std::unique_ptr<Sink> m_lpPreview, m_lpQueue;
  std::string m_sDir, m_sTitle;
};

} // namespace

std::unique_ptr<Sink> makeRenderedCupsSink(const std::string &sQueue, PreviewOptions options,
                                           std::string &sError) {
  std::string sDir = host::TemporaryDirectory() + "/scsxt-render-XXXXXX";
  if (!mkdtemp(sDir.data())) {
    sError = "cups:" + sQueue + ": cannot make a directory for the drawn jobs in " +
             std::filesystem::path(sDir).parent_path().string() + ": " + std::strerror(errno);
    return nullptr;
  }
  options.bPng = false;
  options.sPath = sDir + "/";
  std::unique_ptr<Sink> lpPreview = makePreviewSink("cups:" + sQueue, options, sError);
  std::unique_ptr<Sink> lpQueue = lpPreview ? makeCupsSink(sQueue, sError, true) : nullptr;
  if (!lpQueue) {
    std::error_code ec;
    std::filesystem::remove_all(sDir, ec);
    return nullptr;
  }
  return std::make_unique<RenderedSink>(std::move(lpPreview), std::move(lpQueue), sDir);
}

} // namespace win16::gdi
