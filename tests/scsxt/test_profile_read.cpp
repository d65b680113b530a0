// Reading the printer profile at load: where it is found, every setting, hex
// escape strings and the translation table, and what text conversion they
// switch on.
#include "hook_calls.h"
#include "host.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"
#include "testhooks.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing_support::TempDir;
using testing_support::TraceCapture;
using testing_support::writeFile;

namespace {

using Bytes = std::vector<uint8_t>;

// A Windows directory with a WIN.INI that names drive P:, where VANTOP.INI is.
class Profile : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::restoreStateAtLoad();
    win16::host::SetWindowsDir(dir.path());
    std::string sError;
    ASSERT_TRUE(win16::host::MapDrive("P=" + dir.path(), sError));
    winIni("[VANTO!]\r\nDirectory=P:\\\r\n");
  }
  void TearDown() override { testing_support::restoreStateAtLoad(); }

  void winIni(const std::string &s) { writeFile(dir / "WIN.INI", s); }
  void profile(const std::string &sWinDos, const std::string &sRest = "") {
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\n" + sWinDos + sRest);
  }
  void load() { LibMain(0x100, 0, 0, nullptr); }

  TempDir dir;
};

Bytes escapeString(const uint8_t *lp) {
  return Bytes(lp + 1, lp + 1 + lp[0]);
}

// ---- hex escape strings ------------------------------------------------------------------

struct HexCase {
  const char *szValue; // null: the key is missing
  uint16_t uCapacity;
  Bytes aExpected;
};

const std::string k16Pairs = "1B1B1B1B1B1B1B1B1B1B1B1B1B1B1B41"; // the 16th pair is never read
const std::string k11Spaced = "01 02 03 04 05 06 07 08 09 0A 0B";
std::string repeated(const char *sz, int n) {
  std::string s;
  while (n-- > 0)
    s += sz;
  return s;
}
const std::string k32Pairs = repeated("1B", 32);

