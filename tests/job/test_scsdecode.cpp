// The SCS decoder: the framing of every kind of control, text runs, the code
// pages, the options, and malformed input, each stream also cut into blocks
// at every position.
#include "codepage.h"
#include "scscodes.h"
#include "scsdecode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// "C1 C2 2B C1 06 ..." (spaces anywhere) into bytes.
Bytes fromHex(const std::string &sHex) {
  Bytes a;
  std::string sDigits;
  for (char c : sHex)
    if (c != ' ')
      sDigits += c;
  for (size_t i = 0; i + 1 < sDigits.size(); i += 2)
    a.push_back(static_cast<uint8_t>(std::stoul(sDigits.substr(i, 2), nullptr, 16)));
  return a;
}

// Writes each event as one word: T'text' for a text run (bytes outside
// printable ASCII as \xNN), CODE for a control without a count, CODE[count]
// or CODE[count]:PARAMS otherwise, and !OFFSET for a warning.
class Recorder : public host::EventSink {
public:
  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    size_t cbData = isTwoByteCode(uCode) ? uCount - 1u : uCount;
    word(uCode == SCS_TEXT ? text(lpData, cbData) : control(uCode, uCount, lpData, cbData));
    // The extension converts text in place: nothing the decoder keeps may
    // depend on these bytes afterwards.
    std::memset(lpData, 0xEE, cbData);
  }
  void onWarning(uint64_t uOffset, const std::string &sMessage) override {
    word("!" + std::to_string(uOffset));
    aMessages.push_back(sMessage);
  }

  std::string sEvents;
  std::vector<std::string> aMessages;

private:
  void word(const std::string &s) { sEvents += (sEvents.empty() ? "" : " ") + s; }

  static std::string text(const uint8_t *lp, size_t cb) {
    std::string s = "T'";
    for (size_t i = 0; i < cb; ++i)
      s += lp[i] >= 0x20 && lp[i] < 0x7F ? std::string(1, static_cast<char>(lp[i]))
                                         : hex(lp[i], "\\x");
    return s + "'";
  }

  static std::string control(uint16_t uCode, uint16_t uCount, const uint8_t *lp, size_t cb) {
    std::string s = hex(uCode, "");
    if (uCount != 0)
      s += "[" + std::to_string(uCount) + "]";
    if (cb != 0)
      s += ":";
    for (size_t i = 0; i < cb; ++i)
      s += hex(lp[i], "");
    return s;
  }

  static std::string hex(unsigned u, const char *szPrefix) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%s%02X", szPrefix, u);
    return sz;
  }
};

// One decoder for job after job, as the printing program uses it.
class Jobs {
public:
  explicit Jobs(const host::DecoderSettings &options = {}) {
    std::string sError;
    m_lpDecoder = host::ScsDecoder::create(options, m_recorder, sError);
    EXPECT_NE(m_lpDecoder, nullptr) << sError;
  }

  // One job's events, its bytes fed in blocks that end at each of aCuts.
  std::string decode(const Bytes &a, const std::vector<size_t> &aCuts = {}) {
    m_recorder.sEvents.clear();
    m_recorder.aMessages.clear();
    size_t iFrom = 0;
    for (size_t iCut : aCuts) {
      m_lpDecoder->feed(a.data() + iFrom, iCut - iFrom);
      iFrom = iCut;
    }
    m_lpDecoder->feed(a.data() + iFrom, a.size() - iFrom);
    m_lpDecoder->finish();
    return m_recorder.sEvents;
  }

  const std::vector<std::string> &messages() const { return m_recorder.aMessages; }

private:
  Recorder m_recorder;
  std::unique_ptr<host::ScsDecoder> m_lpDecoder;
};

std::vector<size_t> everyPosition(size_t cb) {
  std::vector<size_t> a;
  for (size_t i = 1; i < cb; ++i)
    a.push_back(i);
  return a;
}

