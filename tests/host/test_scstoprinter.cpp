// scstoprinter, the CUPS filter, installed into a prefix of its own: run by
// hand as the scheduler runs it, and by a CUPS server of the test's own
// (private_cupsd.h) through queues on the installed PPDs, whose jobs a capture
// backend keeps. What a queue prints is what scsprint prints with the same
// profile and options.
#include "private_cupsd.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cups/cups.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::diffDump;
using testing_support::PrivateCupsd;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace fs = std::filesystem;

namespace {

// The installed tree, with profiles of the test's own beside the examples:
//   unreadable  its printer profile cannot be read by the scheduler's user
//   filemode    prints into files (FilePrint=1)
//   raw         prints on a port of its own (UseRaw=1)
//   drive       names its printer profile as X:\pcl\, drive X only in a PPD
//   silent      sends nothing of its own: no initialisation, no exit string
class Installed {
public:
  Installed() {
    chmod(m_prefix.path().c_str(), 0755); // the filter runs as lp
    std::string sInstall = std::string(CMAKE_COMMAND) + " --install '" + CMAKE_BINARY_DIR +
                           "' --prefix '" + m_prefix.path() + "' >/dev/null";
    m_bOk = std::system(sInstall.c_str()) == 0;
    std::string sPcl = readFile(profileDir("pcl") + "/VANTOP.INI");
    addProfile("unreadable", "Directory=" + profileDir("unreadable") + "/", sPcl);
    chmod((profileDir("unreadable") + "/VANTOP.INI").c_str(), 0);
    std::string sFileMode = sPcl;
    sFileMode.replace(sFileMode.find("FilePrint=0"), 11, "FilePrint=1");
    addProfile("filemode", "Directory=" + profileDir("filemode") + "/", sFileMode);
    std::string sRaw = sPcl;
    sRaw.replace(sRaw.find("UseRaw=0"), 8, "UseRaw=1");
    addProfile("raw", "Directory=" + profileDir("raw") + "/", sRaw);
    addProfile("drive", "Directory=X:\\pcl\\", "");
    addProfile("silent", "Directory=" + profileDir("silent") + "/", "[WinDos]\nCol=132\n");
  }
  bool ok() const { return m_bOk; }
  std::string path(const std::string &sRelative) const { return m_prefix / sRelative; }
  std::string profileDir(const std::string &sName) const {
    return path(SCSXT_PROFILES_DIR "/" + sName);
  }
  std::string filter(const char *szName = "scstoprinter") const {
    return path(std::string(SCSXT_FILTER_DIR "/") + szName);
  }
  std::string ppd(const std::string &sProfile) const {
    return path(SCSXT_PPD_DIR "/scsxt-" + sProfile + ".ppd");
  }
  std::string job(const std::string &sName) const {
    return path(SCSXT_EXAMPLES_DIR "/jobs/" + sName);
  }

  // What scsprint prints with a profile of the prefix.
  std::string scsprint(const std::string &sProfile, std::vector<std::string> aArgs) const {
    aArgs.insert(aArgs.begin(), {"--no-tty", "--windir", profileDir(sProfile)});
    RunResult r = runProgram(path("bin/scsprint"), aArgs);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    return r.sOut;
  }

private:
  void addProfile(const std::string &sName, const std::string &sEntry,
                  const std::string &sProfile) {
    fs::create_directories(profileDir(sName));
    writeFile(profileDir(sName) + "/WIN.INI", "[VANTO!]\n" + sEntry + "\n");
    if (!sProfile.empty())
      writeFile(profileDir(sName) + "/VANTOP.INI", sProfile);
  }

  TempDir m_prefix;
  bool m_bOk = false;
};

// ---- run by hand --------------------------------------------------------------------

RunResult runFilter(const Installed &installed, std::vector<std::string> aArgs,
                    const std::string &sPpd, const std::string &sStdin = "") {
  std::string sCommand = "PPD='" + sPpd + "' '" + installed.filter() + "'";
  for (const std::string &sArg : aArgs)
    sCommand += " '" + sArg + "'";
  return runProgram("/bin/sh", {"-c", sCommand}, sStdin);
}

TEST(Scstoprinter, PassesCupsOwnChecksAndPrintsAsScsprintWhenRunByHand) {
  Installed installed;
  ASSERT_TRUE(installed.ok());
  // The filter is where the PPDs' cupsFilter2 lines send the checker.
  for (const char *szProfile : {"pcl", "escp"}) {
    RunResult r = runProgram(
        "/bin/sh", {"-c", "CUPS_SERVERBIN='" +
                              fs::path(installed.filter()).parent_path().parent_path().string() +
                              "' cupstestppd -W all '" + installed.ppd(szProfile) + "'"});
    EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("PASS"), std::string::npos) << r.sOut;
  }

