// job_input.cpp - the engine made ready, the stop signals and their pipes,
// then each input read in blocks and fed as it comes, so that a job of any
// size runs in the same memory.
#include "job_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

// The signal is kept and a byte written to a pipe whose other end the
// platform's waits and the input's watch, so that no wait outlasts it.
// SIGUSR1 ends a session's current job now, through a pipe of its own: it
// stops nothing.
volatile sig_atomic_t s_iStopSignal = 0;
int s_aStopPipe[2] = {-1, -1};
int s_aNextJobPipe[2] = {-1, -1};

extern "C" void onStopSignal(int iSignal) {
  int iErrno = errno;
  if (iSignal == SIGUSR1) {
    (void)!write(s_aNextJobPipe[1], "", 1);
  } else {
    s_iStopSignal = iSignal;
    (void)!write(s_aStopPipe[1], "", 1);
  }
  errno = iErrno;
}

// False when the program is to stop before more input comes. Before it waits
// for input that is not there yet, what the printer has waiting is handed on.
bool awaitInput(JobEngine &engine, int fd) {
  pollfd aFds[2] = {{fd, POLLIN, 0}, {s_aStopPipe[0], POLLIN, 0}};
  if (poll(aFds, 2, 0) == 0) {
    engine.handOn();
    while (poll(aFds, 2, -1) < 0 && errno == EINTR)
      ;
  }
  return s_iStopSignal == 0;
}

// Opens one input; -1 with the reason in sError when it cannot be read.
int openInput(const std::string &sFile, std::string &sError) {
  if (sFile == "-")
    return STDIN_FILENO;
  int fd = open(sFile.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    fd = -1;
  }
  if (fd < 0)
    sError = std::string("cannot open: ") + std::strerror(errno);
  return fd;
}

// One job from an open input, block by block; a regular file never makes
// the program wait.
void printJob(JobEngine &engine, InputReport &report, const std::string &sJob, int fd,
              std::vector<uint8_t> &aBlock) {
  if (!engine.startJob(sJob))
    return;
  struct stat st;
  bool bMayWait = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  for (;;) {
    if (s_iStopSignal || (bMayWait && !awaitInput(engine, fd))) {
      report.jobCutShort(sJob, s_iStopSignal);
      engine.cutShort(signalName(s_iStopSignal));
      break;
    }
    ssize_t cb = read(fd, aBlock.data(), aBlock.size());
    if (cb < 0 && errno == EINTR)
      continue;
    if (cb < 0)
      engine.inputFailed(sJob, std::string("read failed: ") + std::strerror(errno));
    if (cb <= 0 || !engine.feed(aBlock.data(), static_cast<size_t>(cb)))
      break;
  }
  engine.endJob();
}

} // namespace

int openEngine(JobEngine &engine, const JobSettings &settings, std::string &sError) {
  if (!engine.configure(settings, sError))
    return 2;
  return engine.open(sError) ? 0 : 1;
}

bool catchStopSignals(bool bSession) {
  if (pipe2(s_aStopPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      pipe2(s_aNextJobPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal; // no SA_RESTART: a blocked read or send returns
  sigemptyset(&sa.sa_mask);
  for (int iSignal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(iSignal, &sa, nullptr);
  if (bSession)
    sigaction(SIGUSR1, &sa, nullptr);
  win16::host::SetStopFd(s_aStopPipe[0]);
  return true;
}

int stopSignal() {
  return s_iStopSignal;
}

std::string signalName(int iSignal) {
  const char *szAbbrev = sigabbrev_np(iSignal);
  return szAbbrev ? std::string("SIG") + szAbbrev : "signal " + std::to_string(iSignal);
}

int stopFd() {
  return s_aStopPipe[0];
}

int nextJobFd() {
  return s_aNextJobPipe[0];
}

void printFiles(JobEngine &engine, InputReport &report, const std::vector<std::string> &aFiles) {
  std::vector<uint8_t> aBlock(kBlockSize);
  for (const std::string &sFile : aFiles) {
    if (s_iStopSignal)
      return;
    std::string sError;
    int fd = openInput(sFile, sError);
    if (fd < 0) {
      engine.inputFailed(sFile, sError);
      continue;
    }
    printJob(engine, report, sFile == "-" ? "stdin" : sFile, fd, aBlock);
    if (fd != STDIN_FILENO)
      close(fd);
  }
}

} // namespace host
