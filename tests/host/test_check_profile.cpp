// scsprint --check-profile as a user runs it: for each rule of the profile
// reading, the row of its key, the finding or note, the exit status, and
// that what the row says the extension makes of the value is what the loaded
// extension then sends in a job.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::runProgram;
using testing_support::runReplay;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const std::string kSource = SCSXT_SOURCE_DIR;

// How a job shows what the extension made of a key.
enum class Seen {
  kNone,   // not by a job of its own here
  kBytes,  // the bytes sent at the script's last event
  kLength, // the line length: the first record of a text of 300 characters
  kPort,   // the port of the raw device context at job start
  kFile,   // the output file opened at job start
  kTable,  // "A" through the table, which maps it to "a"
  kBypass, // the text "~41" with "~" as the lead character, or without one
};

struct Case {
  std::string sProfile; // the lines of [WinDos] and of any section after it
  std::string sKey;     // the row that shows the rule
  std::string sMakes;   // what the row says the extension makes of it
  std::string sRemark;  // in the row, or among the findings and notes; empty: none
  int iExit;
  Seen seen = Seen::kNone;
  std::string sScript = ""; // for kBytes
};

// Every row of the table maps its own bytes, but for 41 to 61.
std::string table(int iRows = 16, const std::string &sLastRow = "") {
  std::string s = "[PrtXLAT]\r\n";
  for (int iRow = 0; iRow < iRows; iRow++) {
    static const char kHex[] = "0123456789ABCDEF";
    s += std::string(1, kHex[iRow]) + "0=";
    for (int i = 0; i < 16; i++)
      s += iRow == 4 && i == 1 ? " 61" : std::string(" ") + kHex[iRow] + kHex[i];
    s += "\r\n";
  }
  return s + sLastRow;
}

const std::string kPairs16 = "1B1B1B1B1B1B1B1B1B1B1B1B1B1B1B1B";

