// scsprint as a user runs it: host jobs in, printer bytes out, and the exit
// status and messages for what goes wrong.
#include "replay_script.h"
#include "run.h"
#include "scscodes.h"
#include "tempdir.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using testing_support::diffDump;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const std::string kSource = SCSXT_SOURCE_DIR;

RunResult scsprint(const std::vector<std::string> &aArgs, const std::string &sStdin = "") {
  std::vector<std::string> a = {"--no-tty"};
  a.insert(a.end(), aArgs.begin(), aArgs.end());
  return runProgram("scsprint", a, sStdin);
}

std::vector<std::string> exampleProfile(const std::string &sProfile) {
  return {"--windir", kSource + "/examples/" + sProfile, "--drive", "E=" + kSource + "/examples"};
}

// A profile of its own whose strings show in the output: "I" at job start,
// "X" at job end, "C" for 10 characters per inch.
class ScsPrint : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n10CPI=43\r\n");
  }
  RunResult run(std::vector<std::string> aArgs, const std::string &sStdin = "") {
    aArgs.insert(aArgs.begin(), {"--windir", dir.path()});
    return scsprint(aArgs, sStdin);
  }
  std::string job(const std::string &sName, const std::string &sBytes) {
    writeFile(dir / sName, sBytes);
    return dir / sName;
  }
  TempDir dir;
};

// "HELLO" and "WORLD" in code page 037, each with its NL.
const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15";
const std::string kWorld = "\xE6\xD6\xD9\xD3\xC4\x15";

TEST(ScsPrintExamples, PrintTheirPinnedBytes) {
  struct {
    const char *szJob;
    const char *szProfile;
    std::vector<std::string> aArgs;
    const char *szExpected;
  } aCases[] = {
      {"report132.scs", "pcl", {}, "report132.pcl.prn"},
      {"trn.scs", "pcl", {}, "trn.pcl.prn"},
      {"german273.scs", "escp", {"--codepage", "273"}, "german273.escp.prn"},
      {"ibmi-report.scs", "pcl", {"--scs5250"}, "ibmi-report.pcl.prn"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szJob);
    std::vector<std::string> aArgs = exampleProfile(c.szProfile);
    aArgs.insert(aArgs.end(), c.aArgs.begin(), c.aArgs.end());
    aArgs.push_back(kSource + "/examples/jobs/" + c.szJob);
    auto r = scsprint(aArgs);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sErr, "");
    std::string sExpected = readFile(kSource + "/tests/data/" + c.szExpected);
    ASSERT_FALSE(sExpected.empty());
    EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);
  }
}

// A host line of 132 characters prints as one line through either example
// profile: their line length is above it.
TEST(ScsPrintExamples, AFullLineOf132PrintsNoBlankLineAfterIt) {
  for (const char *szProfile : {"pcl", "escp"}) {
    SCOPED_TRACE(szProfile);
    std::vector<std::string> aArgs = exampleProfile(szProfile);
    aArgs.push_back("-");
    auto r = scsprint(aArgs, std::string(132, '\xC1') + "\x15" + "\xC2\x15");
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_NE(r.sOut.find(std::string(132, 'A') + "\r\nB\r\n"), std::string::npos) << r.sOut;
  }
}

// The pages a PCL printer prints from the bytes, as lines of text: escapes
// left out, CR to the line's start, LF a line down, FF a new page, a blank
// over a character leaves the character (an overstrike).
std::vector<std::vector<std::string>> pclPages(const std::string &s) {
  std::vector<std::vector<std::string>> aPages(1);
  size_t iLine = 0, iCol = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\x1B') { // ESC E, or ESC, a parameter's characters, a capital letter
      if (i + 1 < s.size() && s[i + 1] == 'E')
        i++;
      else
        for (i += 2; i < s.size() && (s[i] < '@' || s[i] > '^'); i++) {
        }
    } else if (c == '\r') {
      iCol = 0;
    } else if (c == '\n') {
      iLine++;
    } else if (c == '\f') {
      aPages.emplace_back();
      iLine = iCol = 0;
    } else {
      std::vector<std::string> &aLines = aPages.back();
      if (aLines.size() <= iLine)
        aLines.resize(iLine + 1);
      if (aLines[iLine].size() <= iCol)
        aLines[iLine].resize(iCol + 1, ' ');
      if (c != ' ')
        aLines[iLine][iCol] = c;
      iCol++;
    }
  }
  return aPages;
}

