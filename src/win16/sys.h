// sys.h - the one seam through which the platform layer reaches the system.
//
// Every system call that can fail in a way a test wants to provoke goes through
// g_sys. The entries default to the real calls; a test swaps one entry for a
// stand-in that fails on cue and puts the original back afterwards.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace win16::sys {

struct Calls {
  int (*pfnOpen)(const char *szPath, int fFlags, mode_t uMode);
  ssize_t (*pfnWrite)(int fd, const void *lpBuf, size_t cb);
  int (*pfnClose)(int fd);
  int (*pfnFsync)(int fd);
  int (*pfnRename)(const char *szFrom, const char *szTo);
  off_t (*pfnLseek)(int fd, off_t off, int iWhence);
  int (*pfnFtruncate)(int fd, off_t cb);
  int (*pfnSocket)(int iDomain, int iType, int iProtocol);
  int (*pfnConnect)(int fd, const struct sockaddr *lpAddr, socklen_t cbAddr);
  ssize_t (*pfnSend)(int fd, const void *lpBuf, size_t cb, int fFlags);
  ssize_t (*pfnRecv)(int fd, void *lpBuf, size_t cb, int fFlags);
  int (*pfnShutdown)(int fd, int iHow);
  int (*pfnPoll)(struct pollfd *lpFds, nfds_t nFds, int iTimeoutMs);
};

extern Calls g_sys;

// The descriptor that becomes readable when the program is to stop (the
// host's SetStopFd); -1 while there is none.
extern int g_fdStop;
// Whether fdStop (-1: none) is readable: the program is to stop.
bool stopRequested(int fdStop);
inline bool stopRequested() {
  return stopRequested(g_fdStop);
}
// poll() on fd (may be -1: none) and on fdStop: fd's revents (positive) when
// it is ready, 0 at the timeout, -1 with errno (EINTR after a signal that does
// not stop the program); ECANCELED when the program is to stop.
int pollOrStop(int fd, short uEvents, int iTimeoutMs, int fdStop);
inline int pollOrStop(int fd, short uEvents, int iTimeoutMs) {
  return pollOrStop(fd, uEvents, iTimeoutMs, g_fdStop);
}

// One write or send of up to cb bytes, as the system call answers.
using WriteOnce = ssize_t (*)(int fd, const void *lpBuf, size_t cb);
// Calls pfnOnce until all cb bytes are taken, going on after EINTR and after
// short counts. Returns false with errno set when the system refuses the
// rest; ECANCELED when fdStop is readable after a signal, and with
// bStopFirst also before each call (a peer may take nothing for ever).
bool writeAllWith(WriteOnce pfnOnce, int fd, const void *lpBuf, size_t cb, int fdStop,
                  bool bStopFirst);

// Writes all cb bytes of a file or device; ECANCELED after a signal when the
// program is to stop (a device may block for ever).
bool writeAll(int fd, const void *lpBuf, size_t cb);
// writeAll for a pipe, whose reader may be gone: that is EPIPE, never a
// SIGPIPE, while standard output keeps the signal's default, which a
// pipeline such as "scsprint | head" relies on.
bool pipeWriteAll(int fd, const void *lpBuf, size_t cb);

} // namespace win16::sys
