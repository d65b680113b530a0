/*
 * Points the host's trace at a memory stream whose buffer and size belong to the object; reading
 * flushes the stream first, and clearing closes it and starts an empty one.
 */
#include "trace_capture.h"

#include "host.h"

#include <cstdlib>
#include <sstream>

namespace testing_support {

TraceCapture::TraceCapture() {
  m_lpFile = open_memstream(&m_lpBuf, &m_cb);
  win16::host::SetTrace(m_lpFile);
}

TraceCapture::~TraceCapture() {
  win16::host::SetTrace(nullptr);
  std::fclose(m_lpFile);
  std::free(m_lpBuf);
}

std::string TraceCapture::text() {
  // The stream brings m_lpBuf and m_cb up to date on a flush or close.
  std::fflush(m_lpFile);
  return std::string(m_lpBuf, m_cb);
}

std::vector<std::string> TraceCapture::lines() {
  std::vector<std::string> a;
  std::istringstream in(text());
  for (std::string s; std::getline(in, s);)
    a.push_back(s);
  return a;
}

void TraceCapture::clear() {
  // Tracing is detached before the stream it writes to is closed.
  win16::host::SetTrace(nullptr);
  std::fclose(m_lpFile);
  std::free(m_lpBuf);
  m_lpBuf = nullptr;
  m_cb = 0;
  m_lpFile = open_memstream(&m_lpBuf, &m_cb);
  win16::host::SetTrace(m_lpFile);
}

} // namespace testing_support
