// sink_file.cpp - a path as a destination: a device file, or a file that every
// document appends to.
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

// A character device (a printer port) is opened once and written as it is.
class DeviceSink : public FdSink {
public:
  using FdSink::FdSink;
  bool open() {
    m_fd = sys::g_sys.pfnOpen(m_sName.c_str(), O_WRONLY | O_NOCTTY, 0);
    return m_fd >= 0 || fail("cannot open");
  }
  bool endDoc() override { return flush(); }
};

// A file is opened for appending with the first byte of a document and closed
// when the document ends, so a document without bytes leaves it untouched.
class FileSink : public FdSink {
public:
  using FdSink::FdSink;
  bool endDoc() override {
    bool bOk = flush();
    if (m_fd >= 0 && sys::g_sys.pfnClose(m_fd) != 0)
      bOk = fail("close failed");
    m_fd = -1;
    return bOk;
  }

protected:
  bool ensureOpen() override {
    if (m_fd < 0)
      m_fd = sys::g_sys.pfnOpen(m_sName.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    return m_fd >= 0 || fail("cannot open");
  }
};

std::string parentOf(const std::string &sPath) {
  size_t i = sPath.rfind('/');
  return i == std::string::npos ? "." : i == 0 ? "/" : sPath.substr(0, i);
}

} // namespace

std::unique_ptr<Sink> makePathSink(const std::string &sPath, std::string &sError) {
  struct stat st;
  if (stat(sPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    auto lpSink = std::make_unique<DeviceSink>(sPath);
    if (!lpSink->open()) {
      sError = lpSink->error();
      return nullptr;
    }
    return lpSink;
  }
  bool bExists = stat(sPath.c_str(), &st) == 0;
  if (bExists && S_ISDIR(st.st_mode)) {
    sError = sPath + ": is a directory";
    return nullptr;
  }
  if (!bExists && access(parentOf(sPath).c_str(), W_OK) != 0) {
    sError = sPath + ": cannot create a file there: " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSink>(sPath);
}

} // namespace win16::gdi
