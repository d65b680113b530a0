// session_loop.cpp - one connection after the other, each read and written
// through its stream: the plain socket, then TLS once it is on.
#include "printer_session.h"
#include "session.h"
#include "stream.h"
#include "tls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace host {

namespace {

using std::chrono::milliseconds;
using win16::host::MessageKind;

constexpr size_t kReadSize = 256 * 1024;
// The longest wait before answers owed are looked at again.
constexpr std::chrono::microseconds kFirstPumpDelay{20};
constexpr std::chrono::microseconds kMaxPumpDelay{50000};

// poll() to a deadline in microseconds (ppoll): an acknowledgement on a
// near network comes sooner than poll's milliseconds; max: no deadline.
int pollUntil(pollfd *lpFds, nfds_t nFds, Clock::time_point tUntil) {
  if (tUntil == Clock::time_point::max())
    return ppoll(lpFds, nFds, nullptr, nullptr);
  auto ns = std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(tUntil - Clock::now()).count());
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return ppoll(lpFds, nFds, &ts, nullptr);
}
// Connections a host that says "later" gets without --reconnect: a device in
// use is often the session's own, until the host notices it is gone.
constexpr unsigned kMaxRetries = 5;

// How a connection ended: the program is to stop; --once has its job; the
// server closed it in order between jobs; it was lost (or could not be had).
enum class End { Stopped, Done, Closed, Lost };

bool readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return fd >= 0 && poll(&pfd, 1, 0) > 0;
}

void drain(int fd) {
  char aBuf[64];
  while (read(fd, aBuf, sizeof aBuf) > 0)
    ;
}

// A connected socket to the server, or -1 with sError.
int connectToHost(const ConnectionSettings &settings, const SessionSignals &signals,
                  std::string &sError) {
  win16::net::ConnectFailure failure;
  int fd = win16::net::connectTo(settings.sHost, settings.sPort,
                                 Clock::now() + std::chrono::seconds(settings.uConnectTimeoutS),
                                 signals.fdStop, failure);
  sError = failure.sWhy;
  return fd;
}

class Connection {
public:
  Connection(PrinterSession &session, HostLink &link, SessionReport &report,
             const ConnectionSettings &settings, const SessionSignals &signals,
             const TlsContext &tls, int fd)
      : m_session(session), m_link(link), m_report(report), m_settings(settings),
        m_signals(signals), m_tls(tls), m_fd(fd), m_lpStream(plainStream(fd, signals.fdStop)),
        m_aBuffer(kReadSize) {}
  ~Connection() {
    m_lpStream.reset(); // TLS says goodbye on the socket
    close(m_fd);
  }

  // sWhy says why the connection ended when it was lost. A job that a stop
  // cuts short is ended here, while the server can still hear of it.
  End serve(std::string &sWhy);

private:
  End serveUntilEnd(std::string &sWhy);
  size_t feed(const uint8_t *lpBytes, size_t cb);
  // What a wait found: bytes from the server, a request to end the job now.
  struct Ready {
    bool bInput = false;
    bool bNextJob = false;
  };
  bool waitForInput(Clock::time_point tJobEnd, Clock::time_point tReady, Ready &ready,
                    std::string &sWhy);
  bool startTls(std::string sEarly, Clock::time_point tDeadline, std::string &sWhy);

  PrinterSession &m_session;
  HostLink &m_link;
  SessionReport &m_report;
  const ConnectionSettings &m_settings;
  const SessionSignals &m_signals;
  const TlsContext &m_tls;
  int m_fd;
  std::unique_ptr<Stream> m_lpStream;
  std::vector<uint8_t> m_aBuffer;
  std::chrono::microseconds m_pumpDelay = kFirstPumpDelay;
};

End Connection::serve(std::string &sWhy) {
  End end = serveUntilEnd(sWhy);
  if (end != End::Stopped || !m_session.inJob())
    return end;
  m_session.cutShort(m_signals.stopCause ? m_signals.stopCause() : "a stop");
  std::string sIgnored;
  m_lpStream->write(m_link.pending(), sIgnored);
  return end;
}