// The IBM i report puts each field where its presentation positions say: a
// heading on lines 3 to 7 of each page, an account a line below it, amounts
// that end in column 75; the title is printed twice over itself. Read as LU1
// SCS, the same file prints as one run of text.
TEST(ScsPrintExamples, TheIbmiReportPrintsWhereItsPositionsPutIt) {
  std::vector<std::string> aArgs = exampleProfile("pcl");
  aArgs.insert(aArgs.end(), {"--scs5250", kSource + "/examples/jobs/ibmi-report.scs"});
  auto r = scsprint(aArgs);
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  auto aPages = pclPages(r.sOut);
  ASSERT_EQ(aPages.size(), 3u); // the last FF ends page 2, then the Exit string's reset
  // A line of fields, each at its 1-based column.
  auto line = [](std::vector<std::pair<size_t, std::string>> aFields) {
    std::string s;
    for (const auto &[iCol, sField] : aFields)
      s += std::string(iCol - 1 - s.size(), ' ') + sField;
    return s;
  };
  auto title = [&](const char *szPage) {
    return line({{1, "CUSTBAL"}, {36, "Customer balances by account"}, {88, szPage}});
  };
  auto account = [&](const char *szNumber, const char *szName, const char *szCity,
                     const std::string &sBalance, const char *szDate) {
    return line({{1, szNumber},
                 {10, szName},
                 {42, szCity},
                 {76 - sBalance.size(), sBalance},
                 {80, szDate}});
  };
  const std::string sRule = line({{1, std::string(7, '-')},
                                  {10, std::string(30, '-')},
                                  {42, std::string(20, '-')},
                                  {64, std::string(12, '-')},
                                  {80, std::string(12, '-')}});
  const std::vector<std::string> aPage1 = {
      "",
      "",
      title("Page    1"),
      line({{1, "Date 2024-04-12"}, {84, "Time 14:05:31"}}),
      "",
      line({{1, "Account"}, {10, "Name"}, {42, "City"}, {69, "Balance"}, {80, "Last payment"}}),
      sRule,
      account("100120", "Alpine Outfitters", "Denver", "12,480.00", "2024-03-28"),
  };
  ASSERT_GE(aPages[0].size(), aPage1.size());
  for (size_t i = 0; i < aPage1.size(); i++)
    EXPECT_EQ(aPages[0][i], aPage1[i]) << "page 1, line " << i + 1;
  EXPECT_EQ(aPages[0].size(), 15u);
  EXPECT_EQ(aPages[0][14],
            account("100245", "Harbor Freight Lines", "Oakland", "1,430.60", "2024-03-05"));
  ASSERT_EQ(aPages[1].size(), 13u);
  EXPECT_EQ(aPages[1][2], title("Page    2"));
  EXPECT_EQ(aPages[1][6], sRule);
  EXPECT_EQ(aPages[1][8],
            account("100278", "Juniper Data Systems", "Austin", "14,220.00", "2024-04-12"));
  EXPECT_EQ(aPages[1][10], line({{42, "Total"}, {67, "78,097.80"}}));
  EXPECT_EQ(aPages[1][12],
            "Balances in US dollars. Accounts without a movement since 2023 are not listed.");
  EXPECT_EQ(r.sErr, "");

  aArgs.erase(aArgs.end() - 2);
  r = scsprint(aArgs);
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(pclPages(r.sOut)[0][0].rfind("CUSTBALCustomer balances by accountCustomer", 0), 0u);
}

