// sink.h - the destinations behind device contexts.
//
// Every destination has the same small job lifecycle: a document begins, bytes
// are written, the document ends. A sink buffers what it is given and hands it
// on when the buffer fills and when the document ends, so a printer sees whole
// blocks, not one system call per record. The first failure of a document is
// kept, with the destination's name, for a report; the document then takes no
// more bytes, since what follows a lost block would be garbage at the printer.
// A document without bytes leaves nothing at any destination.
#pragma once

#include "win16.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win16::gdi {

class Sink {
public:
  explicit Sink(std::string sName) : m_sName(std::move(sName)) {}
  virtual ~Sink() = default;
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  // A document begins afresh, whatever became of the one before. sDocName is
  // UTF-8.
  bool startDoc(const std::string &sDocName) {
    m_sError.clear();
    m_cbRoom = 0;
    m_cbSent = 0;
    return onStartDoc(sDocName);
  }
  virtual bool write(const uint8_t *lpBytes, size_t cb) = 0;
  // write() for the print path: bytes that fit in the room a buffering sink
  // has opened go straight in, without a call.
  bool put(const uint8_t *lpBytes, size_t cb) {
    if (!fits(cb))
      return write(lpBytes, cb);
    fillRoom(lpBytes, cb);
    return true;
  }
  // Whether put() takes cb bytes without a call.
  bool fits(size_t cb) const { return cb - 1 < m_cbRoom; } // 0 wraps: never
  // Completes the document; also right for a document already complete.
  virtual bool endDoc() { return m_sError.empty(); }
  // Hands what the sink holds on to the destination now (HandOnDC, host.h).
  virtual bool handOn() { return m_sError.empty(); }
  // Ends a document that was cut short; only a spooled job is taken back.
  virtual void abortDoc() { endDoc(); }

  const std::string &name() const { return m_sName; }
  const std::string &error() const { return m_sError; }
  // The bytes of this document that have left the sink.
  uint64_t sent() const { return m_cbSent; }
  // The bytes of this document that the destination has taken: all that left
  // the sink, but for a network printer (DCBytesTaken, host.h); nothing once
  // the document has failed.
  virtual std::optional<uint64_t> taken() {
    return m_sError.empty() ? std::optional<uint64_t>(m_cbSent) : std::nullopt;
  }

protected:
  virtual bool onStartDoc(const std::string &) { return true; }
  // Keep the first failure, with errno's text or the reason given (an empty
  // one adds nothing); false.
  // Exported for the CUPS sink's library, whose sink derives from this one.
  WIN16_API bool fail(const std::string &sWhat);
  WIN16_API bool fail(const std::string &sWhat, const std::string &sReason);
  std::string m_sName;
  std::string m_sError;
  uint64_t m_cbSent = 0; // counted by the sink where bytes leave it
  // The free part of the buffer that put() may fill. Only a successful
  // write() opens it, so that everything a sink checks before it takes bytes
  // (an error, a connection) has been checked; closing it (m_cbRoom 0) sends
  // the next bytes through write() again.
  uint8_t *m_lpFree = nullptr;
  size_t m_cbRoom = 0;
  void fillRoom(const uint8_t *lpBytes, size_t cb) { // cb bytes of room at the most
    uint8_t *lpTo = m_lpFree;
    m_lpFree += cb;
    m_cbRoom -= cb;
    copyBytes(lpTo, lpBytes, cb);
  }

private:
  // Most records are a few bytes long: up to 32 of them are copied without a
  // call, by two copies of one width that overlap in the middle.
  template <size_t kWidth> static void copyEnds(uint8_t *lpTo, const uint8_t *lpFrom, size_t cb) {
    uint8_t aHead[kWidth], aTail[kWidth];
    std::memcpy(aHead, lpFrom, kWidth);
    std::memcpy(aTail, lpFrom + cb - kWidth, kWidth);
    std::memcpy(lpTo, aHead, kWidth);
    std::memcpy(lpTo + cb - kWidth, aTail, kWidth);
  }
  // The widths are chosen by halves, so that a line end's two bytes take as
  // few tests as a line's text.
  static void copyBytes(uint8_t *lpTo, const uint8_t *lpFrom, size_t cb) {
    if (cb >= 8) {
      if (cb > 32)
        std::memcpy(lpTo, lpFrom, cb);
      else if (cb >= 16)
        copyEnds<16>(lpTo, lpFrom, cb);
      else
        copyEnds<8>(lpTo, lpFrom, cb);
    } else if (cb >= 2) {
      if (cb >= 4)
        copyEnds<4>(lpTo, lpFrom, cb);
      else
        copyEnds<2>(lpTo, lpFrom, cb);
    } else if (cb == 1) {
      *lpTo = *lpFrom;
    }
  }
};

