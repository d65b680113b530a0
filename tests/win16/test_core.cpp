// The platform layer's core: global memory, strings, the numbers users write,
// files and paths, device contexts and the trace.
#include "host.h"
#include "run.h"
#include "sys.h"
#include "tempdir.h"
#include "testhooks.h"
#include "trace_capture.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::TraceCapture;

namespace {

// The second allocation must get the freed block back, or its zero check proves nothing: the 0xAA
// bytes written before the free are what zeroing has to remove.
TEST(GlobalMemory, BlocksStartZeroedAndAreReused) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, 0);
  auto lp = static_cast<uint8_t *>(GlobalLock(h));
  ASSERT_NE(lp, nullptr);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(lp[i], 0);
  std::memset(lp, 0xAA, 100);
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalLock(h), nullptr); // a freed handle locks nothing
  HGLOBAL h2 = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  // Reuse shows as the same handle value; byte 99, the last of the block, held 0xAA until the
  // free.
  EXPECT_EQ(h2, h);
  EXPECT_EQ(static_cast<uint8_t *>(GlobalLock(h2))[99], 0);
  GlobalUnlock(h2);
  GlobalFree(h2);
  // Holds only when no block is left allocated, so each handle taken above has to be freed first.
  EXPECT_EQ(win16::test::GlobalBlocksInUse(), 0u);
}

// A block taken again with its storage is zeroed whole, at the sizes zeroed
// by fixed copies and past them.
TEST(GlobalMemory, ABlockTakenAgainIsZeroedWholeAtEverySize) {
  // Each size is tried on a 300-byte block filled with 0xAA, so a byte that zeroing skips shows up
  // as nonzero.
  for (DWORD cb : {1u, 32u, 33u, 63u, 64u, 65u, 100u, 128u, 129u, 300u}) {
    SCOPED_TRACE(cb);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 300); // storage enough for every size
    std::memset(GlobalLock(h), 0xAA, 300);
    GlobalUnlock(h);
    GlobalFree(h);
    HGLOBAL h2 = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
    // Fatal on a mismatch, since a different block might be zero already and the count below would
    // then say nothing.
    ASSERT_EQ(h2, h);
    auto lp = static_cast<uint8_t *>(GlobalLock(h2));
    // Counts zeros in the first cb bytes only; for cb = 33 the result must be 33, and what lies
    // beyond the requested size is not looked at.
    EXPECT_EQ(std::count(lp, lp + cb, 0), static_cast<std::ptrdiff_t>(cb));
    GlobalUnlock(h2);
    GlobalFree(h2);
  }
}

TEST(GlobalMemory, TheNthAllocationFailsOnRequest) {
  // The count starts at this call and the failure happens once: the second allocation returns 0
  // and the third succeeds again.
  win16::test::FailGlobalAllocAt(2);
  HGLOBAL h1 = GlobalAlloc(GMEM_MOVEABLE, 10);
  HGLOBAL h2 = GlobalAlloc(GMEM_MOVEABLE, 10);
  HGLOBAL h3 = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_NE(h1, 0);
  EXPECT_EQ(h2, 0);
  EXPECT_NE(h3, 0);
  GlobalFree(h1);
  GlobalFree(h3);
}

TEST(Strings, CopyAndAppendWriteTheirTerminatorAndNothingMore) {
  char aBuf[16];
  // The filler makes a stray write visible. The 7 characters of the path and the 3 of JOB put the
  // terminator at index 10, so index 11 must still be '#'.
  std::memset(aBuf, '#', sizeof aBuf);
  EXPECT_EQ(lstrcpy(aBuf, "C:\\OUT\\"), aBuf);
  lstrcat(aBuf, "JOB");
  EXPECT_STREQ(aBuf, "C:\\OUT\\JOB");
  EXPECT_EQ(lstrlen(aBuf), 10);
  EXPECT_EQ(aBuf[11], '#');
  EXPECT_EQ(lstrlen(nullptr), 0);
}