// A code page is taken by the names users know; a double-byte page, which a
// table of single bytes cannot convert, is refused.
TEST(ScsPrintExamples, CodePageNamesAndDoubleBytePages) {
  const std::string sDoubleByte = " is not supported: a double-byte code page\n";
  const std::string sBadName =
      "scsprint: --codepage needs a code page: N, cpN, IBM-N or IBMN, not ";
  struct {
    const char *szName;
    std::string sErr; // empty: the job prints its pinned bytes
  } aCases[] = {
      {"cp273", ""},
      {"CP273", ""},
      {"IBM-273", ""},
      {"ibm-273", ""},
      {"IBM273", ""},
      {"IBM0273", ""},
      {"930", "scsprint: code page 930" + sDoubleByte},
      {"IBM-939", "scsprint: code page 939" + sDoubleByte},
      {"cp1390", "scsprint: code page 1390" + sDoubleByte},
      {"cp", sBadName + "\"cp\"\n"},
      {"IBM 273", sBadName + "\"IBM 273\"\n"},
      {"cp-273", sBadName + "\"cp-273\"\n"},
  };
  std::string sExpected = readFile(kSource + "/tests/data/german273.escp.prn");
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szName);
    std::vector<std::string> aArgs = exampleProfile("escp");
    aArgs.insert(aArgs.end(), {"--codepage", c.szName, kSource + "/examples/jobs/german273.scs"});
    auto r = scsprint(aArgs);
    if (c.sErr.empty()) {
      EXPECT_EQ(r.iExit, 0) << r.sErr;
      EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);
    } else {
      EXPECT_EQ(r.iExit, 2);
      EXPECT_EQ(r.sOut, "");
      EXPECT_EQ(r.sErr.rfind(c.sErr, 0), 0u) << r.sErr;
    }
  }
}

// The trace's event lines are an event script: replayed, they give the same
// trace, line for line, and its passthrough bytes are the printer's. The trace
// itself is a script as well, whose events are numbered by their lines.
TEST(ScsPrintExamples, TheTraceReplaysAsAScript) {
  std::vector<std::string> aArgs = exampleProfile("escp");
  for (const char *sz : {"--trace", "--codepage", "273"})
    aArgs.push_back(sz);
  aArgs.push_back(kSource + "/examples/jobs/german273.scs");
  auto r = scsprint(aArgs);
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr.rfind("event 1: start dc=1\nescape dc=1 passthrough n=12 1B 40 1B 74 01", 0), 0u)
      << r.sErr;
  EXPECT_NE(r.sErr.find("\nevent 7: text dc=1 \"Müller & Söhne GmbH, Hauptstraße 12, 80331 "
                        "München\"\nescape dc=1 passthrough n=50 4D 81 6C"),
            std::string::npos)
      << r.sErr;
  EXPECT_NE(r.sErr.find("\nevent 2: code dc=1 28 count=2 41 F2\n"), std::string::npos);

  std::istringstream trace(r.sErr);
  std::string sLine, sScript, sBytes, sNumberedByLine;
  for (int iLine = 1; std::getline(trace, sLine); iLine++) {
    if (sLine.rfind("event ", 0) == 0) {
      sScript += sLine.substr(sLine.find(": ") + 2) + "\n";
      sLine = "event " + std::to_string(iLine) + sLine.substr(sLine.find(": "));
    }
    sNumberedByLine += sLine + "\n";
    if (sLine.rfind("escape dc=1 passthrough n=", 0) == 0) {
      std::istringstream hex(sLine.substr(sLine.find(' ', 26)));
      unsigned u;
      while (hex >> std::hex >> u)
        sBytes += static_cast<char>(u);
    }
  }
  EXPECT_TRUE(sBytes == r.sOut) << diffDump(r.sOut, sBytes);
  std::vector<std::string> aReplay = exampleProfile("escp");
  aReplay.push_back("-");
  auto rReplay = runProgram("scsxt-replay", aReplay, sScript);
  EXPECT_EQ(rReplay.iExit, 0) << rReplay.sErr;
  EXPECT_EQ(rReplay.sOut, r.sErr);
  rReplay = runProgram("scsxt-replay", aReplay, r.sErr);
  EXPECT_EQ(rReplay.iExit, 0) << rReplay.sErr;
  EXPECT_EQ(rReplay.sOut, sNumberedByLine);
}