// The stream whole, cut once at every position, and fed a byte at a time
// must all give the same events.
void expectEvents(Jobs &jobs, const Bytes &a, const std::string &sExpected) {
  EXPECT_EQ(jobs.decode(a), sExpected) << "whole";
  for (size_t i = 1; i < a.size(); ++i)
    EXPECT_EQ(jobs.decode(a, {i}), sExpected) << "cut at " << i;
  EXPECT_EQ(jobs.decode(a, everyPosition(a.size())), sExpected) << "a byte at a time";
}

struct Case {
  const char *szWhat;
  const char *szInput;
  const char *szEvents;
  host::DecoderSettings options = {};
};

// Code page 037 throughout: C1 C2 C3 = "ABC", 40 = space, F1 = "1".
const Case kCases[] = {
    {"text", "C1 C2 C3 40 F1", "T'ABC 1'"},
    {"00, 01 and 02 are dropped inside a run", "C1 00 01 02 C2", "T'AB'"},
    {"nothing but dropped bytes", "00 01 02", ""},
    {"a control ends the run", "C1 15 C2", "T'A' 15 T'B'"},
    {"one-byte controls take no parameter", "05 0B 0C 0D 16 25 2F 07 0E 0F 3F C1",
     "05 0B 0C 0D 16 25 2F 07 0E 0F 3F T'A'"},
    {"SA takes type and value", "28 41 F2 C1", "28[2]:41F2 T'A'"},
    {"PP takes function and value", "34 C0 05 C1", "34[2]:C005 T'A'"},
    {"GE takes one graphic, not converted", "08 AD C1", "08[1]:AD T'A'"},
    {"VCS takes the channel", "04 81 C1", "04[1]:81 T'A'"},
    {"parameters are never controls", "28 15 00 08 2B", "28[2]:1500 08[1]:2B"},
    {"TRN count does not count itself", "35 03 1B 28 15 C1", "35[3]:1B2815 T'A'"},
    {"TRN with a count of 0", "35 00 C1", "35 T'A'"},
    {"0x36 is framed as TRN", "36 02 0D 0A", "36[2]:0D0A"},
    {"ATRN is framed as TRN", "03 02 41 42 C1", "03[2]:4142 T'A'"},
    {"SHF: count is the length byte", "2B C1 06 84 01 84 05 42", "2BC1[6]:8401840542"},
    {"SVF", "2B C2 04 42 01 40", "2BC2[4]:420140"},
    {"SLD", "2B C6 02 0C", "2BC6[2]:0C"},
    {"SLD with a length of 1 has no parameters", "2B C6 01 C1", "2BC6[1] T'A'"},
    {"CSP parameters are never controls", "2B C1 03 15 2B C1", "2BC1[3]:152B T'A'"},
    {"SCD", "2B D2 04 29 00 0C", "2BD2[4]:29000C"},
    {"other D2 functions are consumed", "2B D2 06 40 2F D0 3D 90 2B D2 03 09 02 C1", "T'A'"},
    {"D2 without a function byte is consumed", "2B D1 03 29 00 2B D2 01 C1", "T'A'"},
    {"other classes are consumed", "2B D1 03 81 6D 2B C8 03 01 00 2B D3 06 F6 00 00 00 00 C1",
     "T'A'"},
    {"RNL and IRS become NL, RFF becomes FF", "06 1E 3A", "15 15 0C"},
    {"--literal-controls keeps RNL, IRS and RFF",
     "06 1E 3A",
     "06 1E 3A",
     {.bLiteralControls = true}},
    {"--all-d2 hands on every D2 function",
     "2B D2 06 40 2F D0 3D 90 2B D2 01 2B D1 03 81 6D",
     "2BD2[6]:402FD03D90 2BD2[1]",
     {.bAllD2 = true}},
    {"--atrn-as-trn", "03 02 41 42 35 01 43", "35[2]:4142 35[1]:43", {.bAtrnAsTrn = true}},
    {"a CSP length byte of 0 is skipped with its class", "C1 2B C1 00 C2", "T'A' !1 T'B'"},
    {"SA cut short", "C1 28 41", "T'A' !1"},
    {"TRN cut short in its data", "15 35 05 01 02", "15 !1"},
    {"TRN cut short before its count", "C1 C2 35", "T'AB' !2"},
    {"CSP cut short before its class", "2B", "!0"},
    {"CSP cut short before its length", "2B C1", "!0"},
    {"CSP cut short in its parameters", "28 41 F2 2B D2 04 29", "28[2]:41F2 !3"},
};