  const std::string sJob = installed.job("report132.scs");
  RunResult r = runFilter(installed, {"7", "user", "report", "1", "", sJob}, installed.ppd("pcl"));
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  std::string sExpected = installed.scsprint("pcl", {sJob});
  EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);
  EXPECT_NE(r.sErr.find("PAGE: 1 1\n"), std::string::npos) << r.sErr;

  // Copies of standard input, the job's options over the PPD's defaults.
  const std::string sGerman = installed.job("german273.scs");
  r = runFilter(installed, {"8", "user", "german", "2", "scsxt-profile=escp scsxt-codepage=273"},
                installed.ppd("pcl"), readFile(sGerman));
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  sExpected = installed.scsprint("escp", {"--codepage", "273", sGerman, sGerman});
  EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);

  // A job that gives the printer nothing is no job printed.
  r = runFilter(installed, {"9", "user", "empty", "1", "scsxt-profile=silent"},
                installed.ppd("pcl"));
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOut, "");
  EXPECT_NE(r.sErr.find("ERROR: the job gave the printer nothing to print\n"), std::string::npos)
      << r.sErr;

  r = runFilter(installed, {"9", "user", "title", "1"}, installed.ppd("pcl"));
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sErr.find("Usage: "), std::string::npos) << r.sErr;

  // The scheduler writes the copies in digits; a sign makes no number.
  r = runFilter(installed, {"9", "user", "title", "+1", "", sJob}, installed.ppd("pcl"));
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOut, "");
  EXPECT_NE(r.sErr.find("ERROR: bad number of copies \"+1\"\n"), std::string::npos) << r.sErr;
}

TEST(Scstoprinter, RefusesWhatNamesNoInstalledProfileOrCannotPrintOnAQueue) {
  Installed installed;
  ASSERT_TRUE(installed.ok());
  struct Case {
    std::string sOptions;
    const char *szError; // part of the one ERROR: line
  };
  const Case aCases[] = {
      // a drive comes from the queue's PPD alone, never from a job's option
      {"scsxt-profile=drive scsxtDrive=X=" + installed.profileDir(""),
       "line 2: \"Directory\" names drive X:, which is not mapped"},
      {"scsxt-profile=../escp", "takes the name of an installed profile, not \"../escp\""},
      {"scsxt-profile=/etc", "takes the name of an installed profile"},
      {"scsxt-profile=.hidden", "takes the name of an installed profile"},
      {"scsxt-profile=..", "takes the name of an installed profile"},
      {"scsxt-profile=nothing", "names no installed profile"},
      {"scsxt-profile=filemode", "prints into files (FilePrint=1)"},
      {"scsxt-profile=raw", "prints on ports of its own (UseRaw=1)"},
      {"scsxt-codepage=klingon", "the job's scsxt-codepage takes a code page"},
      {"scsxt-all-d2=maybe", "the job's scsxt-all-d2 takes true or false"},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.sOptions);
    RunResult r =
        runFilter(installed, {"7", "user", "t", "1", c.sOptions, installed.job("trn.scs")},
                  installed.ppd("pcl"));
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sOut, "");
    size_t iError = r.sErr.find("ERROR: ");
    EXPECT_NE(iError, std::string::npos) << r.sErr;
    EXPECT_EQ(r.sErr.find("ERROR: ", iError + 1), std::string::npos) << r.sErr; // said once
    EXPECT_NE(r.sErr.find(c.szError), std::string::npos) << r.sErr;
  }
}

