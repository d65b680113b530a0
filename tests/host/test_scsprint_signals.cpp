// scsprint while its input arrives slowly and when a signal stops it: what
// the printer has is handed on while the input waits, and a stopped job ends
// as its input's end would end it.
#include "loopback.h"
#include "private_cupsd.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cups/cups.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// "HELLO" and a NL in code page 037.
const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15";

// scsprint running, its standard input a pipe that the test writes.
class Running {
public:
  Running(const TempDir &dir, std::vector<std::string> aArgs) : m_dir(dir) {
    aArgs.insert(aArgs.begin(), {SCSXT_BIN_DIR "/scsprint", "--no-tty", "--windir", dir.path()});
    std::vector<char *> aArgv;
    for (std::string &s : aArgs)
      aArgv.push_back(s.data());
    aArgv.push_back(nullptr);
    int aPipe[2];
    EXPECT_EQ(pipe2(aPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&m_pid, aArgv[0], &actions, nullptr, aArgv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(aPipe[0]);
    m_fdIn = aPipe[1];
  }
  ~Running() {
    if (m_fdIn >= 0)
      close(m_fdIn);
    if (m_pid > 0)
      exitStatus();
  }
  void write(const std::string &s) {
    EXPECT_EQ(::write(m_fdIn, s.data(), s.size()), ssize_t(s.size()));
  }
  void endInput() {
    close(m_fdIn);
    m_fdIn = -1;
  }
  void signal(int iSignal) { kill(m_pid, iSignal); }
  int exitStatus() {
    int iStatus = 0;
    waitpid(m_pid, &iStatus, 0);
    m_pid = -1;
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
  }
  std::string err() const { return readFile(m_dir / "err"); }

private:
  const TempDir &m_dir;
  pid_t m_pid = -1;
  int m_fdIn = -1;
};

// Whether the file holds sBytes within a few seconds.
bool arrives(const std::string &sPath, const std::string &sBytes) {
  auto tUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readFile(sPath) != sBytes) {
    if (std::chrono::steady_clock::now() > tUntil)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ScsPrintSignals : public ::testing::Test {
protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n");
  }
  TempDir dir;
};

TEST_F(ScsPrintSignals, WhatThePrinterHasGoesOutWhileTheInputWaits) {
  Running scsprint(dir, {"--printer", dir / "out.prn"});
  scsprint.write(kHello);
  EXPECT_TRUE(arrives(dir / "out.prn", "IHELLO\r\n"));
  scsprint.write(kHello);
  EXPECT_TRUE(arrives(dir / "out.prn", "IHELLO\r\nHELLO\r\n"));
  scsprint.endInput();
  EXPECT_EQ(scsprint.exitStatus(), 0) << scsprint.err();
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nHELLO\r\nX");
}

TEST_F(ScsPrintSignals, ASignalEndsTheJobAsItsEndWouldAndFailsTheRun) {
  for (int iSignal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(iSignal);
    Running scsprint(dir, {"--printer", dir / "out.prn", "-", dir / "never.scs"});
    scsprint.write(kHello);
    ASSERT_TRUE(arrives(dir / "out.prn", "IHELLO\r\n"));
    scsprint.signal(iSignal);
    EXPECT_EQ(scsprint.exitStatus(), 1);
    EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
    std::string sSignal = sigabbrev_np(iSignal);
    EXPECT_EQ(scsprint.err(), "scsprint: stdin: cut short by SIG" + sSignal +
                                  "\nscsprint: stopped by SIG" + sSignal + "\n");
  }
}

// A preview of a job cut short is visibly cut: its last page says so.
TEST_F(ScsPrintSignals, APreviewCutShortSaysSoOnItsLastPage) {
  std::filesystem::create_directory(dir / "pdf");
  Running scsprint(dir, {"--printer", "pdf:" + dir / "pdf/?log=" + dir / "log"});
  scsprint.write(kHello);
  // The document's number is claimed with its first bytes, the job's start.
  for (int i = 0; i < 1000 && !std::filesystem::exists(dir / "pdf/000001.pdf"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  scsprint.signal(SIGTERM);
  EXPECT_EQ(scsprint.exitStatus(), 1);
  std::string sLog = readFile(dir / "log");
  EXPECT_NE(sLog.find("\nend 1 the job was cut short here\n"), std::string::npos) << sLog;
  EXPECT_TRUE(std::filesystem::exists(dir / "pdf/000001.pdf"));
}

// A printer that refuses the connection is tried again and again for half a
// minute; a signal ends that at once.
TEST_F(ScsPrintSignals, ASignalEndsAWaitForThePrinter) {
  uint16_t uPort = 0;
  int fd = testing_support::listenOnLoopback(uPort);
  close(fd); // nobody listens there now
  std::string sDest = "socket://127.0.0.1:" + std::to_string(uPort);
  Running scsprint(dir, {"--printer", sDest});
  scsprint.write(kHello);
  scsprint.endInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto tSignal = std::chrono::steady_clock::now();
  scsprint.signal(SIGTERM);
  EXPECT_EQ(scsprint.exitStatus(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - tSignal, std::chrono::seconds(10));
  EXPECT_NE(scsprint.err().find(sDest + ": cannot connect: stopped"), std::string::npos)
      << scsprint.err();
}

TEST_F(ScsPrintSignals, ACupsJobCutShortIsCancelled) {
  testing_support::PrivateCupsd server;
  std::string sError;
  if (!server.start(sError))
    GTEST_SKIP() << "no CUPS server can run here: " << sError;
  ASSERT_TRUE(server.addCaptureQueue("cap", sError)) << sError;
  setenv("CUPS_SERVER", server.socketPath().c_str(), 1);
  Running scsprint(dir, {"--printer", "cups:cap"});
  scsprint.write(kHello);
  cups_job_t *lpJobs = nullptr;
  auto tUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int nJobs = 0;
  while ((nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &lpJobs, "cap", 0, CUPS_WHICHJOBS_ALL)) == 0 &&
         std::chrono::steady_clock::now() < tUntil) {
    cupsFreeJobs(nJobs, lpJobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  cupsFreeJobs(nJobs, lpJobs);
  ASSERT_EQ(nJobs, 1) << "the job never reached the server";
  scsprint.signal(SIGTERM);
  EXPECT_EQ(scsprint.exitStatus(), 1);
  nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &lpJobs, "cap", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_EQ(nJobs, 1);
  EXPECT_EQ(lpJobs[0].state, IPP_JSTATE_CANCELED);
  cupsFreeJobs(nJobs, lpJobs);
  unsetenv("CUPS_SERVER");
}

} // namespace