TEST(ScsDecoder, FramesEveryKindOfFunctionWhereverTheBlocksEnd) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.szWhat);
    Jobs jobs(c.options);
    expectEvents(jobs, fromHex(c.szInput), c.szEvents);
  }
}

// The 5250 reading (--scs5250) of the functions IBM i sends. The position a
// PP starts from is where the events so far have moved the extension: column
// and line 0 at the job's start, a line of 132 columns and a page of 72 lines
// until the stream sets others. 15 NL, 25 LF, 0D CR, 0C FF; T'  ' blanks.
constexpr host::DecoderSettings k5250 = {.bScs5250 = true};
const Case kCases5250[] = {
    // AHPP: blanks forward, CR and blanks back, nothing to the same column.
    {"AHPP forward", "34 C0 05 C1", "T'    ' T'A'", k5250},
    {"AHPP back", "C1 C2 C3 34 C0 02 C4", "T'ABC' 0D T' ' T'D'", k5250},
    {"AHPP back to column 1", "C1 C2 34 C0 01 C3", "T'AB' 0D T'C'", k5250},
    {"AHPP to the column it is at", "C1 34 C0 02 C2", "T'A' T'B'", k5250},
    {"AHPP to column 0 is skipped", "C1 34 C0 00 C2", "T'A' !1 T'B'", k5250},
    // Beyond the line (here of 10 columns) the blanks wrap as text does, and
    // the position is then on the next line.
    {"AHPP beyond the line", "2B C1 02 0A 34 C0 0E C1 34 C0 02 C2",
     "2BC1[2]:0A !4 T'             ' T'A' 0D T' ' T'B'", k5250},
    {"RRPP", "C1 34 C8 03 C2", "T'A' T'   ' T'B'", k5250},
    {"RRPP by 0", "C1 34 C8 00 C2", "T'A' T'B'", k5250},
    {"RRPP beyond the line", "2B C1 02 05 C1 C2 34 C8 05 C3 34 C0 01 C4",
     "2BC1[2]:05 T'AB' !6 T'     ' T'C' 0D T'D'", k5250},
    // AVPP and RDPP: NL at the line's start, LF within a line (the column
    // stays); a line above is on the next page.
    {"AVPP down at the line's start", "34 C4 03 C1", "15 15 T'A'", k5250},
    {"AVPP down within a line", "C1 34 C4 02 C2", "T'A' 25 T'B'", k5250},
    {"AVPP to the line it is on", "34 C4 01 C1", "T'A'", k5250},
    {"AVPP up", "34 C4 05 C1 34 C4 02 C2", "15 15 15 15 T'A' 0C 15 T'B'", k5250},
    {"AVPP to line 0 is skipped", "34 C4 00 C1", "!0 T'A'", k5250},
    {"AVPP beyond the page", "2B C2 02 05 34 C4 07 C1", "2BC2[2]:05 !4 0C 15 T'A'", k5250},
    {"RDPP", "C1 34 4C 02 C2", "T'A' 25 25 T'B'", k5250},
    {"RDPP by 0", "C1 34 4C 00 C2", "T'A' T'B'", k5250},
    {"RDPP beyond the page", "2B C2 02 03 34 4C 04 C1", "2BC2[2]:03 !4 0C 15 T'A'", k5250},
    {"PP with a function no printer has", "34 55 01 C1", "!0 T'A'", k5250},
    // What the position is counted from.
    {"NL ends the line", "C1 C2 15 34 C0 02 C3", "T'AB' 15 T' ' T'C'", k5250},
    {"columns count from the margin", "2B C1 03 50 05 34 C0 03 C1", "2BC1[3]:5005 T'  ' T'A'",
     k5250},
    {"HT moves to the stop", "2B C1 05 50 01 00 0A 05 34 C0 0C C1",
     "2BC1[5]:5001000A 05 T'  ' T'A'", k5250},
    {"text wraps at the line's end", "2B C1 02 05 C1 C2 C3 C4 C5 C6 34 C0 03 C7",
     "2BC1[2]:05 T'ABCDEF' T' ' T'G'", k5250},
    {"FF starts the page", "34 C4 03 0C 34 C4 02 C1", "15 15 0C 15 T'A'", k5250},
    // Page and spacing in 1/1440 inch, at 10 characters and 6 lines per inch
    // until the stream sets others: mapped values become SHF, SVF, SLD, SCD.
    {"SPPS: 13.2 by 11 inches", "2B D2 06 40 4A 40 3D E0", "2BC1[4]:840100 2BC2[4]:420000", k5250},
    {"SPPS narrower than a character", "2B D2 06 40 00 50 00 00", "!0", k5250},
    {"SPPS wider than 255 characters", "2B D1 07 05 00 0B 00 60 01 2B D2 06 40 7F FF 00 00",
     "2BD2[4]:29000F !9", k5250},
    {"SPPS again with the same size", "2B D2 06 40 4A 40 3D E0 2B D2 06 40 4A 40 3D E0",
     "2BC1[4]:840100 2BC2[4]:420000", k5250},
    {"SHM: a left margin of 1 inch", "2B D2 06 11 05 A0 4A 40 C1 34 C0 01 C2",
     "2BC1[4]:000B00 T'A' 0D T'B'", k5250},
    {"SHM at the page's edge", "2B D2 06 11 00 01 4A 40", "", k5250},
    {"SHM beyond the line", "2B D2 06 11 7F FF 00 00", "!0", k5250},
    {"STAB in columns", "2B D2 09 01 00 00 00 0A 00 00 14 05 C1", "2BC1[6]:0001000A14 05 T'A'",
     k5250},
    {"STAB in 1/1440 inch", "2B D2 06 01 01 00 05 A0", "2BC1[5]:0001000B", k5250},
    {"STAB with a stop at the margin", "2B D2 06 01 01 00 00 01", "", k5250},
    {"STAB beyond column 255", "2B D2 06 01 00 00 01 2C", "!0", k5250},
    {"STAB of another kind", "2B D2 06 01 02 00 00 0A", "!0", k5250},
    {"SSLD: 8 lines per inch", "2B D2 04 15 00 B4", "2BC6[2]:09", k5250},
    {"SSLD: 6 lines per inch", "2B D2 04 15 00 F0", "2BC6[2]:0C", k5250},
    {"SSLD: 9 lines per inch", "2B D2 04 15 00 A0 C1", "!0 T'A'", k5250},
    {"SSLD of 0", "2B D2 04 15 00 00", "!0", k5250},
    {"SSLD after SPPS", "2B D2 06 40 00 00 3D E0 2B D2 04 15 00 B4",
     "2BC2[4]:420000 2BC6[2]:09 2BC2[4]:580000", k5250},
    {"SLS: double spacing", "2B D2 03 09 04", "2BC6[2]:18", k5250},
    {"SLS: single spacing", "2B D2 03 09 02", "", k5250},
    {"SLS: half lines", "2B D2 03 09 01", "!0", k5250},
    {"SFG: 12 characters per inch", "2B D1 07 05 00 0B 00 78 01", "2BD2[4]:29000C", k5250},
    {"SFG: 20 characters per inch", "2B D1 07 05 00 0B 00 48 01", "!0", k5250},
    {"SFG without a width", "2B D1 07 05 00 0B 00 00 01", "", k5250},
    {"SFG after SPPS", "2B D2 06 40 4A 40 00 00 2B D1 07 05 00 0B 00 78 01",
     "2BC1[4]:840100 2BD2[4]:29000C 2BC1[4]:9E0100", k5250},
    {"SCD after SPPS", "2B D2 06 40 4A 40 00 00 2B D2 04 29 00 0F",
     "2BC1[4]:840100 2BD2[4]:29000F 2BC1[4]:C60100", k5250},
    {"SLD after SPPS", "2B D2 06 40 00 00 3D E0 2B C6 02 09",
     "2BC2[4]:420000 2BC6[2]:09 2BC2[4]:580000", k5250},
    // The rest of the prologue.
    {"device and media functions are skipped",
     "2B D2 03 45 FF 2B D2 04 4C 00 02 2B D2 0A 85 01 01 02 01 03 02 04 02 2B D2 0A 48 00 00 01 "
     "00 00 00 01 01 2B D2 04 49 00 F0 2B D1 03 81 FF 2B C8 03 40 01 2B D1 03 87 01 C1",
     "T'A'", k5250},
    {"STO upright", "2B D3 06 F6 00 00 FF FF 2B D3 06 F6 00 00 00 00", "", k5250},
    {"STO rotated", "2B D3 06 F6 00 00 2D 00", "!0", k5250},
    {"SCG of the decoder's code page", "2B D1 06 01 02 B9 00 25", "", k5250},
    {"SCG of another code page", "2B D1 06 01 02 B9 01 11", "!0", k5250},
    {"SJM off and on", "2B D2 04 0D 00 00 2B D2 04 0D 01 64", "!6", k5250},
    {"a function without an event", "2B D4 04 0A 00 01 C1", "!0 T'A'", k5250},
    {"a D2 function without an event", "2B D2 04 03 00 00", "!0", k5250},
    {"a class no printer has", "2B E0 02 00", "!0", k5250},
    {"--all-d2 hands on the D2 functions the reading does not take",
     "2B D2 04 03 00 00 2B D2 04 15 00 B4",
     "2BD2[4]:030000 2BC6[2]:09",
     {.bAllD2 = true, .bScs5250 = true}},
    {"one warning a job for each function", "2B D2 04 15 00 A0 2B D2 04 15 00 A0 34 C0 00",
     "!0 !12", k5250},
    // The LU1 frames read the same.
    {"SHF, SVF, SLD and SCD are handed on",
     "2B C1 06 84 01 84 05 42 2B C2 04 42 01 40 2B C6 02 0C 2B D2 04 29 00 0C",
     "2BC1[6]:8401840542 2BC2[4]:420140 2BC6[2]:0C 2BD2[4]:29000C", k5250},
    {"a cut PP is reported, not placed", "C1 34 C0", "T'A' !1", k5250},
};

