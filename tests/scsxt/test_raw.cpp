// Raw device contexts: with "UseRaw" every job prints on a context of the
// extension's own, one document per job, and the table of those contexts by
// emulator device context.
#include "hook_calls.h"
#include "host.h"
#include "run.h"
#include "scsxt.h"
#include "state_at_load.h"
#include "tempdir.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testing_support::hookCode;
using testing_support::hookJobStart;
using testing_support::hookText;
using testing_support::TraceCapture;

namespace {

using Lines = std::vector<std::string>;

const std::string kCreate = "createdc \"RAW\" \"Raw Printer Driver 3.00\" \"LPT1:\" -> ";

// LPT1: prints to a file of the test's own; UseRaw is on.
class RawDC : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::restoreStateAtLoad();
    testing_support::writeFile(dir / "WIN.INI", "[ports]\nLPT1:=" + dir.path() + "/out.prn\n");
    win16::host::SetWindowsDir(dir.path());
    uRaw = 1;
    std::strcpy(szRawPort, "LPT1:");
  }

  // Every context the extension still holds goes, so that the next test's
  // handles count from 0x1000 again.
  void TearDown() override {
    for (const tagOwn &own : OwnDCs)
      if (own.OWN != 0)
        DeleteDC(own.OWN);
    testing_support::restoreStateAtLoad();
  }

  testing_support::TempDir dir;
  TraceCapture trace;
};

TEST_F(RawDC, AJobIsOneDocumentNamedVantoOnItsOwnContext) {
  cInitSeq[0] = 1;
  cInitSeq[1] = 0x1B;
  cExit[0] = 1;
  cExit[1] = 0x0C;
  EXPECT_EQ(hookJobStart(7), 1);
  EXPECT_EQ(OwnDCs[0].VANTO, 7);
  EXPECT_EQ(OwnDCs[0].OWN, 0x1000);
  EXPECT_EQ(GetOwnDC(7), 0x1000);
  EXPECT_EQ(hookText("HI", 7), 1);
  EXPECT_EQ(hookCode(SCS_JOBEND, {}, 7), 1);
  EXPECT_EQ(trace.lines(),
            (Lines{kCreate + "4096", "startdoc dc=4096 \"VANTO!\"",
                   "escape dc=4096 passthrough n=1 1B", "escape dc=4096 passthrough n=2 48 49",
                   "escape dc=4096 passthrough n=1 0C", "enddoc dc=4096", "deletedc dc=4096"}));
  EXPECT_EQ(OwnDCs[0].VANTO + OwnDCs[0].OWN, 0);
  EXPECT_EQ(testing_support::readFile(dir / "out.prn"), "\x1BHI\x0C");
}

TEST_F(RawDC, EntriesAreTakenFirstFreeFirstAndReused) {
  struct Step {
    HDC hDC;
    uint16_t uCode;
    tagOwn entry0, entry1;
  } aSteps[] = {
      {1, SCS_JOBSTART, {1, 0x1000}, {0, 0}},
      {2, SCS_JOBSTART, {1, 0x1000}, {2, 0x1001}},
      {1, SCS_JOBEND, {0, 0}, {2, 0x1001}},
      {3, SCS_JOBSTART, {3, 0x1000}, {2, 0x1001}}, // entry 0 again, and its handle
      {2, SCS_JOBEND, {3, 0x1000}, {0, 0}},
  };
  for (const Step &s : aSteps) {
    SCOPED_TRACE("dc " + std::to_string(s.hDC) + " code " + std::to_string(s.uCode));
    hookCode(s.uCode, {}, s.hDC);
    EXPECT_EQ(OwnDCs[0].VANTO, s.entry0.VANTO);
    EXPECT_EQ(OwnDCs[0].OWN, s.entry0.OWN);
    EXPECT_EQ(OwnDCs[1].VANTO, s.entry1.VANTO);
    EXPECT_EQ(OwnDCs[1].OWN, s.entry1.OWN);
  }
}