const Case kCases[] = {
    // hex escape strings
    {"BoldOn=1B 28 73 33 42", "BoldOn", "1B 28 73 33 42", "", 0, Seen::kBytes,
     "start\ncode 28 41 F2"},
    {"BoldOn=1b28", "BoldOn", "1B 28", "", 0, Seen::kBytes, "start\ncode 28 41 F2"},
    {"UnderlOn=1B26643044 ; on", "UnderlOn", "(empty)",
     "line 2: a ';' inside the first 29 characters makes the whole value empty", 1, Seen::kBytes,
     "start\ncode 28 41 F4"},
    {"12CPI=1B2873313248 1B4", "12CPI", "(empty)", "line 2: the last pair has one digit", 1,
     Seen::kBytes, "start\ncode 2BD2 29 00 0C"},
    {"10CPI=1B,40", "10CPI", "(empty)", "a ',' inside the first 29 characters", 1, Seen::kBytes,
     "start\ncode 2BD2 29 00 0A"},
    {"15CPI=1B\t40", "15CPI", "(empty)", "a tab inside the first 29 characters", 1, Seen::kBytes,
     "start\ncode 2BD2 29 00 0F"},
    {"16CPI=0x1B", "16CPI", "(empty)", "a 'x' inside the first 29 characters", 1, Seen::kBytes,
     "start\ncode 2BD2 29 00 10"},
    {"8LPI=1B 4 40", "8LPI", "(empty)", "the pair at character 4 has one digit", 1, Seen::kBytes,
     "start\ncode 2BC6 09"},
    {"8LPI=1B 1G", "8LPI", "(empty)", "a 'G' inside the first 29 characters", 1, Seen::kBytes,
     "start\ncode 2BC6 09"},
    // the low digit of the 15th pair is the 30th character; the 16th pair is cut
    {"6LPI=" + kPairs16, "6LPI", "1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B",
     "only the first 29 characters are read: \"1B\" is dropped", 1, Seen::kBytes,
     "start\ncode 2BC6 0C"},
    {"Init=" + kPairs16 + kPairs16, "Init",
     "1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B",
     "only the first 59 characters are read: \"1B1B\" is dropped", 1, Seen::kBytes, "start"},
    // a comment behind the scanned characters changes nothing, but is dropped
    {"4LPI=1B 1B 1B 1B 1B 1B 1B 1B 1B 1B ; ten", "4LPI", "1B 1B 1B 1B 1B 1B 1B 1B 1B 1B",
     "\"; ten\" is dropped", 1, Seen::kBytes, "start\ncode 2BC6 12"},
    {"Init=1B", "Exit", "(empty)", "", 0, Seen::kBytes, "start\nend"},
    {"Exit=1B45\xC3\xA9", "Exit", "(empty)", "this looks like UTF-8", 1, Seen::kBytes,
     "start\nend"},
    // the override strings
    {"UseCmd=1\r\nSCS06=0D 0A", "SCS06", "0D 0A", "", 0, Seen::kBytes, "start\ncode 06"},
    {"UseCmd=1\r\nSCS05=", "SCS05", "(empty)", "note: line 3: the code does nothing", 0,
     Seen::kBytes, "start\ncode 05"},
    {"SCS05=05\r\nSCS06=", "SCS03-SCS3F", "(not read)",
     "UseCmd is 0, so these override keys are never read: SCS05 (line 2)\n", 1},
    // numbers
    {"Col=300", "Col", "44", "line 2: only the low 8 bits count (300 = 0x12C)", 1, Seen::kLength},
    {"Col=256", "Col", "132", "(256 = 0x100), and 0 stands for the default", 1, Seen::kLength},
    {"Col=0", "Col", "132", "note: line 2: 0 stands for the default, 132", 0, Seen::kLength},
    {"Col=80abc", "Col", "80", "only the leading digits count: \"abc\" is ignored", 1,
     Seen::kLength},
    {"Col=0x50", "Col", "132", "only the leading digits count: \"x50\" is ignored", 1,
     Seen::kLength},
    {"Col=-200", "Col", "56", "the number is kept in 16 bits: -200 reads as 65336", 1,
     Seen::kLength},
    {"FilePrint=2", "FilePrint", "2", "only 1 sends the jobs to a file: 2 prints them", 1},
    {"UseOEM=2", "UseOEM", "2", "note: line 2: 2 converts as 1 does", 0},
    // a character, and texts
    {"ConvertToASCIIEsc=~~", "ConvertToASCIIEsc", "\"~\"",
     "only the first character counts: \"~\" is dropped", 1, Seen::kBypass},
    {"ConvertToASCIIEsc=", "ConvertToASCIIEsc", "(off)", "", 0, Seen::kBypass},
    {"UseRaw=1", "On", "LPT1:", "", 0, Seen::kPort},
    {"UseRaw=1\r\nOn=LPT2:", "On",
     "LPT2:", "WIN.INI [ports] has no LPT2:, so raw jobs fall back to the emulator's printer", 1,
     Seen::kPort},
    {"UseRaw=1\r\nOn=LPT12345:", "On", "LPT12345", "only the first 8 characters are kept", 1,
     Seen::kPort},
    {"FilePrint=1\r\nDefaultFile=E:\\OUT.PRN", "DefaultFile", "E:\\OUT.PRN", "", 0, Seen::kFile},
    {"FilePrint=1\r\nDefaultFile=E:\\NONE\\OUT.PRN", "DefaultFile", "E:\\NONE\\OUT.PRN",
     "/NONE/ does not exist: file jobs are declined", 1, Seen::kFile},
    {"FilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=E:\\OUT.PRN\r\nReportFile=E:\\NONE\\R.TXT",
     "ReportFile", "E:\\NONE\\R.TXT", "/NONE/ does not exist: the report lines are lost", 1},
    {"FilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=E:\\OUT.PRN", "DefaultFile", "E:\\OUT.PRN",
     "\"E:\\OUT.PRN\" has no digits to count: every numbered job writes the same file again", 1},
    // the translation table
    {"UseModTable=1\r\n" + table(), "UseModTable", "1", "", 0, Seen::kTable},
    {"UseModTable=0\r\n" + table(), "UseModTable", "0",
     "line 3: [PrtXLAT] is not read while UseModTable is 0", 0, Seen::kTable},
    {"UseModTable=1\r\n" + table(9), "UseModTable", "0",
     "line 3: [PrtXLAT] row 90 is missing, so the table is off", 1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 7\r\n"),
     "UseModTable", "0", "row 90 is not valid: \"7\" has an odd number of digits", 1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F 9F\r\n"),
     "UseModTable", "0", "row 90 is not valid: it gives 17 numbers, not 16", 1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E\r\n"),
     "UseModTable", "0", "row 90 is not valid: it gives 15 numbers, not 16", 1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=0x90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F\r\n"),
     "UseModTable", "0", "row 90 is not valid: \"0\" has an odd number of digits", 1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F ; be\r\n"),
     "UseModTable", "0", "it gives 17 numbers, not 16 (every hex digit counts, also in a comment)",
     1, Seen::kTable},
    {"UseModTable=1\r\n" + table(9, "90=90,91;92\t93 94  95969798 99 9a 9b 9c 9d 9e 9f ; ok\r\n"),
     "UseModTable", "0", "[PrtXLAT] row A0 is missing", 1, Seen::kTable},
    // what else the profile holds
    {"UnderOn=1B2D01", "UnderlOn", "(empty)",
     "line 2: \"UnderOn\" is never read (the nearest key that is: \"UnderlOn\")", 1},
    {"BoldOn=1B45\r\nboldon=1B46", "BoldOn", "1B 45",
     "line 3: a second \"boldon\": the one on line 2 counts", 1, Seen::kBytes,
     "start\ncode 28 41 F2"},
    {"LastPrintOut=E:\\JOB1.PRN", "Init", "(empty)",
     "Notes:\n  line 2: LastPrintOut is written after each numbered job and never read", 0},
    {"Init=1B45\r\n[Other]\r\nInit=1B46", "Init", "1B 45",
     "line 3: [Other] is no section of the extension's", 0, Seen::kBytes, "start"},
    {"Init=1B45\r\n[WINDOS]\r\nInit=1B46\r\nExit=1B40", "Exit", "(empty)",
     "line 3: a second [WINDOS]: only the one on line 1 is read", 1, Seen::kBytes, "start\nend"},
};