// Every byte that a text run can hold comes back from its script line.
TEST(ScsPrintEventLine, TextOfEveryByteParsesBack) {
  std::vector<uint8_t> aAll;
  for (int i = 0; i < 256; i++)
    aAll.push_back(static_cast<uint8_t>(i));
  struct {
    uint16_t uCode;
    std::vector<uint8_t> aData;
    const char *szLine; // null: only the round trip is checked
  } aCases[] = {
      {SCS_JOBSTART, {}, "start dc=7"},
      {SCS_JOBEND, {}, "end dc=7"},
      {SCS_TEXT,
       {'a', '\\', '"', '\n', '\r', '\t', 0x00, 0x7F, 0x81, 0x80, 0xE9},
       "text dc=7 \"a\\\\\\\"\\n\\r\\t\\x00\\x7F\\x81\xE2\x82\xAC\xC3\xA9\""},
      {SCS_TEXT, aAll, nullptr},
      {SCS_NL, {}, "code dc=7 15 count=0"},
      {SCS_SA, {0x41, 0xF2}, "code dc=7 28 count=2 41 F2"},
      {SCS_SHF, {0x84, 0x01}, "code dc=7 2BC1 count=3 84 01"},
      {SCS_TRN, {0x1B, 0x45, 0x00}, "code dc=7 35 count=3 1B 45 00"},
  };
  for (const auto &c : aCases) {
    uint16_t uCount = static_cast<uint16_t>(c.aData.size() + (isTwoByteCode(c.uCode) ? 1 : 0));
    std::string sLine = host::eventLine(7, c.uCode, uCount, c.aData.data());
    SCOPED_TRACE(sLine);
    if (c.szLine) {
      EXPECT_EQ(sLine, c.szLine);
    }
    std::istringstream in(sLine + "\n");
    std::vector<replay::Item> aItems;
    std::string sError;
    ASSERT_TRUE(replay::parseScript(in, aItems, sError)) << sError;
    ASSERT_EQ(aItems.size(), 1u);
    EXPECT_EQ(aItems[0].hDC, 7);
    EXPECT_EQ(aItems[0].uCode, c.uCode);
    EXPECT_EQ(aItems[0].uCount, uCount);
    aItems[0].aData.resize(c.aData.size());
    EXPECT_EQ(aItems[0].aData, c.aData);
  }
}

TEST_F(ScsPrint, EachInputIsAJobAndStdinIsTheDefault) {
  std::string sHello = job("hello.scs", kHello), sWorld = job("world.scs", kWorld);
  struct {
    std::vector<std::string> aArgs;
    const char *szOut;
  } aCases[] = {
      {{}, "IHELLO\r\nX"},
      {{"-"}, "IHELLO\r\nX"},
      {{sWorld}, "IWORLD\r\nX"},
      {{sWorld, "-", sWorld}, "IWORLD\r\nXIHELLO\r\nXIWORLD\r\nX"},
      {{"--", sWorld}, "IWORLD\r\nX"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szOut);
    auto r = run(c.aArgs, kHello);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, c.szOut);
    EXPECT_EQ(r.sErr, "");
  }
}

TEST_F(ScsPrint, APrinterFileIsEmptiedOnceAndEveryJobAppended) {
  writeFile(dir / "out.prn", "old contents");
  std::string sHello = job("hello.scs", kHello);
  auto r = run({"--printer", dir / "out.prn", sHello, sHello});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "");
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nXIHELLO\r\nX");
  r = run({"--printer=" + dir / "out.prn", sHello});
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
}

// Only a destination that names a path is emptied: a file that bears a
// queue's name, read as a path, is not the destination.
TEST_F(ScsPrint, OnlyAPathDestinationEmptiesAFile) {
  std::string sHello = job("hello.scs", kHello);
  std::string sCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  setenv("CUPS_SERVER", (dir / "no-cupsd.sock").c_str(), 1);
  writeFile("cups:NoSuchQueue", "old contents");
  auto r = run({"--printer", "cups:NoSuchQueue", sHello});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr.rfind("scsprint: cups:NoSuchQueue: ", 0), 0u) << r.sErr;
  EXPECT_EQ(readFile("cups:NoSuchQueue"), "old contents");
  std::filesystem::current_path(sCwd);
}

// The file is emptied when the first job starts: a run without a job leaves
// it as it was.
TEST_F(ScsPrint, APrinterFileIsKeptWhenNoJobStarts) {
  writeFile(dir / "out.prn", "old contents");
  auto r = run({"--printer", dir / "out.prn", dir / "missing.scs"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(readFile(dir / "out.prn"), "old contents");
}

// Below /dev only what is there is a destination, and it is opened as it is:
// an unplugged printer never becomes a file there.
TEST_F(ScsPrint, ADeviceThatIsNotThereIsNotAFile) {
  std::string sHello = job("hello.scs", kHello);
  auto r = run({"--printer", "/dev/usb/scsxt-lp9", sHello});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "scsprint: /dev/usb/scsxt-lp9: no such device\n");
  EXPECT_FALSE(std::filesystem::exists("/dev/usb/scsxt-lp9"));
  r = run({"--printer", "/dev/stdout", sHello, sHello});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "IHELLO\r\nXIHELLO\r\nX");
}

