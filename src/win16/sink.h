// sink.h - the destinations behind device contexts.
//
// Every destination has the same small job lifecycle: a document begins, bytes
// are written, the document ends. A sink buffers what it is given and hands it
// on when the buffer fills and when the document ends, so a printer sees whole
// blocks, not one system call per record. The first failure is kept, with the
// destination's name, for the host to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win16::gdi {

class Sink {
public:
  explicit Sink(std::string sName) : m_sName(std::move(sName)) {}
  virtual ~Sink() = default;
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  virtual bool startDoc() { return true; }
  virtual bool write(const uint8_t *lpBytes, size_t cb) = 0;
  virtual bool endDoc() { return true; }

  const std::string &name() const { return m_sName; }
  const std::string &error() const { return m_sError; }

protected:
  bool fail(const std::string &sWhat); // keeps the first failure; returns false
  std::string m_sName;
  std::string m_sError;
};

// A sink over a file descriptor that it writes in blocks.
class FdSink : public Sink {
public:
  using Sink::Sink;
  ~FdSink() override;
  bool write(const uint8_t *lpBytes, size_t cb) override;

protected:
  bool flush(); // hands the buffer on; false after a failed write
  virtual bool ensureOpen() { return m_fd >= 0; }
  int m_fd = -1;
  bool m_bOwnsFd = true;
  std::vector<uint8_t> m_aBuffer;
};

std::unique_ptr<Sink> makeTraceOnlySink(); // bytes go nowhere
std::unique_ptr<Sink> makeStdoutSink();
// A path: a character device is written as it is, never truncated; anything
// else is a file that each document appends to, created with its first byte.
std::unique_ptr<Sink> makePathSink(const std::string &sPath, std::string &sError);

} // namespace win16::gdi