End Connection::serveUntilEnd(std::string &sWhy) {
  m_link.connected();
  Clock::time_point tReady = Clock::now() + std::chrono::seconds(m_settings.uConnectTimeoutS);
  if (m_settings.tls.bDirect && !startTls("", tReady, sWhy))
    return sWhy.empty() ? End::Stopped : End::Lost;
  Clock::time_point tLastData = Clock::now();
  for (;;) {
    if (!m_lpStream->write(m_link.pending(), sWhy))
      return End::Lost;
    if (!m_link.failure().empty()) {
      sWhy = m_link.failure();
      return End::Lost;
    }
    if ((m_settings.bOnce && m_session.jobsPrinted() > 0 && !m_session.inJob()) ||
        (m_settings.bEndWhenReady && m_link.isReady()))
      return End::Done;
    Clock::time_point tJobEnd = m_settings.uEojTimeoutS && m_session.inJob()
                                    ? tLastData + std::chrono::seconds(m_settings.uEojTimeoutS)
                                    : Clock::time_point::max();
    Ready ready;
    if (!waitForInput(tJobEnd, m_link.isReady() ? Clock::time_point::max() : tReady, ready, sWhy))
      return sWhy.empty() ? End::Stopped : End::Lost;
    if (ready.bNextJob) {
      drain(m_signals.fdNextJob);
      m_session.endJob("");
    }
    if (m_session.inJob() && Clock::now() >= tJobEnd)
      m_session.endJob(""); // the job-end timeout
    if (!ready.bInput)
      continue;
    ssize_t cb = m_lpStream->read(m_aBuffer.data(), m_aBuffer.size(), sWhy);
    if (cb == kClosed && !m_session.inJob() && !m_settings.bEndWhenReady)
      return End::Closed;
    if (cb < 0)
      return End::Lost;
    if (cb == 0)
      continue;
    tLastData = Clock::now();
    size_t cbTaken = feed(m_aBuffer.data(), static_cast<size_t>(cb));
    if (m_link.tlsFollows() &&
        !startTls(std::string(m_aBuffer.begin() + static_cast<ptrdiff_t>(cbTaken),
                              m_aBuffer.begin() + cb),
                  tReady, sWhy))
      return sWhy.empty() ? End::Stopped : End::Lost;
  }
}

// A check ends with the negotiation: the bytes after it are not looked at, so
// that no record of a job is taken. The count of bytes taken, as the link's.
size_t Connection::feed(const uint8_t *lpBytes, size_t cb) {
  if (!m_settings.bEndWhenReady)
    return m_link.feed(lpBytes, cb);
  size_t cbTaken = 0;
  while (cbTaken < cb && !m_link.isReady() && !m_link.tlsFollows() &&
         m_link.feed(lpBytes + cbTaken, 1) == 1)
    cbTaken++;
  return cbTaken;
}

// What the session has for the server goes out first, as it is (FOLLOWS is
// its end); the bytes after the server's FOLLOWS are the handshake's.
bool Connection::startTls(std::string sEarly, Clock::time_point tDeadline, std::string &sWhy) {
  if (!m_lpStream->write(m_link.pending(), sWhy))
    return false;
  m_lpStream = m_tls.handshake(
      {m_fd, m_settings.sHost, std::move(sEarly), tDeadline, m_signals.fdStop}, sWhy);
  if (!m_lpStream)
    return false;
  if (m_settings.tls.bInsecure)
    m_report.sessionMessage(MessageKind::Warning,
                            m_session.label() +
                                ": the server's certificate is not checked (--insecure)");
  m_link.tlsOn();
  return true;
}

// Before the session waits, what the printer has goes out. False when the
// program is to stop (sWhy empty) or the negotiation took too long.
bool Connection::waitForInput(Clock::time_point tJobEnd, Clock::time_point tReady, Ready &ready,
                              std::string &sWhy) {
  pollfd aFds[3] = {
      {m_fd, POLLIN, 0}, {m_signals.fdStop, POLLIN, 0}, {m_signals.fdNextJob, POLLIN, 0}};
  bool bBuffered = m_lpStream->hasBuffered();
  if (poll(aFds, 3, 0) == 0 && !bBuffered) {
    m_session.idle();
    m_session.pump();
    if (!m_lpStream->write(m_link.pending(), sWhy))
      return false;
    // Answers that wait for the printer's acknowledgements are looked at
    // again soon, sooner while they come quickly.
    m_pumpDelay =
        m_session.answersOwed() ? std::min(m_pumpDelay * 3 / 2, kMaxPumpDelay) : kFirstPumpDelay;
    Clock::time_point tUntil = std::min(tJobEnd, tReady);
    if (m_session.answersOwed())
      tUntil = std::min(tUntil, Clock::now() + m_pumpDelay);
    int n = pollUntil(aFds, 3, tUntil);
    if (n < 0 && errno != EINTR)
      aFds[1].revents = POLLIN; // nothing to wait on: as good as stopped
  }
  if (aFds[1].revents)
    return false;
  ready = {bBuffered || aFds[0].revents != 0, aFds[2].revents != 0};
  if (Clock::now() >= tReady && !m_link.isReady()) {
    sWhy = std::string("the server did not negotiate ") + m_link.protocolName() + " within " +
           std::to_string(m_settings.uConnectTimeoutS) + " s";
    return false;
  }
  return true;
}

} // namespace

