// streamgen.h - SCS print streams for the benchmarks, the same bytes on every
// run (fixed seeds): a plain 132-column report, or a mixed stream that uses
// every function the decoder frames.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum class StreamKind { Plain, Mixed };

class StreamGenerator {
public:
  explicit StreamGenerator(StreamKind kind);

  // Appends the next piece of the stream to sOut: a line of the report, with
  // the controls around it. The stream can be cut after any piece.
  void next(std::string &sOut);

private:
  uint32_t random(uint32_t uBound); // 0 to uBound - 1
  void text(std::string &sOut, size_t cb);
  void reportLine(std::string &sOut);
  void tabbedLine(std::string &sOut);
  void function(std::string &sOut);

  StreamKind m_kind;
  uint64_t m_uState;
  unsigned m_uLine = 0;
};

} // namespace bench