TEST(Strings, FormatsOfTheExtension) {
  struct {
    const char *szExpected;
    int16_t iLen;
  } aCases[] = {{"C:\\A.PRN     Fri Mar 15\n", 24},
                {"100", 3},
                {"4294967295", 10},
                {"-5|65531|  7|007|7  |ff", 23}};
  char aBuf[64];
  std::memset(aBuf, '#', sizeof aBuf);
  EXPECT_EQ(wsprintf(aBuf, "%s%s%s", "C:\\A.PRN", "     ", "Fri Mar 15\n"), aCases[0].iLen);
  EXPECT_STREQ(aBuf, aCases[0].szExpected);
  // 8 + 5 + 11 characters make 24, so the terminator is at index 24 and this is the first byte
  // that must stay untouched.
  EXPECT_EQ(aBuf[25], '#');
  EXPECT_EQ(wsprintf(aBuf, "%lu", static_cast<uint32_t>(100)), aCases[1].iLen);
  EXPECT_STREQ(aBuf, aCases[1].szExpected);
  // With l the whole 32-bit value is printed, unsigned: neither cut to 65535 nor shown as -1.
  EXPECT_EQ(wsprintf(aBuf, "%lu", static_cast<uint32_t>(0xFFFFFFFF)), aCases[2].iLen);
  EXPECT_STREQ(aBuf, aCases[2].szExpected);
  // Without l, numbers are 16 bits wide.
  EXPECT_EQ(wsprintf(aBuf, "%d|%u|%3d|%03d|%-3d|%x", -5, -5, 7, 7, 7, 255), aCases[3].iLen);
  // As 16 unsigned bits -5 is 65536 - 5 = 65531. The three sevens show padding with spaces, with
  // zeros and on the right.
  EXPECT_STREQ(aBuf, aCases[3].szExpected);
}

// One rule for every number a user writes: digits only, the bounds included.
TEST(Numbers, OnlyDigitsWithinTheBoundsAreANumber) {
  struct {
    const char *szText;
    unsigned uMin, uMax;
    int iBase;
    long lValue; // -1: refused
  } aCases[] = {
      {"", 0, 9, 10, -1},
      {" ", 0, 9, 10, -1},
      {" 8", 0, 9, 10, -1},
      {"8 ", 0, 9, 10, -1},
      {"8\t", 0, 9, 10, -1},
      {"+8", 0, 9, 10, -1},
      {"-0", 0, 9, 10, -1},
      {"8x", 0, 9, 10, -1},
      {"0x8", 0, 9, 16, -1}, // a prefix is the caller's to take off
      {"0008", 0, 9, 10, 8},
      {"1", 1, 65535, 10, 1},
      {"0", 1, 65535, 10, -1},
      {"65535", 1, 65535, 10, 65535},
      {"65536", 1, 65535, 10, -1},
      {"4294967295", 0, 4294967295u, 10, 4294967295},
      {"4294967296", 0, 4294967295u, 10, -1}, // beyond the type: refused, not wrapped
      {"99999999999999999999", 0, 4294967295u, 10, -1},
      {"fFf", 1, 0xFFF, 16, 0xFFF},
      {"1000", 1, 0xFFF, 16, -1},
      {"00ff", 0, 0xFF, 16, 0xFF},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(std::string("\"") + c.szText + "\"");
    unsigned uValue = 77;
    bool bRead = win16::host::ReadNumber(c.szText, c.uMin, c.uMax, uValue, c.iBase);
    EXPECT_EQ(bRead, c.lValue >= 0);
    EXPECT_EQ(uValue, bRead ? static_cast<unsigned>(c.lValue) : 77u); // untouched when refused
  }
}

// Maps drive Q to a temporary directory that is new for each test, so a test can write through a
// DOS path and check the result through the host's path.
class Files : public ::testing::Test {
protected:
  void SetUp() override {
    std::string sError;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // drive.
    ASSERT_TRUE(win16::host::MapDrive("Q=" + dir.path(), sError));
  }
  // Every call shares the one OFSTRUCT, so its contents describe at most the latest open; the
  // tests go by the returned value alone.
  HFILE open(const char *sz, UINT uStyle) { return OpenFile(sz, &of, uStyle); }
  TempDir dir;
  OFSTRUCT of;
};

TEST_F(Files, ExistCreateAndWrite) {
  EXPECT_EQ(open("Q:\\OUT.PRN", OF_EXIST), HFILE_ERROR);
  HFILE h = open("Q:\\OUT.PRN", OF_CREATE);
  ASSERT_GE(h, 5);
  EXPECT_EQ(_lwrite(h, "HELLO", 5), 5);
  EXPECT_EQ(_lclose(h), 0);
  // An existence check answers 1 rather than a handle, so there is nothing to close after it.
  EXPECT_EQ(open("Q:\\OUT.PRN", OF_EXIST), 1);
  h = open("q:out.prn", OF_WRITE); // no truncation, position 0; the drive path may lack its slash
  ASSERT_GE(h, 5);
  EXPECT_EQ(_lwrite(h, "J", 1), 1);
  // Origin 2 counts from the end. The result 5 shows that writing J replaced the H without
  // shortening the file, and the next write therefore appends.
  EXPECT_EQ(_lseek(h, 0, 2), 5);
  EXPECT_EQ(_lwrite(h, "!", 1), 1);
  _lclose(h);
  EXPECT_EQ(readFile(dir / "OUT.PRN"), "JELLO!");
  h = open("Q:\\OUT.PRN", OF_CREATE); // truncates
  _lclose(h);
  EXPECT_EQ(readFile(dir / "OUT.PRN"), "");
}

