// Page format, tabs, densities and highlighting: what each function leaves in
// the page model and what it sends, driven through the hook with the
// parameter layouts the emulator passes.
#include "hook_calls.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using testing_support::Bytes;
using testing_support::hookEvent;
using testing_support::hookJobStart;
using testing_support::passthrough;
using testing_support::setString;
using testing_support::TraceCapture;

namespace {

using Lines = std::vector<std::string>;

// A stop table holding aStops from its first entry on, the rest zero.
void setStops(uint8_t *lpTabs, size_t cbTabs, const Bytes &aStops) {
  std::memset(lpTabs, 0, cbTabs);
  std::copy(aStops.begin(), aStops.end(), lpTabs);
}

Bytes tableOf(size_t cb, const uint8_t *lpTabs) {
  return Bytes(lpTabs, lpTabs + cb);
}

Bytes padded(Bytes a, size_t cb) {
  a.resize(cb);
  return a;
}

// 1, 2, 3, ... n: stops that tell their position in the function.
Bytes countingStops(size_t n) {
  Bytes a(n);
  for (size_t i = 0; i < n; i++)
    a[i] = static_cast<uint8_t>(i + 1);
  return a;
}

class Format : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::restoreStateAtLoad();
    hookJobStart();
    trace.clear();
  }
  void TearDown() override { testing_support::restoreStateAtLoad(); }

  // A two-byte function: the count is the SCS length, the length byte included.
  int16_t twoByte(uint16_t uCode, const Bytes &aParams) {
    return hookEvent(uCode, static_cast<uint16_t>(aParams.size() + 1), aParams);
  }
  int16_t attribute(uint8_t bType, uint8_t bValue) { return hookEvent(SCS_SA, 2, {bType, bValue}); }
  int16_t control(uint16_t uCode) { return hookEvent(uCode, 0, {}); }

  TraceCapture trace;
};

// ---- set horizontal format ------------------------------------------------------------

struct ShfCase {
  const char *szWhat;
  Bytes aParams;      // behind the length byte
  uint8_t cColStart;  // the column before; the margin before is 2
  uint16_t uMPLAfter; // the line length before is 100, the one read at load 90
  uint8_t cLeftAfter, cColAfter;
  int16_t bOwedAfter;
  Bytes aStops; // the table's first entries; the rest are 0
};

