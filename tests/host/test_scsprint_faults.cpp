// scsprint when the destination or the extension's output file fails during
// a job: the failure is named on standard error and the exit status is 1.
#include "loopback.h"
#include "private_cupsd.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testing_support::readFile;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Lines of 99 EBCDIC "A"s and a NL: about the same number of printer bytes.
std::string bigJob(size_t cb) {
  std::string s;
  while (s.size() < cb)
    s += std::string(99, '\xC1') + "\x15";
  return s;
}

class ScsPrintFaults : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    profile("");
  }
  void profile(const std::string &sKeys) {
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\n" + sKeys);
  }
  RunResult run(std::vector<std::string> aArgs, const std::string &sStdin = "") {
    aArgs.insert(aArgs.begin(), {"--no-tty", "--windir", dir.path()});
    return runProgram("scsprint", aArgs, sStdin);
  }
  // The job, fed through a FIFO: the first cbFirst bytes, then whatever
  // between() does to the destination, then the rest.
  RunResult runThroughFifo(std::vector<std::string> aArgs, const std::string &sJob, size_t cbFirst,
                           const std::function<void()> &between) {
    std::string sFifo = dir / "job.fifo";
    EXPECT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    aArgs.push_back(sFifo);
    signal(SIGPIPE, SIG_IGN); // the program may stop reading when the destination fails
    RunResult r;
    std::thread program([&] { r = run(aArgs); });
    int fd = open(sFifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(write(fd, sJob.data(), cbFirst), static_cast<ssize_t>(cbFirst));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    between();
    (void)!write(fd, sJob.data() + cbFirst, sJob.size() - cbFirst); // EPIPE once it gave up
    close(fd);
    program.join();
    return r;
  }
  TempDir dir;
};

// Every job that was not printed is named; each job tries the destination
// afresh.
TEST_F(ScsPrintFaults, AFullDiskIsNamedWithEveryJobItCost) {
  writeFile(dir / "small.scs", "\xC8\xC5\xD3\xD3\xD6\x15");
  auto r = run({"--printer", "/dev/full", "-", dir / "small.scs"}, bigJob(1 << 20));
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "scsprint: /dev/full: write failed: No space left on device\n"
                    "scsprint: stdin: not printed\n"
                    "scsprint: /dev/full: write failed: No space left on device\n"
                    "scsprint: " +
                        dir / "small.scs" + ": not printed\n");
}

// A printer that fails one job (it reads a byte and resets the connection)
// and takes the next whole: the run goes on, and only the first is lost.
TEST_F(ScsPrintFaults, TheJobAfterAFailedOneIsPrinted) {
  uint16_t uPort = 0;
  int fdListen = testing_support::listenOnLoopback(uPort, 4);
  ASSERT_GE(fdListen, 0);
  std::string sSecond;
  std::thread printer([&] {
    for (int iJob = 0; iJob < 2; iJob++) {
      pollfd pfd{fdListen, POLLIN, 0};
      if (poll(&pfd, 1, 20000) <= 0)
        return;
      int fd = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
      char aBuf[4096];
      for (ssize_t n; (n = read(fd, aBuf, iJob == 0 ? 1 : sizeof aBuf)) > 0 && iJob == 1;)
        sSecond.append(aBuf, static_cast<size_t>(n));
      linger l{1, iJob == 0 ? 0 : 1};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      close(fd);
    }
  });
  writeFile(dir / "big.scs", bigJob(8 << 20));
  writeFile(dir / "hello.scs", "\xC8\xC5\xD3\xD3\xD6\x15");
  std::string sDest = "socket://127.0.0.1:" + std::to_string(uPort);
  auto r = run({"--printer", sDest, dir / "big.scs", dir / "hello.scs"});
  printer.join();
  close(fdListen);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(sSecond, "IHELLO\r\n");
  EXPECT_EQ(r.sErr.substr(r.sErr.find('\n') + 1),
            "scsprint: " + dir / "big.scs" + ": not printed\n");
}

// A printer that takes the connection and the first bytes, then resets it
// with the rest unread. (Before the first byte, a reset would only make the
// connect fail and be retried.)
TEST_F(ScsPrintFaults, APrinterThatClosesTheSocketIsNamedAndFailsTheRun) {
  uint16_t uPort = 0;
  int fdListen = testing_support::listenOnLoopback(uPort, 4);
  ASSERT_GE(fdListen, 0);
  std::thread printer([fdListen] {
    pollfd pfd{fdListen, POLLIN, 0};
    if (poll(&pfd, 1, 20000) <= 0)
      return;
    int fd = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    char c;
    (void)!read(fd, &c, 1);
    linger l{1, 0}; // a reset, as a printer that gives up sends
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
  });
  std::string sDest = "socket://127.0.0.1:" + std::to_string(uPort);
  auto r = run({"--printer", sDest, "-"}, bigJob(8 << 20));
  printer.join();
  close(fdListen);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr.rfind("scsprint: " + sDest + ": ", 0), 0u) << r.sErr;
  EXPECT_EQ(r.sErr.substr(r.sErr.find('\n') + 1), "scsprint: stdin: not printed\n");
}

TEST_F(ScsPrintFaults, APrintServerThatStopsDuringTheJobIsNamedAndFailsTheRun) {
  auto lpServer = std::make_unique<testing_support::PrivateCupsd>();
  std::string sError;
  if (!lpServer->start(sError))
    GTEST_SKIP() << "no CUPS server can run here: " << sError;
  ASSERT_TRUE(lpServer->addCaptureQueue("cap", sError)) << sError;
  setenv("CUPS_SERVER", lpServer->socketPath().c_str(), 1);
  std::string sJob = bigJob(1 << 20);
  auto r = runThroughFifo({"--printer", "cups:cap"}, sJob, 64 << 10, [&] { lpServer.reset(); });
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr.rfind("scsprint: cups:cap: ", 0), 0u) << r.sErr;
  EXPECT_EQ(r.sErr.substr(r.sErr.find('\n') + 1),
            "scsprint: " + dir / "job.fifo" + ": not printed\n");
}

// The extension never looks at its writes; the platform names the file once,
// and scsprint fails the job.
TEST_F(ScsPrintFaults, AFailedWriteToTheOutputFileIsSaidOnceAndFailsTheJob) {
  profile("FilePrint=1\r\nDefaultFile=/dev/full\r\n");
  auto r = run({"-"}, bigJob(100 << 10));
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "scsxt: writing to \"/dev/full\" failed: No space left on device\n"
                    "scsprint: stdin: not printed\n");
  profile("FilePrint=1\r\nDefaultFile=" + dir / "out.prn" + "\r\n");
  r = run({"-"}, bigJob(100));
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(readFile(dir / "out.prn"), std::string(99, 'A') + "\r\n");
}

} // namespace