TEST_F(Files, WriteOfZeroBytesCutsAtThePosition) {
  HFILE h = open("Q:\\CUT", OF_CREATE);
  _lwrite(h, "ABCDEF", 6);
  _lseek(h, 2, 0);
  // The return value is 0 although the call changes the file, so only the contents read back show
  // the cut from 6 bytes to 2.
  EXPECT_EQ(_lwrite(h, "", 0), 0);
  _lclose(h);
  EXPECT_EQ(readFile(dir / "CUT"), "AB");
}

TEST_F(Files, PathsMatchExistingNamesWithoutRegardToCase) {
  std::filesystem::create_directory(dir / "Spool");
  testing_support::writeFile(dir / "Spool/Job1.prn", "x");
  EXPECT_EQ(open("Q:\\SPOOL\\JOB1.PRN", OF_EXIST), 1);
  HFILE h = open("Q:\\SPOOL\\NEW.PRN", OF_CREATE); // new names are created as spelled
  _lclose(h);
  EXPECT_TRUE(std::filesystem::exists(dir / "Spool/NEW.PRN"));
  // Needs a temporary directory on a case-sensitive file system; elsewhere this would overwrite
  // Job1.prn and no ambiguity would arise.
  testing_support::writeFile(dir / "Spool/JOB1.PRN", "y");
  EXPECT_EQ(open("Q:\\SPOOL\\job1.PRN", OF_EXIST), HFILE_ERROR); // two names match: refused
  EXPECT_EQ(open("Q:\\SPOOL\\Job1.prn", OF_EXIST), 1);           // an exact match still works
}

// The case rule of code page 1252 (AnsiUpper's) on UTF-8 names; a name that
// is not UTF-8 matches only itself, never the letter its bytes would spell
// when decoded loosely.
TEST_F(Files, PathCaseFollowsCodePage1252AndNamesThatAreNotUtf8MatchOnlyThemselves) {
  testing_support::writeFile(dir / "m\xC3\xBCller \xC3\xBF\xC5\xA1.prn", "x"); // müller ÿš
  // The pairs in code page 1252 are DC with FC, 9F with FF and 8A with 9A. The last two do not
  // differ by the 0x20 of ASCII letters, so simple bit folding would miss them.
  EXPECT_EQ(open("Q:\\M\xDCLLER \x9F\x8A.PRN", OF_EXIST), 1);                  // MÜLLER ŸŠ
  // A loose decoder would take the low bits of C1 81 as 1 * 64 + 1 = 0x41, which is 'A', and
  // wrongly match the open below.
  testing_support::writeFile(dir / "\xC1\x81.prn", "x");                       // an overlong 'A'
  EXPECT_EQ(open("Q:\\A.PRN", OF_EXIST), HFILE_ERROR);
}

