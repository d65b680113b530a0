// sink_stream.cpp - the sinks that need no opening: nowhere, and standard output.
#include "sink.h"
#include "sys.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace win16::gdi {

bool Sink::fail(const std::string &sWhat) {
  return fail(sWhat, std::strerror(errno));
}

bool Sink::fail(const std::string &sWhat, const std::string &sReason) {
  if (m_sError.empty())
    m_sError = m_sName + ": " + sWhat + ": " + sReason;
  return false;
}

FdSink::~FdSink() {
  flush();
  if (m_bOwnsFd && m_fd >= 0)
    sys::g_sys.pfnClose(m_fd);
}

bool FdSink::flush() {
  if (m_aBuffer.empty())
    return m_sError.empty();
  bool bOk = ensureOpen() && writeOut(m_aBuffer.data(), m_aBuffer.size());
  m_aBuffer.clear();
  return bOk;
}

bool FdSink::writeOut(const uint8_t *lpBytes, size_t cb) {
  return sys::writeAll(m_fd, lpBytes, cb) || fail("write failed");
}

bool FdSink::write(const uint8_t *lpBytes, size_t cb) {
  constexpr size_t kBlock = 64 * 1024;
  if (!m_sError.empty())
    return false;
  if (m_aBuffer.capacity() < kBlock)
    m_aBuffer.reserve(kBlock);
  if (m_aBuffer.size() + cb > kBlock && !flush())
    return false;
  if (cb >= kBlock)
    return ensureOpen() && writeOut(lpBytes, cb);
  m_aBuffer.insert(m_aBuffer.end(), lpBytes, lpBytes + cb);
  return m_sError.empty();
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
