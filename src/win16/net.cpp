// net.cpp - the network layer that socket:// destinations and the host's
// printer sessions share: the HOST[:PORT] grammar, the wait on a socket or
// the stop descriptor, connecting with a deadline, and sending all. Every
// system call that a test may want to fail goes through the seam (sys.h).
#include "host.h"
#include "sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace win16::net {

namespace {

// One address: a connected, blocking socket, or -1 with errno. A connect
// that a signal interrupts goes on in the background, as one in progress
// does; a second connect would only be refused (EALREADY).
int connectOnce(const addrinfo &ai, Clock::time_point tDeadline, int fdStop) {
  int fd = sys::g_sys.pfnSocket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0)
    return -1;
  int iErr = 0;
  socklen_t cbErr = sizeof iErr;
  if (sys::g_sys.pfnConnect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if ((errno != EINPROGRESS && errno != EINTR) || !awaitReady(fd, POLLOUT, fdStop, tDeadline))
      iErr = errno;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &iErr, &cbErr) != 0)
      iErr = errno;
  }
  // Each record's bytes go out at once: a host that waits for an answer to
  // every record, or a printer that must take one before its answer, must
  // not wait for Nagle's delay too.
  int iOne = 1;
  if (iErr == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne) == 0)
    return fd;
  if (iErr == 0)
    iErr = errno;
  sys::g_sys.pfnClose(fd);
  errno = iErr;
  return -1;
}

ssize_t sendOnce(int fd, const void *lpBuf, size_t cb) {
  return sys::g_sys.pfnSend(fd, lpBuf, cb, MSG_NOSIGNAL);
}

} // namespace

bool parseHostPort(std::string_view sText, const HostPortNames &names, std::string &sHost,
                   std::string &sPort, std::string &sError) {
  std::string_view sName = sText, sNumber;
  bool bPort = false;
  if (sText.starts_with('[')) {
    size_t iClose = sText.find(']');
    if (iClose == std::string_view::npos ||
        (iClose + 1 < sText.size() && sText[iClose + 1] != ':')) {
      sError = "an IPv6 address is written [ADDRESS] or [ADDRESS]:PORT";
      return false;
    }
    sName = sText.substr(1, iClose - 1);
    bPort = iClose + 1 < sText.size();
    sNumber = sText.substr(std::min(iClose + 2, sText.size()));
  } else if (size_t iColon = sText.find(':');
             iColon != std::string_view::npos &&
             sText.find(':', iColon + 1) == std::string_view::npos) {
    sName = sText.substr(0, iColon);
    sNumber = sText.substr(iColon + 1);
    bPort = true;
  }
  if (sName.empty() || sName.find_first_of("/[]") != std::string_view::npos) {
    sError =
        std::string(names.szHost) + " is missing or holds '/', '[' or ']' (" + names.szForm + ")";
    return false;
  }
  unsigned uPort = 0;
  if (bPort && !host::ReadNumber(sNumber, 1, 65535, uPort)) {
    sError = std::string("the port is a number from 1 to 65535, in digits only, without blanks "
                         "or signs (") +
             names.szForm + ")";
    return false;
  }
  sHost = sName;
  if (bPort)
    sPort = sNumber;
  return true;
}

int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 1 << 30));
}

bool awaitReady(int fd, short uEvents, int fdStop, Clock::time_point tDeadline) {
  for (;;) {
    int n = sys::pollOrStop(fd, uEvents, msUntil(tDeadline), fdStop);
    if (n > 0)
      return true;
    if (n == 0)
      errno = ETIMEDOUT;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

int connectTo(const std::string &sHost, const std::string &sPort, Clock::time_point tDeadline,
              int fdStop, ConnectFailure &failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *lpList = nullptr;
  if (int iGai = getaddrinfo(sHost.c_str(), sPort.c_str(), &hints, &lpList)) {
    failure.bNoAddress = iGai != EAI_AGAIN; // a name server that does not answer now may later
    failure.sWhy = iGai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(iGai);
    return -1;
  }
  int fd = -1, iErr = 0;
  for (addrinfo *lpAi = lpList; lpAi && fd < 0 && iErr != ECANCELED; lpAi = lpAi->ai_next)
    if ((fd = connectOnce(*lpAi, tDeadline, fdStop)) < 0)
      iErr = errno;
  freeaddrinfo(lpList);
  if (fd < 0) {
    failure.bStopped = iErr == ECANCELED;
    failure.sWhy = failure.bStopped ? "stopped" : std::strerror(iErr);
  }
  return fd;
}

bool sendAll(int fd, const void *lpBuf, size_t cb, int fdStop) {
  return sys::writeAllWith(sendOnce, fd, lpBuf, cb, fdStop, true);
}

} // namespace win16::net