TEST_F(Files, PathsThatNameNoFileFail) {
  EXPECT_EQ(open("", OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(open("P:\\OUT.PRN", OF_CREATE), HFILE_ERROR); // drive P is not mapped
  EXPECT_EQ(open("Q:\\NODIR\\OUT.PRN", OF_CREATE), HFILE_ERROR);
  // The file has to exist first, so that the names with a trailing slash fail because of the slash
  // and not because nothing is there.
  _lclose(open("Q:\\OUT.PRN", OF_CREATE));
  for (const char *sz : {"Q:\\OUT.PRN\\", "Q:\\OUT.PRN/", "Q:\\"}) { // a directory's name
    EXPECT_EQ(open(sz, OF_EXIST), HFILE_ERROR) << sz;
    EXPECT_EQ(open(sz, OF_CREATE), HFILE_ERROR) << sz;
  }
  // The count is unsigned, so the error value needs the same conversion before the two can be
  // compared.
  EXPECT_EQ(_lwrite(HFILE_ERROR, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_lclose(HFILE_ERROR), HFILE_ERROR);
}

TEST_F(Files, CodePage1252NamesBecomeUtf8) {
  // Byte DC is U+00DC in code page 1252, which UTF-8 writes as C3 9C; the file's name on disk must
  // hold those two bytes.
  HFILE h = open("Q:\\M\xDCLLER.PRN", OF_CREATE);
  _lclose(h);
  EXPECT_TRUE(std::filesystem::exists(dir / "M\xC3\x9CLLER.PRN"));
}

// A write that is interrupted once and then taken a byte at a time.
ssize_t s_nCalls;
ssize_t jerkyWrite(int fd, const void *lp, size_t cb) {
  // Only the first call after s_nCalls is set to 0 is interrupted, and it writes nothing; a caller
  // that retries then gets one byte per call. ABCD thus takes five calls.
  if (s_nCalls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, lp, cb > 0 ? 1 : 0);
}

TEST_F(Files, WritesCompleteAfterInterruptionsAndShortCounts) {
  HFILE h = open("Q:\\J", OF_CREATE);
  // The table of system calls is global, so it is put back right after the one write under test,
  // before the file is closed and read.
  auto saved = win16::sys::g_sys;
  win16::sys::g_sys.pfnWrite = jerkyWrite;
  s_nCalls = 0;
  UINT uWritten = _lwrite(h, "ABCD", 4);
  win16::sys::g_sys = saved;
  _lclose(h);
  EXPECT_EQ(uWritten, 4);
  EXPECT_EQ(readFile(dir / "J"), "ABCD");
}

TEST_F(Files, FileCallsAreTraced) {
  TraceCapture trace;
  HFILE h = open("Q:\\T", OF_CREATE);
  _lwrite(h, "\x1B\x45", 2);
  // A write of zero bytes leaves no line in the trace: the expected list goes straight from the
  // two bytes to lclose.
  _lwrite(h, "", 0);
  _lclose(h);
  open("Q:\\T", OF_EXIST);
  // No such file exists, so the line ends in -1; the name is there to show that quotes and
  // backslashes are escaped.
  open("Q:\\\"T\"", OF_WRITE);
  std::string sH = std::to_string(h);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"openfile \"Q:\\\\T\" create -> " + sH,
                                                     "lwrite f=" + sH + " 1B 45", "lclose f=" + sH,
                                                     "openfile \"Q:\\\\T\" exist -> 1",
                                                     "openfile \"Q:\\\\\\\"T\\\"\" write -> -1"}));
}

TEST(DeviceContexts, PassThroughWritesTheCountsBytesAndNewFrameAFormFeed) {
  TempDir dir;
  std::string sError;
  ASSERT_TRUE(win16::host::OpenEmulatorDC(77, dir / "out.prn", false, sError)) << sError;
  TraceCapture trace;
  // A record starts with its length in two bytes, low byte first: 3, 0 announces the three bytes
  // A, B and C.
  const uint8_t aRecord[] = {3, 0, 'A', 'B', 'C'};
  DOCINFO di = {10, "VANTO!", nullptr};
  EXPECT_EQ(StartDoc(77, &di), 1);
  // The argument 2 wins over the record's own 3, so C is never written; the trace shows both
  // numbers, as n=2 and wcount=3.
  EXPECT_EQ(Escape(77, PASSTHROUGH, 2, aRecord, nullptr), 2); // the count argument rules
  EXPECT_GT(Escape(77, NEWFRAME, 0, nullptr, nullptr), 0);
  EXPECT_EQ(EndDoc(77), 1);
  EXPECT_EQ(readFile(dir / "out.prn"), "AB\f");
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"startdoc dc=77 \"VANTO!\"",
                                                     "escape dc=77 passthrough n=2 41 42 wcount=3",
                                                     "escape dc=77 newframe", "enddoc dc=77"}));
  EXPECT_TRUE(win16::host::DCError(77).empty());
  win16::host::CloseEmulatorDC(77);
}

TEST(DeviceContexts, AFileDestinationIsAppendedToAndAnEmptyDocumentLeavesNoFile) {
  TempDir dir;
  std::string sError;
  ASSERT_TRUE(win16::host::OpenEmulatorDC(78, dir / "out.prn", false, sError));
  const uint8_t aRecord[] = {1, 0, 'A'};
  for (int i = 0; i < 2; i++) {
    win16::host::HostStartDoc(78, "job");
    Escape(78, PASSTHROUGH, 1, aRecord, nullptr);
    win16::host::HostEndDoc(78);
  }
  // Read while the context is still open: each document must be in the file once it has ended, and
  // the second must not replace the first.
  EXPECT_EQ(readFile(dir / "out.prn"), "AA");
  ASSERT_TRUE(win16::host::OpenEmulatorDC(79, dir / "empty.prn", false, sError));
  win16::host::HostStartDoc(79, "job");
  win16::host::HostEndDoc(79);
  // Checked before the context is closed, so neither opening it nor an empty document may leave a
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.prn"));
  win16::host::CloseEmulatorDC(78);
  win16::host::CloseEmulatorDC(79);
}