// A cancelled job: the scheduler sends SIGTERM.
TEST(Scstoprinter, EndsAJobCutShortBySigtermWithAFailure) {
  Installed installed;
  ASSERT_TRUE(installed.ok());
  TempDir dir;
  int aPipe[2];
  ASSERT_EQ(pipe2(aPipe, O_CLOEXEC), 0);
  std::string sFilter = installed.filter(), sPpd = "PPD=" + installed.ppd("pcl");
  std::vector<std::string> aArgs = {sFilter, "7", "user", "t", "1", ""};
  std::vector<char *> aArgv, aEnv = {sPpd.data(), nullptr};
  for (std::string &s : aArgs)
    aArgv.push_back(s.data());
  aArgv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, aPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, aArgv[0], &actions, nullptr, aArgv.data(), aEnv.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(aPipe[0]);
  // The profile's initialisation reaches the printer once the filter waits for
  // more of its input, where a signal is caught.
  const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15";
  EXPECT_EQ(write(aPipe[1], kHello.data(), kHello.size()), ssize_t(kHello.size()));
  for (int i = 0; i < 1000 && readFile(dir / "out").find("HELLO") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGTERM);
  int iStatus = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && (ended = waitpid(pid, &iStatus, WNOHANG)) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) { // still there after 10 s
    kill(pid, SIGKILL);
    waitpid(pid, &iStatus, 0);
  }
  close(aPipe[1]);
  ASSERT_TRUE(WIFEXITED(iStatus)) << readFile(dir / "err");
  EXPECT_EQ(WEXITSTATUS(iStatus), 1);
  EXPECT_NE(readFile(dir / "err").find("ERROR: cut short by SIGTERM\n"), std::string::npos)
      << readFile(dir / "err");
}

// ---- through a CUPS server -------------------------------------------------------------

// The server with the installed filter and type, and its queues:
//   pcl, escp  the installed PPDs
//   drive      the pcl PPD, with the profile "drive" and drive X on the profiles
//   filemode, unreadable  the pcl PPD with those profiles as the default
class CupsQueues : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_installed.ok());
    m_cupsd.addConfigFile(m_installed.path(SCSXT_MIME_DIR "/scsxt.types"));
    m_cupsd.addConfigFile(m_installed.path(SCSXT_MIME_DIR "/scsxt.convs"));
    m_cupsd.addFilter(m_installed.filter());
    m_cupsd.addFilter(m_installed.filter("scstopdf"));
    m_cupsd.listenOnLoopback();
    std::string sWhy;
    if (!m_cupsd.start(sWhy)) {
      if (sWhy.find("not installed") != std::string::npos)
        GTEST_SKIP() << sWhy;
      FAIL() << sWhy;
    }
    std::string sPcl = readFile(m_installed.ppd("pcl"));
    addQueue("pcl", m_installed.ppd("pcl"));
    addQueue("escp", m_installed.ppd("escp"));
    addQueue("drive", withDefaultProfile(sPcl, "drive") + "*scsxtDrive X: \"" +
                          m_installed.profileDir("") + "\"\n");
    addQueue("filemode", withDefaultProfile(sPcl, "filemode"));
    addQueue("unreadable", withDefaultProfile(sPcl, "unreadable"));
    addQueue("driver", kPdfPrinterPpd);
  }

  // A queue with a driver, of a printer that takes PDF: CUPS's own chain
  // (pdftopdf) makes what it prints.
  static constexpr const char *kPdfPrinterPpd =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
      "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"PDFPRN.PPD\"\n"
      "*Manufacturer: \"Generic\"\n*Product: \"(PDF printer)\"\n"
      "*ModelName: \"Generic PDF printer\"\n*ShortNickName: \"Generic PDF printer\"\n"
      "*NickName: \"Generic PDF printer\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
      "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
      "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
      "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
      "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: Letter\n"
      "*PageSize Letter/US Letter: \"\"\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n"
      "*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"0 0 612 792\"\n"
      "*ImageableArea A4/A4: \"0 0 595 842\"\n*DefaultPaperDimension: Letter\n"
      "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n";

  std::string withDefaultProfile(std::string sPpd, const std::string &sProfile) {
    const std::string sLine = "*Defaultscsxt-profile: pcl";
    sPpd.replace(sPpd.find(sLine), sLine.size(), "*Defaultscsxt-profile: " + sProfile);
    return sPpd;
  }

  // pdftotext's words and pdfinfo's page count of a PDF's bytes.
  std::pair<std::string, std::string> wordsAndPages(const std::string &sPdf) {
    static int s_iFile = 0;
    std::string sPath = m_dir / ("drawn" + std::to_string(++s_iFile) + ".pdf");
    writeFile(sPath, sPdf);
    std::string sText = runProgram("/usr/bin/pdftotext", {sPath, "-"}).sOut;
    std::string sInfo = runProgram("/usr/bin/pdfinfo", {sPath}).sOut;
    size_t iPages = sInfo.find("Pages:");
    return {sText, iPages == std::string::npos
                       ? ""
                       : sInfo.substr(iPages, sInfo.find('\n', iPages) - iPages)};
  }

  void addQueue(const std::string &sQueue, const std::string &sPpdOrText) {
    std::string sPpd = sPpdOrText;
    if (sPpdOrText.rfind("*PPD-Adobe", 0) == 0)
      writeFile(sPpd = m_dir / (sQueue + ".ppd"), sPpdOrText);
    std::string sError;
    ASSERT_TRUE(m_cupsd.addPpdQueue(sQueue, sPpd, sError)) << sError;
  }

  // lp's job id, 0 when it refused the job. It comes over the loopback port,
  // as from a host that prints here.
  int submit(const std::string &sQueue, std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), {"-h", m_cupsd.loopbackServer(), "-d", sQueue});
    std::string sError, sOut;
    EXPECT_TRUE(m_cupsd.runTool("lp", aArgs, sError, &sOut)) << sError;
    size_t i = sOut.find("request id is " + sQueue + "-");
    return i == std::string::npos ? 0 : std::atoi(sOut.c_str() + i + 15 + sQueue.size());
  }

  // The job's state once it has ended, or once the time is up.
  ipp_jstate_t endedState(int iJob) {
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    while (state < IPP_JSTATE_STOPPED && std::chrono::steady_clock::now() < tEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      http_t *lpHttp = httpConnect2(m_cupsd.socketPath().c_str(), 0, nullptr, AF_LOCAL,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
      cups_job_t *lpJobs = nullptr;
      int nJobs = lpHttp ? cupsGetJobs2(lpHttp, &lpJobs, nullptr, 0, CUPS_WHICHJOBS_ALL) : 0;
      for (int i = 0; i < nJobs; i++)
        if (lpJobs[i].id == iJob)
          state = lpJobs[i].state;
      cupsFreeJobs(nJobs, lpJobs);
      httpClose(lpHttp);
    }
    return state;
  }

  std::string printerState(const std::string &sQueue) {
    std::string sError, sOut;
    EXPECT_TRUE(m_cupsd.runTool("lpstat", {"-l", "-p", sQueue}, sError, &sOut)) << sError;
    return sOut;
  }

  Installed m_installed;
  TempDir m_dir;
  PrivateCupsd m_cupsd;
};

