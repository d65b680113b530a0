// sink_spool.cpp - a document spooled whole to a temporary file and handed to
// another sink only at its end.
//
// A CUPS server drops a job whose data pause for longer than its timeout, and
// a host may pause in the middle of a job for as long as it likes; so in a
// host session a cups: job is created only once its document is complete.
// Bytes have left this sink when they are in the file. A document without
// bytes makes no file and hands nothing on; one cut short is dropped with its
// file, so that no part of it reaches the printer.
#include "host.h"
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

class SpoolSink : public FdSink {
public:
  explicit SpoolSink(std::unique_ptr<Sink> lpTarget)
      : FdSink(lpTarget->name()), m_lpTarget(std::move(lpTarget)) {}
  ~SpoolSink() override { endDoc(); }

  bool endDoc() override {
    bool bOk = flush() && (m_fd < 0 || handOnWhole());
    closeSpool();
    return bOk;
  }

  void abortDoc() override {
    flush();
    if (m_fd >= 0)
      fail("the job was cut short", "cancelled");
    closeSpool();
  }

protected:
  bool onStartDoc(const std::string &sDocName) override {
    m_sDocName = sDocName;
    return true;
  }
  bool ensureOpen() override { return m_fd >= 0 || openSpool(); }

private:
  bool openSpool();
  bool handOnWhole();
  void closeSpool() {
    if (m_fd >= 0)
      sys::g_sys.pfnClose(m_fd);
    m_fd = -1;
  }

  std::unique_ptr<Sink> m_lpTarget;
  std::string m_sDocName;
};

// An unnamed file in $TMPDIR (else /tmp) that goes with its descriptor; where
// the file system cannot make one, a named one that is removed at once.
bool SpoolSink::openSpool() {
  std::string sDir = host::TemporaryDirectory();
  m_fd = sys::g_sys.pfnOpen(sDir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string sTemp = sDir + "/.scsxt-spool.XXXXXX";
    m_fd = mkostemp(sTemp.data(), O_CLOEXEC);
    if (m_fd >= 0)
      unlink(sTemp.c_str());
  }
  return m_fd >= 0 || fail("cannot spool the job in " + sDir);
}

// The file from its start as the target's document; the target's failure,
// worded as the target words it, is the document's.
bool SpoolSink::handOnWhole() {
  if (sys::g_sys.pfnLseek(m_fd, 0, SEEK_SET) != 0)
    return fail("cannot read the spooled job back");
  m_lpTarget->startDoc(m_sDocName);
  auto lpBlock = std::make_unique<uint8_t[]>(kReadBlock);
  ssize_t cb;
  while ((cb = read(m_fd, lpBlock.get(), kReadBlock)) > 0)
    if (!m_lpTarget->write(lpBlock.get(), static_cast<size_t>(cb)))
      break;
  if (cb < 0) {
    fail("cannot read the spooled job back");
    m_lpTarget->abortDoc();
  }
  if (!m_lpTarget->endDoc() && m_sError.empty())
    m_sError = m_lpTarget->error();
  return m_sError.empty();
}

} // namespace

std::unique_ptr<Sink> makeSpoolSink(std::unique_ptr<Sink> lpTarget) {
  return std::make_unique<SpoolSink>(std::move(lpTarget));
}

} // namespace win16::gdi
