// fuzz_common.cpp - the scratch directory and the guarded system calls.
#include "fuzz_common.h"

#include "host.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fuzz {

namespace {

bool inScratch(const char *szPath) {
  const std::string &sDir = scratchDir();
  std::string s = szPath;
  return s.find("/../") == std::string::npos &&
         (s == sDir || (s.rfind(sDir + "/", 0) == 0 && !s.ends_with("/..")));
}

int guardedOpen(const char *szPath, int fFlags, mode_t uMode) {
  if ((fFlags & O_ACCMODE) != O_RDONLY && !inScratch(szPath)) {
    errno = EACCES;
    return -1;
  }
  return ::open(szPath, fFlags | O_CLOEXEC, uMode);
}

int guardedRename(const char *szFrom, const char *szTo) {
  if (!inScratch(szFrom) || !inScratch(szTo)) {
    errno = EACCES;
    return -1;
  }
  return ::rename(szFrom, szTo);
}

int noConnect(int, const struct sockaddr *, socklen_t) {
  errno = ECONNREFUSED;
  return -1;
}

int noFsync(int) {
  return 0; // the scratch files need not outlive the process
}

std::string makeScratchDir() {
  std::string sTemplate =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/scsxt-fuzz-XXXXXX";
  if (!mkdtemp(sTemplate.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  win16::sys::g_sys.pfnOpen = guardedOpen;
  win16::sys::g_sys.pfnRename = guardedRename;
  win16::sys::g_sys.pfnConnect = noConnect;
  win16::sys::g_sys.pfnFsync = noFsync;
  win16::host::SetTerminalAllowed(false);
  return sTemplate;
}

struct Scratch {
  std::string sPath = makeScratchDir();
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(sPath, ec);
  }
};

} // namespace

const std::string &scratchDir() {
  static Scratch scratch;
  return scratch.sPath;
}

void replaceFile(const std::string &sPath, const void *lpData, size_t cb) {
  std::string sTemp = sPath + ".new";
  FILE *lpFile = std::fopen(sTemp.c_str(), "wb");
  if (!lpFile || std::fwrite(lpData, 1, cb, lpFile) != cb || std::fclose(lpFile) != 0 ||
      std::rename(sTemp.c_str(), sPath.c_str()) != 0) {
    std::perror(sPath.c_str());
    std::abort();
  }
}

void loadExtension() {
  testing_support::restoreStateAtLoad();
  LibMain(0x100, 0, 0, nullptr);
}

} // namespace fuzz