// Each job is piped into a command of its own, whose output is the user's and
// whose exit status tells whether the job printed.
TEST_F(ScsPrint, APrinterCommandTakesEachJobAndItsStatusCounts) {
  std::string sHello = job("hello.scs", kHello);
  auto r = run({"--printer", "|cat >>'" + dir / "out.prn" + "'; echo printed", sHello, sHello});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "printed\nprinted\n");
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nXIHELLO\r\nX");
  r = run({"--printer", "|cat >/dev/null; exit 3", sHello});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(
      r.sErr.rfind("scsprint: |cat >/dev/null; exit 3: the command exited with status 3\n", 0), 0u)
      << r.sErr;
}

TEST_F(ScsPrint, AnInputThatCannotBeReadFailsAloneNamingIt) {
  std::string sHello = job("hello.scs", kHello);
  auto r = run({dir / "missing.scs", sHello, dir.path()});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOut, "IHELLO\r\nX");
  EXPECT_NE(r.sErr.find("scsprint: " + dir / "missing.scs" + ": cannot open: No such file"),
            std::string::npos)
      << r.sErr;
  EXPECT_NE(r.sErr.find("scsprint: " + dir.path() + ": cannot open: Is a directory"),
            std::string::npos)
      << r.sErr;
}

// A file's job has its line in the job log, which runs append to; standard
// error stays as it was: quiet for a job that printed.
TEST_F(ScsPrint, AJobLogKeepsALineForEveryFileJob) {
  std::string sHello = job("hello.scs", kHello);
  writeFile(dir / "print.conf", "job-log " + dir / "jobs.log" + "\nprinter " + dir / "out.prn\n");
  auto r = run({"--config", dir / "print.conf", sHello, dir / "missing.scs"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr,
            "scsprint: " + dir / "missing.scs" + ": cannot open: No such file or directory\n");
  r = run({"--config", dir / "print.conf", sHello});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sErr, "");
  std::istringstream log(readFile(dir / "jobs.log"));
  std::vector<std::vector<std::string>> aLines;
  for (std::string sLine; std::getline(log, sLine);) {
    std::vector<std::string> aFields;
    std::istringstream line(sLine + "\t");
    for (std::string sField; std::getline(line, sField, '\t');)
      aFields.push_back(sField);
    ASSERT_EQ(aFields.size(), 10u) << sLine;
    aFields.erase(aFields.begin() + 2, aFields.begin() + 4); // the times
    aLines.push_back(aFields);
  }
  using Fields = std::vector<std::string>;
  EXPECT_EQ(aLines, (std::vector<Fields>{
                        {"-", sHello, "6", "1", "9", dir / "out.prn", "printed", ""},
                        {"-", dir / "missing.scs", "0", "0", "0", dir / "out.prn", "not printed",
                         "cannot open: No such file or directory"},
                        {"-", sHello, "6", "1", "9", dir / "out.prn", "printed", ""},
                    }));
}

// The log is opened before any job: one that cannot be is a bad option.
TEST_F(ScsPrint, AJobLogThatCannotBeOpenedStopsTheRunAtOnce) {
  auto r = run({"--job-log", dir / "none/jobs.log", "--printer", dir / "out.prn"}, kHello);
  EXPECT_EQ(r.iExit, 2);
  EXPECT_EQ(r.sErr, "scsprint: " + dir / "none/jobs.log" +
                        ": cannot open the job log: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.prn"));
}

TEST_F(ScsPrint, AFramingErrorIsAWarningWithFileAndOffset) {
  // A TRN at byte 6 that promises 5 bytes and brings 1.
  std::string sJob = job("cut.scs", kHello + "\x35\x05\x1B");
  auto r = run({sJob});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "IHELLO\r\nX");
  EXPECT_EQ(r.sErr, "scsprint: " + sJob +
                        ": byte 6: warning: 0x35 cut short by the end of the input after 3 of "
                        "its 7 bytes\n");
}

