// sink_file.cpp - a file as a destination: every document appends to it, so
// that the jobs on a port follow one another.
#include "path.h"
#include "report.h"
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

// A file is opened for appending with the first byte of a document and closed
// when the document ends, so a document without bytes leaves it untouched.
class FileSink : public FdSink {
public:
  FileSink(const std::string &sPath, FileSinkMode mode) : FdSink(sPath), m_mode(mode) {}
  ~FileSink() override { endDoc(); }
  bool endDoc() override {
    bool bOk = flush();
    if (m_fd >= 0 && sys::g_sys.pfnClose(m_fd) != 0)
      bOk = fail("close failed");
    m_fd = -1;
    return bOk;
  }

protected:
  bool onStartDoc(const std::string &) override {
    if (m_mode != FileSinkMode::EmptiedFirst)
      return true;
    m_mode = FileSinkMode::Appended;
    struct stat st;
    if (stat(m_sName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        truncate(m_sName.c_str(), 0) == 0)
      return true;
    return fail("cannot empty the file", fileFailure(errno));
  }
  bool ensureOpen() override {
    int fFlags = O_WRONLY | O_APPEND | (m_mode == FileSinkMode::AsItIs ? 0 : O_CREAT);
    if (m_fd < 0)
      m_fd = sys::g_sys.pfnOpen(m_sName.c_str(), fFlags, 0666);
    return m_fd >= 0 || fail("cannot open", fileFailure(errno));
  }

private:
  FileSinkMode m_mode;
};

} // namespace

std::unique_ptr<Sink> makeFileSink(const std::string &sPath, FileSinkMode mode,
                                   std::string &sError) {
  struct stat st;
  bool bExists = stat(sPath.c_str(), &st) == 0;
  if (bExists && S_ISDIR(st.st_mode)) {
    sError = sPath + ": is a directory";
    return nullptr;
  }
  if (!bExists && access(path::dirOf(sPath).c_str(), W_OK) != 0) {
    sError = sPath + ": cannot create a file there: " + fileFailure(errno);
    return nullptr;
  }
  return std::make_unique<FileSink>(sPath, mode);
}

} // namespace win16::gdi