bool parseHostSpec(const std::string &sText, std::vector<std::string> &aNames,
                   ConnectionSettings &settings, std::string &sError) {
  std::string sRest = sText;
  size_t iAt = sRest.rfind('@');
  if (iAt != std::string::npos) {
    std::string sLus = sRest.substr(0, iAt);
    sRest.erase(0, iAt + 1);
    for (size_t i = 0; i <= sLus.size();) {
      size_t iComma = std::min(sLus.find(',', i), sLus.size());
      if (iComma > i)
        aNames.push_back(sLus.substr(i, iComma - i));
      i = iComma + 1;
    }
  }
  if (!win16::net::parseHostPort(sRest, {"the host", "[LU[,LU...]@]HOST[:PORT]"}, settings.sHost,
                                 settings.sPort, sError)) {
    sError = sText + ": " + sError;
    return false;
  }
  return true;
}

int runSession(PrinterSession &session, HostLink &link, SessionReport &report,
               const ConnectionSettings &settings, const SessionSignals &signals) {
  std::mt19937 random(std::random_device{}());
  milliseconds backoff{1000};
  bool bFailedBefore = false;    // the last connection was refused or lost
  bool bConnectedBefore = false; // the server was had once: a new connection is had "again"
  unsigned nRetries = 0;         // that the host asked for, without --reconnect
  std::string sWhere = settings.sHost + ":" + settings.sPort;
  TlsContext tls;
  if (std::string sError; settings.tls.enabled() && !tls.create(settings.tls, sError)) {
    report.sessionMessage(MessageKind::Error, session.label() + ": " + sError);
    return 1;
  }
  for (;;) {
    std::string sWhy;
    int fd = connectToHost(settings, signals, sWhy);
    End end = End::Lost;
    if (fd >= 0) {
      if (bFailedBefore)
        report.sessionMessage(MessageKind::Warning, session.label() + ": connected to " + sWhere +
                                                        (bConnectedBefore ? " again" : ""));
      bConnectedBefore = true;
      end = Connection(session, link, report, settings, signals, tls, fd).serve(sWhy);
    } else {
      sWhy = "cannot connect to " + sWhere + ": " + sWhy;
    }
    if (readable(signals.fdStop))
      end = End::Stopped;
    session.endJob(end == End::Lost ? sWhy + "; the job ends here" : "");
    if (end == End::Stopped || end == End::Done)
      return session.exitStatus();
    HostLink::Failure kind = HostLink::Failure::Lost;
    if (end == End::Closed) {
      report.sessionMessage(MessageKind::Warning,
                            session.label() + ": the server closed the connection between jobs" +
                                (settings.bReconnect ? "; connecting again" : ""));
      if (!settings.bReconnect)
        return session.exitStatus();
    } else {
      report.sessionMessage(MessageKind::Error, session.label() + ": " + sWhy);
      if (fd >= 0 && !link.failure().empty())
        kind = link.failureKind();
      if (kind == HostLink::Failure::Final || settings.bEndWhenReady ||
          (!settings.bReconnect && (kind != HostLink::Failure::Retry || ++nRetries > kMaxRetries)))
        return 1;
    }
    // From one second up to a minute, each wait somewhat longer or shorter
    // than the last doubled, so that many printers do not come back at once.
    if (fd >= 0 && kind == HostLink::Failure::Lost)
      backoff = milliseconds{1000}; // it was connected: start afresh
    std::uniform_int_distribution<long> jitter(0, backoff.count() / 4);
    if (!win16::net::awaitReady(-1, 0, signals.fdStop,
                                Clock::now() + backoff + milliseconds(jitter(random))) &&
        errno == ECANCELED)
      return session.exitStatus();
    backoff = std::min(backoff * 2, milliseconds{60000});
    bFailedBefore = end == End::Lost;
  }
}

} // namespace host
