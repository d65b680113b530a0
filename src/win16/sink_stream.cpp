// sink_stream.cpp - the sinks that need no opening: nowhere, and standard output.
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace win16::gdi {

bool Sink::fail(const std::string &sWhat) {
  return fail(sWhat, errno == ECANCELED ? "stopped" : std::strerror(errno));
}

bool Sink::fail(const std::string &sWhat, const std::string &sReason) {
  if (m_sError.empty())
    m_sError = m_sName + ": " + sWhat + (sReason.empty() ? "" : ": " + sReason);
  return false;
}

FdSink::~FdSink() {
  flush();
  if (m_bOwnsFd && m_fd >= 0)
    sys::g_sys.pfnClose(m_fd);
}

bool FdSink::flush() {
  m_cbRoom = 0;
  size_t cb = used();
  if (cb == 0)
    return m_sError.empty();
  m_lpFree = m_lpBuffer.get();
  return ensureOpen() && send(m_lpBuffer.get(), cb);
}

bool FdSink::send(const uint8_t *lpBytes, size_t cb) {
  if (!writeOut(lpBytes, cb))
    return false;
  m_cbSent += cb;
  return true;
}

bool FdSink::writeOut(const uint8_t *lpBytes, size_t cb) {
  return sys::writeAll(m_fd, lpBytes, cb) || fail("write failed");
}

bool FdSink::write(const uint8_t *lpBytes, size_t cb) {
  m_cbRoom = 0;
  if (!m_sError.empty())
    return false;
  if (used() + cb > kBlock) {
    if (!flush())
      return false;
    if (cb >= kBlock)
      return ensureOpen() && send(lpBytes, cb);
  }
  if (!m_lpBuffer) {
    m_lpBuffer.reset(new uint8_t[kBlock]);
    m_lpFree = m_lpBuffer.get();
  }
  m_cbRoom = kBlock - used();
  fillRoom(lpBytes, cb);
  return true;
}

namespace {

class TraceOnlySink : public Sink {
public:
  TraceOnlySink() : Sink("trace") {}
  bool write(const uint8_t *, size_t) override { return true; }
};

class StdoutSink : public FdSink {
public:
  StdoutSink() : FdSink("standard output") {
    m_fd = STDOUT_FILENO;
    m_bOwnsFd = false;
  }
  bool endDoc() override { return flush(); }
};

} // namespace

std::unique_ptr<Sink> makeTraceOnlySink() {
  return std::make_unique<TraceOnlySink>();
}
std::unique_ptr<Sink> makeStdoutSink() {
  return std::make_unique<StdoutSink>();
}

} // namespace win16::gdi
