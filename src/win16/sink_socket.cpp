// sink_socket.cpp - socket://HOST:PORT, the raw port of a network printer
// (AppSocket), as a destination.
//
// Nothing on the wire marks where a job ends but the connection itself, so a
// document is one connection: made with the document's first byte, retried
// until the connect timeout while the printer refuses (it may be busy with
// another host's job or still warming up), and at the end of the document
// shut for writing; the printer closes its side once it has taken the whole
// job, and only then is the document complete. A printer that resets the
// connection instead did not take the job, even with every byte acknowledged:
// acknowledged bytes can sit unread in a printer that aborts. waiteof=false
// is for printers known to reset every connection when a job is done: the
// job is then done once every byte is acknowledged. Some printers never close
// theirs.
#include "report.h"
#include "sink.h"
#include "sys.h"
#include "testhooks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <linux/sockios.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace win16::gdi {

namespace {

using net::Clock;
using std::chrono::milliseconds;

milliseconds s_connectTimeout{30000};
milliseconds s_closeTimeout{30000};
// A printer may stop taking data for a while (out of paper, a jam); one that
// takes nothing for this long is given up, so that a job never waits for ever.
milliseconds s_stallTimeout{300000};

// Waits for fd (-1: nothing but the time) until the deadline, or until the
// program is to stop.
bool waitFor(int fd, short uEvents, Clock::time_point tDeadline) {
  return net::awaitReady(fd, uEvents, sys::g_fdStop, tDeadline);
}

// The bytes sent that the printer's system has not acknowledged yet.
// Nothing (errno says why) when the count cannot be had.
std::optional<int> unacknowledged(int fd) {
  int cb = 0;
  return ioctl(fd, SIOCOUTQ, &cb) == 0 ? std::optional<int>(cb) : std::nullopt;
}

class SocketSink : public FdSink {
public:
  SocketSink(std::string sHost, std::string sPort, const SocketOptions &options)
      : FdSink("socket://" + (sHost.find(':') == std::string::npos ? sHost : "[" + sHost + "]") +
               ":" + sPort),
        m_sHost(std::move(sHost)), m_sPort(std::move(sPort)), m_options(options) {}
  ~SocketSink() override { endDoc(); }

  bool write(const uint8_t *lpBytes, size_t cb) override {
    if (cb > 0 && m_fd < 0 && m_sError.empty() && !connectInTime())
      return false;
    return FdSink::write(lpBytes, cb);
  }

  std::optional<uint64_t> taken() override;

  bool endDoc() override {
    bool bOk = flush();
    if (m_fd >= 0) {
      if (bOk)
        bOk = endJob();
      sys::g_sys.pfnClose(m_fd);
      m_fd = -1;
    }
    return bOk;
  }

protected:
  bool writeOut(const uint8_t *lpBytes, size_t cb) override {
    if (net::sendAll(m_fd, lpBytes, cb, sys::g_fdStop))
      return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return fail("sending failed",
                  "the printer took no data for " + std::to_string(s_stallTimeout.count()) + " ms");
    return fail("sending failed");
  }

private:
  bool connectInTime();
  bool limitStalls();
  bool endJob();
  bool waitForPrinterToClose();
  bool waitForAcknowledgement();

  std::string m_sHost, m_sPort;
  SocketOptions m_options;
};

Clock::time_point connectDeadline(const SocketOptions &options) {
  return Clock::now() + (options.uConnectMs ? milliseconds(options.uConnectMs) : s_connectTimeout);
}

bool SocketSink::connectInTime() {
  Clock::time_point tDeadline = connectDeadline(m_options);
  milliseconds pause{100};
  for (;;) {
    net::ConnectFailure failure;
    m_fd = net::connectTo(m_sHost, m_sPort, tDeadline, sys::g_fdStop, failure);
    if (m_fd >= 0)
      return limitStalls();
    if (failure.bNoAddress)
      return fail("cannot find the printer", failure.sWhy);
    // The last pause ends at the deadline, where the last try is made.
    if (failure.bStopped || Clock::now() >= tDeadline)
      return fail("cannot connect", failure.sWhy);
    if (!waitFor(-1, 0, std::min(Clock::now() + pause, tDeadline)) && errno == ECANCELED)
      return fail("cannot connect");
    pause = std::min(pause * 2, milliseconds{2000});
  }
}

// Sent minus what the printer's TCP has not acknowledged. What the printer
// sends back is read and dropped, so that it never stalls on its own output;
// a reset there, or an error the socket holds, fails the document.
std::optional<uint64_t> SocketSink::taken() {
  if (m_fd < 0 || !m_sError.empty())
    return Sink::taken();
  uint8_t aBack[4096];
  ssize_t cb;
  while ((cb = sys::g_sys.pfnRecv(m_fd, aBack, sizeof aBack, MSG_DONTWAIT)) > 0) {
  }
  int iErr = 0;
  socklen_t cbErr = sizeof iErr;
  if (cb < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    iErr = errno;
  else if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &iErr, &cbErr) != 0)
    iErr = errno;
  std::optional<int> oUnacknowledged;
  if (iErr == 0 && !(oUnacknowledged = unacknowledged(m_fd)))
    iErr = errno;
  if (iErr != 0) {
    errno = iErr;
    fail(iErr == ECONNRESET ? "the printer reset the connection" : "sending failed");
    return std::nullopt;
  }
  return m_cbSent - std::min<uint64_t>(m_cbSent, static_cast<uint64_t>(*oUnacknowledged));
}