const HexCase kHexCases[] = {
    {"1B 40", 30, {0x1B, 0x40}},
    {"1b40", 30, {0x1B, 0x40}},
    {"  1B   40  ", 30, {0x1B, 0x40}},
    {"1B4", 30, {}},
    {"1B 4", 30, {}},
    {"1B,40", 30, {}},
    {"1B 40 ; bold", 30, {}},
    {"1B\t40", 30, {}},
    {"1G", 30, {}},
    {"0x1B", 30, {}},
    {k16Pairs.c_str(), 30, Bytes(15, 0x1B)},
    {k11Spaced.c_str(), 30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"01 02 03 04 05 06 07 08 09 0A ; beyond the scanned range",
     30,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {k32Pairs.c_str(), 60, Bytes(30, 0x1B)},
    {"", 30, {}},
    {nullptr, 60, {}},
};

TEST_F(Profile, HexValuesBecomeEscapeStrings) {
  for (const HexCase &c : kHexCases) {
    SCOPED_TRACE(c.szValue ? c.szValue : "(missing)");
    profile(c.szValue ? std::string("K=") + c.szValue + "\r\n" : "");
    uint8_t aTarget[61];
    std::memset(aTarget, 0, sizeof aTarget);
    aTarget[c.uCapacity] = 0xAA; // a canary just behind the target
    char aBuffer[100];
    std::string sPath = dir / "VANTOP.INI";
    ReadStringCmd("WinDos", "K", aBuffer, 100, sPath.c_str(), aTarget, c.uCapacity);
    EXPECT_EQ(escapeString(aTarget), c.aExpected);
    EXPECT_EQ(aTarget[c.uCapacity], 0xAA);
  }
}

TEST_F(Profile, AMissingKeyClearsTheWholeTarget) {
  profile("");
  uint8_t aTarget[30];
  std::memset(aTarget, 0x55, sizeof aTarget);
  char aBuffer[100];
  std::string sPath = dir / "VANTOP.INI";
  ReadStringCmd("WinDos", "K", aBuffer, 100, sPath.c_str(), aTarget, 30);
  EXPECT_EQ(Bytes(aTarget, aTarget + 30), Bytes(30, 0));
}

// ---- settings ----------------------------------------------------------------------------

TEST_F(Profile, EverySettingLandsInItsVariable) {
  profile("Init=1B45\r\nBoldOn=1B 28 73 33 42\r\nBoldOff=01\r\nUnderlOn=02\r\nUnderlOff=03\r\n"
          "6LPI=06\r\n8LPI=08\r\n3LPI=0303\r\n4LPI=04\r\n10CPI=10\r\n12CPI=12\r\n15CPI=15\r\n"
          "16CPI=16\r\nExit=1B40\r\nCol=80\r\nRow=66\r\nUseOEM=1\r\nFF_End=1\r\nFilePrint=1\r\n"
          "ConvertToASCIIEsc=~x\r\nDefaultFile=P:\\OUT\\JOB01.PRN\r\nUseCmd=0\r\nUseEBCDIC=1\r\n"
          "SCS15=0D0A\r\nUseModTable=0\r\nAutoIncFile=1\r\nReportFile=P:\\R.TXT\r\nUseRaw=1\r\n"
          "On=LPT2:\r\n");
  load();
  EXPECT_EQ(escapeString(cInitSeq), (Bytes{0x1B, 0x45}));
  EXPECT_EQ(escapeString(cBoldOn), (Bytes{0x1B, 0x28, 0x73, 0x33, 0x42}));
  for (auto [lp, b] : {std::pair{cBoldOff, 1},
                       {cUnderOn, 2},
                       {cUnderOff, 3},
                       {c6LPI, 6},
                       {c8LPI, 8},
                       {c4LPI, 4},
                       {c10CPI, 0x10},
                       {c12CPI, 0x12},
                       {c15CPI, 0x15},
                       {c16CPI, 0x16}})
    EXPECT_EQ(escapeString(lp), (Bytes{static_cast<uint8_t>(b)}));
  EXPECT_EQ(escapeString(c3LPI), (Bytes{3, 3}));
  EXPECT_EQ(escapeString(cExit), (Bytes{0x1B, 0x40}));
  EXPECT_EQ(uMPL, 80);
  EXPECT_EQ(uMPP, 66);
  EXPECT_EQ(uMPLAtLoad, 80);
  EXPECT_EQ(uMPPAtLoad, 66);
  EXPECT_EQ(uOEM, 1);
  EXPECT_EQ(uFF_AtEnd, 1);
  EXPECT_EQ(outputdev, 1);
  EXPECT_EQ(cBypassChar, '~');
  EXPECT_STREQ(szPath, "P:\\OUT\\JOB01.PRN");
  EXPECT_EQ(uModCmd, 0);
  EXPECT_EQ(uEBCDIC, 1);
  EXPECT_EQ(cSCS15[0], 0); // overrides are read only with UseCmd
  EXPECT_EQ(AutoIncFile, 1);
  EXPECT_STREQ(szReport, "P:\\R.TXT");
  EXPECT_EQ(uRaw, 1);
  EXPECT_STREQ(szRawPort, "LPT2:");
  EXPECT_STREQ(szAll, "P:\\VANTOP.INI");
}

struct IntCase {
  const char *szLines;
  uint16_t uMPLExpected, uMPPExpected;
};

TEST_F(Profile, LineAndPageLengthKeepTheirLowByteAndZeroMeansDefault) {
  const IntCase aCases[] = {{"", 132, 72},
                            {"Col=0\r\nRow=0\r\n", 132, 72},
                            {"Col=300\r\nRow=100\r\n", 44, 100},
                            {"Col=256\r\nRow=255\r\n", 132, 255},
                            {"Col=\r\n", 132, 72}};
  for (const IntCase &c : aCases) {
    SCOPED_TRACE(c.szLines);
    testing_support::restoreStateAtLoad();
    profile(c.szLines);
    load();
    EXPECT_EQ(uMPL, c.uMPLExpected);
    EXPECT_EQ(uMPP, c.uMPPExpected);
  }
}

TEST_F(Profile, SwitchesAndTextKeys) {
  profile("FilePrint=2\r\nConvertToASCIIEsc=\r\nOn=LPT123456789\r\n");
  load();
  EXPECT_EQ(outputdev, 2); // only 1 selects the file
  EXPECT_EQ(cBypassChar, 0);
  EXPECT_STREQ(szRawPort, "LPT12345");
  testing_support::restoreStateAtLoad();
  profile("");
  load();
  EXPECT_STREQ(szRawPort, "LPT1:");
}

TEST_F(Profile, OverridesAreReadOnlyWithUseCmd) {
  profile("UseCmd=1\r\nSCS15=0D 0A\r\nSCS2BC1=2B C1\r\nSCS03=1B40\r\nSCS2B=FF\r\nSCS3F=3F\r\n");
  load();
  EXPECT_EQ(escapeString(cSCS15), (Bytes{0x0D, 0x0A}));
  EXPECT_EQ(escapeString(cSCS2BC1), (Bytes{0x2B, 0xC1}));
  EXPECT_EQ(escapeString(cSCS03), (Bytes{0x1B, 0x40}));
  EXPECT_EQ(escapeString(cSCS3F), (Bytes{0x3F}));
  EXPECT_EQ(overrideString(0x2B), nullptr); // no key is read for the prefix itself
}

TEST_F(Profile, AMissingWinIniEntryShowsTheMessageOnceAndLoadsDefaults) {
  winIni("[windows]\r\n");
  profile("Init=1B45\r\nCol=80\r\n");
  TraceCapture trace;
  load();
  EXPECT_EQ(
      trace.lines(),
      (std::vector<std::string>{
          "messagebox \"Es wurde kein VANTO! Eintrag in der WIN.INI gefunden\" \"Drucker\" 0x10"}));
  EXPECT_EQ(uMPL, 132);
  EXPECT_EQ(cInitSeq[0], 0);
  EXPECT_STREQ(szRawPort, ""); // not even the port's default
  trace.clear();
  testing_support::hookJobStart();
  testing_support::hookText("AB");
  SCSHook(1, SCS_JOBEND, 0, nullptr);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"escape dc=1 passthrough n=2 41 42"}));
}

