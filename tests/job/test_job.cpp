// The job engine as a program drives it: what it tells the program's report
// while jobs print, are declined or lose their destination.
#include "job.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using Log = std::vector<std::string>;

class Recorder : public host::JobReport {
public:
  void jobDeclined(const std::string &sJob, const std::string &sWhy) override {
    log.push_back("declined " + sJob);
    sLastWhy = sWhy;
  }
  void profileUnusable(const host::ProfileLocation &location) override {
    log.push_back("no profile: " + host::profileProblem(location));
  }
  void bytesSent(uint64_t cbSent) override { log.push_back("sent " + std::to_string(cbSent)); }
  void pageEnded() override { nPages++; }
  void destinationFailed(const std::string &sError) override { log.push_back("failed " + sError); }
  void jobEnded(const host::JobRecord &record) override {
    log.push_back("ended " + record.sJob + (record.printed() ? " printed" : " not printed"));
    last = record;
  }
  void jobMessage(win16::host::MessageKind, const std::string &sJob,
                  const std::string &sText) override {
    log.push_back("job " + sJob + ": " + sText);
  }
  void platformMessage(win16::host::MessageKind kind, const std::string &sText) override {
    log.push_back((kind == win16::host::MessageKind::Box ? "box " : "platform ") + sText);
  }
  Log log;
  host::JobRecord last;
  std::string sLastWhy;
  int nPages = 0; // apart from the log: most jobs end a page
};

// "HELLO" and a NL in code page 037.
const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15";

class Jobs : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    profile("");
    win16::host::SetWindowsDir(dir.path());
  }
  void profile(const std::string &sKeys) {
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n" + sKeys);
  }
  // Opens the engine on sPrinter; false when it could not be opened.
  bool open(const std::string &sPrinter) {
    host::JobSettings settings;
    settings.sPrinter = sPrinter;
    std::string sError;
    EXPECT_TRUE(engine.configure(settings, sError)) << sError;
    return engine.open(sError);
  }
  bool print(const std::string &sJob, const std::string &sBytes) {
    if (!engine.startJob(sJob))
      return false;
    engine.feed(reinterpret_cast<const uint8_t *>(sBytes.data()), sBytes.size());
    return engine.endJob();
  }
  TempDir dir;
  Recorder report;
  host::JobEngine engine{report};
};

TEST_F(Jobs, AJobIsToldAsItsBytesLeaveAndWhenItEnds) {
  ASSERT_TRUE(open(dir / "out.prn"));
  ASSERT_TRUE(engine.startJob("one"));
  engine.feed(reinterpret_cast<const uint8_t *>(kHello.data()), kHello.size());
  EXPECT_EQ(report.log, Log{}); // held in the sink's buffer
  EXPECT_TRUE(engine.handOn());
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\n");
  EXPECT_TRUE(engine.endJob());
  EXPECT_EQ(report.log, (Log{"sent 8", "sent 9", "ended one printed"}));
  EXPECT_EQ(engine.exitStatus(), 0);
  const host::JobRecord &record = report.last;
  EXPECT_EQ(record.sJob, "one");
  EXPECT_EQ(record.cbReceived, kHello.size());
  EXPECT_EQ(record.uPages, 1u);
  EXPECT_EQ(record.cbSent, 9u);
  EXPECT_EQ(record.sDestination, dir / "out.prn");
  EXPECT_LE(record.tStart, record.tEnd);
  EXPECT_EQ(record.sReason, "");
}

// A page counts where the printer gets a form feed for it, and at the job's
// end when text is on it.
TEST_F(Jobs, APageEndsWhereTextWasPrintedOnIt) {
  const std::string kFF = "\x0C";
  struct Case {
    std::string sJob;
    int nPages;
  };
  const Case aCases[] = {
      {kHello, 1},                   // ended by the job's end
      {kHello + kFF, 1},             // by its form feed
      {kFF + kHello + kFF + kFF, 1}, // the empty pages print nothing
      {kHello + kFF + kHello + kFF + kHello, 3},
      {"", 0},
  };
  ASSERT_TRUE(open(dir / "out.prn"));
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.nPages);
    report.nPages = 0;
    EXPECT_TRUE(print("job", c.sJob));
    EXPECT_EQ(report.nPages, c.nPages);
    EXPECT_EQ(report.last.uPages, static_cast<unsigned>(c.nPages));
    EXPECT_EQ(report.last.cbReceived, c.sJob.size());
  }
}

