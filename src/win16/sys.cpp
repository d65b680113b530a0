// sys.cpp - the real system calls behind the seam, and the write-all loop that
// every writer of the platform layer shares.
#include "sys.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace win16::sys {

static int openReal(const char *szPath, int fFlags, mode_t uMode) {
  return ::open(szPath, fFlags | O_CLOEXEC, uMode);
}

Calls g_sys = {openReal, ::write, ::close, ::fsync, ::rename, ::lseek, ::ftruncate};

bool writeAll(int fd, const void *lpBuf, size_t cb) {
  auto lpByte = static_cast<const unsigned char *>(lpBuf);
  while (cb > 0) {
    ssize_t n = g_sys.pfnWrite(fd, lpByte, cb);
    if (n < 0) {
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

} // namespace win16::sys