TEST_F(Profile, ADirectoryWithoutItsBackslashNamesAnotherFile) {
  winIni("[VANTO!]\r\nDirectory=P:\\SUB\r\n");
  profile("Col=80\r\n");
  load();
  EXPECT_STREQ(szAll, "P:\\SUBVANTOP.INI");
  EXPECT_EQ(uMPL, 132);
  EXPECT_STREQ(szRawPort, "LPT1:"); // the file is missing, not the entry
}

TEST_F(Profile, TheLongestDirectoryFits) {
  std::string sDir = "P:\\" + std::string(122, 'D') + "\\"; // 126 characters
  winIni("[VANTO!]\r\nDirectory=" + sDir + "\r\n");
  load();
  EXPECT_EQ(std::string(szAll), sDir + "VANTOP.INI");
}

TEST_F(Profile, WithoutItsScratchBlockOnlyThePathIsKept) {
  profile("Col=80\r\nOn=LPT2:\r\n");
  win16::test::FailGlobalAllocAt(1);
  load();
  EXPECT_STREQ(szAll, "P:\\VANTOP.INI");
  EXPECT_EQ(uMPL, 132);
  EXPECT_STREQ(szRawPort, "");
}

// ---- the translation table -------------------------------------------------------------

std::string row(unsigned k, const char *szSep = " ") {
  std::string s;
  char aHex[3];
  for (unsigned i = 0; i < 16; i++) {
    std::snprintf(aHex, sizeof aHex, "%02X", (16 * k + i) ^ (k == 4 ? 0x20 : 0));
    s += (i ? szSep : "") + std::string(aHex);
  }
  return s;
}

// The 16 rows, row 4 (the letters) swapping case, with one row replaced.
std::string table(unsigned kReplaced = 99, const std::string &sReplacement = "") {
  std::string s = "[PrtXLAT]\r\n";
  for (unsigned k = 0; k < 16; k++) {
    char aKey[4];
    std::snprintf(aKey, sizeof aKey, "%X0", k);
    if (k != kReplaced)
      s += std::string(aKey) + "=" + row(k) + "\r\n";
    else if (!sReplacement.empty())
      s += std::string(aKey) + "=" + sReplacement + "\r\n";
  }
  return s;
}

struct TableCase {
  const char *szWhat;
  unsigned kRow;
  std::string sRow;
  bool bValid;
};

TEST_F(Profile, TranslationTableIsUsedOnlyWhenEveryRowIsValid) {
  const TableCase aCases[] = {
      {"complete", 99, "", true},
      {"row A0 missing", 10, "", false},
      {"15 numbers", 3, row(3).substr(0, 44), false},
      {"17 numbers", 3, row(3) + " 00", false},
      {"commas", 3, row(3, ","), true},
      {"semicolons and tabs", 3, row(3, ";\t"), true},
      {"no separators", 3, row(3, ""), true},
      {"several blanks around", 3, "  " + row(3, "   ") + "  ", true},
      {"lower case", 15, "f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff", true},
      {"0x prefixes", 3,
       "0x30 0x31 0x32 0x33 0x34 0x35 0x36 0x37 0x38 0x39 0x3A 0x3B 0x3C 0x3D 0x3E 0x3F", false},
      {"one digit", 0, "0 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", false},
      {"comment with a hex letter", 3, row(3) + " ; ascii", false},
      {"comment without one", 3, row(3) + " ; now or soon", true},
  };
  for (const TableCase &c : aCases) {
    SCOPED_TRACE(c.szWhat);
    testing_support::restoreStateAtLoad();
    profile("UseModTable=1\r\n", table(c.kRow, c.sRow));
    load();
    EXPECT_EQ(uModTab, c.bValid ? 1 : 0);
    if (c.bValid) {
      EXPECT_EQ(szTable[0x41], 0x61);
      EXPECT_EQ(szTable[0xFE], 0xFE);
    }
  }
}