// The row of a key: the text after "-> ", the remarks that follow it too.
std::string rowOf(const std::string &sOut, const std::string &sKey) {
  std::istringstream in(sOut);
  for (std::string s; std::getline(in, s);)
    if (s.starts_with(sKey + " "))
      return s.substr(s.find("-> ") + 3);
  return "";
}

std::string makesIn(const std::string &sRow) {
  return sRow.substr(0, sRow.find("  ")); // two blanks at least before a remark
}

// The trace lines of the script's last event.
std::vector<std::string> lastEvent(const std::string &sTrace) {
  std::vector<std::string> aLines;
  std::istringstream in(sTrace);
  for (std::string s; std::getline(in, s);) {
    if (s.starts_with("event "))
      aLines.clear();
    aLines.push_back(s);
  }
  return aLines;
}

std::string bytesSent(const std::vector<std::string> &aLines) {
  std::string sBytes;
  for (const std::string &s : aLines)
    if (s.starts_with("escape dc=1 passthrough n=")) {
      size_t i = s.find(' ', s.find("n="));
      sBytes += (sBytes.empty() ? "" : " ") + s.substr(i + 1);
    }
  return sBytes.empty() ? "(empty)" : sBytes;
}

// The nth quoted text of the first line that starts with szCall; for n 0 the
// number that follows szCall.
std::string quotedIn(const std::vector<std::string> &aLines, const char *szCall, int n) {
  for (const std::string &s : aLines) {
    if (!s.starts_with(szCall))
      continue;
    if (n == 0)
      return s.substr(std::strlen(szCall), s.find(' ', std::strlen(szCall)) - std::strlen(szCall));
    size_t i = 0;
    for (int k = 0; k < 2 * n - 1; k++)
      i = s.find('"', i) + 1;
    std::string sText = s.substr(i, s.find('"', i) - i);
    for (size_t j; (j = sText.find("\\\\")) != std::string::npos;)
      sText.replace(j, 2, "\\");
    return sText;
  }
  return "";
}

const char *scriptFor(const Case &c) {
  switch (c.seen) {
  case Seen::kLength:
    return nullptr; // made in seenInJob
  case Seen::kTable:
    return "start\ntext \"A\"";
  case Seen::kBypass:
    return "start\ntext \"~41\"";
  case Seen::kPort:
  case Seen::kFile:
    return "start";
  default:
    return c.sScript.c_str();
  }
}

