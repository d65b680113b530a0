// File mode through scsxt-replay: the calls a file job makes, the dialog lines
// and the clock, and numbering that goes on across loads.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::readFile;
using testing_support::runReplay;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

class ReplayFile : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=P:\\\r\n");
    std::filesystem::create_directory(dir / "OUT");
  }
  void profile(const std::string &s) {
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nFilePrint=1\r\n" + s);
  }
  testing_support::RunResult replay(const std::string &sScript) {
    return runReplay(sScript, {"--windir", dir.path(), "--drive", "P=" + dir.path()});
  }
  TempDir dir;
};

TEST_F(ReplayFile, ANumberedJobWritesItsFileItsReportLineAndTheNextName) {
  profile("DefaultFile=P:\\OUT\\JOB0099.PRN\r\nAutoIncFile=1\r\nReportFile=P:\\REPORT.TXT\r\n");
  auto r = replay("time 1996-03-15T09:05:07\nstart\ntext \"AB\"\ncode 15\nend\ntext \"ZZ\"\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut,
            "event 2: start\n"
            "openfile \"P:\\\\OUT\\\\JOB0099.PRN\" create -> 5\n"
            "result 1\n"
            "event 3: text \"AB\"\n"
            "lwrite f=5 41 42\n"
            "result 1\n"
            "event 4: code 15\n"
            "lwrite f=5 0D 0A\n"
            "result 1\n"
            "event 5: end\n"
            "lclose f=5\n"
            "profile-write \"WinDos\" \"LastPrintOut\" \"P:\\\\OUT\\\\JOB0099.PRN\" -> 1\n"
            "openfile \"P:\\\\REPORT.TXT\" exist -> -1\n"
            "openfile \"P:\\\\REPORT.TXT\" create -> 5\n"
            "lwrite f=5 50 3A 5C 4F 55 54 5C 4A 4F 42 30 30 39 39 2E 50 52 4E 20 20 20 20 20 "
            "46 72 69 20 4D 61 72 20 31 35 20 30 39 3A 30 35 3A 30 37 20 31 39 39 36 0D 0A\n"
            "lclose f=5\n"
            "profile-write \"WinDos\" \"DefaultFile\" \"P:\\\\OUT\\\\JOB0100.PRN\" -> 1\n"
            "result 1\n"
            "event 6: text \"ZZ\"\n"
            "result 1\n");
  EXPECT_EQ(readFile(dir / "OUT/JOB0099.PRN"), "AB\r\n");
  EXPECT_EQ(readFile(dir / "REPORT.TXT"), "P:\\OUT\\JOB0099.PRN     Fri Mar 15 09:05:07 1996\r\n");
  // The next load starts from the name the last one wrote back.
  r = replay("start\ntext \"CD\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(readFile(dir / "OUT/JOB0100.PRN"), "CD");
  EXPECT_NE(readFile(dir / "VANTOP.INI").find("DefaultFile=P:\\OUT\\JOB0101.PRN\r\n"),
            std::string::npos);
}

TEST_F(ReplayFile, PlainModeOpensAnExistingFileWithoutCutting) {
  profile("DefaultFile=P:\\OUT\\LIST.PRN\r\nFF_End=1\r\nInit=1B45\r\nExit=1B40\r\n");
  writeFile(dir / "OUT/LIST.PRN", "OLD");
  auto r = replay("start\ntext \"AB\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\n"
                    "openfile \"P:\\\\OUT\\\\LIST.PRN\" exist -> 1\n"
                    "openfile \"P:\\\\OUT\\\\LIST.PRN\" write -> 5\n"
                    "result 1\n"
                    "event 2: text \"AB\"\n"
                    "lwrite f=5 41 42\n"
                    "result 1\n"
                    "event 3: end\n"
                    "lclose f=5\n"
                    "result 1\n");
  EXPECT_EQ(readFile(dir / "OUT/LIST.PRN"), "OLDAB");
}

TEST_F(ReplayFile, ACancelledDialogDeclinesTheJobAndAsksAgain) {
  profile("");
  auto r = replay("dialog cancel\nstart\ntext \"AB\"\nend\n"
                  "dialog empty \"P:\\\\OUT\\\\A.PRN\"\nstart\ntext \"AB\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 2: start\n"
                    "dialogbox 101 -> 0\n"
                    "result 1\n"
                    "event 3: text \"AB\"\n"
                    "result 0\n"
                    "event 4: end\n"
                    "result 0\n"
                    "event 6: start\n"
                    "messagebox \"Bitte geben Sie einen Dateinamen an\" \"Drucker\" 0x10\n"
                    "dialogbox 101 -> 1\n"
                    "openfile \"P:\\\\OUT\\\\A.PRN\" exist -> -1\n"
                    "openfile \"P:\\\\OUT\\\\A.PRN\" create -> 5\n"
                    "result 1\n"
                    "event 7: text \"AB\"\n"
                    "lwrite f=5 41 42\n"
                    "result 1\n"
                    "event 8: end\n"
                    "lclose f=5\n"
                    "result 1\n");
}

TEST_F(ReplayFile, TheCheckBoxSwitchesOemForTheStartingJob) {
  profile("");
  auto r = replay("dialog ok \"P:\\\\OUT\\\\A.PRN\" clicks=1\nstart\ntext \"\xC3\x84\"\nend\n"
                  "start\ntext \"\xC3\x84\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(readFile(dir / "OUT/A.PRN"),
            "\x8E\x8E"); // the path was typed once: the next job reuses it
}

TEST_F(ReplayFile, TheTypedPathIsCutTo127Characters) {
  profile("");
  std::string sLong = "P:\\\\" + std::string(128, 'L'); // 130 characters
  auto r = replay("dialog ok \"" + sLong + "\"\nstart\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("openfile \"P:\\\\" + std::string(124, 'L') + "\" exist"),
            std::string::npos)
      << r.sOut;
}