TEST_F(Profile, TheTableIsNotReadWithoutUseModTable) {
  profile("UseModTable=0\r\n", table());
  load();
  EXPECT_EQ(uModTab, 0);
  EXPECT_EQ(szTable[0x41], 0);
  EXPECT_STREQ(cHighByteTab, "00|10|20|30|40|50|60|70|80|90|A0|B0|C0|D0|E0|F0");
}

// ---- text conversion -------------------------------------------------------------------

struct ConversionCase {
  const char *szProfile;
  const char *szExpected; // the bytes sent for the text "A\xC4" (A, A-umlaut)
};

TEST_F(Profile, OemConversionRunsBeforeTheTableUnlessEbcdicIsSet) {
  const ConversionCase aCases[] = {
      {"UseOEM=1\r\nUseEBCDIC=1\r\n", "41 C4"},
      {"UseOEM=1\r\n", "41 8E"},                  // code page 437's A-umlaut
      {"UseModTable=1\r\n", "61 C4"},             // the table swaps the case of row 4
      {"UseOEM=1\r\nUseModTable=1\r\n", "61 8E"}, // the table sees the OEM byte
  };
  for (const ConversionCase &c : aCases) {
    SCOPED_TRACE(c.szProfile);
    testing_support::restoreStateAtLoad();
    profile(c.szProfile, table());
    load();
    TraceCapture trace;
    SCSHook(1, SCS_JOBSTART, 0, nullptr);
    uint8_t aText[] = "A\xC4";
    SCSHook(1, SCS_TEXT, 2, aText);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{std::string("escape dc=1 passthrough n=2 ") +
                                                       c.szExpected}));
    char aSeen[8];
    std::snprintf(aSeen, sizeof aSeen, "%02X %02X", aText[0], aText[1]);
    EXPECT_EQ(std::string(aSeen), c.szExpected); // converted in the caller's buffer
  }
}

// ---- the README's table of keys ----------------------------------------------------------

// The backquoted names in the first column of the tables of the README's
// section on profiles.
std::set<std::string> namesInFirstColumns(const std::string &sSection) {
  std::set<std::string> setNames;
  std::istringstream in(sSection);
  for (std::string sLine; std::getline(in, sLine);) {
    if (!sLine.starts_with("| `"))
      continue;
    std::string sCell = sLine.substr(1, sLine.find('|', 1) - 1);
    for (size_t i = sCell.find('`'); i != std::string::npos; i = sCell.find('`', i + 1)) {
      size_t iEnd = sCell.find('`', i + 1);
      setNames.insert(sCell.substr(i + 1, iEnd - i - 1));
      i = iEnd;
    }
  }
  return setNames;
}

// The one-byte codes' override keys stand in the table as a range.
bool inTable(const std::set<std::string> &setNames, const std::string &sKey) {
  bool bOneByteOverride = sKey.size() == 5 && sKey.starts_with("SCS") && sKey >= "SCS03" &&
                          sKey <= "SCS3F" && std::isxdigit(static_cast<unsigned char>(sKey[3])) &&
                          std::isxdigit(static_cast<unsigned char>(sKey[4]));
  return setNames.contains(sKey) ||
         (bOneByteOverride && setNames.contains("SCS03") && setNames.contains("SCS3F"));
}

// A profile can be written from the README alone: its table has every key
// that the example profiles set (which is every key the extension reads), and
// the section names the other entries a profile needs.
TEST(ReadmeProfileTable, HasEveryKeyOfTheExampleProfiles) {
  const std::string kSource = SCSXT_SOURCE_DIR;
  std::string sReadme = testing_support::readFile(kSource + "/README.md");
  size_t iStart = sReadme.find("\n## Writing a profile\n");
  ASSERT_NE(iStart, std::string::npos);
  std::string sSection = sReadme.substr(iStart, sReadme.find("\n## ", iStart + 1) - iStart);
  std::set<std::string> setNames = namesInFirstColumns(sSection);
  for (const char *szExample : {"pcl", "escp"}) {
    std::string sProfile = kSource + "/examples/" + szExample + "/VANTOP.INI";
    char aKeys[4096];
    int16_t cch =
        GetPrivateProfileString("WinDos", nullptr, "", aKeys, sizeof aKeys, sProfile.c_str());
    ASSERT_GT(cch, 0) << sProfile;
    // A comment that holds '=' lists as a key too, which nobody asks for.
    for (const char *lpKey = aKeys; *lpKey != '\0'; lpKey += std::strlen(lpKey) + 1)
      EXPECT_TRUE(*lpKey == ';' || inTable(setNames, lpKey)) << lpKey << " of " << sProfile;
  }
  for (const char *sz : {"[VANTO!]", "`Directory`", "[PrtXLAT]", "[ports]", "SCSXT_DRIVE_X"})
    EXPECT_NE(sSection.find(sz), std::string::npos) << sz;
}

} // namespace