// What the job shows, in the words of the row's "makes of it".
std::string seenInJob(const Case &c, const std::vector<std::string> &aArgs) {
  const char *szScript = scriptFor(c);
  std::string sScript = szScript ? szScript : "start\ntext \"" + std::string(300, 'A') + "\"";
  RunResult r = runReplay(sScript + "\n", aArgs);
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  std::vector<std::string> aLines = lastEvent(r.sOut);
  std::string sBytes = bytesSent(aLines);
  switch (c.seen) {
  case Seen::kLength: // the first record holds one line
    return quotedIn(aLines, "escape dc=1 passthrough n=", 0);
  case Seen::kPort:
    return quotedIn(aLines, "createdc ", 3);
  case Seen::kFile:
    return quotedIn(aLines, "openfile ", 1);
  case Seen::kTable:
    return sBytes == "61" ? "1" : sBytes == "41" ? "0" : sBytes;
  case Seen::kBypass:
    return sBytes == "41" ? "\"~\"" : sBytes == "7E 34 31" ? "(off)" : sBytes;
  default:
    return sBytes;
  }
}

class CheckProfile : public ::testing::Test {
protected:
  // WIN.INI names E:\P\, drive E: the test's directory; LPT1: and LPT12345
  // are ports.
  void writeFiles(const std::string &sProfile, const std::string &sPorts = "") {
    mkdir((dir / "p").c_str(), 0755);
    writeFile(dir / "WIN.INI",
              "[VANTO!]\r\nDirectory=E:\\P\\\r\n[ports]\r\nLPT1:=" + (dir / "lpt1") +
                  "\r\nLPT12345=" + (dir / "lpt2") + "\r\n" + sPorts);
    writeFile(dir / "p/VANTOP.INI", "[WinDos]\r\n" + sProfile + "\r\n");
  }
  std::vector<std::string> args() { return {"--windir", dir.path(), "--drive", "E=" + dir.path()}; }
  RunResult check() {
    std::vector<std::string> a = {"--check-profile"};
    for (const std::string &s : args())
      a.push_back(s);
    return runProgram("scsprint", a);
  }
  TempDir dir;
};

TEST_F(CheckProfile, EachRuleShowsInItsRowAndTheJobSendsWhatTheRowSays) {
  for (size_t i = 0; i < std::size(kCases); i++) {
    const Case &c = kCases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.sProfile.substr(0, 60));
    writeFiles(c.sProfile);
    RunResult r = check();
    EXPECT_EQ(r.iExit, c.iExit) << r.sOut << r.sErr;
    std::string sRow = rowOf(r.sOut, c.sKey);
    EXPECT_EQ(makesIn(sRow), c.sMakes) << r.sOut;
    if (!c.sRemark.empty()) {
      EXPECT_NE(r.sOut.find(c.sRemark), std::string::npos) << r.sOut;
    } else {
      EXPECT_EQ(sRow, c.sMakes) << r.sOut;
    }
    if (c.seen != Seen::kNone) {
      EXPECT_EQ(seenInJob(c, args()), makesIn(sRow)) << r.sOut;
    }
  }
}

TEST_F(CheckProfile, TheExampleProfilesHaveNoFindings) {
  for (const char *szProfile : {"pcl", "escp"}) {
    SCOPED_TRACE(szProfile);
    RunResult r =
        runProgram("scsprint", {"--check-profile", "--windir", kSource + "/examples/" + szProfile,
                                "--drive", "E=" + kSource + "/examples"});
    EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
    EXPECT_NE(r.sOut.find("0 findings"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("\nOn "), std::string::npos) << r.sOut; // the last key is there
  }
}

TEST_F(CheckProfile, TellsHowTheFilesAreFound) {
  writeFiles("Init=1B45");
  RunResult r = check();
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("WIN.INI     " + (dir / "WIN.INI") + "\n"), std::string::npos) << r.sOut;
  EXPECT_NE(r.sOut.find("Directory   E:\\P\\   (WIN.INI line 2)\n"), std::string::npos);
  EXPECT_NE(r.sOut.find("drive E:    " + dir.path() + "\n"), std::string::npos);
  // the directory found without regard to case
  EXPECT_NE(r.sOut.find("profile     E:\\P\\VANTOP.INI = " + (dir / "p/VANTOP.INI") + "\n"),
            std::string::npos)
      << r.sOut;
  r = runProgram("scsprint", {"--check-profile", "--windir", dir.path()});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOut.find("drive E:    (not mapped: give --drive E=DIR)\n"), std::string::npos);
  EXPECT_NE(r.sOut.find("WIN.INI line 2: \"Directory\" names drive E:, which is not mapped: "
                        "every key takes its default"),
            std::string::npos)
      << r.sOut;
}