// Paths are code page 1252 here: the OEM byte of a letter above 0x7F would
// name another file, or one that 1252 lacks. The check box switches the text
// only.
TEST_F(ReplayFile, TheTypedPathNamesTheFileThatWasTyped) {
  profile("");
  for (unsigned nClicks : {0u, 1u}) {
    SCOPED_TRACE(nClicks);
    std::filesystem::remove(dir / "OUT/\xC3\x84RGER.PRN");
    auto r =
        replay("dialog ok \"P:\\\\OUT\\\\\xC3\x84RGER.PRN\" clicks=" + std::to_string(nClicks) +
               "\nstart\ntext \"\xC3\x84\"\nend\n");
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_NE(r.sOut.find("openfile \"P:\\\\OUT\\\\\\xC4RGER.PRN\" exist -> -1\n"
                          "openfile \"P:\\\\OUT\\\\\\xC4RGER.PRN\" create -> 5\n"),
              std::string::npos)
        << r.sOut;
    EXPECT_EQ(readFile(dir / "OUT/\xC3\x84RGER.PRN"), nClicks ? "\x8E" : "\xC4");
  }
}

TEST_F(ReplayFile, AnOemValueOtherThanOneIsSwitchedOffByOneClick) {
  profile("UseOEM=2\r\n");
  auto r = replay("dialog ok \"P:\\\\OUT\\\\A.PRN\" clicks=1\nstart\ntext \"\xC3\x84\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(readFile(dir / "OUT/A.PRN"), "\xC4"); // not converted any more
}

TEST_F(ReplayFile, ADialogThatCannotBeShownCountsAsConfirmedAndTheOpenFails) {
  profile("");
  auto r = replay("dialog fail\nstart\ntext \"AB\"\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 2: start\n"
                    "dialogbox 101 -> -1\n"
                    "openfile \"\" exist -> -1\n"
                    "openfile \"\" create -> -1\n"
                    "result 1\n"
                    "event 3: text \"AB\"\n"
                    "result 0\n");
}

TEST_F(ReplayFile, ADeclinedJobReleasesItsRawContextAtOnce) {
  writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=P:\\\r\n[ports]\r\nLPT1:=P:\\PORT.PRN\r\n");
  profile("UseRaw=1\r\nDefaultFile=P:\\MISSING\\A.PRN\r\n");
  auto r = replay("start\ntext \"AB\"\nend\n");
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\n"
                    "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> 4096\n"
                    "startdoc dc=4096 \"VANTO!\"\n"
                    "openfile \"P:\\\\MISSING\\\\A.PRN\" exist -> -1\n"
                    "openfile \"P:\\\\MISSING\\\\A.PRN\" create -> -1\n"
                    "enddoc dc=4096\n"
                    "deletedc dc=4096\n"
                    "result 1\n"
                    "event 2: text \"AB\"\n"
                    "result 0\n"
                    "event 3: end\n"
                    "result 0\n");
}

TEST_F(ReplayFile, DialogAndTimeLinesAreChecked) {
  const struct {
    const char *szScript, *szError;
  } aCases[] = {
      {"dialog ok \"\"\n", "stdin:1: the path of a dialog answer may not be empty"},
      {"dialog maybe\n", "stdin:1: a dialog answer is ok, empty, cancel or fail"},
      {"dialog ok\n", "stdin:1: dialog ok needs the path as a quoted string"},
      {"dialog cancel clicks=x\n", "stdin:1: clicks is a number"},
      {"dialog fail now\n", "stdin:1: unexpected \"now\""},
      {"time 1996-02-30T00:00:00\n", "stdin:1: time needs a date and time"},
      {"time 1996-03-15 09:05:07\n", "stdin:1: time needs a date and time"},
      {"time 1996-03-15T24:00:00\n", "stdin:1: time needs a date and time"},
  };
  profile("");
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szScript);
    auto r = replay(c.szScript);
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.sErr.rfind(c.szError, 0), 0u) << r.sErr;
  }
}

TEST_F(ReplayFile, AnAnswerNobodyAskedForIsAnError) {
  profile("DefaultFile=P:\\OUT\\A.PRN\r\n");
  auto r = replay("start\ndialog cancel\nend\n");
  EXPECT_EQ(r.iExit, 2);
  EXPECT_NE(r.sErr.find("stdin:2: this dialog answer was never asked for"), std::string::npos)
      << r.sErr;
}

} // namespace
