// Raw device contexts through scsxt-replay: the calls a job makes on the
// extension's own context, the bytes that reach the port's destination, and
// the "fail createdc" line.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::readFile;
using testing_support::runReplay;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// LPT1: prints to a file in the test's directory; the profile prints on the
// raw driver with an initialisation and an exit string.
class ReplayRaw : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() +
                                   "/\r\n[ports]\r\nLPT1:=" + dir.path() + "/lpt1.prn\r\n");
    profile("On=LPT1:\r\n");
  }
  void profile(const std::string &s) {
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nUseRaw=1\r\nInit=1B 40\r\nExit=0C\r\n" + s);
  }
  testing_support::RunResult replay(const std::string &sScript) {
    return runReplay(sScript, {"--windir", dir.path()});
  }
  TempDir dir;
};

TEST_F(ReplayRaw, AJobIsOneDocumentOnTheRawContextAndReachesThePort) {
  auto r = replay("start\ntext \"HELLO\"\ncode 15\nend\nstart\ntext \"AGAIN\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\n"
                    "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096\n"
                    "startdoc dc=4096 \"VANTO!\"\n"
                    "escape dc=4096 passthrough n=2 1B 40\n"
                    "result 1\n"
                    "event 2: text \"HELLO\"\n"
                    "escape dc=4096 passthrough n=5 48 45 4C 4C 4F\n"
                    "result 1\n"
                    "event 3: code 15\n"
                    "escape dc=4096 passthrough n=2 0D 0A\n"
                    "result 1\n"
                    "event 4: end\n"
                    "escape dc=4096 passthrough n=1 0C\n"
                    "enddoc dc=4096\n"
                    "deletedc dc=4096\n"
                    "result 1\n"
                    "event 5: start\n"
                    "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096\n"
                    "startdoc dc=4096 \"VANTO!\"\n"
                    "escape dc=4096 passthrough n=2 1B 40\n"
                    "result 1\n"
                    "event 6: text \"AGAIN\"\n"
                    "escape dc=4096 passthrough n=5 41 47 41 49 4E\n"
                    "result 1\n"
                    "event 7: end\n"
                    "escape dc=4096 passthrough n=1 0C\n"
                    "enddoc dc=4096\n"
                    "deletedc dc=4096\n"
                    "result 1\n");
  std::string sExpected = "\x1B@HELLO\r\n\x0C\x1B@AGAIN\x0C";
  EXPECT_EQ(readFile(dir / "lpt1.prn"), sExpected)
      << testing_support::diffDump(sExpected, readFile(dir / "lpt1.prn"));
}

TEST_F(ReplayRaw, JobsOnTwoEmulatorContextsKeepTheirOwnDocuments) {
  auto r = replay("start dc=1\nstart dc=2\ntext dc=2 \"B\"\ntext dc=1 \"A\"\nend dc=2\nend dc=1\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("event 3: text dc=2 \"B\"\nescape dc=4097 passthrough n=1 42\n"),
            std::string::npos)
      << r.sOut;
  EXPECT_NE(r.sOut.find("event 4: text dc=1 \"A\"\nescape dc=4096 passthrough n=1 41\n"),
            std::string::npos)
      << r.sOut;
  // Both documents go to the one port, each whole, in the order they end.
  EXPECT_EQ(readFile(dir / "lpt1.prn"), "\x1B@B\x0C\x1B@A\x0C");
}

TEST_F(ReplayRaw, AFailedCreateDCPrintsThisJobAndEveryLaterOneOnTheEmulatorsContext) {
  auto r = replay("start\nfail createdc\nend\nstart\ntext \"A\"\nend\nstart\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\n"
                    "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096\n"
                    "startdoc dc=4096 \"VANTO!\"\n"
                    "escape dc=4096 passthrough n=2 1B 40\n"
                    "result 1\n"
                    "event 3: end\n"
                    "escape dc=4096 passthrough n=1 0C\n"
                    "enddoc dc=4096\n"
                    "deletedc dc=4096\n"
                    "result 1\n"
                    "event 4: start\n"
                    "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 0\n"
                    "escape dc=1 passthrough n=2 1B 40\n"
                    "result 1\n"
                    "event 5: text \"A\"\n"
                    "escape dc=1 passthrough n=1 41\n"
                    "result 1\n"
                    "event 6: end\n"
                    "escape dc=1 passthrough n=1 0C\n"
                    "result 1\n"
                    "event 7: start\n"
                    "escape dc=1 passthrough n=2 1B 40\n"
                    "result 1\n"
                    "event 8: end\n"
                    "escape dc=1 passthrough n=1 0C\n"
                    "result 1\n");
  EXPECT_EQ(r.sErr, "");
  EXPECT_EQ(readFile(dir / "lpt1.prn"), "\x1B@\x0C");
}

TEST_F(ReplayRaw, APortThatIsNotListedIsNamedOnStandardError) {
  profile("On=LPT2:\r\n");
  auto r = replay("start\ntext \"A\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT2:\" -> 0\n"
                        "escape dc=1 passthrough n=2 1B 40\n"),
            std::string::npos)
      << r.sOut;
  EXPECT_EQ(r.sErr, "scsxt: CreateDC: driver \"RAW\", port \"LPT2:\": the port has no "
                    "destination in the \"ports\" section of WIN.INI\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "lpt1.prn"));
}

TEST_F(ReplayRaw, FailLines) {
  auto r = replay("fail createdc\n"); // never used: not an error
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "");
  struct {
    const char *szScript, *szError;
  } aCases[] = {
      {"fail\n", "stdin:1: fail needs the call that is to fail: createdc"},
      {"fail deletedc\n", "stdin:1: fail needs the call that is to fail: createdc"},
      {"start\nfail createdc now\n", "stdin:2: unexpected \"now\""},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szScript);
    auto rBad = replay(c.szScript);
    EXPECT_EQ(rBad.iExit, 2);
    EXPECT_EQ(rBad.sOut, "");
    EXPECT_EQ(rBad.sErr.rfind(c.szError, 0), 0u) << rBad.sErr;
  }
}

} // namespace
