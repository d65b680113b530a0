// The escape bypass: a lead character and two hex digits in host text stand
// for one printer byte. What goes out, in which pieces, also when a sequence
// is split over text runs, and where the text path leaves the position.
#include "hook_calls.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using testing_support::hexBytes;
using testing_support::hookJobStart;
using testing_support::hookText;
using testing_support::passthrough;
using testing_support::TraceCapture;

namespace {

using Lines = std::vector<std::string>;

class Bypass : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::restoreStateAtLoad();
    hookJobStart();
    cBypassChar = '~';
    trace.clear();
  }
  void TearDown() override {
    if (bFileOpen != 0)
      _lclose(hPFile);
    testing_support::restoreStateAtLoad();
  }

  // File mode with the output file open, as a job start leaves it.
  void toTheFile() {
    OFSTRUCT of;
    hPFile = OpenFile((dir / "out.prn").c_str(), &of, OF_CREATE);
    ASSERT_NE(hPFile, HFILE_ERROR);
    bFileOpen = 1;
    outputdev = 1;
    trace.clear();
  }
  std::string written() { return testing_support::readFile(dir / "out.prn"); }

  Lines printed(const Lines &aPieces) {
    Lines a;
    for (const std::string &s : aPieces)
      a.push_back(passthrough(s));
    return a;
  }

  testing_support::TempDir dir;
  TraceCapture trace;
};

// ---- one run: the pieces it goes out in ------------------------------------------------

struct PieceCase {
  const char *szWhat;
  std::string sRun;
  Lines aPieces;
};

const PieceCase kPieceCases[] = {
    {"PlainTextInOnePiece", "XYZ", {"XYZ"}},
    {"EscapeBetweenText", "XY~1bZW", {"XY", "\x1B", "ZW"}},
    {"EscapeAloneHasNoEmptyPieceBeforeIt", "~1B", {"\x1B"}},
    {"LowerCaseDigits", "~1b", {"\x1B"}},
    {"LowerCaseLetters", "~af", {"\xAF"}},
    {"ZeroByte", "~00", {std::string(1, '\0')}},
    {"ByteFF", "~FF", {"\xFF"}},
    {"DoubledLeadIsOneLead", "~~", {"~"}},
    {"DoubledLeadThenEscape", "~~~41", {"~", "A"}},
    {"NotHexGoesOutUnchanged", "~G1", {"~G1"}},
    {"NotHexKeepsItsCase", "~g1", {"~g1"}},
    {"NonAsciiLetterIsNoDigit",
     "~\xE0"
     "1",
     {"~\xE0"
      "1"}},
    {"LeadAsThirdByteStartsNothing", "~1~A", {"~1~", "A"}},
    {"LeadAsThirdByteAfterADigit", "~4~B1", {"~4~", "B1"}},
};