TEST_F(CupsQueues, PrintWhatScsprintPrintsWithTheSameProfile) {
  const std::string sReport = m_installed.job("report132.scs");
  const std::string sGerman = m_installed.job("german273.scs");
  const std::string sTrn = m_installed.job("trn.scs");
  fs::copy_file(sReport, m_dir / "report.dat");
  struct Case {
    const char *szWhat;
    std::string sQueue;
    std::vector<std::string> aLp;       // lp's options and file
    std::string sProfile;               // scsprint's
    std::vector<std::string> aScsprint; // its options and files
  };
  const Case aCases[] = {
      {"the queue's default profile", "pcl", {sReport}, "pcl", {sReport}},
      {"the other PPD", "escp", {sReport}, "escp", {sReport}},
      {"a code page",
       "pcl",
       {"-o", "scsxt-codepage=273", sGerman},
       "pcl",
       {"--codepage", "273", sGerman}},
      {"copies", "pcl", {"-n", "2", sTrn}, "pcl", {sTrn, sTrn}},
      {"the job's profile over the queue's",
       "pcl",
       {"-o", "scsxt-profile=escp", "-o", "scsxt-codepage=273", sGerman},
       "escp",
       {"--codepage", "273", sGerman}},
      {"a job typed by its format, not its name",
       "pcl",
       {"-o", "document-format=application/vnd.ibm-scs", m_dir / "report.dat"},
       "pcl",
       {sReport}},
      {"a drive of the PPD", "drive", {sReport}, "pcl", {sReport}},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szWhat);
    int iJob = submit(c.sQueue, c.aLp);
    ASSERT_NE(iJob, 0);
    testing_support::CapturedJob job;
    ASSERT_TRUE(m_cupsd.takeJob(c.sQueue, job)) << printerState(c.sQueue);
    std::string sExpected = m_installed.scsprint(c.sProfile, c.aScsprint);
    EXPECT_TRUE(job.sBytes == sExpected) << diffDump(sExpected, job.sBytes);
    EXPECT_EQ(endedState(iJob), IPP_JSTATE_COMPLETED);
  }
}

