// The hook: state at load, the gate, job start and end, the control codes,
// the override rule, the text path and the output primitives.
#include "hook_calls.h"
#include "host.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"
#include "testhooks.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using testing_support::hookCode;
using testing_support::hookJobStart;
using testing_support::hookText;
using testing_support::passthrough;
using testing_support::setString;
using testing_support::TraceCapture;

namespace {

using Lines = std::vector<std::string>;

class Hook : public ::testing::Test {
protected:
  void SetUp() override { testing_support::restoreStateAtLoad(); }
  void TearDown() override { testing_support::restoreStateAtLoad(); }

  // A job that has started: the gate is open.
  void started() {
    hookJobStart();
    trace.clear();
  }

  TraceCapture trace;
};

TEST_F(Hook, StateAtLoadIsTheDataImage) {
  EXPECT_EQ(lpPath, szPath);
  EXPECT_STREQ(szTopic, "WinDos");
  EXPECT_STREQ(cHighByteTab, "00|10|20|30|40|50|60|70|80|90|A0|B0|C0|D0|E0|F0");
  EXPECT_EQ(uMPL, 132);
  EXPECT_EQ(uMPP, 72);
  EXPECT_EQ(bLeaveIt, 0);
  EXPECT_EQ(hPFile, 0);
  EXPECT_EQ(cCol + cRow + cLeftSpace + bSendSpace + bDirty + cAttribute + outputdev + uRaw, 0);
  EXPECT_EQ(szPath[0] + szRawPort[0] + szAll[0] + cInitSeq[0] + cExit[0] + cSCS15[0], 0);
}

TEST_F(Hook, LibMainKeepsTheInstanceAndWepDoesNothing) {
  testing_support::TempDir dir; // a WIN.INI entry whose profile is missing: no message
  testing_support::writeFile(dir / "WIN.INI", "[VANTO!]\nDirectory=" + dir.path() + "/\n");
  win16::host::SetWindowsDir(dir.path());
  EXPECT_EQ(LibMain(0x1234, 0, 0, nullptr), 1);
  EXPECT_EQ(hLib, 0x1234);
  EXPECT_EQ(LibMain(0, 0, 0, nullptr), 0);
  EXPECT_EQ(WEP(0), 1);
  EXPECT_EQ(WEP(-7), 1);
  EXPECT_TRUE(trace.lines().empty());
}

TEST_F(Hook, EverythingButJobStartIsDeclinedBeforeTheFirstJob) {
  EXPECT_EQ(hookText("HELLO"), 0);
  EXPECT_EQ(hookCode(SCS_NL), 0);
  EXPECT_EQ(hookCode(SCS_JOBEND), 0);
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(cCol, 0);
  EXPECT_EQ(bDirty, 0);
  EXPECT_EQ(hookCode(SCS_JOBSTART), 1);
  EXPECT_EQ(hookText("HELLO"), 1);
}

TEST_F(Hook, JobStartResetsThePositionButNotTheFormat) {
  uMPL = 80;
  uMPP = 66;
  cHtabs[0] = 9;
  cVtabs[0] = 6;
  cAttribute = 0xF2;
  cCol = 5;
  cRow = 7;
  cLeftSpace = 3;
  bSendSpace = 1;
  bDirty = 1;
  bActCount = 2;
  started();
  EXPECT_EQ(bLeaveIt, 1);
  EXPECT_EQ(cCol + cRow + cLeftSpace + bSendSpace + bDirty + bActCount, 0);
  EXPECT_EQ(uMPL, 80);
  EXPECT_EQ(uMPP, 66);
  EXPECT_EQ(cHtabs[0], 9);
  EXPECT_EQ(cVtabs[0], 6);
  EXPECT_EQ(cAttribute, 0xF2);
}

TEST_F(Hook, JobStartSendsInitAndJobEndPageEndThenExit) {
  setString(cInitSeq, {0x1B, 0x45});
  setString(cExit, {0x1B, 0x40});
  uFF_AtEnd = 1;
  EXPECT_EQ(hookCode(SCS_JOBSTART), 1);
  EXPECT_EQ(hookCode(SCS_JOBEND), 1);
  EXPECT_EQ(trace.lines(),
            (Lines{passthrough("\x1B\x45"), "escape dc=1 newframe", passthrough("\x1B\x40")}));
  EXPECT_EQ(bLeaveIt, 1); // job end leaves the gate open
}

struct ControlCase {
  const char *szWhat;
  uint16_t uCode;
  std::vector<uint8_t> aData;
  Lines aExpected;
  int iCol, iRow; // after the code, from column 5, line 3, margin 2
};

void PrintTo(const ControlCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Controls : public Hook, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Controls, BuiltInActionAtLoad) {
  const ControlCase &c = GetParam();
  started();
  cCol = 5;
  cRow = 3;
  cLeftSpace = 2;
  EXPECT_EQ(hookCode(c.uCode, c.aData), 1);
  EXPECT_EQ(trace.lines(), c.aExpected);
  EXPECT_EQ(cCol, c.iCol);
  EXPECT_EQ(cRow, c.iRow);
}

INSTANTIATE_TEST_SUITE_P(
    Hook, Controls,
    ::testing::Values(
        ControlCase{"CR", SCS_CR, {}, {passthrough("\r")}, 2, 3},
        ControlCase{"NL", SCS_NL, {}, {passthrough("\r\n")}, 2, 4},
        ControlCase{"LF", SCS_LF, {}, {passthrough("\n")}, 5, 4},
        ControlCase{"BS", SCS_BS, {}, {passthrough("\b")}, 5, 3},
        ControlCase{"BEL", SCS_BEL, {}, {passthrough("\a")}, 5, 3},
        ControlCase{"FFOnBlankPage", SCS_FF, {}, {}, 2, 0},
        ControlCase{
            "TRN", SCS_TRN, {0x1B, 0x28, 0x00}, {passthrough(std::string("\x1B(\0", 3))}, 5, 3},
        ControlCase{"X36", SCS_X36, {0xC1, 0x0D}, {passthrough("\xC1\r")}, 5, 3},
        ControlCase{"CSP", SCS_CSP, {}, {}, 5, 3},
        ControlCase{"NoHandling03", 0x03, {0x01}, {}, 5, 3},
        ControlCase{"Graphic40", 0x40, {}, {}, 5, 3},
        ControlCase{"OtherTwoByte", 0x2BD1, {0x01}, {}, 5, 3},
        ControlCase{"Unknown", 0xFFFF, {}, {}, 5, 3}),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return info.param.szWhat; });

