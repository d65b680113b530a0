// profile_lock.cpp - the lock file beside a profile: ".NAME.lock", a file
// that no write renames away (a lock on the profile itself would guard the
// inode that the next write replaces), locked with flock. Where the profile's
// directory takes no new file, the profile itself is locked: nothing can
// rename it there either.
#include "profile_lock.h"

#include "path.h"
#include "report.h"
#include "sys.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>

namespace win16::profile {

namespace {

struct Hold {
  int fd = -1;
  bool bJob = false; // held by a job
  bool bWrite = false;
};

std::unordered_map<std::string, Hold> s_mapHolds; // by the profile's real path
bool s_bSaidWait = false;
unsigned s_uWaitMs = 0; // how long a job waits for another's; 0: as long as it takes

std::string nameOf(const std::string &sTarget) {
  return std::filesystem::path(sTarget).filename();
}

// The writer's temporary files: the prefix, then mkstemp's six characters.
constexpr const char *kTempSuffix = "XXXXXX";
std::string tempPrefix(const std::string &sTarget) {
  return "." + nameOf(sTarget) + ".tmp.";
}

void removeCrashedTemps(const std::string &sTarget) {
  std::string sDir = path::dirOf(sTarget);
  std::string sPrefix = tempPrefix(sTarget);
  DIR *lpDir = opendir(sDir.c_str());
  if (!lpDir)
    return;
  while (dirent *lpEntry = readdir(lpDir))
    if (std::strncmp(lpEntry->d_name, sPrefix.c_str(), sPrefix.size()) == 0 &&
        std::strlen(lpEntry->d_name) == sPrefix.size() + std::strlen(kTempSuffix))
      unlink((sDir + "/" + lpEntry->d_name).c_str());
  closedir(lpDir);
}

int openLockFile(const std::string &sTarget) {
  std::string sLock = path::dirOf(sTarget) + "/." + nameOf(sTarget) + ".lock";
  int fd = sys::g_sys.pfnOpen(sLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = sys::g_sys.pfnOpen(sTarget.c_str(), O_RDONLY, 0);
  return fd;
}

// Waits for the lock; another process's job may hold it for a while, which
// is said once.
bool acquire(int fd, const std::string &sTarget) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return true;
  if (errno != EWOULDBLOCK)
    return false;
  if (!s_bSaidWait) {
    s_bSaidWait = true;
    reportMessage(host::MessageKind::Warning,
                  "profile \"" + sTarget + "\" is in use by another process; waiting for it");
  }
  if (s_uWaitMs == 0) {
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR)
        return false;
      if (sys::stopRequested()) {
        errno = ECANCELED;
        return false;
      }
    }
    return true;
  }
  // A bounded wait: tried again every 50 ms until the time is up.
  for (unsigned uWaited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; uWaited += 50) {
    if (errno != EWOULDBLOCK)
      return false;
    if (uWaited >= s_uWaitMs) {
      reportMessage(host::MessageKind::Error, "profile \"" + sTarget +
                                                  "\" is still in use by another process after " +
                                                  std::to_string(s_uWaitMs / 1000) + " s");
      errno = ETIMEDOUT;
      return false;
    }
    if (sys::pollOrStop(-1, 0, 50) < 0 && errno == ECANCELED)
      return false;
  }
  return true;
}

bool take(const std::string &sTarget, bool Hold::*pbWhy) {
  Hold &hold = s_mapHolds[sTarget];
  if (hold.fd < 0) {
    int fd = openLockFile(sTarget);
    if (fd < 0 || !acquire(fd, sTarget)) {
      int iErrno = errno;
      if (fd >= 0)
        sys::g_sys.pfnClose(fd);
      s_mapHolds.erase(sTarget);
      errno = iErrno;
      return false;
    }
    hold.fd = fd;
    // Made only under the lock: none found now is another live writer's, and
    // none can come while it is held.
    removeCrashedTemps(sTarget);
  }
  hold.*pbWhy = true;
  return true;
}

void release(const std::string &sTarget, bool Hold::*pbWhy) {
  auto it = s_mapHolds.find(sTarget);
  if (it == s_mapHolds.end())
    return;
  it->second.*pbWhy = false;
  if (it->second.bJob || it->second.bWrite)
    return;
  sys::g_sys.pfnClose(it->second.fd); // and with it the lock
  s_mapHolds.erase(it);
}

} // namespace

bool lockForWrite(const std::string &sTarget) {
  return take(sTarget, &Hold::bWrite);
}
void unlockAfterWrite(const std::string &sTarget) {
  release(sTarget, &Hold::bWrite);
}
bool lockForJob(const std::string &sTarget) {
  return take(sTarget, &Hold::bJob);
}
void unlockAfterJob(const std::string &sTarget) {
  release(sTarget, &Hold::bJob);
}

std::string tempPattern(const std::string &sTarget) {
  return path::dirOf(sTarget) + "/" + tempPrefix(sTarget) + kTempSuffix;
}

} // namespace win16::profile

void win16::host::SetProfileLockWait(unsigned uSeconds) {
  win16::profile::s_uWaitMs = uSeconds * 1000;
}