TEST_F(CupsQueues, StopJobsThatCannotPrintAndSayWhy) {
  struct Case {
    const char *szQueue;
    std::vector<std::string> aOptions;
    const char *szReason; // in lpstat -l -p
  };
  const Case aCases[] = {
      {"unreadable", {}, "Permission denied"},
      {"filemode", {}, "prints into files (FilePrint=1), which a CUPS queue cannot"},
      {"pcl", {"-o", "scsxt-profile=nothing"}, "names no installed profile"},
      {"escp", {"-o", "scsxt-profile=../pcl"}, "takes the name of an installed profile"},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szQueue);
    std::vector<std::string> aArgs = c.aOptions;
    aArgs.push_back(m_installed.job("report132.scs"));
    int iJob = submit(c.szQueue, aArgs);
    ASSERT_NE(iJob, 0);
    EXPECT_EQ(endedState(iJob), IPP_JSTATE_STOPPED);
    EXPECT_NE(printerState(c.szQueue).find(c.szReason), std::string::npos)
        << printerState(c.szQueue);
    std::string sError;
    EXPECT_TRUE(m_cupsd.runTool("cancel", {std::to_string(iJob)}, sError)) << sError;
  }
}

TEST_F(CupsQueues, PrintATruncatedJobWithAWarning) {
  writeFile(m_dir / "cut.scs", readFile(m_installed.job("report132.scs")).substr(0, 20));
  int iJob = submit("pcl", {m_dir / "cut.scs"});
  ASSERT_NE(iJob, 0);
  testing_support::CapturedJob job;
  ASSERT_TRUE(m_cupsd.takeJob("pcl", job)) << printerState("pcl");
  EXPECT_EQ(endedState(iJob), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(job.sBytes, m_installed.scsprint("pcl", {m_dir / "cut.scs"}));
  std::string sLog = readFile(m_cupsd.directory() + "/log/error_log");
  EXPECT_NE(sLog.find("cut short by the end of the input"), std::string::npos) << sLog;
}

// What a queue with a driver prints, from lp and from scsprint's rendering
// destination, is the preview of the job: its words and its pages.
TEST_F(CupsQueues, ADriverQueuePrintsTheJobAsThePreviewDrawsIt) {
  const std::string sReport = m_installed.job("report132.scs");
  m_installed.scsprint("pcl", {"--printer", "pdf:" + m_dir / "preview.pdf", sReport});
  auto preview = wordsAndPages(readFile(m_dir / "preview.pdf"));
  ASSERT_EQ(preview.second, "Pages:           2");
  ASSERT_NE(preview.first.find("QUARTERLY SALES"), std::string::npos);

  struct Case {
    const char *szWhat;
    std::vector<std::string> aLp;
    int cCopies;
  } aCases[] = {
      {"lp job.scs", {sReport}, 1},
      {"two copies", {"-n", "2", sReport}, 2},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szWhat);
    int iJob = submit("driver", c.aLp);
    ASSERT_NE(iJob, 0);
    testing_support::CapturedJob job;
    ASSERT_TRUE(m_cupsd.takeJob("driver", job)) << printerState("driver");
    EXPECT_EQ(endedState(iJob), IPP_JSTATE_COMPLETED);
    auto printed = wordsAndPages(job.sBytes);
    EXPECT_EQ(printed.second, "Pages:           " + std::to_string(2 * c.cCopies));
    EXPECT_EQ(printed.first.substr(0, preview.first.size()), preview.first);
  }

  setenv("CUPS_SERVER", m_cupsd.socketPath().c_str(), 1);
  m_installed.scsprint("pcl", {"--printer", "cups:driver?render=pdf", sReport});
  testing_support::CapturedJob job;
  ASSERT_TRUE(m_cupsd.takeJob("driver", job)) << printerState("driver");
  EXPECT_EQ(job.sTitle, sReport);
  EXPECT_EQ(wordsAndPages(job.sBytes), preview);

  // A queue that takes no PDF says so.
  RunResult r = runProgram(m_installed.path("bin/scsprint"),
                           {"--no-tty", "--windir", m_installed.profileDir("pcl"), "--printer",
                            "cups:pcl?render=pdf", sReport});
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sErr.find("cups:pcl: the server did not take the job: the queue does not print "
                        "application/pdf (render=pdf wants a queue with a driver)"),
            std::string::npos)
      << r.sErr;
}

} // namespace