TEST(DeviceContexts, HandlesAreCheckedAndUnknownOnesFail) {
  std::string sError;
  EXPECT_FALSE(win16::host::OpenTraceOnlyDC(0, sError));
  // CreateDC hands out handles from 0x1000 upwards, so the host may not open one there; 0 is
  // refused because it is CreateDC's failure value.
  EXPECT_FALSE(win16::host::OpenTraceOnlyDC(0x1000, sError));
  ASSERT_TRUE(win16::host::OpenTraceOnlyDC(80, sError));
  EXPECT_FALSE(win16::host::OpenTraceOnlyDC(80, sError));
  EXPECT_NE(sError.find("already open"), std::string::npos);
  // A destination that cannot be created is refused at opening, before any document is started.
  EXPECT_FALSE(win16::host::OpenEmulatorDC(81, "/nonexistent-dir/out.prn", false, sError));
  const uint8_t aRecord[] = {1, 0, 'A'};
  EXPECT_LT(Escape(999, PASSTHROUGH, 1, aRecord, nullptr), 0);
  win16::host::CloseEmulatorDC(80);
}

TEST(DeviceContexts, AFailingDestinationKeepsItsFirstError) {
  std::string sError;
  // On Linux /dev/full opens normally but fails every write for lack of space, so the error comes
  // only once bytes are handed on.
  ASSERT_TRUE(win16::host::OpenEmulatorDC(82, "/dev/full", false, sError)) << sError;
  std::vector<uint8_t> aRecord(2 + 100, 'x');
  aRecord[0] = 100;
  aRecord[1] = 0;
  win16::host::HostStartDoc(82, "job");
  Escape(82, PASSTHROUGH, 100, aRecord.data(), nullptr);
  EXPECT_FALSE(win16::host::HostEndDoc(82));
  EXPECT_NE(win16::host::DCError(82).find("/dev/full"), std::string::npos);
  win16::host::CloseEmulatorDC(82);
}

// The buffer takes records until it is full; once handing it on has failed,
// the document takes nothing more, and the next one starts afresh.
TEST(DeviceContexts, AfterAFailedBlockADocumentTakesNoMoreRecords) {
  std::string sError;
  ASSERT_TRUE(win16::host::OpenEmulatorDC(83, "/dev/full", false, sError)) << sError;
  std::vector<uint8_t> aRecord(2 + 1000, 'x');
  // 1000 is 0x03E8, so the length bytes are E8 and then 03.
  aRecord[0] = 1000 & 0xFF;
  aRecord[1] = 1000 >> 8;
  // The second round must give the same results as the first, which shows that a failed document
  // leaves neither its error nor its buffered bytes to the next.
  for (int iDoc = 0; iDoc < 2; iDoc++) {
    win16::host::HostStartDoc(83, "job");
    std::vector<int16_t> aResults;
    for (int i = 0; i < 70; i++)
      aResults.push_back(Escape(83, PASSTHROUGH, 1000, aRecord.data(), nullptr));
    auto itFirstRefused = std::find(aResults.begin(), aResults.end(), -1);
    // 65 records make 65,000 bytes. Had no record been refused, the search would end at 70 and
    // fail here, so the check below cannot pass on an empty range.
    EXPECT_EQ(itFirstRefused - aResults.begin(), 65); // 65 KB fit; the 66th sends the block
    EXPECT_TRUE(std::all_of(itFirstRefused, aResults.end(), [](int16_t n) { return n == -1; }));
    EXPECT_FALSE(win16::host::HostEndDoc(83));
  }
  win16::host::CloseEmulatorDC(83);
}

TEST(Trace, QuotedStringsHoldNoRawControlBytes) {
  TraceCapture trace;
  DOCINFO di = {10, "a\\b\"c\n\x7F\xE9", nullptr};
  // No context 4000 is opened here; the call is traced all the same, and only the trace matters.
  StartDoc(4000, &di);
  // Backslash and quote get a backslash, while the newline, 7F and E9 become \x with two uppercase
  // hex digits, which keeps each call on one line.
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{"startdoc dc=4000 \"a\\\\b\\\"c\\x0A\\x7F\\xE9\""}));
}

} // namespace