// However CreateDC fails, the job prints on the emulator's context, and so
// does every later job: the raw driver is not tried again.
TEST_F(RawDC, AFailedCreateDCClearsUseRawForGood) {
  for (bool bScripted : {true, false}) {
    SCOPED_TRACE(bScripted ? "scripted failure" : "port not listed");
    testing_support::restoreStateAtLoad();
    uRaw = 1;
    std::strcpy(szRawPort, bScripted ? "LPT1:" : "LPT7:");
    if (bScripted)
      win16::host::FailNextCreateDC();
    trace.clear();
    hookJobStart(7);
    EXPECT_EQ(uRaw, 0);
    for (const tagOwn &own : OwnDCs)
      EXPECT_EQ(own.VANTO + own.OWN, 0);
    hookText("A", 7);
    hookCode(SCS_JOBEND, {}, 7);
    hookJobStart(7);
    EXPECT_EQ(trace.lines(), (Lines{"createdc \"RAW\" \"Raw Printer Driver 3.00\" \"" +
                                        std::string(szRawPort) + "\" -> 0",
                                    "escape dc=7 passthrough n=1 41"}));
  }
}

TEST_F(RawDC, DeleteOwnDCMatchesOnlyTheRawHandleAndAlwaysEndsAndDeletes) {
  hookJobStart(7);
  trace.clear();
  DeleteOwnDC(0x1234);
  DeleteOwnDC(7); // the emulator's handle is no raw handle
  EXPECT_EQ(OwnDCs[0].VANTO, 7);
  EXPECT_EQ(OwnDCs[0].OWN, 0x1000);
  EXPECT_EQ(trace.lines(),
            (Lines{"enddoc dc=4660", "deletedc dc=4660", "enddoc dc=7", "deletedc dc=7"}));
}

// The mend: the emulator's context is never ended or deleted by the extension,
// neither when the table had no room for the job nor at a job end that comes
// between jobs.
TEST_F(RawDC, WithTheTableFullTheJobPrintsOnTheEmulatorsContext) {
  for (uint16_t i = 0; i < 26; i++)
    OwnDCs[i] = {static_cast<uint16_t>(100 + i), static_cast<uint16_t>(0x2000 + i)};
  cExit[0] = 1;
  cExit[1] = 0x0C;
  hookJobStart(7);
  hookText("A", 7);
  hookCode(SCS_JOBEND, {}, 7);
  EXPECT_EQ(trace.lines(),
            (Lines{kCreate + "4096", "deletedc dc=4096", "escape dc=7 passthrough n=1 41",
                   "escape dc=7 passthrough n=1 0C"}));
  EXPECT_EQ(uRaw, 1);
  EXPECT_EQ(OwnDCs[0].VANTO, 100);
  EXPECT_EQ(OwnDCs[25].OWN, 0x2000 + 25);
}

TEST_F(RawDC, EventsBetweenJobsGoToTheEmulatorsContextAndEndNothing) {
  cExit[0] = 1;
  cExit[1] = 0x0C;
  hookJobStart(7);
  hookCode(SCS_JOBEND, {}, 7);
  trace.clear();
  EXPECT_EQ(hookText("A", 7), 1);
  EXPECT_EQ(hookCode(SCS_JOBEND, {}, 7), 1);
  EXPECT_EQ(trace.lines(),
            (Lines{"escape dc=7 passthrough n=1 41", "escape dc=7 passthrough n=1 0C"}));
}

// The mend: otherwise the old entry would be found first, and the new job
// would go to the old document.
TEST_F(RawDC, AJobWhoseEndNeverCameIsEndedWhenTheNextOneStarts) {
  hookJobStart(7);
  hookText("A", 7);
  trace.clear();
  hookJobStart(7);
  hookText("B", 7);
  EXPECT_EQ(trace.lines(),
            (Lines{"enddoc dc=4096", "deletedc dc=4096", kCreate + "4096",
                   "startdoc dc=4096 \"VANTO!\"", "escape dc=4096 passthrough n=1 42"}));
  EXPECT_EQ(OwnDCs[0].VANTO, 7);
  EXPECT_EQ(OwnDCs[1].VANTO + OwnDCs[1].OWN, 0);
  EXPECT_EQ(testing_support::readFile(dir / "out.prn"), "A"); // B's document is still open
}

TEST_F(RawDC, ReleasingAContextOfAnEmulatorHandleWithoutOneDoesNothing) {
  hookJobStart(7);
  trace.clear();
  releaseOwnDC(8);
  releaseOwnDC(0); // finds a free entry, which holds nothing
  EXPECT_TRUE(trace.lines().empty());
  releaseOwnDC(7);
  EXPECT_EQ(trace.lines(), (Lines{"enddoc dc=4096", "deletedc dc=4096"}));
  EXPECT_EQ(OwnDCs[0].VANTO + OwnDCs[0].OWN, 0);
}

} // namespace