TEST_F(CheckProfile, APortThatNamesACommandIsAFinding) {
  writeFiles("Init=1B45", "LPT3:=|lpr\r\n");
  RunResult r = check();
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOut.find("WIN.INI line 6: the port \"LPT3:\" names a command"), std::string::npos)
      << r.sOut;
}

TEST_F(CheckProfile, WithoutAProfileEveryJobPrintsWithNone) {
  writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=\r\n");
  RunResult r = check();
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOut.find("WIN.INI line 2: the [VANTO!] entry \"Directory\" is empty: every job "
                        "prints without a profile"),
            std::string::npos)
      << r.sOut;
  writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=E:\\P\r\n");
  r = check();
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sOut.find("WIN.INI line 2: \"Directory\" has no closing backslash, so the profile "
                        "is \"E:\\P"
                        "VANTOP.INI\""),
            std::string::npos)
      << r.sOut;
  EXPECT_NE(r.sOut.find("every key takes its default"), std::string::npos) << r.sOut;
}

// The note names the file of this job and of the next, as the jobs then
// write them.
TEST_F(CheckProfile, NumberedNamesAreTheFilesTheJobsWrite) {
  writeFiles("FilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=E:\\JOB0099.PRN");
  RunResult r = check();
  EXPECT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_NE(r.sOut.find("numbered files: the digit run \"0099\" counts; the next job writes "
                        "\"E:\\JOB0099.PRN\", the one after it \"E:\\JOB0100.PRN\""),
            std::string::npos)
      << r.sOut;
  RunResult rJobs = runReplay("start\nend\nstart\n", args());
  EXPECT_EQ(quotedIn(lastEvent(rJobs.sOut), "openfile ", 1), "E:\\JOB0100.PRN") << rJobs.sOut;
}

// Root may write every directory: as root, the check runs as nobody.
TEST_F(CheckProfile, ANumberedProfileThatCannotBeWrittenIsAFinding) {
  writeFiles("FilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=E:\\JOB1.PRN");
  chmod(dir.path().c_str(), 0755);
  chmod((dir / "p").c_str(), 0555);
  std::vector<std::string> aArgs = {"--check-profile"};
  for (const std::string &s : args())
    aArgs.push_back(s);
  RunResult r;
  if (geteuid() != 0) {
    r = runProgram("scsprint", aArgs);
  } else {
    aArgs.insert(aArgs.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                 std::string(SCSXT_BIN_DIR) + "/scsprint"});
    r = runProgram("/usr/bin/setpriv", aArgs);
  }
  chmod((dir / "p").c_str(), 0755);
  EXPECT_EQ(r.iExit, 1) << r.sErr;
  EXPECT_NE(r.sOut.find("is not writable: the next file's name cannot be written back, so the "
                        "next run writes \"E:\\JOB1.PRN\" again"),
            std::string::npos)
      << r.sOut;
}

TEST_F(CheckProfile, PrintsNoJob) {
  RunResult r = runProgram("scsprint", {"--check-profile", "job.scs"});
  EXPECT_EQ(r.iExit, 2);
  EXPECT_NE(r.sErr.find("--check-profile prints no job: it takes no files"), std::string::npos)
      << r.sErr;
}

// What an operator runs on a service's configuration: its session lines are
// not used, and the profile it names is checked, connecting to nothing.
TEST_F(CheckProfile, ChecksTheProfileOfASessionsConfiguration) {
  writeFiles("Init=1B45\r\nCol=80");
  writeFile(dir / "PRT1.conf", "host PRT1@127.0.0.1:1 # no server there\nreconnect\n"
                               "printer socket://127.0.0.1:1\nwindir " +
                                   dir.path() + "\ndrive E=" + dir.path() + "\n");
  RunResult r = runProgram("scsprint", {"--config", dir / "PRT1.conf", "--check-profile"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
  EXPECT_EQ(makesIn(rowOf(r.sOut, "Init")), "1B 45") << r.sOut;
  // The line length of a host's full lines, at or below which each prints a
  // blank line after it, is a note.
  EXPECT_NE(rowOf(r.sOut, "Col")
                .find("note: line 3: a host line of exactly 80 characters prints "
                      "a blank line after it (the extension ends it at 80, then "
                      "the host's NL ends another): Col=81 prints it as one"),
            std::string::npos)
      << r.sOut;
}

} // namespace