TEST(Scs5250, ReadsEachFunctionWhereverTheBlocksEnd) {
  for (const Case &c : kCases5250) {
    SCOPED_TRACE(c.szWhat);
    Jobs jobs(c.options);
    expectEvents(jobs, fromHex(c.szInput), c.szEvents);
  }
}

// Whatever holds neither PP nor CSP reads as the LU1 reading reads it.
TEST(Scs5250, ReadsTheOtherFunctionsAsTheLu1Reading) {
  for (const Case &c : kCases) {
    Bytes a = fromHex(c.szInput);
    if (std::find(a.begin(), a.end(), SCS_PP) != a.end() ||
        std::find(a.begin(), a.end(), SCS_CSP) != a.end())
      continue;
    SCOPED_TRACE(c.szWhat);
    host::DecoderSettings options = c.options;
    options.bScs5250 = true;
    Jobs jobs(options);
    expectEvents(jobs, a, c.szEvents);
  }
}

// The prologue of an IBM i spooled file (shared/notes/tn5250e.md, 8.2): a page
// of 13.2 by 11 inches at 10 characters and 6 lines per inch, the rest the
// printer's own. The LU1 reading hands on its two PP functions and nothing else.
const char kPrologue[] = "34 C4 01 2B D2 03 45 FF 2B D2 04 4C 00 02 2B D2 04 0D 00 00 "
                         "2B D2 0A 85 01 01 02 01 03 02 04 02 2B D2 03 09 02 "
                         "2B D2 06 11 00 01 4A 40 2B D2 06 01 01 00 00 01 "
                         "2B D3 06 F6 00 00 FF FF 2B D2 0A 48 00 00 01 00 00 00 01 01 00 "
                         "2B D1 07 05 00 0B 00 90 01 2B D2 04 49 00 F0 2B D2 06 40 4A 40 3D E0 "
                         "2B D2 04 15 00 F0 34 C4 01 2B D1 03 81 FF 00 2B C8 03 40 01";

