// fuzz_common.cpp - the scratch directory, the guarded system calls that
// note the files they create, and the repeated run.
#include "fuzz_common.h"

#include "host.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "sys.h"
#include "testhooks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fuzz {

namespace {

// Since the last removeCreatedFiles: the files created or renamed into place,
// and every file opened for writing.
std::vector<std::string> s_aCreated, s_aWritten;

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
  int fd = ::open(szPath, fFlags | O_CLOEXEC, uMode);
  if (fd >= 0 && (fFlags & O_CREAT))
    s_aCreated.push_back(szPath);
  if (fd >= 0 && (fFlags & O_ACCMODE) != O_RDONLY)
    s_aWritten.push_back(szPath);
  return fd;
}

int guardedRename(const char *szFrom, const char *szTo) {
  if (!inScratch(szFrom) || !inScratch(szTo)) {
    errno = EACCES;
    return -1;
  }
  if (::rename(szFrom, szTo) != 0)
    return -1;
  s_aCreated.push_back(szTo);
  s_aWritten.push_back(szTo);
  return 0;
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
  // Report files carry the time: a clock that stands still keeps runs alike.
  win16::host::FixClock(2024, 2, 29, 12, 0, 0);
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

void writeFile(const std::string &sPath, const void *lpData, size_t cb) {
  FILE *lpFile = std::fopen(sPath.c_str(), "wb");
  if (!lpFile || std::fwrite(lpData, 1, cb, lpFile) != cb || std::fclose(lpFile) != 0) {
    std::perror(sPath.c_str());
    std::abort();
  }
  win16::test::ForgetProfiles();
}

bool wasWritten(const std::string &sPath) {
  return std::find(s_aWritten.begin(), s_aWritten.end(), sPath) != s_aWritten.end();
}

void removeCreatedFiles() {
  for (const std::string &sPath : s_aCreated)
    unlink(sPath.c_str());
  s_aCreated.clear();
  s_aWritten.clear();
}

host::DecoderSettings decoderOptions(uint8_t bSwitches) {
  static const unsigned kCodePages[] = {37, 273, 500, 1140};
  host::DecoderSettings options;
  options.bLiteralControls = bSwitches & 1;
  options.bAllD2 = bSwitches & 2;
  options.bAtrnAsTrn = bSwitches & 4;
  options.uCodePage = kCodePages[(bSwitches >> 3) & 3];
  return options;
}

void loadExtension() {
  testing_support::restoreStateAtLoad();
  LibMain(0x100, 0, 0, nullptr);
}

namespace {

std::string traceOf(void (*pfnRun)(const uint8_t *, size_t), const uint8_t *lpData, size_t cb) {
  char *lpTrace = nullptr;
  size_t cbTrace = 0;
  FILE *lpSink = open_memstream(&lpTrace, &cbTrace);
  if (!lpSink)
    std::abort();
  win16::host::SetTrace(lpSink);
  pfnRun(lpData, cb);
  win16::host::SetTrace(nullptr);
  std::fclose(lpSink);
  std::string sTrace(lpTrace, cbTrace);
  std::free(lpTrace);
  return sTrace;
}

} // namespace

void runInput(void (*pfnRun)(const uint8_t *lpData, size_t cb), const uint8_t *lpData, size_t cb) {
  static const bool bTwice = [] {
    const char *sz = std::getenv("SCSXT_FUZZ_TWICE");
    return sz && std::string(sz) == "1";
  }();
  if (!bTwice) {
    pfnRun(lpData, cb);
    return;
  }
  std::string sFirst = traceOf(pfnRun, lpData, cb), sSecond = traceOf(pfnRun, lpData, cb);
  if (sFirst != sSecond) {
    std::fprintf(stderr,
                 "fuzz: the input's second run traced differently\n--- first\n%s"
                 "--- second\n%s",
                 sFirst.c_str(), sSecond.c_str());
    std::abort();
  }
}

} // namespace fuzz