TEST_F(Jobs, ThePlatformsMessagesGoToTheReportWhileTheEngineIsOpen) {
  writeFile(dir / "WIN.INI", "");
  ASSERT_TRUE(open("/dev/null"));
  EXPECT_EQ(report.log,
            (Log{"box Drucker: Es wurde kein VANTO! Eintrag in der WIN.INI gefunden",
                 "no profile: " + dir / "WIN.INI" + " has no [VANTO!] entry \"Directory\""}));
  engine.close();
  report.log.clear();
  testing::internal::CaptureStderr();
  MessageBox(0, "text", "Caption", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: text\n");
  EXPECT_EQ(report.log, Log{});
}

// Without a terminal the file dialog cannot ask for a name.
TEST_F(Jobs, ADeclinedJobIsNotPrintedAndFailsTheRun) {
  profile("FilePrint=1\r\n");
  ASSERT_TRUE(open(dir / "out.prn"));
  EXPECT_FALSE(print("one", kHello));
  EXPECT_EQ(report.log, (Log{"declined one", "ended one not printed"}));
  EXPECT_EQ(engine.exitStatus(), 1);
  EXPECT_EQ(report.last.sReason, "declined by the printer extension: " + report.sLastWhy);
}

// A file that failed to open in an earlier job is not the reason of this one.
TEST_F(Jobs, ADeclinedJobNamesTheOutputFileThatFailedInItsOwnStartOnly) {
  profile("FilePrint=1\r\nDefaultFile=" + dir / "no/such/dir/out.prn" + "\r\n");
  ASSERT_TRUE(open(dir / "out.prn"));
  EXPECT_FALSE(print("one", kHello));
  EXPECT_EQ(report.sLastWhy, "cannot open the output file \"" + dir / "no/such/dir/out.prn" +
                                 "\": No such file or directory");
  engine.close();
  profile("FilePrint=1\r\n");
  ASSERT_TRUE(open(dir / "out.prn"));
  win16::host::QueueDialogAnswer({win16::host::DialogAnswer::Cancel, "", 0});
  EXPECT_FALSE(print("two", kHello));
  EXPECT_EQ(report.sLastWhy, "a cancelled file dialog, or an output file it could not open");
}

TEST_F(Jobs, AFailedDestinationIsToldOnceAJob) {
  ASSERT_TRUE(open("/dev/full"));
  EXPECT_FALSE(print("one", kHello + kHello));
  EXPECT_FALSE(engine.destinationWorks());
  EXPECT_FALSE(print("two", kHello));
  const std::string sFailed = "failed /dev/full: write failed: No space left on device";
  EXPECT_EQ(report.log, (Log{sFailed, "ended one not printed", sFailed, "ended two not printed"}));
  EXPECT_EQ(report.last.sReason, "/dev/full: write failed: No space left on device");
  EXPECT_EQ(engine.exitStatus(), 1);
}

TEST_F(Jobs, AFailedInputFailsItsJobAndTheRun) {
  ASSERT_TRUE(open(dir / "out.prn"));
  engine.inputFailed("gone.scs", "cannot open: No such file or directory");
  ASSERT_TRUE(engine.startJob("cut.scs"));
  engine.inputFailed("cut.scs", "read failed: Input/output error");
  EXPECT_FALSE(engine.endJob());
  EXPECT_EQ(
      report.log,
      (Log{"job gone.scs: cannot open: No such file or directory", "ended gone.scs not printed",
           "job cut.scs: read failed: Input/output error", "sent 2", "ended cut.scs not printed"}));
  EXPECT_EQ(report.last.sReason, "read failed: Input/output error");
  EXPECT_EQ(engine.exitStatus(), 1);
}

TEST_F(Jobs, ADestinationThatCannotBeOpenedIsNamed) {
  host::JobSettings settings;
  settings.sPrinter = dir / "no/such/dir/out.prn";
  std::string sError;
  ASSERT_TRUE(engine.configure(settings, sError));
  EXPECT_FALSE(engine.open(sError));
  EXPECT_EQ(sError.rfind(settings.sPrinter + ": ", 0), 0u) << sError;
}

} // namespace
