// The output file channel: plain and numbered files, the numbering rule, the
// report line and the names written back to the profile.
#include "hook_calls.h"
#include "host.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::hookCode;
using testing_support::hookJobStart;
using testing_support::hookText;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

class FileChannel : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::restoreStateAtLoad();
    std::string sError;
    ASSERT_TRUE(win16::host::MapDrive("P=" + dir.path(), sError));
    std::filesystem::create_directory(dir / "OUT");
    lstrcpy(szAll, "P:\\VANTOP.INI");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nFilePrint=1\r\n");
    outputdev = 1;
    win16::host::FixClock(1996, 3, 15, 9, 5, 7);
  }
  void TearDown() override { testing_support::restoreStateAtLoad(); }

  // One job: start, the text, end.
  void job(const char *szText) {
    EXPECT_EQ(hookJobStart(), 1);
    EXPECT_EQ(hookText(szText), 1);
    EXPECT_EQ(SCSHook(1, SCS_JOBEND, 0, nullptr), 1);
  }
  std::string profileValue(const char *szKey) {
    char aBuf[200];
    GetPrivateProfileString("WinDos", szKey, "(none)", aBuf, sizeof aBuf, "P:\\VANTOP.INI");
    return aBuf;
  }

  TempDir dir;
};

TEST_F(FileChannel, PlainModeAppendsEveryJobToOneFile) {
  lstrcpy(szPath, "P:\\OUT\\LIST.PRN");
  job("AB");
  EXPECT_EQ(readFile(dir / "OUT/LIST.PRN"), "AB");
  job("CD");
  EXPECT_EQ(readFile(dir / "OUT/LIST.PRN"), "ABCD");
  EXPECT_STREQ(szPath, "P:\\OUT\\LIST.PRN");
  EXPECT_EQ(profileValue("LastPrintOut"), "(none)");
  EXPECT_EQ(profileValue("DefaultFile"), "(none)");
}

TEST_F(FileChannel, PlainModeKeepsWhatTheFileHeld) {
  writeFile(dir / "OUT/LIST.PRN", "OLD");
  lstrcpy(szPath, "P:\\OUT\\LIST.PRN");
  job("AB");
  EXPECT_EQ(readFile(dir / "OUT/LIST.PRN"), "OLDAB");
}

TEST_F(FileChannel, NumberedModeWritesAFreshFileAndLogsIt) {
  AutoIncFile = 1;
  lstrcpy(szReport, "P:\\REPORT.TXT");
  writeFile(dir / "OUT/JOB0099.PRN", "stale contents");
  lstrcpy(szPath, "P:\\OUT\\JOB0099.PRN");
  job("AB");
  EXPECT_EQ(readFile(dir / "OUT/JOB0099.PRN"), "AB");
  EXPECT_EQ(readFile(dir / "REPORT.TXT"), "P:\\OUT\\JOB0099.PRN     Fri Mar 15 09:05:07 1996\r\n");
  EXPECT_EQ(profileValue("LastPrintOut"), "P:\\OUT\\JOB0099.PRN");
  EXPECT_EQ(profileValue("DefaultFile"), "P:\\OUT\\JOB0100.PRN");
  EXPECT_STREQ(szPath, "P:\\OUT\\JOB0100.PRN");
  win16::host::FixClock(1996, 3, 5, 23, 0, 0);
  job("CD");
  EXPECT_EQ(readFile(dir / "OUT/JOB0100.PRN"), "CD");
  EXPECT_EQ(readFile(dir / "REPORT.TXT"), "P:\\OUT\\JOB0099.PRN     Fri Mar 15 09:05:07 1996\r\n"
                                          "P:\\OUT\\JOB0100.PRN     Tue Mar 05 23:00:00 1996\r\n");
}

TEST_F(FileChannel, NumberedModeWithoutReportFileStillWritesTheNames) {
  AutoIncFile = 1;
  lstrcpy(szPath, "P:\\OUT\\JOB.PRN");
  job("AB");
  job("CD");
  EXPECT_EQ(readFile(dir / "OUT/JOB.PRN"), "CD"); // no digits: the same file every time
  EXPECT_EQ(profileValue("DefaultFile"), "P:\\OUT\\JOB.PRN");
  EXPECT_EQ(profileValue("LastPrintOut"), "P:\\OUT\\JOB.PRN");
  EXPECT_FALSE(std::filesystem::exists(dir / "REPORT.TXT"));
}