TEST(Scs5250, ThePrologueBecomesPitchFormatAndSpacing) {
  Bytes a = fromHex(kPrologue);
  ASSERT_EQ(a.size(), 117u);
  Jobs jobs(k5250);
  expectEvents(jobs, a, "2BD2[4]:29000A 2BC1[4]:840100 2BC2[4]:420000 2BC6[2]:0C");
  EXPECT_TRUE(jobs.messages().empty());
  Jobs lu1;
  expectEvents(lu1, a, "34[2]:C401 34[2]:C401");
}

// Each job is read on its own: it starts at the top of a page, with a line of
// 132 columns, at 10 characters per inch, and with no warnings yet, whatever
// the job before set.
TEST(Scs5250, EachJobIsReadOnItsOwn) {
  Jobs jobs(k5250);
  EXPECT_EQ(jobs.decode(fromHex("2B C1 02 05 C1 C2 C3 34 C4 03 2B D2 04 15 00 A0")),
            "2BC1[2]:05 T'ABC' 25 25 !10");
  EXPECT_EQ(jobs.decode(fromHex("C1 C2 C3 C4 C5 C6 34 C0 03 34 C4 02 2B D2 04 15 00 A0")),
            "T'ABCDEF' 0D T'  ' 25 !12");
  EXPECT_EQ(jobs.decode(fromHex("2B D2 06 40 4A 40 3D E0")), "2BC1[4]:840100 2BC2[4]:420000");
  EXPECT_EQ(jobs.decode(fromHex("2B D2 06 40 4A 40 3D E0")), "2BC1[4]:840100 2BC2[4]:420000");
  EXPECT_EQ(jobs.decode(fromHex("2B D1 07 05 00 0B 00 78 01 2B D2 06 40 4A 40 00 00")),
            "2BD2[4]:29000C 2BC1[4]:9E0100");
  EXPECT_EQ(jobs.decode(fromHex("2B D2 06 40 4A 40 00 00")), "2BC1[4]:840100");
}