// In file mode the extension declines a job whose output file it cannot get,
// and the message names the file and the system's reason: without a terminal
// there is no dialog to ask for a name.
TEST_F(ScsPrint, ADeclinedJobIsSaidOnceWithItsReasonAndFails) {
  std::string sHello = job("hello.scs", kHello);
  const std::string sDeclined = "scsprint: " + sHello + ": job declined by the printer extension (";
  struct {
    std::string sFileKeys; // of the profile, in code page 1252
    std::string sErr;
  } aCases[] = {
      {"", sDeclined + "no output file was named, and the file dialog could not be shown)\n"},
      {"DefaultFile=" + dir / "no/such/dir/out.prn", sDeclined + "cannot open the output file \"" +
                                                         dir / "no/such/dir/out.prn" +
                                                         "\": No such file or directory)\n"},
      {"DefaultFile=C:\\OUT\\\xC4RGER.PRN",
       sDeclined + "cannot open the output file \"C:\\OUT\\\xC3\x84RGER.PRN\", which is " +
           dir / "OUT/\xC3\x84RGER.PRN" + ": No such file or directory)\n"},
      {"DefaultFile=Q:\\OUT.PRN", "scsxt: warning: drive Q: is not mapped (give --drive Q=DIR)\n" +
                                      sDeclined +
                                      "cannot open the output file \"Q:\\OUT.PRN\": drive Q: is "
                                      "not mapped)\n"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sFileKeys);
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nFilePrint=1\r\n" + c.sFileKeys + "\r\n");
    auto r = run({"--drive", "C=" + dir.path(), sHello});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr, c.sErr);
  }
  writeFile(dir / "VANTOP.INI", "[WinDos]\r\nFilePrint=1\r\nDefaultFile=" + dir / "out.prn\r\n");
  auto r = run({sHello, sHello});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(readFile(dir / "out.prn"), "HELLO\r\nHELLO\r\n");
}

// Without the profile's entry the extension says so in its message box; the
// program says once which WIN.INI it read or looked for, and prints anyway.
TEST_F(ScsPrint, AMissingProfileEntryNamesTheWinIniOnceAndTheJobsPrint) {
  std::string sHello = job("hello.scs", kHello);
  const std::string sBox = "Drucker: Es wurde kein VANTO! Eintrag in der WIN.INI gefunden\n";
  const std::string sNoProfile = ": every job prints without a profile\n";
  const std::string sNoEntry = " has no [VANTO!] entry \"Directory\"";
  struct {
    const char *szWinIni; // null: there is none
    std::string sErr;
  } aCases[] = {
      {nullptr, sBox + "scsprint: " + dir / "WIN.INI" +
                    " not found (--windir DIR names its directory)" + sNoProfile},
      {"[ports]\r\nLPT1:=-\r\n", sBox + "scsprint: " + dir / "win.ini" + sNoEntry + sNoProfile},
      {"[VANTO!]\r\nDirectory=\r\n", sBox + "scsprint: " + dir / "win.ini" +
                                         " line 2: the [VANTO!] entry \"Directory\" is empty" +
                                         sNoProfile},
      {"[vanto!]\r\ndirectory=X\r\n",
       "scsprint: " + dir / "win.ini" +
           " line 2: \"Directory\" has no closing backslash, so the profile is \"XVANTOP.INI\", "
           "which is not there" +
           sNoProfile},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szWinIni ? c.szWinIni : "none");
    std::filesystem::remove(dir / "WIN.INI");
    std::filesystem::remove(dir / "win.ini");
    if (c.szWinIni)
      writeFile(dir / "win.ini", c.szWinIni); // found without regard to case, named as it is
    auto r = run({sHello, sHello});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sErr, c.sErr);
    EXPECT_EQ(r.sOut, "HELLO\r\nHELLO\r\n");
  }
}

TEST_F(ScsPrint, ADestinationThatCannotBeUsedIsAFailure) {
  std::string sHello = job("hello.scs", kHello);
  for (const std::string &sDest : {dir.path(), dir / "no/such/dir/out.prn"}) {
    SCOPED_TRACE(sDest);
    auto r = run({"--printer", sDest, sHello});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr.rfind("scsprint: " + sDest + ": ", 0), 0u) << r.sErr;
  }
}