TEST_F(FileChannel, TheNumberAdvancesWithinItsWidth) {
  const struct {
    const char *szBefore, *szAfter;
  } aCases[] = {
      {"P:\\OUT\\JOB0099.PRN", "P:\\OUT\\JOB0100.PRN"},
      {"P:\\OUT\\JOB0000.PRN", "P:\\OUT\\JOB0001.PRN"},
      {"P:\\OUT\\JOB009.PRN", "P:\\OUT\\JOB010.PRN"},
      {"P:\\OUT\\JOB7.PRN", "P:\\OUT\\JOB8.PRN"},
      {"P:\\OUT\\JOB99.PRN", "P:\\OUT\\JOB00.PRN"},
      {"P:\\OUT\\JOB999.PRN", "P:\\OUT\\JOB000.PRN"},
      {"P:\\OUT\\LIST.009", "P:\\OUT\\LIST.010"},
      {"P:\\OUT\\R2D2.PRN", "P:\\OUT\\R3D2.PRN"},
      {"P:\\OUT\\JOB.PRN", "P:\\OUT\\JOB.PRN"},
      {"P:JOB1.TXT", "P:JOB2.TXT"},
      {"P:\\OUT\\4711\\JOB1.TXT", "P:\\OUT\\4711\\JOB2.TXT"}, // digits of a directory never count
      {"P:\\OUT\\J1234567899.PRN", "P:\\OUT\\J1234567900.PRN"},
      {"P:\\OUT\\J99999999999.PRN", "P:\\OUT\\J00000000000.PRN"},
  };
  std::filesystem::create_directory(dir / "OUT/4711");
  AutoIncFile = 1;
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szBefore);
    lstrcpy(szPath, c.szBefore);
    job("X");
    EXPECT_STREQ(szPath, c.szAfter);
  }
}

TEST_F(FileChannel, POSIXPathsNumberTheirFileName) {
  AutoIncFile = 1;
  std::string sPath = dir / "OUT/JOB01.PRN";
  lstrcpy(szPath, sPath.c_str());
  job("AB");
  EXPECT_EQ(std::string(szPath), dir / "OUT/JOB02.PRN");
  EXPECT_EQ(readFile(dir / "OUT/JOB01.PRN"), "AB");
}

TEST_F(FileChannel, AFileThatWillNotOpenDeclinesTheJob) {
  lstrcpy(szPath, "P:\\MISSING\\LIST.PRN");
  EXPECT_EQ(hookJobStart(), 1);
  EXPECT_EQ(bLeaveIt, 0);
  EXPECT_EQ(hookText("AB"), 0);
  EXPECT_EQ(SCSHook(1, SCS_JOBEND, 0, nullptr), 0);
  EXPECT_STREQ(szPath, "P:\\MISSING\\LIST.PRN"); // the next job tries the same path
  std::filesystem::create_directory(dir / "MISSING");
  job("CD");
  EXPECT_EQ(readFile(dir / "MISSING/LIST.PRN"), "CD");
}

TEST_F(FileChannel, EventsBetweenJobsWriteNothing) {
  AutoIncFile = 1;
  lstrcpy(szReport, "P:\\REPORT.TXT");
  lstrcpy(szPath, "P:\\OUT\\JOB1.PRN");
  job("AB");
  // hPFile still holds the number of the report file, which is closed now.
  EXPECT_EQ(hookText("ZZ"), 1);
  EXPECT_EQ(hookCode(SCS_NL), 1);
  EXPECT_EQ(SCSHook(1, SCS_JOBEND, 0, nullptr), 1); // a second end: nothing logged, no number lost
  EXPECT_EQ(readFile(dir / "OUT/JOB1.PRN"), "AB");
  EXPECT_EQ(readFile(dir / "REPORT.TXT"), "P:\\OUT\\JOB1.PRN     Fri Mar 15 09:05:07 1996\r\n");
  EXPECT_STREQ(szPath, "P:\\OUT\\JOB2.PRN");
}

TEST_F(FileChannel, AJobWhoseEndNeverCameIsEndedByTheNextStart) {
  AutoIncFile = 1;
  lstrcpy(szReport, "P:\\REPORT.TXT");
  lstrcpy(szPath, "P:\\OUT\\JOB1.PRN");
  hookJobStart();
  hookText("AB");
  job("CD");
  EXPECT_EQ(readFile(dir / "OUT/JOB1.PRN"), "AB");
  EXPECT_EQ(readFile(dir / "OUT/JOB2.PRN"), "CD");
  EXPECT_EQ(profileValue("DefaultFile"), "P:\\OUT\\JOB3.PRN");
}

TEST_F(FileChannel, FileModeSendsNoInitExitOrPageEnd) {
  lstrcpy(szPath, "P:\\OUT\\LIST.PRN");
  cInitSeq[0] = 1;
  cInitSeq[1] = 0x1B;
  cExit[0] = 1;
  cExit[1] = 0x1C;
  uFF_AtEnd = 1;
  job("AB");
  EXPECT_EQ(readFile(dir / "OUT/LIST.PRN"), "AB");
}

} // namespace