TEST_F(Hook, NewLineAndLineFeedWrapAtThePageLength) {
  started();
  uMPP = 3;
  cRow = 2;
  hookCode(SCS_NL);
  EXPECT_EQ(cRow, 0);
  cRow = 2;
  hookCode(SCS_LF);
  EXPECT_EQ(cRow, 0);
}

TEST_F(Hook, FormFeedIsSentOnlyWhenThePageHoldsText) {
  started();
  cLeftSpace = 4;
  hookText("A");
  hookCode(SCS_FF);
  hookCode(SCS_FF);
  EXPECT_EQ(trace.lines(), (Lines{passthrough("A"), passthrough("\f")}));
  EXPECT_EQ(cCol, 4);
  EXPECT_EQ(bSendSpace, 1);
  EXPECT_EQ(bDirty, 0);
}

TEST_F(Hook, EmptyTextStillMarksThePage) {
  started();
  hookText("");
  hookCode(SCS_FF);
  EXPECT_EQ(trace.lines(), (Lines{passthrough("\f")}));
}

struct OverrideCase {
  const char *szWhat;
  uint16_t uCode;
  std::vector<uint8_t> aString; // the code's override string
  Lines aExpected;
  int iCol, iRow; // from column 5, line 3, no margin
};

void PrintTo(const OverrideCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Overrides : public Hook, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(Overrides, UseCmdChoosesBetweenStringAndBuiltIn) {
  const OverrideCase &c = GetParam();
  started();
  uModCmd = 1;
  setString(overrideString(c.uCode), c.aString);
  bDirty = 1;
  cCol = 5;
  cRow = 3;
  EXPECT_EQ(hookCode(c.uCode), 1);
  EXPECT_EQ(trace.lines(), c.aExpected);
  EXPECT_EQ(cCol, c.iCol);
  EXPECT_EQ(cRow, c.iRow);
  if (c.uCode == SCS_FF) {
    EXPECT_EQ(bDirty, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hook, Overrides,
    ::testing::Values(
        OverrideCase{"MissingStringDoesNothing", SCS_NL, {}, {}, 5, 3},
        OverrideCase{"OwnCodeKeepsBuiltIn", SCS_NL, {0x15}, {passthrough("\r\n")}, 0, 4},
        OverrideCase{"StringReplacesNL", SCS_NL, {0x0D, 0x0A}, {passthrough("\r\n")}, 5, 3},
        OverrideCase{"StringReplacesFF", SCS_FF, {0x0D}, {passthrough("\r")}, 5, 3},
        OverrideCase{"FFOwnCode", SCS_FF, {0x0C}, {passthrough("\f")}, 0, 0},
        OverrideCase{"CodeAndMoreIsAString", SCS_LF, {0x25, 0x0D}, {passthrough("\x25\r")}, 5, 3},
        OverrideCase{"LFOwnCode", SCS_LF, {0x25}, {passthrough("\n")}, 5, 4},
        OverrideCase{"TRNEmptyString", SCS_TRN, {}, {}, 5, 3},
        OverrideCase{"NoBuiltInSendsString", 0x03, {0x1B, 0x40}, {passthrough("\x1B@")}, 5, 3}),
    [](const ::testing::TestParamInfo<OverrideCase> &info) { return info.param.szWhat; });

TEST_F(Hook, UseCmdOffLeavesCodesWithoutHandlingSilent) {
  started();
  setString(cSCS03, {0x1B});
  EXPECT_EQ(hookCode(0x03), 1);
  EXPECT_TRUE(trace.lines().empty());
}

// ---- file mode -----------------------------------------------------------------------

class FileMode : public Hook {
protected:
  void SetUp() override {
    Hook::SetUp();
    started();
    OFSTRUCT of;
    hPFile = OpenFile((dir / "out.prn").c_str(), &of, OF_CREATE);
    ASSERT_NE(hPFile, HFILE_ERROR);
    bFileOpen = 1;
    outputdev = 1;
  }
  void TearDown() override {
    _lclose(hPFile);
    Hook::TearDown();
  }
  std::string written() { return testing_support::readFile(dir / "out.prn"); }
  testing_support::TempDir dir;
};

TEST_F(FileMode, ControlBytesGoToTheFileAndPrinterOnlyCodesVanish) {
  uModCmd = 1;
  setString(cSCS0D, {0x0D});
  setString(cSCS15, {0x15});
  setString(cSCS0C, {0x0C});
  setString(cSCS25, {0x25});
  setString(cSCS16, {0x16});
  setString(cSCS2F, {0x2F});
  setString(cSCS35, {0x1B, 0x45}); // never used: transparent data do not reach a file
  setString(cSCS03, {0x1B, 0x40});
  hookText("AB");
  for (uint16_t u :
       {SCS_CR, SCS_NL, SCS_LF, SCS_BS, SCS_BEL, SCS_TRN, SCS_X36, uint16_t(0x03), SCS_FF})
    hookCode(u, {0x41});
  EXPECT_EQ(written(), "AB\r\r\n\n\x1B@\f");
  for (const std::string &s : trace.lines())
    EXPECT_EQ(s.rfind("escape", 0), std::string::npos) << s;
}

TEST_F(FileMode, NoMarginIsWrittenButTheLinesWrap) {
  uMPL = 4;
  cLeftSpace = 1;
  cCol = 1;
  bSendSpace = 1;
  hookText("ABCDE");
  EXPECT_EQ(written(), "ABC\r\nDE");
  EXPECT_EQ(bSendSpace, 0);
}

TEST_F(FileMode, NothingIsWrittenWhileNoFileIsOpen) {
  bFileOpen = 0;
  hookText("AB");
  hookCode(SCS_NL);
  EXPECT_EQ(written(), "");
}

// ---- the text path -------------------------------------------------------------------

struct TextCase {
  const char *szWhat;
  uint16_t uMPLCase, uMPPCase;
  uint8_t cLeft, cColStart, cRowStart;
  bool bOwed;
  std::string sText;
  Lines aExpected;
  int iCol, iRow;
  bool bOwedAfter;
};

void PrintTo(const TextCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class TextPath : public Hook, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextPath, WrapsIntoOnePiecePerLine) {
  const TextCase &c = GetParam();
  started();
  uMPL = c.uMPLCase;
  uMPP = c.uMPPCase;
  cLeftSpace = c.cLeft;
  cCol = c.cColStart;
  cRow = c.cRowStart;
  bSendSpace = c.bOwed;
  EXPECT_EQ(hookText(c.sText), 1);
  EXPECT_EQ(trace.lines(), c.aExpected);
  EXPECT_EQ(cCol, c.iCol);
  EXPECT_EQ(cRow, c.iRow);
  EXPECT_EQ(bSendSpace, c.bOwedAfter);
  EXPECT_EQ(bDirty, 1);
}

const std::string k25(25, 'x');
const std::string k10 = k25.substr(0, 10), k5 = k25.substr(0, 5);

INSTANTIATE_TEST_SUITE_P(
    Hook, TextPath,
    ::testing::Values(
        TextCase{"Fits", 132, 72, 0, 0, 0, false, k10, {passthrough(k10)}, 10, 0, false},
        TextCase{"EndsAtTheLineEnd",
                 10,
                 72,
                 0,
                 0,
                 0,
                 false,
                 k10,
                 {passthrough(k10), passthrough("\r\n")},
                 0,
                 1,
                 false},
        TextCase{"TwoLineEnds",
                 10,
                 72,
                 0,
                 0,
                 0,
                 false,
                 k25,
                 {passthrough(k10), passthrough("\r\n"), passthrough(k10), passthrough("\r\n"),
                  passthrough(k5)},
                 5,
                 2,
                 false},
        TextCase{"MarginBeforeEachLine",
                 10,
                 72,
                 2,
                 2,
                 0,
                 true,
                 "ABCDEFGHIJKL",
                 {passthrough("  "), passthrough("ABCDEFGH"), passthrough("\r\n"),
                  passthrough("  "), passthrough("IJKL")},
                 6,
                 1,
                 false},
        TextCase{"LineWrapsThePage",
                 10,
                 3,
                 0,
                 5,
                 2,
                 false,
                 k10,
                 {passthrough(k5), passthrough("\r\n"), passthrough(k5)},
                 5,
                 0,
                 false},
        TextCase{"EmptyRunSendsOwedMargin",
                 132,
                 72,
                 3,
                 3,
                 1,
                 true,
                 "",
                 {passthrough("   ")},
                 3,
                 1,
                 false},
        TextCase{"EmptyRunNothingOwed", 132, 72, 0, 7, 1, false, "", {}, 7, 1, false},
        TextCase{"ColumnAtTheEndEndsTheLineFirst",
                 10,
                 72,
                 0,
                 10,
                 0,
                 false,
                 "AB",
                 {passthrough("\r\n"), passthrough("AB")},
                 2,
                 1,
                 false},
        TextCase{"ColumnBeyondTheEndEndsTheLineFirst",
                 10,
                 72,
                 1,
                 12,
                 0,
                 false,
                 "AB",
                 {passthrough("\r\n"), passthrough(" "), passthrough("AB")},
                 3,
                 1,
                 false},
        TextCase{"MarginBeyondTheLineIsDropped",
                 10,
                 72,
                 12,
                 12,
                 0,
                 true,
                 "ABCDEFGHIJKL",
                 {passthrough("ABCDEFGHIJ"), passthrough("\r\n"), passthrough("KL")},
                 2,
                 1,
                 false},
        // A tab move wrapped the column to 0: the margin is still one the line
        // cannot hold, and is never sent as blanks.
        TextCase{"MarginBeyondTheLineIsDroppedAtAnyColumn",
                 10,
                 72,
                 12,
                 0,
                 0,
                 true,
                 "AB",
                 {passthrough("AB")},
                 2,
                 0,
                 false},
        TextCase{"MarginAtTheLineLengthIsDropped",
                 4,
                 72,
                 4,
                 4,
                 0,
                 true,
                 "AB",
                 {passthrough("AB")},
                 2,
                 0,
                 false},
        TextCase{"MarginWiderThan132Columns",
                 255,
                 72,
                 200,
                 200,
                 0,
                 true,
                 "A",
                 {passthrough(std::string(200, ' ')), passthrough("A")},
                 201,
                 0,
                 false}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return info.param.szWhat; });

TEST_F(Hook, TextPathEndsForEveryPositionAndLength) {
  // Whatever the line length, margin and column, the run goes out whole, and
  // nothing beyond it is read (the sanitizers would see it).
  started();
  TraceCapture quiet; // keeps the lines out of the fixture's trace
  std::string sRun(600, 'x');
  for (uint16_t uLen : {1, 2, 10, 132, 255})
    for (uint8_t cLeft : {0, 1, 9, 200, 254})
      for (uint8_t cStart : {0, 1, 131, 254, 255}) {
        uMPL = uLen;
        cLeftSpace = cLeft;
        cCol = cStart;
        bSendSpace = cLeft != 0;
        quiet.clear();
        hookText(sRun);
        size_t cbText = 0;
        std::string sAll = quiet.text();
        for (size_t i = sAll.find(" 78"); i != std::string::npos; i = sAll.find(" 78", i + 1))
          cbText++;
        ASSERT_EQ(cbText, sRun.size()) << uLen << " " << int(cLeft) << " " << int(cStart);
      }
}

// ---- output primitives ---------------------------------------------------------------

TEST_F(Hook, PrintBufferSendsOneRecordAndFreesIt) {
  vfPrintBuffer(1, reinterpret_cast<const uint8_t *>("\x1B\x45"), 2);
  vfPrintBuffer(1, reinterpret_cast<const uint8_t *>("X"), 0);
  EXPECT_EQ(trace.lines(),
            (Lines{passthrough("\x1B\x45")})); // the record's count matches: no wcount
  EXPECT_EQ(win16::test::GlobalBlocksInUse(), 0u);
}

TEST_F(Hook, PrintBufferOfZeroBytesTakesNoMemory) {
  win16::test::FailGlobalAllocAt(1);
  vfPrintBuffer(1, reinterpret_cast<const uint8_t *>("X"), 0);
  vfPrintBuffer(1, reinterpret_cast<const uint8_t *>("AB"),
                2); // the failing allocation is this one
  vfPrintBuffer(1, reinterpret_cast<const uint8_t *>("CD"), 2);
  EXPECT_EQ(trace.lines(), (Lines{passthrough("CD")}));
  EXPECT_EQ(win16::test::GlobalBlocksInUse(), 0u);
}

TEST_F(Hook, LongestRecordFitsItsBlock) {
  std::vector<uint8_t> a(0xFFFF, 0x41);
  vfPrintBuffer(1, a.data(), 0xFFFF);
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(trace.lines()[0].rfind("escape dc=1 passthrough n=65535 41 41", 0), 0u);
}

TEST_F(Hook, EscapeStringSendsItsBytesNotItsCount) {
  uint8_t aEmpty[30] = {};
  uint8_t aString[30] = {3, 0x1B, 0x28, 0x55};
  send_ESC(1, aEmpty);
  send_ESC(1, aString);
  EXPECT_EQ(trace.lines(), (Lines{passthrough("\x1B(U")}));
}

TEST_F(Hook, LeftMarginGoesInOneRecord) {
  sendLeftMg(1);
  cLeftSpace = 5;
  sendLeftMg(1);
  cLeftSpace = 254;
  sendLeftMg(1);
  outputdev = 1;
  sendLeftMg(1);
  EXPECT_EQ(trace.lines(), (Lines{passthrough("     "), passthrough(std::string(254, ' '))}));
}

TEST_F(FileMode, EscapeStringsAndWritesAppendAtTheEnd) {
  uint8_t aEmpty[30] = {};
  uint8_t aString[30] = {2, 0x1B, 0x45};
  send_ESC(1, aEmpty);
  send_ESC(1, aString);
  WriteFilePrint(reinterpret_cast<const uint8_t *>("Z"), 0);
  _lseek(hPFile, 0, 0); // a write always goes to the end, wherever the position was
  WriteFilePrint(reinterpret_cast<const uint8_t *>("AB"), 2);
  EXPECT_EQ(written(), "\x1B\x45"
                       "AB");
}

TEST_F(Hook, TransparentDataPassUnchanged) {
  started();
  uModTab = 1; // the table is for text only
  std::vector<uint8_t> aAll(256);
  for (unsigned i = 0; i < 256; i++)
    aAll[i] = static_cast<uint8_t>(i);
  hookCode(SCS_TRN, aAll);
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(trace.lines()[0].substr(0, 40), "escape dc=1 passthrough n=256 00 01 02 0");
}

} // namespace