TEST_F(ScsPrint, AModuleThatCannotBeLoadedIsAFailure) {
  auto r = run({"--module", dir / "missing.so"}, kHello);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sErr.find("not found"), std::string::npos) << r.sErr;
}

TEST_F(ScsPrint, BadOptionsExitWith2) {
  // The row of five: a blank or a sign makes no number, whichever option it
  // is written for. Then destinations that are none, and LU names that a
  // TN3270E server cannot hold (1 to 8 letters, digits, @, # or $), refused
  // before any connection.
  const std::vector<std::string> aCases[] = {
      {"--bogus"},
      {"--codepage"},
      {"--codepage", "abc"},
      {"--codepage", "4711"},
      {"--codepage=850"},
      {"--printer"},
      {"--printer="},
      {"--oemcp", "852"},
      {"--oemcp", "x437"},
      {"--drive", "QQ"},
      {"--windir"},
      {"--oemcp", "+437"},
      {"--mpp", " +80"},
      {"--mpp=+80"},
      {"--codepage", " 37"},
      {"--eoj-timeout", "+5"},
      {"--printer", "socket://printer:99999"},
      {"--printer", "socket://printer/?contimeout=5s"},
      {"--printer", "pdf:out.pdf?dpi=9"},
      {"--printer", "| "},
      {"--host", "PRT-1@127.0.0.1:1"},
      {"--host", "PRT1,PRINTER01@127.0.0.1:1"},
      {"--host", "127.0.0.1:1", "--associate", "TERM.1"},
      {"--check", "job.scs"},
  };
  for (const auto &aArgs : aCases) {
    SCOPED_TRACE(aArgs[0] + (aArgs.size() > 1 ? " " + aArgs[1] : ""));
    auto r = run(aArgs, kHello);
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr.rfind("scsprint: ", 0), 0u) << r.sErr;
    EXPECT_NE(r.sErr.find("usage: scsprint"), std::string::npos) << r.sErr;
  }
}

TEST_F(ScsPrint, HelpAndVersion) {
  auto r = run({"--help"});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut.rfind("usage: scsprint [OPTIONS] [FILE...] | --host [LU@]HOST[:PORT]\n", 0), 0u);
  for (const char *sz : {"--printer DEST", "|COMMAND", "--codepage N", "--trace", "--no-tty",
                         "--oemcp N", "--atrn-as-trn", "--all-d2", "--scs5250",
                         "--literal-controls", "--job-log FILE", "Exit status"})
    EXPECT_NE(r.sOut.find(sz), std::string::npos) << sz;
  // The version needs no profile: the module is not loaded for it.
  r = scsprint({"--windir", dir / "nowhere", "--version"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
  EXPECT_NE(r.sOut.find("SCSXT"), std::string::npos) << r.sOut;
  EXPECT_NE(r.sOut.find("VANTO! for Windows Printer extentsion"), std::string::npos) << r.sOut;
}

TEST_F(ScsPrint, DecoderSwitchesReachTheDecoder) {
  // ATRN "AB", a CSP D2 function that is not SCD, RNL.
  std::string sJob = job("switches.scs", std::string("\x03\x02"
                                                     "AB"
                                                     "\x2B\xD2\x04\x48\x00\x01"
                                                     "\x06",
                                                     11));
  struct {
    const char *szSwitch;
    const char *szOut;
  } aCases[] = {
      {"--no-tty", "I\r\nX"},
      {"--atrn-as-trn", "IAB\r\nX"},
      {"--all-d2", "IC\r\nX"},
      {"--literal-controls", "IX"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szSwitch);
    auto r = run({c.szSwitch, sJob});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, c.szOut);
  }
}

// --scs5250 reads PP: "A", three blanks to column 5, "B"; a PP to column 0
// is skipped with a warning that names it and its byte.
TEST_F(ScsPrint, Scs5250PlacesTextWhereItsPositionsSay) {
  std::string sJob = job("pp.scs", std::string("\xC1\x34\xC0\x05\xC2\x34\xC0\x00\x15", 9));
  auto r = run({sJob});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "IAB\r\nX");
  r = run({"--scs5250", sJob});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "IA   B\r\nX");
  EXPECT_EQ(r.sErr, "scsprint: " + sJob +
                        ": byte 5: warning: AHPP (34 C0) to position 0 (positions count from "
                        "1): its 3 bytes are skipped\n");
}

} // namespace
