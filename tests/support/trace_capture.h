// trace_capture.h - the platform's call trace caught in memory, so that a
// unit test can see every call the extension made, as scsxt-replay prints it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class TraceCapture {
public:
  TraceCapture();  // tracing goes here from now on
  ~TraceCapture(); // tracing off again
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;

  std::vector<std::string> lines(); // every line so far
  std::string text();               // every line so far, each ending in \n
  void clear();

private:
  char *m_lpBuf = nullptr;
  size_t m_cb = 0;
  FILE *m_lpFile = nullptr;
};

} // namespace testing_support