void PrintTo(const PieceCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Pieces : public Bypass, public ::testing::WithParamInterface<std::tuple<PieceCase, bool>> {};

TEST_P(Pieces, SequencesBecomeTheirBytes) {
  const auto &[c, bFileMode] = GetParam();
  if (bFileMode)
    toTheFile();
  EXPECT_EQ(hookText(c.sRun), 1);
  Lines aExpected;
  std::string sAll;
  for (const std::string &s : c.aPieces) {
    aExpected.push_back(bFileMode ? "lwrite f=" + std::to_string(hPFile) + hexBytes(s)
                                  : passthrough(s));
    sAll += s;
  }
  EXPECT_EQ(trace.lines(), aExpected);
  if (bFileMode) {
    EXPECT_EQ(written(), sAll);
  }
  EXPECT_EQ(bActCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Bypass, Pieces,
                         ::testing::Combine(::testing::ValuesIn(kPieceCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PieceCase, bool>> &info) {
                           return std::string(std::get<0>(info.param).szWhat) +
                                  (std::get<1>(info.param) ? "ToTheFile" : "ToThePrinter");
                         });

TEST_F(Bypass, LeadThatIsAHexDigit) {
  cBypassChar = 'A';
  hookText("AAB");
  hookText("A4A");
  EXPECT_EQ(trace.lines(), printed({"A", "B", "J"}));
}

// ---- sequences split over runs ---------------------------------------------------------

struct SplitCase {
  const char *szWhat;
  std::vector<std::string> aRuns;
  std::vector<Lines> aPiecesPerRun;
};

TEST_F(Bypass, SequenceSplitOverRunsIsFinishedByTheNextRun) {
  const SplitCase kCases[] = {
      {"digit pending", {"XY~1", "BZ"}, {{"XY"}, {"\x1B", "Z"}}},
      {"one byte a run", {"~", "1", "b"}, {{}, {}, {"\x1B"}}},
      {"doubled lead", {"A~", "~B"}, {{"A"}, {"~", "B"}}},
      {"invalid", {"~G", "1"}, {{}, {"~G1"}}},
      {"empty run between", {"~4", "", "1"}, {{}, {}, {"A"}}},
  };
  for (const SplitCase &c : kCases) {
    SCOPED_TRACE(c.szWhat);
    for (size_t i = 0; i < c.aRuns.size(); i++) {
      trace.clear();
      hookText(c.aRuns[i]);
      EXPECT_EQ(trace.lines(), printed(c.aPiecesPerRun[i])) << "run " << i;
    }
    EXPECT_EQ(bActCount, 0);
  }
}

TEST_F(Bypass, ControlBetweenTheHalvesGoesOutFirst) {
  hookText("A~1");
  SCSHook(1, SCS_NL, 0, nullptr);
  hookText("B");
  EXPECT_EQ(trace.lines(), printed({"A", "\r\n", "\x1B"}));
}

TEST_F(Bypass, PendingSequenceIsDroppedByTheNextJobStart) {
  hookText("~");
  hookText("4");
  SCSHook(1, SCS_JOBEND, 0, nullptr);
  EXPECT_TRUE(trace.lines().empty());
  hookJobStart();
  hookText("1");
  EXPECT_EQ(trace.lines(), printed({"1"}));
}

// ---- the position: every byte is a column, and nothing wraps --------------------------------

struct PositionCase {
  const char *szWhat;
  uint16_t uLine, uPage;
  uint8_t cLeft, cColStart, cRowStart;
  bool bOwed;
  std::string sRun;
  Lines aPieces;
  int iCol, iRow;
};

void PrintTo(const PositionCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Position : public Bypass, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(Position, CountsEveryByteAndSendsTheRunWhole) {
  const PositionCase &c = GetParam();
  uMPL = c.uLine;
  uMPP = c.uPage;
  cLeftSpace = c.cLeft;
  cCol = c.cColStart;
  cRow = c.cRowStart;
  bSendSpace = c.bOwed;
  EXPECT_EQ(hookText(c.sRun), 1);
  EXPECT_EQ(trace.lines(), printed(c.aPieces));
  EXPECT_EQ(cCol, c.iCol);
  EXPECT_EQ(cRow, c.iRow);
  EXPECT_EQ(bSendSpace, 0);
  EXPECT_EQ(bDirty, 1);
}

const std::string k150(150, 'x');

INSTANTIATE_TEST_SUITE_P(
    Bypass, Position,
    ::testing::Values(
        PositionCase{
            "LongRunCrossesTheLineAndThePage", 132, 72, 0, 0, 71, false, k150, {k150}, 18, 0},
        PositionCase{
            "SequenceBytesCountAsColumns", 132, 72, 0, 0, 0, false, "A~41", {"A", "A"}, 4, 0},
        PositionCase{"RunEndingAtTheLineEnd", 10, 72, 0, 5, 3, false, "xxxxx", {"xxxxx"}, 0, 4},
        PositionCase{"RowWrapsAtThePageLength",
                     10,
                     3,
                     0,
                     0,
                     2,
                     false,
                     std::string(25, 'x'),
                     {std::string(25, 'x')},
                     5,
                     1},
        PositionCase{"OwedMarginFirst", 132, 72, 3, 3, 0, true, "AB", {"   ", "AB"}, 5, 0},
        PositionCase{"EmptyRunPaysTheMargin", 132, 72, 3, 3, 0, true, "", {"   "}, 3, 0},
        PositionCase{
            "MarginTheLineCannotHoldIsDropped", 10, 72, 12, 12, 0, true, "AB", {"AB"}, 4, 1},
        PositionCase{
            "MarginAtTheLineLengthIsDropped", 10, 72, 10, 10, 0, true, "AB", {"AB"}, 2, 1}),
    [](const ::testing::TestParamInfo<PositionCase> &info) { return info.param.szWhat; });

TEST_F(Bypass, FileModeWritesNoMargin) {
  toTheFile();
  cLeftSpace = 2;
  cCol = 2;
  bSendSpace = 1;
  hookText("A~42");
  EXPECT_EQ(written(), "AB");
  EXPECT_EQ(bSendSpace, 0);
  EXPECT_EQ(cCol, 6);
}

// ---- two characters to a byte ----------------------------------------------------------

TEST(GetEscape, HexDigitPairsAndEverythingElse) {
  struct {
    const char *szPair;
    uint16_t uResult;
  } const kCases[] = {
      {"1B", 0x001B},
      {"1b", 0x001B},
      {"00", 0x0000},
      {"fF", 0x00FF},
      {"9A", 0x009A},
      {"G1", 0x0147}, // not a digit: high byte 1, low byte the upper-cased first
                      // character
      {"g1", 0x0147},
      {"1G", 0x0131},
      {"1 ", 0x0131},
      {"@0", 0x0140},
  };
  for (const auto &c : kCases) {
    uint8_t aPair[2] = {static_cast<uint8_t>(c.szPair[0]), static_cast<uint8_t>(c.szPair[1])};
    EXPECT_EQ(getEscape(aPair), c.uResult) << c.szPair;
    EXPECT_EQ(aPair[0], static_cast<uint8_t>(c.szPair[0])) << "the caller's bytes stay as they are";
  }
}

} // namespace