TEST(Scs5250, WarningsNameTheFunction) {
  struct Message {
    const char *szInput;
    const char *szPart;
  };
  const Message kMessages[] = {
      {"34 55 01", "PP (34 55) has a function the 5250 reading does not know: its 3 bytes are "
                   "skipped"},
      {"34 C0 00", "AHPP (34 C0) to position 0 (positions count from 1): its 3 bytes are skipped"},
      {"2B C1 02 0A 34 C0 0E",
       "AHPP (34 C0) to column 14 past the line's 10 columns: the blanks wrap onto the next "
       "line, as text does"},
      {"2B C2 02 05 34 C4 07",
       "AVPP (34 C4) to line 7 past the page's 5 lines: a new page, and the lines left over on "
       "it"},
      {"2B D2 04 15 00 A0", "SSLD (2B D2 15): a line distance of 160/1440 inch (9 per inch) has "
                            "no line density string (3, 4, 6 or 8 per inch): skipped"},
      {"2B D2 03 09 01", "SLS (2B D2 09): a line distance of 120/1440 inch (12 per inch)"},
      {"2B D1 07 05 00 0B 00 48 01",
       "SFG (2B D1 05): a character width of 72/1440 inch (20 per inch) has no character "
       "density string (10, 12, 15 or 16.7 per inch): skipped"},
      {"2B D2 06 40 00 50 00 00",
       "SPPS (2B D2 40): a width of 80/1440 inch holds 0 characters of 144/1440 inch (10 per "
       "inch), and a line or page holds 1 to 255: the length stays as it was"},
      {"2B D2 06 11 7F FF 00 00", "SHM (2B D2 11): a left margin of 227 columns"},
      {"2B D2 06 01 00 00 01 2C", "STAB (2B D2 01) has a stop beyond column 255"},
      {"2B D3 06 F6 00 00 87 00", "STO (2B D3 F6) rotates the page"},
      {"2B D1 06 01 02 B9 01 11",
       "SCG (2B D1 01) gives code page 273: the text is read in code page 37 (--codepage)"},
      {"2B D2 04 0D 01 64", "SJM (2B D2 0D) turns justification on"},
      {"2B D4 04 0A 00 01", "BUS (2B D4 0A) has no event in the extension: its 6 bytes are "
                            "skipped"},
      {"2B E0 02 00", "2B E0 has no event in the extension: its 4 bytes are skipped"},
  };
  Jobs jobs(k5250);
  for (const Message &m : kMessages) {
    SCOPED_TRACE(m.szInput);
    jobs.decode(fromHex(m.szInput));
    ASSERT_EQ(jobs.messages().size(), 1u);
    EXPECT_NE(jobs.messages()[0].find(m.szPart), std::string::npos) << jobs.messages()[0];
  }
}

