// scsprint killed at random moments of a run of numbered output files: the
// profile stays whole, "DefaultFile" never points back at a file whose job
// end has advanced past it, and the next run rewrites at most that one file.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

extern char **environ;

namespace {

constexpr int kJobs = 40;
constexpr int kKills = 20;

using Files = std::map<int, std::string>; // number of JOBnnnn.PRN to its bytes

class NumberedRun : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "out");
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=P:\\\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nFilePrint=1\r\nAutoIncFile=1\r\n"
                                  "DefaultFile=P:\\OUT\\JOB0001.PRN\r\n"
                                  "ReportFile=P:\\OUT\\REPORT.TXT\r\n");
    for (int i = 0; i < kJobs; i++) {
      // "JOB i" in code page 037, then lines enough for a few writes.
      std::string sJob = "\xD1\xD6\xC2\x40" + std::to_string(i) + "\x15";
      for (int j = 0; j < 50; j++)
        sJob += std::string(60, '\xC1') + "\x15";
      aJobs.push_back(dir / ("job" + std::to_string(i) + ".scs"));
      writeFile(aJobs.back(), sJob);
    }
  }

  // scsprint over every job; when a delay is given, killed that long after its
  // first job end (the start of a program is no moment of interest).
  void run(std::optional<std::chrono::milliseconds> delay) {
    std::vector<std::string> aArgs = {
        SCSXT_BIN_DIR "/scsprint", "--no-tty",  "--windir",         dir.path(), "--drive",
        "P=" + dir.path(),         "--printer", dir / "printer.prn"};
    aArgs.insert(aArgs.end(), aJobs.begin(), aJobs.end());
    std::vector<char *> aArgv;
    for (std::string &s : aArgs)
      aArgv.push_back(s.data());
    aArgv.push_back(nullptr);
    int iStart = defaultFileNumber();
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, aArgv[0], nullptr, nullptr, aArgv.data(), environ), 0);
    int iStatus = 0;
    if (delay) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (defaultFileNumber() == iStart && waitpid(pid, &iStatus, WNOHANG) == 0 &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(*delay);
      kill(pid, SIGKILL);
    }
    waitpid(pid, &iStatus, 0);
  }

  // The numbered files now there.
  Files files() {
    Files m;
    std::regex re("JOB([0-9]{4})\\.PRN");
    std::smatch match;
    for (const auto &entry : std::filesystem::directory_iterator(dir / "out")) {
      std::string sName = entry.path().filename();
      if (std::regex_match(sName, match, re))
        m[std::stoi(match[1])] = readFile(entry.path());
    }
    return m;
  }

  // The number that DefaultFile names; -1 when the profile is not whole.
  int defaultFileNumber() {
    std::string sProfile = readFile(dir / "VANTOP.INI");
    std::smatch match;
    std::regex re("^\\[WinDos\\]\r\nFilePrint=1\r\nAutoIncFile=1\r\n"
                  "DefaultFile=P:\\\\OUT\\\\JOB([0-9]{4})\\.PRN\r\n"
                  "ReportFile=P:\\\\OUT\\\\REPORT.TXT\r\n"
                  "(LastPrintOut=P:\\\\OUT\\\\JOB[0-9]{4}\\.PRN\r\n)?$");
    return std::regex_match(sProfile, match, re) ? std::stoi(match[1]) : -1;
  }

  TempDir dir;
  std::vector<std::string> aJobs;
};

TEST_F(NumberedRun, AKillLeavesTheProfileWholeAndCostsAtMostTheRunningJobsFile) {
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int> delayMs(0, 50);
  Files before;
  int iDefault = 1, nMidRun = 0;
  for (int iKill = 0; iKill <= kKills; iKill++) {
    SCOPED_TRACE("run " + std::to_string(iKill));
    // The last run is not killed: it must end with every job printed.
    run(iKill < kKills ? std::optional(std::chrono::milliseconds(delayMs(random))) : std::nullopt);
    int iNow = defaultFileNumber();
    ASSERT_GE(iNow, iDefault) << readFile(dir / "VANTOP.INI");
    Files now = files();
    int iLast = now.empty() ? 0 : now.rbegin()->first;
    // The running job's file, or the one after it when its end had advanced.
    EXPECT_TRUE(iNow == iLast || iNow == iLast + 1) << iNow << " after file " << iLast;
    for (const auto &[iFile, sBytes] : before) {
      if (iFile < iDefault) {
        EXPECT_EQ(now[iFile], sBytes) << "file " << iFile << " was rewritten";
      }
    }
    if (iNow > iDefault && iNow < iDefault + kJobs)
      nMidRun++;
    before = now;
    iDefault = iNow;
  }
  EXPECT_GT(nMidRun, 0) << "no kill came during a run";
  // A write killed between its temporary file and the rename left that file;
  // the next writer, under the profile's lock, removed it.
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos)
        << "left behind: " << entry.path();
  std::cout << nMidRun << " of " << kKills << " kills came while files were written\n";
}

// Several processes printing numbered jobs on one profile at once: each job
// gets a number of its own, and the report has one line per job.
TEST_F(NumberedRun, ProcessesThatShareTheProfileNeverShareAFile) {
  constexpr int kProcesses = 4, kEach = 5;
  // "JOB i" in code page 037, its number in EBCDIC digits, and lines enough
  // for a few writes.
  std::vector<std::string> aNamed;
  for (int i = 0; i < kProcesses * kEach; i++) {
    std::string sJob = "\xD1\xD6\xC2\x40";
    for (char c : std::to_string(i))
      sJob += static_cast<char>(0xF0 + (c - '0'));
    sJob += "\x15";
    for (int j = 0; j < 50; j++)
      sJob += std::string(60, '\xC1') + "\x15";
    aNamed.push_back(dir / ("named" + std::to_string(i) + ".scs"));
    writeFile(aNamed.back(), sJob);
  }
  std::vector<pid_t> aPids;
  for (int p = 0; p < kProcesses; p++) {
    std::vector<std::string> aArgs = {
        SCSXT_BIN_DIR "/scsprint", "--no-tty",  "--windir",         dir.path(), "--drive",
        "P=" + dir.path(),         "--printer", dir / "printer.prn"};
    aArgs.insert(aArgs.end(), aNamed.begin() + p * kEach, aNamed.begin() + (p + 1) * kEach);
    std::vector<char *> aArgv;
    for (std::string &sArg : aArgs)
      aArgv.push_back(sArg.data());
    aArgv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, aArgv[0], nullptr, nullptr, aArgv.data(), environ), 0);
    aPids.push_back(pid);
  }
  for (pid_t pid : aPids) {
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
  }
  Files now = files();
  ASSERT_EQ(now.size(), size_t(kProcesses * kEach));
  EXPECT_EQ(now.begin()->first, 1);
  EXPECT_EQ(now.rbegin()->first, kProcesses * kEach);
  std::set<std::string> setJobs;
  for (const auto &[iFile, sBytes] : now)
    setJobs.insert(sBytes.substr(0, sBytes.find('\r')));
  EXPECT_EQ(setJobs.size(), size_t(kProcesses * kEach)) << "a file holds another's job";
  std::string sReport = readFile(dir / "out/REPORT.TXT");
  EXPECT_EQ(std::count(sReport.begin(), sReport.end(), '\n'), kProcesses * kEach) << sReport;
  EXPECT_EQ(defaultFileNumber(), kProcesses * kEach + 1);
}

} // namespace
