// sink_cups.cpp - cups:QUEUE, a raw job on a queue of the CUPS server that the
// user's CUPS settings name (CUPS_SERVER, client.conf, else the local one).
//
// A document is one job, titled with the document's name and sent as raw
// data, so that no filter changes a byte; or, for a document drawn as a PDF
// (sink_rendered.cpp), sent as a PDF for the queue's filters and driver. The job is created with
// the document's first byte (the server refuses a job without a document, and would hold it for a
// quarter of an hour) and the bytes are streamed as they come. A job that lost bytes on the way is
// cancelled, so that no half job reaches the printer.
//
// This file is a library of its own, libwin16-cups.so: libcups and what it
// pulls in (TLS, Kerberos and more) are loaded only by a program that prints
// to a queue, not by every run (cups_loader.cpp).
#include "sink.h"

#include <cups/cups.h>

namespace win16::gdi {

namespace {

constexpr int kConnectMs = 30000;

class CupsSink : public Sink {
public:
  CupsSink(const std::string &sQueue, bool bPdf)
      : Sink("cups:" + sQueue), m_sQueue(sQueue),
        m_szFormat(bPdf ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW) {}
  ~CupsSink() override { endDoc(); }

  bool write(const uint8_t *lpBytes, size_t cb) override {
    if (!m_sError.empty())
      return false;
    if (cb == 0)
      return true;
    if (!m_lpHttp && !createJob())
      return false;
    if (cupsWriteRequestData(m_lpHttp, reinterpret_cast<const char *>(lpBytes), cb) !=
        HTTP_STATUS_CONTINUE)
      return abandon("sending the job failed");
    m_cbSent += cb;
    return true;
  }

  // A job cut short is cancelled, never left incoming at the server.
  void abortDoc() override {
    if (!m_lpHttp)
      return;
    fail("the job was cut short", "cancelled");
    cancelJob();
  }

  bool endDoc() override {
    if (!m_lpHttp)
      return m_sError.empty();
    bool bOk = cupsFinishDocument(m_lpHttp, m_sQueue.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!bOk)
      return abandon("the server did not take the job");
    closeConnection();
    return true;
  }

protected:
  bool onStartDoc(const std::string &sDocName) override {
    m_sTitle = sDocName;
    return true;
  }

private:
  bool createJob();
  bool queueKnown() {
    cups_dest_t *lpDest = cupsGetNamedDest(m_lpHttp, m_sQueue.c_str(), nullptr);
    cupsFreeDests(lpDest ? 1 : 0, lpDest);
    return lpDest != nullptr;
  }
  bool abandon(const std::string &sWhat);
  void cancelJob();
  void closeConnection() {
    httpClose(m_lpHttp);
    m_lpHttp = nullptr;
  }

  std::string m_sQueue, m_sTitle;
  const char *m_szFormat;
  http_t *m_lpHttp = nullptr; // open from a document's first byte to its end
  int m_iJob = 0;
};

bool CupsSink::createJob() {
  m_lpHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          kConnectMs, nullptr);
  if (!m_lpHttp)
    return fail(std::string("cannot reach the print server ") + cupsServer(),
                cupsLastErrorString());
  const char *szTitle = m_sTitle.empty() ? nullptr : m_sTitle.c_str(); // bytes outside a document
  m_iJob = cupsCreateJob(m_lpHttp, m_sQueue.c_str(), szTitle, 0, nullptr);
  if (m_iJob <= 0) {
    std::string sReason = cupsLastErrorString();
    if (!queueKnown())
      sReason = "the server has no such queue"; // libcups words it as a missing file
    closeConnection();
    return fail("cannot create the job", sReason);
  }
  if (cupsStartDocument(m_lpHttp, m_sQueue.c_str(), m_iJob, szTitle, m_szFormat, 1) !=
      HTTP_STATUS_CONTINUE)
    return abandon("cannot start the document");
  return true;
}

// A queue that cannot print a PDF says so only when the document ends.
bool CupsSink::abandon(const std::string &sWhat) {
  if (cupsLastError() == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED)
    fail(sWhat, std::string("the queue does not print ") + m_szFormat +
                    (m_szFormat == std::string(CUPS_FORMAT_PDF)
                         ? " (render=pdf wants a queue with a driver)"
                         : ""));
  else
    fail(sWhat, cupsLastErrorString());
  cancelJob();
  return false;
}

// The connection still holds the unfinished request, so the job is cancelled
// over a connection of its own.
void CupsSink::cancelJob() {
  closeConnection();
  if (http_t *lpHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                                    1, kConnectMs, nullptr)) {
    cupsCancelJob2(lpHttp, m_sQueue.c_str(), m_iJob, 0);
    httpClose(lpHttp);
  }
}

} // namespace

} // namespace win16::gdi

// What cups_loader.cpp looks up for a check: whether the server has the queue
// and it accepts jobs, asked over a connection of its own.
extern "C" __attribute__((visibility("default"))) bool win16CupsCheckQueue(const char *szQueue,
                                                                           std::string &sError) {
  http_t *lpHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                win16::gdi::kConnectMs, nullptr);
  if (!lpHttp) {
    sError =
        std::string("cannot reach the print server ") + cupsServer() + ": " + cupsLastErrorString();
    return false;
  }
  cups_dest_t *lpDest = cupsGetNamedDest(lpHttp, szQueue, nullptr);
  const char *szAccepting =
      lpDest ? cupsGetOption("printer-is-accepting-jobs", lpDest->num_options, lpDest->options)
             : nullptr;
  if (!lpDest)
    sError = std::string("the print server ") + cupsServer() + " has no such queue";
  else if (szAccepting && std::string(szAccepting) == "false")
    sError = "the queue does not accept jobs";
  bool bOk = lpDest && sError.empty();
  cupsFreeDests(lpDest ? 1 : 0, lpDest);
  httpClose(lpHttp);
  return bOk;
}

// What cups_loader.cpp looks up: a new sink, the caller's to delete.
extern "C" __attribute__((visibility("default"))) win16::gdi::Sink *
win16CupsSink(const char *szQueue, bool bPdf) {
  return new win16::gdi::CupsSink(szQueue, bPdf);
}