std::string repeated(const std::string &s, size_t n) {
  std::string sAll;
  for (size_t i = 0; i < n; ++i)
    sAll += s;
  return sAll;
}

// The longest functions are held whole, however they are cut.
TEST(ScsDecoder, LongestFunctions) {
  Jobs jobs;
  expectEvents(jobs, fromHex("35 FF" + repeated("15", 255) + "C1"),
               "35[255]:" + repeated("15", 255) + " T'A'");
  expectEvents(jobs, fromHex("03 FF" + repeated("41", 255)), "03[255]:" + repeated("41", 255));
  expectEvents(jobs, fromHex("2B C1 FF" + repeated("01", 254) + "C1"),
               "2BC1[255]:" + repeated("01", 254) + " T'A'");
}

// Text of n bytes that shows its order: "ABCDEFGHI" over and over.
Bytes ebcdicText(size_t n) {
  Bytes a(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = static_cast<uint8_t>(0xC1 + i % 9);
  return a;
}
std::string ansiText(size_t iFrom, size_t n) {
  std::string s;
  for (size_t i = iFrom; i < iFrom + n; ++i)
    s += static_cast<char>('A' + i % 9);
  return s;
}

TEST(ScsDecoder, TextRunsHoldAtMost4096Bytes) {
  constexpr size_t kRun = host::ScsDecoder::kRunSize;
  static_assert(kRun == 4096);
  Jobs jobs;
  EXPECT_EQ(jobs.decode(ebcdicText(kRun)), "T'" + ansiText(0, kRun) + "'");

  Bytes aFullThenNl = ebcdicText(kRun);
  aFullThenNl.push_back(0x15);
  EXPECT_EQ(jobs.decode(aFullThenNl), "T'" + ansiText(0, kRun) + "' 15");

  // The run is cut by its length alone, not by the blocks.
  Bytes aLong = ebcdicText(2 * kRun + 5);
  std::string sLong = "T'" + ansiText(0, kRun) + "' T'" + ansiText(kRun, kRun) + "' T'" +
                      ansiText(2 * kRun, 5) + "'";
  for (size_t iCut : {size_t{1}, kRun - 1, kRun, kRun + 1, 2 * kRun + 4})
    EXPECT_EQ(jobs.decode(aLong, {iCut}), sLong) << "cut at " << iCut;
  EXPECT_EQ(jobs.decode(aLong, {100, 5000, 8000}), sLong);
}

TEST(ScsDecoder, ConvertsTextFromTheChosenCodePage) {
  Jobs jobs({.uCodePage = 1141});
  EXPECT_EQ(jobs.decode(fromHex("9F 4A C1 FF")), "T'\\x80\\xC4A '");
}

// Each finish ends the job: what was cut short stays in it, and the next job's
// offsets count from its own start.
TEST(ScsDecoder, EachJobStartsClean) {
  Jobs jobs;
  EXPECT_EQ(jobs.decode(fromHex("C1 C2 35 05 01")), "T'AB' !2");
  EXPECT_EQ(jobs.decode(fromHex("C1 28 41")), "T'A' !1");
  EXPECT_EQ(jobs.decode(fromHex("C1 15")), "T'A' 15");
}

TEST(ScsDecoder, WarningsSayWhatIsWrong) {
  struct Message {
    const char *szInput;
    const char *szPart; // what the message must hold
  };
  const Message kMessages[] = {
      {"C1 28 41", "0x28 cut short by the end of the input after 2 of its 3 bytes"},
      {"35 05 01 02", "0x35 cut short by the end of the input after 4 of its 7 bytes"},
      {"03", "0x03 cut short by the end of the input before its count byte"},
      {"2B", "0x2B cut short by the end of the input before its class byte"},
      {"2B D2", "0x2BD2 cut short by the end of the input before its length byte"},
      {"2B C1 06 84 01", "0x2BC1 cut short by the end of the input after 5 of its 8 bytes"},
      {"2B C6 00", "0x2BC6 has a length byte of 0"},
  };
  Jobs jobs;
  for (const Message &m : kMessages) {
    SCOPED_TRACE(m.szInput);
    jobs.decode(fromHex(m.szInput));
    ASSERT_EQ(jobs.messages().size(), 1u);
    EXPECT_NE(jobs.messages()[0].find(m.szPart), std::string::npos) << jobs.messages()[0];
  }
}

// The pages that host printing needs at least, each with graphics that tell
// it from the others.
struct PageFact {
  unsigned uPage;
  uint8_t cHost;
  uint8_t cAnsi;
};
const PageFact kPageFacts[] = {
    {37, 0x5B, '$'},
    {37, 0xBA, '['},
    {37, 0x9F, 0xA4},
    {37, 0x41, 0xA0},
    {273, 0x4A, 0xC4},
    {273, 0xC0, 0xE4},
    {277, 0x5B, 0xC5},
    {277, 0x7C, 0xD8},
    {278, 0x7B, 0xC4},
    {278, 0x7C, 0xD6},
    {280, 0x5A, 0xE9},
    {280, 0x7B, 0xA3},
    {284, 0x7B, 0xD1},
    {285, 0x5B, 0xA3},
    {297, 0x7C, 0xE0},
    {297, 0xC0, 0xE9},
    {500, 0x4A, '['},
    {500, 0x5A, ']'},
    {871, 0x7C, 0xD0},
    {1047, 0xBA, 0xDD},
    {1140, 0x9F, 0x80},
    {1141, 0x9F, 0x80},
    {1142, 0x5A, 0x80},
    {1143, 0x5A, 0x80},
    {1144, 0x9F, 0x80},
    {1145, 0x9F, 0x80},
    {1146, 0x9F, 0x80},
    {1147, 0x9F, 0x80},
    {1148, 0x9F, 0x80},
    {1149, 0x9F, 0x80},
    // An overline, which code page 1252 lacks.
    {285, 0xA1, '?'},
};

TEST(CodePage, TablesOfTheHostPages) {
  for (const PageFact &f : kPageFacts) {
    SCOPED_TRACE("code page " + std::to_string(f.uPage));
    host::CodePageTable aTable;
    std::string sError;
    ASSERT_TRUE(host::buildCodePageTable(f.uPage, aTable, sError)) << sError;
    EXPECT_EQ(aTable[f.cHost], f.cAnsi) << "host byte " << unsigned{f.cHost};
    EXPECT_EQ(aTable[0xFF], ' ') << "eight ones";
  }
}

TEST(CodePage, RefusesPagesItCannotUse) {
  for (unsigned uPage : {9999u, 0u, 850u}) {
    SCOPED_TRACE(uPage);
    host::CodePageTable aTable;
    std::string sError;
    EXPECT_FALSE(host::buildCodePageTable(uPage, aTable, sError));
    EXPECT_NE(sError.find("code page " + std::to_string(uPage)), std::string::npos) << sError;
  }
  Recorder recorder;
  std::string sError;
  EXPECT_EQ(host::ScsDecoder::create({.uCodePage = 9999}, recorder, sError), nullptr);
  EXPECT_FALSE(sError.empty());
}

} // namespace