void PrintTo(const ShfCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Shf : public Format, public ::testing::WithParamInterface<ShfCase> {};

TEST_P(Shf, SetsLengthMarginAndStops) {
  const ShfCase &c = GetParam();
  uMPL = 100;
  uMPLAtLoad = 90;
  std::memset(cHtabs, 0xEE, sizeof cHtabs);
  cLeftSpace = 2;
  cCol = c.cColStart;
  EXPECT_EQ(twoByte(SCS_SHF, c.aParams), 1);
  EXPECT_EQ(uMPL, c.uMPLAfter);
  EXPECT_EQ(cLeftSpace, c.cLeftAfter);
  EXPECT_EQ(cCol, c.cColAfter);
  EXPECT_EQ(bSendSpace, c.bOwedAfter);
  EXPECT_EQ(tableOf(sizeof cHtabs, cHtabs), padded(c.aStops, sizeof cHtabs));
  EXPECT_TRUE(trace.lines().empty());
}

Bytes shfWithStops(const Bytes &aStops) {
  Bytes a = {132, 3, 0};
  a.insert(a.end(), aStops.begin(), aStops.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Format, Shf,
    ::testing::Values(
        ShfCase{"LengthByteAloneOnlyClearsTheStops", {}, 2, 100, 2, 2, 0, {}},
        ShfCase{"LineLengthOnlyKeepsTheMargin", {80}, 2, 80, 2, 2, 0, {}},
        ShfCase{"LineLengthZeroIsTheLengthReadAtLoad", {0}, 2, 90, 2, 2, 0, {}},
        ShfCase{"NewMarginMovesAColumnAtTheOldMargin", {132, 11, 132}, 2, 132, 10, 10, 1, {}},
        ShfCase{"NewMarginWithoutRightMargin", {132, 11}, 2, 132, 10, 10, 1, {}},
        ShfCase{"MarginByteOneIsNoMargin", {132, 1, 132}, 2, 132, 0, 0, 1, {}},
        ShfCase{"MarginByteZeroIsNoMargin", {132, 0, 132}, 2, 132, 0, 0, 1, {}},
        ShfCase{"ColumnPastTheOldMarginStays", {132, 11, 132}, 7, 132, 10, 7, 0, {}},
        ShfCase{"WidestMargin", {255, 255, 0}, 2, 255, 254, 254, 1, {}},
        ShfCase{"StopsFollowTheRightMargin", {132, 0, 0, 9, 17, 25}, 5, 132, 0, 5, 0, {9, 17, 25}},
        ShfCase{"StopsKeptAsReceived", {132, 3, 0, 20, 0, 10}, 2, 132, 2, 2, 1, {20, 0, 10}},
        ShfCase{"StopsBeyondTheTableAreDropped", shfWithStops(countingStops(251)), 2, 132, 2, 2, 1,
                countingStops(132)}),
    [](const ::testing::TestParamInfo<ShfCase> &info) { return info.param.szWhat; });

// ---- set vertical format --------------------------------------------------------------

struct SvfCase {
  const char *szWhat;
  Bytes aParams;
  uint16_t uMPPAfter; // the page length before is 60, the one read at load 50
  Bytes aStops;
};

void PrintTo(const SvfCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Svf : public Format, public ::testing::WithParamInterface<SvfCase> {};

TEST_P(Svf, SetsPageLengthAndStopsOnly) {
  const SvfCase &c = GetParam();
  uMPP = 60;
  uMPPAtLoad = 50;
  std::memset(cVtabs, 0xEE, sizeof cVtabs);
  cRow = 4;
  cCol = 6;
  cLeftSpace = 2;
  bSendSpace = 1;
  EXPECT_EQ(twoByte(SCS_SVF, c.aParams), 1);
  EXPECT_EQ(uMPP, c.uMPPAfter);
  EXPECT_EQ(tableOf(sizeof cVtabs, cVtabs), padded(c.aStops, sizeof cVtabs));
  EXPECT_EQ(cRow, 4);
  EXPECT_EQ(cCol, 6);
  EXPECT_EQ(cLeftSpace, 2);
  EXPECT_EQ(bSendSpace, 1);
  EXPECT_TRUE(trace.lines().empty());
}

Bytes svfWithStops(const Bytes &aStops) {
  Bytes a = {66, 1, 66};
  a.insert(a.end(), aStops.begin(), aStops.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Format, Svf,
    ::testing::Values(SvfCase{"LengthByteAloneOnlyClearsTheStops", {}, 60, {}},
                      SvfCase{"PageLengthOnly", {66}, 66, {}},
                      SvfCase{"PageLengthZeroIsTheLengthReadAtLoad", {0}, 50, {}},
                      SvfCase{"MarginsAreNoStops", {66, 1, 66}, 66, {}},
                      SvfCase{"StopsFollowTheMargins", {66, 1, 66, 10, 20}, 66, {10, 20}},
                      SvfCase{"StopsBeyondTheTableAreDropped", svfWithStops(countingStops(251)), 66,
                              countingStops(100)}),
    [](const ::testing::TestParamInfo<SvfCase> &info) { return info.param.szWhat; });

// ---- horizontal and vertical tab ------------------------------------------------------

struct TabCase {
  const char *szWhat;
  uint16_t uCode;
  Bytes aStops;
  uint16_t uBound; // line length for HT, page length for VT
  uint8_t cStart;
  size_t nFill; // spaces or line feeds, all in one record
  uint8_t cEnd;
};

void PrintTo(const TabCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Tabs : public Format, public ::testing::WithParamInterface<TabCase> {};

TEST_P(Tabs, MoveToTheNextStopInOneRecord) {
  const TabCase &c = GetParam();
  bool bHT = c.uCode == SCS_HT;
  setStops(bHT ? cHtabs : cVtabs, bHT ? sizeof cHtabs : sizeof cVtabs, c.aStops);
  (bHT ? uMPL : uMPP) = c.uBound;
  (bHT ? cCol : cRow) = c.cStart;
  (bHT ? cRow : cCol) = 7;
  bSendSpace = 1;
  EXPECT_EQ(control(c.uCode), 1);
  EXPECT_EQ(trace.lines(), (Lines{passthrough(c.nFill, bHT ? 0x20 : 0x0A)}));
  EXPECT_EQ(bHT ? cCol : cRow, c.cEnd);
  EXPECT_EQ(bHT ? cRow : cCol, 7);
  EXPECT_EQ(bSendSpace, 1); // a tab owes no margin and pays none
  EXPECT_EQ(bDirty, 0);
}

Bytes stopAtTheTableEnd(size_t cbTable, uint8_t bStop) {
  Bytes a(cbTable, 0);
  a.back() = bStop;
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Format, Tabs,
    ::testing::Values(
        TabCase{"HTToTheFirstStop", SCS_HT, {9, 17}, 132, 0, 8, 8},
        TabCase{"HTSkipsAStopAtTheCurrentColumn", SCS_HT, {9, 17}, 132, 8, 8, 16},
        TabCase{"HTTakesTableOrderNotTheNearestStop", SCS_HT, {20, 10}, 132, 0, 19, 19},
        TabCase{"HTWithoutStopAheadSendsOneSpace", SCS_HT, {9}, 132, 40, 1, 41},
        TabCase{"HTWithoutStopAheadWrapsAtTheLineEnd", SCS_HT, {9}, 10, 9, 1, 0},
        TabCase{"HTSearchEndsAtTheLineLength", SCS_HT, {0, 0, 30}, 2, 0, 1, 1},
        TabCase{"HTSearchEndsAtTheTableEnd", SCS_HT, stopAtTheTableEnd(132, 200), 255, 0, 199, 199},
        TabCase{"HTLongestMove", SCS_HT, {255}, 255, 0, 254, 254},
        TabCase{"VTToTheStop", SCS_VT, {6}, 72, 0, 5, 5},
        TabCase{"VTTakesTableOrderNotTheNearestStop", SCS_VT, {30, 10}, 72, 0, 29, 29},
        TabCase{"VTWithoutStopAheadSendsOneLineFeed", SCS_VT, {6}, 72, 5, 1, 6},
        TabCase{"VTWithoutStopAheadWrapsAtThePageEnd", SCS_VT, {}, 3, 2, 1, 0},
        TabCase{"VTSearchEndsAtThePageLength", SCS_VT, {0, 30}, 1, 0, 1, 0},
        TabCase{"VTSearchEndsAtTheTableEnd", SCS_VT, stopAtTheTableEnd(100, 200), 255, 0, 199, 199},
        TabCase{"VTLongestMove", SCS_VT, {255}, 255, 0, 254, 254}),
    [](const ::testing::TestParamInfo<TabCase> &info) { return info.param.szWhat; });

TEST_F(Format, SecondTabGoesOnToTheNextStop) {
  setStops(cHtabs, sizeof cHtabs, {9, 17});
  control(SCS_HT);
  control(SCS_HT);
  EXPECT_EQ(trace.lines(), (Lines{passthrough(8, ' '), passthrough(8, ' ')}));
  EXPECT_EQ(cCol, 16);
}

// The number of a record's bytes, all of them b; -1 for any other line.
int fillCount(const std::string &sLine, uint8_t b) {
  int n = -1, iEnd = 0;
  if (std::sscanf(sLine.c_str(), "escape dc=1 passthrough n=%d%n", &n, &iEnd) != 1)
    return -1;
  char aHex[4];
  std::snprintf(aHex, sizeof aHex, " %02X", b);
  for (int i = 0; i < n; i++)
    if (sLine.compare(static_cast<size_t>(iEnd + 3 * i), 3, aHex) != 0)
      return -1;
  return sLine.size() == static_cast<size_t>(iEnd + 3 * n) ? n : -1;
}

TEST_F(Format, LargestFormatsAndMovesStayInsideTheBuffers) {
  // Every SCS length an SHF or SVF can carry, with the extreme byte values as
  // lengths, margins and stops; every tab from the extreme positions then
  // moves in one record of exactly the distance it covers, or one byte when
  // it wraps. The sanitizers see any read or write outside a buffer.
  TraceCapture quiet;
  for (uint16_t uLen = 0; uLen <= 255; uLen++)
    for (uint8_t bValue : {0x00, 0x01, 0xFE, 0xFF}) {
      Bytes aParams(uLen > 0 ? uLen - 1u : 0u, bValue);
      hookEvent(SCS_SHF, uLen, aParams);
      hookEvent(SCS_SVF, uLen, aParams);
      ASSERT_TRUE(uMPL >= 1 && uMPL <= 255 && uMPP >= 1 && uMPP <= 255) << uLen;
      hookEvent(SCS_TEXT, 0, {}); // pays an owed margin of up to 254 blanks
      for (uint8_t cStart : {0, 1, 253, 254}) {
        for (bool bHT : {true, false}) {
          uint8_t &cPos = bHT ? cCol : cRow;
          cPos = cStart;
          quiet.clear();
          control(bHT ? SCS_HT : SCS_VT);
          Lines aLines = quiet.lines();
          ASSERT_EQ(aLines.size(), 1u);
          int nMoved = cPos > cStart ? cPos - cStart : 1;
          ASSERT_EQ(fillCount(aLines[0], bHT ? 0x20 : 0x0A), nMoved)
              << "length " << uLen << ", bytes " << int(bValue) << ", from " << int(cStart);
        }
      }
    }
}

// ---- the override rule and file mode --------------------------------------------------

struct OverrideCase {
  const char *szWhat;
  uint16_t uCode;
  Bytes aString; // the code's override string
  Bytes aParams;
  Lines aExpected;
  uint16_t uMPLAfter; // 132 before
};

void PrintTo(const OverrideCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Overrides : public Format, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(Overrides, UseCmdChoosesBetweenStringAndBuiltIn) {
  const OverrideCase &c = GetParam();
  uModCmd = 1;
  setString(overrideString(c.uCode), c.aString);
  setStops(cHtabs, sizeof cHtabs, {9});
  setString(c12CPI, {0x1B, 0x4D});
  setString(cBoldOn, {0x1B, 0x45});
  uint16_t uCount = isTwoByteCode(c.uCode) ? static_cast<uint16_t>(c.aParams.size() + 1)
                                           : static_cast<uint16_t>(c.aParams.size());
  EXPECT_EQ(hookEvent(c.uCode, uCount, c.aParams), 1);
  EXPECT_EQ(trace.lines(), c.aExpected);
  EXPECT_EQ(uMPL, c.uMPLAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Format, Overrides,
    ::testing::Values(
        OverrideCase{"HTOwnCodeTabs", SCS_HT, {0x05}, {}, {passthrough(8, ' ')}, 132},
        OverrideCase{"HTStringReplacesTheTab", SCS_HT, {0x0D}, {}, {passthrough({0x0D})}, 132},
        OverrideCase{"VTWithoutStringDoesNothing", SCS_VT, {}, {}, {}, 132},
        OverrideCase{
            "SAOwnCodeHighlights", SCS_SA, {0x28}, {0x41, 0xF2}, {passthrough({0x1B, 0x45})}, 132},
        OverrideCase{"SHFOwnCodeSetsTheFormat", SCS_SHF, {0x2B, 0xC1}, {80}, {}, 80},
        OverrideCase{
            "SHFSecondByteAloneIsAString", SCS_SHF, {0xC1}, {80}, {passthrough({0xC1})}, 132},
        OverrideCase{
            "SVFOtherStringIsSent", SCS_SVF, {0x2B, 0xC1}, {66}, {passthrough({0x2B, 0xC1})}, 132},
        OverrideCase{"SCDOwnCodeSendsTheDensity",
                     SCS_SCD,
                     {0x2B, 0xD2},
                     {0x29, 0x00, 0x0C},
                     {passthrough({0x1B, 0x4D})},
                     132},
        OverrideCase{"SLDStringReplacesTheDensity",
                     SCS_SLD,
                     {0x1B, 0x30},
                     {9},
                     {passthrough({0x1B, 0x30})},
                     132}),
    [](const ::testing::TestParamInfo<OverrideCase> &info) { return info.param.szWhat; });

class FileMode : public Format {
protected:
  void SetUp() override {
    Format::SetUp();
    OFSTRUCT of;
    hPFile = OpenFile((dir / "out.prn").c_str(), &of, OF_CREATE);
    ASSERT_NE(hPFile, HFILE_ERROR);
    bFileOpen = 1;
    outputdev = 1;
    trace.clear();
  }
  void TearDown() override {
    _lclose(hPFile);
    Format::TearDown();
  }
  std::string written() { return testing_support::readFile(dir / "out.prn"); }
  testing_support::TempDir dir;
};

TEST_F(FileMode, TabsAreWrittenAsTabsAndMoveNothing) {
  setStops(cHtabs, sizeof cHtabs, {9});
  setStops(cVtabs, sizeof cVtabs, {6});
  control(SCS_HT);
  control(SCS_VT);
  EXPECT_EQ(written(), "\t\v");
  EXPECT_EQ(cCol, 0);
  EXPECT_EQ(cRow, 0);
}

TEST_F(FileMode, TabOverrideStringIsWritten) {
  uModCmd = 1;
  setString(cSCS05, {0x1B, 0x31});
  control(SCS_HT);
  EXPECT_EQ(written(), "\x1B\x31");
}

TEST_F(FileMode, FormatAndHighlightingAreIgnoredOverrideStringsIncluded) {
  setString(cBoldOn, {0x1B, 0x45});
  setString(c6LPI, {0x1B, 0x32});
  setString(c10CPI, {0x12});
  for (uint8_t *lpString : {cSCS28, cSCS2BC1, cSCS2BC2, cSCS2BC6, cSCS2BD2})
    setString(lpString, {0x1B, 0x40});
  for (uint16_t uUseCmd : {0, 1}) {
    uModCmd = uUseCmd;
    attribute(0x41, 0xF2);
    twoByte(SCS_SHF, {80, 11, 80, 9});
    twoByte(SCS_SVF, {66, 1, 66, 6});
    twoByte(SCS_SLD, {9});
    twoByte(SCS_SCD, {0x29, 0x00, 0x0C});
  }
  EXPECT_EQ(written(), "");
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(cAttribute, 0);
  EXPECT_EQ(uMPL, 132);
  EXPECT_EQ(uMPP, 72);
  EXPECT_EQ(cLeftSpace, 0);
  EXPECT_EQ(cHtabs[0], 0);
  EXPECT_EQ(cVtabs[0], 0);
}

// ---- character and line density -------------------------------------------------------

struct DensityCase {
  const char *szWhat;
  uint16_t uCode;
  uint16_t uCount; // as the hook is given it: the SCS length
  Bytes aParams;
  uint8_t bSent; // the one byte of the density string that goes out
};

void PrintTo(const DensityCase &c, std::ostream *os) {
  *os << c.szWhat;
}

class Densities : public Format, public ::testing::WithParamInterface<DensityCase> {};

TEST_P(Densities, SendExactlyOneString) {
  const DensityCase &c = GetParam();
  // Each string names its density: 0xA0 + characters, 0xB0 + lines per inch.
  setString(c10CPI, {0xA0});
  setString(c12CPI, {0xA2});
  setString(c15CPI, {0xA5});
  setString(c16CPI, {0xA6});
  setString(c3LPI, {0xB3});
  setString(c4LPI, {0xB4});
  setString(c6LPI, {0xB6});
  setString(c8LPI, {0xB8});
  EXPECT_EQ(hookEvent(c.uCode, c.uCount, c.aParams), 1);
  EXPECT_EQ(trace.lines(), (Lines{passthrough({c.bSent})}));
}

INSTANTIATE_TEST_SUITE_P(
    Format, Densities,
    ::testing::Values(DensityCase{"SCD12", SCS_SCD, 4, {0x29, 0x00, 0x0C}, 0xA2},
                      DensityCase{"SCD15", SCS_SCD, 4, {0x29, 0x00, 0x0F}, 0xA5},
                      DensityCase{"SCD16", SCS_SCD, 4, {0x29, 0x00, 0x10}, 0xA6},
                      DensityCase{"SCD10", SCS_SCD, 4, {0x29, 0x00, 0x0A}, 0xA0},
                      DensityCase{
                          "SCDSecondByteIsNotLookedAt", SCS_SCD, 4, {0x29, 0xFF, 0x0F}, 0xA5},
                      DensityCase{"SCDZeroIs10", SCS_SCD, 4, {0x29, 0x00, 0x00}, 0xA0},
                      DensityCase{"SCDWithoutStringIs10", SCS_SCD, 4, {0x29, 0x00, 0x11}, 0xA0},
                      DensityCase{"SCDFunctionByteAloneIs10", SCS_SCD, 2, {0x29}, 0xA0},
                      DensityCase{"SCDShortBlockIs10", SCS_SCD, 3, {0x29, 0x00}, 0xA0},
                      DensityCase{"SCDLongBlockIs10", SCS_SCD, 5, {0x29, 0x00, 0x0C, 0x00}, 0xA0},
                      DensityCase{"SCDOtherFunctionIs10", SCS_SCD, 4, {0x28, 0x00, 0x0C}, 0xA0},
                      DensityCase{"SLDLengthByteAloneIs6", SCS_SLD, 1, {}, 0xB6},
                      DensityCase{"SLDWithoutLengthIs6", SCS_SLD, 0, {}, 0xB6},
                      DensityCase{"SLD8", SCS_SLD, 2, {9}, 0xB8},
                      DensityCase{"SLD4", SCS_SLD, 2, {18}, 0xB4},
                      DensityCase{"SLD3", SCS_SLD, 2, {24}, 0xB3},
                      DensityCase{"SLDDefaultIs6", SCS_SLD, 2, {0}, 0xB6},
                      DensityCase{"SLD6", SCS_SLD, 2, {12}, 0xB6},
                      DensityCase{"SLDWithoutStringIs6", SCS_SLD, 2, {6}, 0xB6}),
    [](const ::testing::TestParamInfo<DensityCase> &info) { return info.param.szWhat; });

// ---- highlighting ---------------------------------------------------------------------

const Bytes kBoldOn = {0x1B, 0x45}, kBoldOff = {0x1B, 0x46};
const Bytes kUnderOn = {0x1B, 0x2D, 0x01}, kUnderOff = {0x1B, 0x2D, 0x00};

class Highlight : public Format {
protected:
  void SetUp() override {
    Format::SetUp();
    setString(cBoldOn, kBoldOn);
    setString(cBoldOff, kBoldOff);
    setString(cUnderOn, kUnderOn);
    setString(cUnderOff, kUnderOff);
  }
};

struct HighlightCase {
  uint8_t cFrom;
  uint16_t uCount;
  Bytes aData; // type, value
  std::vector<Bytes> aSent;
  uint8_t cTo;
};

TEST_F(Highlight, StateTable) {
  const HighlightCase kCases[] = {
      {0x00, 2, {0x41, 0xF2}, {kBoldOn}, 0xF2},
      {0x00, 2, {0x41, 0xF4}, {kUnderOn}, 0xF4},
      {0x00, 2, {0x41, 0x00}, {}, 0x00},
      {0x00, 2, {0x41, 0xF0}, {}, 0x00},
      {0x00, 2, {0x41, 0xF1}, {}, 0x00},
      {0xF2, 2, {0x41, 0xF2}, {}, 0xF2}, // already on
      {0xF2, 2, {0x41, 0xF4}, {kBoldOff, kUnderOn}, 0xF4},
      {0xF2, 2, {0x41, 0x00}, {kBoldOff}, 0x00},
      {0xF2, 2, {0x41, 0xF0}, {kBoldOff}, 0x00},
      {0xF2, 2, {0x41, 0xF1}, {}, 0xF2},
      {0xF4, 2, {0x41, 0xF2}, {kUnderOff, kBoldOn}, 0xF2},
      {0xF4, 2, {0x41, 0xF4}, {}, 0xF4},
      {0xF4, 2, {0x41, 0x00}, {kUnderOff}, 0x00},
      {0xF4, 2, {0x41, 0xF0}, {kUnderOff}, 0x00},
      {0xF4, 2, {0x41, 0xF1}, {}, 0xF4},
      {0xF2, 2, {0x42, 0x00}, {}, 0xF2}, // another attribute type
      {0xF2, 1, {0x41}, {}, 0xF2},       // another count
      {0xF2, 3, {0x41, 0x00, 0x00}, {}, 0xF2},
  };
  for (const HighlightCase &c : kCases) {
    SCOPED_TRACE(::testing::Message() << "from " << int(c.cFrom) << ", count " << c.uCount
                                      << ", value " << int(c.aData.back()));
    cAttribute = c.cFrom;
    trace.clear();
    hookEvent(SCS_SA, c.uCount, c.aData);
    Lines aExpected;
    for (const Bytes &a : c.aSent)
      aExpected.push_back(passthrough(a));
    EXPECT_EQ(trace.lines(), aExpected);
    EXPECT_EQ(cAttribute, c.cTo);
  }
}

TEST_F(Highlight, EmptyStringsStillSwitchTheState) {
  cBoldOn[0] = 0;
  cUnderOn[0] = 0;
  attribute(0x41, 0xF2);
  EXPECT_EQ(cAttribute, 0xF2);
  attribute(0x41, 0xF4);
  EXPECT_EQ(trace.lines(), (Lines{passthrough(kBoldOff)}));
  EXPECT_EQ(cAttribute, 0xF4);
}

TEST_F(Highlight, BoldSurvivesJobEndAndTheNextJobStart) {
  setString(cInitSeq, {0x1B, 0x40}); // the printer's reset does not reset the state
  attribute(0x41, 0xF2);
  SCSHook(1, SCS_JOBEND, 0, nullptr);
  SCSHook(1, SCS_JOBSTART, 0, nullptr);
  EXPECT_EQ(cAttribute, 0xF2);
  attribute(0x41, 0xF2);
  attribute(0x41, 0x00);
  EXPECT_EQ(trace.lines(),
            (Lines{passthrough(kBoldOn), passthrough({0x1B, 0x40}), passthrough(kBoldOff)}));
}

} // namespace