// A sink over a file descriptor that it writes in blocks. Its room is closed
// whenever the buffer is handed on, so every document begins through write().
class FdSink : public Sink {
public:
  using Sink::Sink;
  ~FdSink() override;
  bool write(const uint8_t *lpBytes, size_t cb) override;
  bool handOn() override { return flush(); }

protected:
  bool flush(); // hands the buffer on; false after a failed write
  virtual bool ensureOpen() { return m_fd >= 0; }
  virtual bool writeOut(const uint8_t *lpBytes, size_t cb); // all of them, to m_fd
  int m_fd = -1;
  bool m_bOwnsFd = true;

private:
  static constexpr size_t kBlock = 64 * 1024;   // what goes to the destination at once
  bool send(const uint8_t *lpBytes, size_t cb); // writeOut, counted
  size_t used() const { return m_lpBuffer ? static_cast<size_t>(m_lpFree - m_lpBuffer.get()) : 0; }
  std::unique_ptr<uint8_t[]> m_lpBuffer; // made with the first byte; filled up to m_lpFree
};

// How a socket:// destination ends a job and how long it tries to connect.
struct SocketOptions {
  bool bWaitEof = true;    // wait for the printer to close its side
  unsigned uConnectMs = 0; // 0: the platform's default
};

// Each destination in a file of its own; null with sError when it is unusable
// from the start. destination.h picks one from a port's text.
std::unique_ptr<Sink> makeTraceOnlySink(); // bytes go nowhere
std::unique_ptr<Sink> makeStdoutSink();
// A file that each document appends to, created with its first byte, or,
// AsItIs, one that is there and is never created (/dev/stdout, say).
// EmptiedFirst: a file that is there is emptied when the first document starts.
enum class FileSinkMode { Appended, EmptiedFirst, AsItIs };
std::unique_ptr<Sink> makeFileSink(const std::string &sPath, FileSinkMode mode,
                                   std::string &sError);
// A character device, opened now and written as it is, never truncated.
std::unique_ptr<Sink> makeDeviceSink(const std::string &sPath, std::string &sError);
// A network printer's raw port: one connection per document (sink_socket.cpp).
std::unique_ptr<Sink> makeSocketSink(const std::string &sHost, const std::string &sPort,
                                     const SocketOptions &options);
// Whether the printer takes a connection within the connect timeout: one
// attempt, closed at once without a byte; false with sError ("cannot connect:
// WHY").
bool checkSocket(const std::string &sHost, const std::string &sPort, const SocketOptions &options,
                 std::string &sError);
// A raw job on a CUPS queue per document (sink_cups.cpp, in a library of its
// own that cups_loader.cpp loads with the first such destination); null with
// sError when that library cannot be loaded. Spooled whole (below) where the
// host has asked for it (SetCupsSpoolWhole).
// With bPdf the job is a PDF document, not raw data.
std::unique_ptr<Sink> makeCupsSink(const std::string &sQueue, std::string &sError,
                                   bool bPdf = false);
// Whether the CUPS server has the queue and it accepts jobs; false with sError.
bool checkCupsQueue(const std::string &sQueue, std::string &sError);
// Each document goes to a temporary file, and to lpTarget whole at its end
// (sink_spool.cpp).
std::unique_ptr<Sink> makeSpoolSink(std::unique_ptr<Sink> lpTarget);
// A command that each document with bytes is piped into, run by /bin/sh -c
// (sink_command.cpp).
std::unique_ptr<Sink> makeCommandSink(const std::string &sCommand);

} // namespace win16::gdi