// A send that moves no byte for the stall timeout returns EAGAIN.
bool SocketSink::limitStalls() {
  auto ms = s_stallTimeout.count();
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  if (setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0)
    return true;
  return fail("cannot set a send timeout");
}

// After the job's last byte.
bool SocketSink::endJob() {
  if (sys::g_sys.pfnShutdown(m_fd, SHUT_WR) != 0)
    return fail("cannot end the job");
  return m_options.bWaitEof ? waitForPrinterToClose() : waitForAcknowledgement();
}

// What the printer sends back (status, mostly) is read and dropped: only its
// end of the connection matters, and what it had acknowledged by then.
bool SocketSink::waitForPrinterToClose() {
  Clock::time_point tDeadline = Clock::now() + s_closeTimeout;
  uint8_t aBack[4096];
  while (waitFor(m_fd, POLLIN, tDeadline)) {
    ssize_t cb = sys::g_sys.pfnRecv(m_fd, aBack, sizeof aBack, 0);
    if (cb > 0 || (cb < 0 && errno == EINTR))
      continue;
    if (cb == 0)
      return true;
    if (errno != ECONNRESET)
      return fail("no end of job from the printer");
    int cbLost = unacknowledged(m_fd).value_or(0);
    return fail("the printer reset the connection",
                cbLost > 0 ? std::to_string(cbLost) + " bytes of the job were not acknowledged"
                           : "the job counts as not printed (waiteof=false for a printer that "
                             "resets after every job)");
  }
  if (errno != ETIMEDOUT)
    return fail("no end of job from the printer");
  std::string sOpen =
      "it kept the connection open for " + std::to_string(s_closeTimeout.count()) + " ms";
  if (int cbLost = unacknowledged(m_fd).value_or(0))
    return fail("no end of job from the printer",
                sOpen + ", with " + std::to_string(cbLost) + " bytes not acknowledged");
  reportMessage(host::MessageKind::Warning, m_sName + ": the printer took the whole job, but " +
                                                sOpen + "; the job counts as printed");
  return true;
}

// waiteof=false: the job is done once the printer has acknowledged every byte.
bool SocketSink::waitForAcknowledgement() {
  Clock::time_point tDeadline = Clock::now() + s_closeTimeout;
  for (;;) {
    int cbLost = unacknowledged(m_fd).value_or(0);
    if (cbLost == 0)
      return true;
    if (Clock::now() >= tDeadline)
      return fail("the printer did not take the whole job",
                  std::to_string(cbLost) + " bytes not acknowledged after " +
                      std::to_string(s_closeTimeout.count()) + " ms");
    if (!waitFor(-1, 0, Clock::now() + milliseconds(10)) && errno == ECANCELED)
      return fail("the printer did not take the whole job");
  }
}

} // namespace

// A printer busy with another host's job refuses too: a print retries, a
// check says so.
bool checkSocket(const std::string &sHost, const std::string &sPort, const SocketOptions &options,
                 std::string &sError) {
  net::ConnectFailure failure;
  int fd = net::connectTo(sHost, sPort, connectDeadline(options), sys::g_fdStop, failure);
  if (fd < 0) {
    sError = (failure.bNoAddress ? "cannot find the printer: " : "cannot connect: ") + failure.sWhy;
    return false;
  }
  sys::g_sys.pfnClose(fd);
  return true;
}

std::unique_ptr<Sink> makeSocketSink(const std::string &sHost, const std::string &sPort,
                                     const SocketOptions &options) {
  return std::make_unique<SocketSink>(sHost, sPort, options);
}

} // namespace win16::gdi

namespace win16::test {

void SetSocketTimeouts(unsigned uConnectMs, unsigned uCloseMs, unsigned uStallMs) {
  gdi::s_connectTimeout = std::chrono::milliseconds(uConnectMs);
  gdi::s_closeTimeout = std::chrono::milliseconds(uCloseMs);
  gdi::s_stallTimeout = std::chrono::milliseconds(uStallMs);
}

} // namespace win16::test
