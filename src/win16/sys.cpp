// sys.cpp - the real system calls behind the seam, the wait on the stop
// descriptor, and the write-all loop that every writer of the platform layer
// shares (the network layer's sends among them).
#include "sys.h"

#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace win16::sys {

static int openReal(const char *szPath, int fFlags, mode_t uMode) {
  return ::open(szPath, fFlags | O_CLOEXEC, uMode);
}

static int socketReal(int iDomain, int iType, int iProtocol) {
  return ::socket(iDomain, iType | SOCK_CLOEXEC, iProtocol);
}

Calls g_sys = {openReal,   ::write,   ::close, ::fsync, ::rename,   ::lseek, ::ftruncate,
               socketReal, ::connect, ::send,  ::recv,  ::shutdown, ::poll};

static ssize_t writeOnce(int fd, const void *lpBuf, size_t cb) {
  return g_sys.pfnWrite(fd, lpBuf, cb);
}

int g_fdStop = -1;

bool stopRequested(int fdStop) {
  pollfd pfd{fdStop, POLLIN, 0};
  return fdStop >= 0 && g_sys.pfnPoll(&pfd, 1, 0) > 0;
}

int pollOrStop(int fd, short uEvents, int iTimeoutMs, int fdStop) {
  pollfd aFds[2] = {{fd, uEvents, 0}, {fdStop, POLLIN, 0}};
  int n = g_sys.pfnPoll(aFds, 2, iTimeoutMs);
  if ((n > 0 && aFds[1].revents) || (n < 0 && errno == EINTR && stopRequested(fdStop))) {
    errno = ECANCELED;
    return -1;
  }
  return n > 0 ? aFds[0].revents : n;
}

bool writeAllWith(WriteOnce pfnOnce, int fd, const void *lpBuf, size_t cb, int fdStop,
                  bool bStopFirst) {
  auto lpByte = static_cast<const unsigned char *>(lpBuf);
  while (cb > 0) {
    if (bStopFirst && stopRequested(fdStop)) {
      errno = ECANCELED;
      return false;
    }
    ssize_t n = pfnOnce(fd, lpByte, cb);
    if (n < 0) {
      if (errno == EINTR && stopRequested(fdStop))
        errno = ECANCELED;
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0) { // a write that takes nothing and says nothing would spin
      errno = EIO;
      return false;
    }
    lpByte += n;
    cb -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const void *lpBuf, size_t cb) {
  return writeAllWith(writeOnce, fd, lpBuf, cb, g_fdStop, false);
}

// SIGPIPE is blocked for this thread alone while it writes, so the rest of
// the program keeps its disposition. The signal that a write into a pipe
// without a reader raises is aimed at the writing thread: it is taken back
// before the mask is restored, unless one was pending already, which is
// not ours to take.
bool pipeWriteAll(int fd, const void *lpBuf, size_t cb) {
  sigset_t setPipe, setOld, setPending;
  sigemptyset(&setPipe);
  sigaddset(&setPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &setPipe, &setOld);
  bool bPending = sigpending(&setPending) == 0 && sigismember(&setPending, SIGPIPE) == 1;
  bool bOk = writeAll(fd, lpBuf, cb);
  int iErrno = errno;
  if (!bOk && iErrno == EPIPE && !bPending) {
    timespec tsNow = {0, 0};
    sigtimedwait(&setPipe, nullptr, &tsNow);
  }
  pthread_sigmask(SIG_SETMASK, &setOld, nullptr);
  errno = iErrno;
  return bOk;
}

} // namespace win16::sys

void win16::host::SetStopFd(int fd) {
  sys::g_fdStop = fd;
}
