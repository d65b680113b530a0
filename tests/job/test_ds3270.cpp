// The 3270 data stream printer buffer: each command, order and WCC line
// length, the format controls in both kinds of printing, wrapping addresses,
// malformed records, structured fields, all as the hook's events.
#include "ds3270.h"
#include "scscodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hexadecimal bytes, and 'TEXT' in code page 037 (letters, digits, blanks):
// "F1 C8 'HELLO' 15".
std::string record(const std::string &sSpec) {
  std::string s;
  for (size_t i = 0; i < sSpec.size(); i++) {
    char c = sSpec[i];
    if (c == ' ')
      continue;
    if (c != '\'') {
      s += static_cast<char>(std::stoul(sSpec.substr(i++, 2), nullptr, 16));
      continue;
    }
    for (i++; sSpec[i] != '\''; i++) {
      char a = sSpec[i];
      uint8_t b = a == ' '               ? 0x40
                  : a >= '0' && a <= '9' ? 0xF0 + (a - '0')
                  : a >= 'A' && a <= 'I' ? 0xC1 + (a - 'A')
                  : a >= 'J' && a <= 'R' ? 0xD1 + (a - 'J')
                                         : 0xE2 + (a - 'S');
      s += static_cast<char>(b);
    }
  }
  return s;
}

// Each event as a word: T'text', NL, CR, FF; "|" where the job ends.
class Recorder : public host::EventSink {
public:
  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    std::string s;
    switch (uCode) {
    case SCS_TEXT:
      s = "T'";
      for (uint16_t i = 0; i < uCount; i++)
        s += lpData[i] >= 0x20 && lpData[i] < 0x7F ? std::string(1, static_cast<char>(lpData[i]))
                                                   : "\\x" + std::to_string(lpData[i]);
      s += "'";
      break;
    case SCS_NL:
      s = "NL";
      break;
    case SCS_CR:
      s = "CR";
      break;
    case SCS_FF:
      s = "FF";
      break;
    default:
      s = "?" + std::to_string(uCode);
    }
    word(s);
  }
  void onWarning(uint64_t, const std::string &) override { word("!"); }
  void onStep(const std::string &sStep) override { aSteps.push_back(sStep); }
  void word(const std::string &s) { sEvents += (sEvents.empty() ? "" : " ") + s; }

  std::string sEvents;
  std::vector<std::string> aSteps;
};

using Outcome = host::Ds3270Answer::Outcome;

struct Printed {
  std::string sEvents;
  std::vector<host::Ds3270Answer> aAnswers;
};

// The records, one after the other, then the job's end.
Printed print(const std::vector<std::string> &aRecords, const host::Ds3270Settings &options = {},
              const std::string &sBind = "") {
  Recorder sink;
  std::string sError;
  auto lpBuffer = host::Ds3270Buffer::create(options, sink, sError);
  EXPECT_TRUE(lpBuffer) << sError;
  if (!sBind.empty())
    lpBuffer->bind(reinterpret_cast<const uint8_t *>(sBind.data()), sBind.size());
  Printed run;
  for (const std::string &s : aRecords)
    run.aAnswers.push_back(lpBuffer->record(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
  sink.word("|");
  lpBuffer->finish();
  run.sEvents = sink.sEvents;
  return run;
}

// An LU type 3 BIND whose default and alternate sizes are given.
std::string bindOf(uint8_t uRows, uint8_t uCols, uint8_t uAltRows, uint8_t uAltCols) {
  std::string s = record("31 01 03 03 B1 B0 30 80 00 87 85 C7 87 00 03 00 00 00 00 00");
  s += {static_cast<char>(uRows), static_cast<char>(uCols), static_cast<char>(uAltRows),
        static_cast<char>(uAltCols), '\x7F'};
  return s + record("00 00 08 'PORPCICS' 00 00 08 'TDC01902'");
}

std::string times(const std::string &s, size_t n) {
  std::string sAll;
  while (n-- > 0)
    sAll += s;
  return sAll;
}

struct Case {
  const char *szCase;
  std::vector<std::string> aRecords;
  std::string sEvents;
  host::Ds3270Settings options = {};
};

host::Ds3270Settings mpp(uint16_t uMpp) {
  host::Ds3270Settings o;
  o.uMpp = uMpp;
  return o;
}
host::Ds3270Settings blankLines() {
  host::Ds3270Settings o;
  o.bBlankLines = true;
  return o;
}
host::Ds3270Settings ffAnywhere() {
  host::Ds3270Settings o;
  o.bFfAnywhere = true;
  return o;
}

void runCases(const std::vector<Case> &aCases) {
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szCase);
    std::vector<std::string> aRecords;
    for (const std::string &s : c.aRecords)
      aRecords.push_back(record(s));
    Printed run = print(aRecords, c.options);
    EXPECT_EQ(run.sEvents, c.sEvents);
    for (const host::Ds3270Answer &a : run.aAnswers)
      EXPECT_EQ(a.outcome, Outcome::Done) << a.sProblem;
  }
}

// WCC C8: start printing, unformatted; D8, E8, F8: start printing, lines of
// 40, 64, 80; C3: no printing.
TEST(Ds3270, FormattedLinesHaveTheWccsLengthAndNullLinesAreNoLines) {
  runCases({
      {"40", {"F1 D8 'AB' 11 00 28 'C'"}, "T'AB' NL T'C' NL |"},
      {"64", {"F1 E8 'AB' 11 00 40 'C'"}, "T'AB' NL T'C' NL |"},
      {"80", {"F1 F8 'AB' 11 00 A0 'C'"}, "T'AB' NL T'C' NL |"},
      {"a line of blanks is a line",
       {"F1 F8 'A' 11 00 50 '  ' 11 00 A0 'C'"},
       "T'A' NL NL T'C' NL |"},
      {"--blank-lines", {"F1 F8 'A' 11 00 A0 'C'"}, "T'A' NL NL T'C' NL |", blankLines()},
      {"NL, CR and EM are blanks", {"F1 F8 'A' 15 'B' 0D 'C' 19 'D'"}, "T'A B C D' NL |"},
      {"a field attribute and a field not displayed",
       {"F1 F8 1D 60 'AB' 1D 0C 'SECRET' 1D 60 'C'"},
       "T' AB        C' NL |"},
      {"SFE's field attribute",
       {"F1 F8 29 02 C0 0C 41 F1 'HIDDEN' 1D 60 'C'"},
       "T'        C' NL |"},
      {"MF changes it", {"F1 F8 1D 60 'AB' 11 00 00 2C 01 C0 0C"}, "NL |"},
      {"a character above 7F", {"F1 F8 51 C1"}, "T'\\x233A' NL |"},
      {"FF first in a line", {"F1 F8 0C 'A' 11 00 50 0C"}, "FF T' A' NL FF |"},
      {"FF elsewhere", {"F1 F8 'A' 0C 'B'"}, "T'A B' NL |"},
      {"FF elsewhere, --ff-anywhere", {"F1 F8 'A' 0C 'B'"}, "T'A' FF T' B' NL |", ffAnywhere()},
  });
}

TEST(Ds3270, UnformattedPrintingFollowsTheFormatControls) {
  std::string s40 = "'" + times("A", 40) + "'";
  runCases({
      {"nulls take no position", {"F1 C8 'A' 11 40 C5 'B' 00 'C'"}, "T'ABC' NL |"},
      {"NL", {"F1 C8 'A' 15 15 'B'"}, "T'A' NL NL T'B' NL |"},
      {"CR prints over the line", {"F1 C8 'ABC' 0D 'X' 15 0D 'Y'"}, "T'ABC' CR T'X' NL T'Y' NL |"},
      {"EM ends the printing", {"F1 C8 'A' 19 'B'"}, "T'A' NL |"},
      {"FF first in a line", {"F1 C8 0C 'A' 15 0C 'B' 0D 0C"}, "FF T'A' NL FF T'B' CR FF |"},
      {"FF elsewhere", {"F1 C8 'A' 0C 'B'"}, "T'A B' NL |"},
      {"FF elsewhere, --ff-anywhere", {"F1 C8 'A' 0C 'B'"}, "T'A' FF T'B' NL |", ffAnywhere()},
      {"a new line after the maximum print position",
       {"F1 C8 " + s40 + " 'B'"},
       "T'" + times("A", 40) + "' NL T'B' NL |",
       mpp(40)},
      {"NL at the maximum print position + 1: a blank line",
       {"F1 C8 " + s40 + " 15 'B'"},
       "T'" + times("A", 40) + "' NL NL T'B' NL |",
       mpp(40)},
      {"CR and FF there",
       {"F1 C8 " + s40 + " 0D 0C 'B'"},
       "T'" + times("A", 40) + "' NL FF T'B' NL |",
       mpp(40)},
      {"132 unless told",
       {"F1 C8 '" + times("A", 133) + "'"},
       "T'" + times("A", 132) + "' NL T'A' NL |"},
      {"a field attribute is a blank", {"F1 C8 'A' 1D 60 'B'"}, "T'A B' NL |"},
  });
}

// A Write prints where its WCC says; an erase prints what is left first;
// after printing, the buffer is empty and the next Write starts at 0.
TEST(Ds3270, TheBufferPrintsAtStartPrintAtAnEraseAndAtTheJobsEnd) {
  runCases({
      {"at the job's end", {"F1 C3 'A'"}, "| T'A' NL"},
      {"a Write goes on where the last stopped", {"F1 C3 'A'", "F1 C8 'B'"}, "T'AB' NL |"},
      {"after printing, position 0", {"F1 C8 'AB'", "F1 C8 'C'"}, "T'AB' NL T'C' NL |"},
      {"Erase/Write", {"F1 C3 'A'", "F5 C3 'B'"}, "T'A' NL | T'B' NL"},
      {"Erase/Write Alternate", {"F1 C3 'A'", "7E C8 'B'"}, "T'A' NL T'B' NL |"},
      {"Erase All Unprotected", {"F1 C3 'A'", "6F"}, "T'A' NL |"},
      {"the channel codes",
       {"01 C3 'A'", "05 C3 'B'", "0D C3 'C'", "0F"},
       "T'A' NL T'B' NL T'C' NL |"},
      {"an erase of an empty buffer prints nothing", {"F5 C3", "6F", "F5 C8"}, "|"},
      {"the line length of the last WCC", {"F1 C3 'A' 11 00 50 'B'", "F1 F3"}, "| T'A' NL T'B' NL"},
      {"the pattern a host sends",
       {"F1 C3", "F1 C8 'PAGE 1' 15 'END' 19", "F1 C8 0C 'PAGE 2' 19"},
       "T'PAGE 1' NL T'END' NL FF T'PAGE 2' NL |"},
      {"NOP", {"03"}, "|"},
  });
}

TEST(Ds3270, OrdersPlaceRepeatAndEraseAsTheirAddressesSay) {
  runCases({
      {"SBA, 12-bit and 14-bit", {"F1 F8 11 C1 50 'A' 11 00 A0 'B'"}, "T'A' NL T'B' NL |"},
      {"RA to an address ahead", {"F1 C8 'A' 3C 40 C5 'X' 'B'"}, "T'AXXXXB' NL |"},
      {"RA to an address behind: to the end, then from the start",
       {"F1 F8 11 07 7B 3C 00 03 'Y' 'Z'"},
       "T'YYYZ' NL T'" + times(" ", 75) + "YYYYY' NL |"},
      {"RA with GE", {"F1 C8 3C 00 03 08 AD"}, "T'" + times("?", 3) + "' NL |"},
      {"EUA", {"F1 C8 'ABCDE' 11 00 01 12 00 03 'X'"}, "T'AXE' NL |"},
      {"EUA spares protected fields",
       {"F1 C8 1D 20 'AB' 1D 40 'CD' 11 00 00 12 00 06"},
       "T' AB' NL |"},
      {"PT to the next unprotected field",
       {"F1 C8 1D 20 'AB' 1D 40 'CD' 11 00 00 05 'X'"},
       "T' AB XD' NL |"},
      {"SA and IC change nothing", {"F1 C8 28 41 F2 'A' 13 'B'"}, "T'AB' NL |"},
      {"GE", {"F1 C8 'A' 08 AD 'B'"}, "T'A?B' NL |"},
  });
}

// The BIND's presentation space is the buffer; RA to its own address fills
// all of it.
TEST(Ds3270, TheBindGivesTheBufferItsSize) {
  Printed run =
      print({record("F1 D8 11 00 05 3C 00 05 'Z'"), record("7E D8 11 00 05 3C 00 05 'Z'")}, {},
            bindOf(2, 40, 1, 40));
  EXPECT_EQ(run.sEvents, "T'" + times("Z", 40) + "' NL T'" + times("Z", 40) + "' NL T'" +
                             times("Z", 40) + "' NL |");
  EXPECT_EQ(print({record("F1 C8 11 00 50 'A'")}, {}, bindOf(2, 40, 2, 40)).aAnswers[0].outcome,
            Outcome::OperationCheck); // position 80 is beyond
}

// A bad record keeps what came before the fault: it prints, nothing is
// lost, and the host hears of it.
TEST(Ds3270, AMalformedRecordDropsItsRestAndTheJobGoesOn) {
  struct {
    const char *szRecord;
    Outcome outcome;
    const char *szProblem;
  } aCases[] = {
      {"F1 C8 'A' 11 3F FF 'B'", Outcome::OperationCheck,
       "byte 3 of a 3270 record: the address 16383 lies beyond the buffer of 1920 positions; the "
       "rest is dropped"},
      {"F1 C8 'A' 3C 00 05", Outcome::OperationCheck, "the order RA (3C) is cut short"},
      {"F1 C8 'A' 29 02 C0 0C", Outcome::OperationCheck, "the order SFE (29) is cut short"},
      {"F1 C8 'A' 11 40", Outcome::OperationCheck, "the order SBA (11) is cut short"},
      {"F1 C8 'A' 3C 00 07 08", Outcome::OperationCheck, "the order RA (3C) is cut short"},
      {"F1", Outcome::OperationCheck, "a Write without its WCC"},
      {"F2", Outcome::CommandReject, "the read command F2"},
      {"06", Outcome::CommandReject, "the read command 06"},
      {"6E", Outcome::CommandReject, "the read command 6E"},
      {"44 'A'", Outcome::CommandReject, "the command 44, which a printer does not take"},
      {"F3 00 04 03 00", Outcome::CommandReject, "the structured field 03"},
      {"F3 00 02", Outcome::CommandReject, "structured field cut short"},
      {"F3 00 09 01 FF 02", Outcome::CommandReject, "length 9 where 5 bytes are left"},
      {"F3 00 05 01 00 F2", Outcome::CommandReject, "the structured field 01"},
      {"F3 00 05 40 00 F2", Outcome::CommandReject, "the read command F2"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szRecord);
    Printed run = print({record("F1 C3 'X'"), record(c.szRecord), record("F1 C8 'Y'")});
    ASSERT_EQ(run.aAnswers.size(), 3u);
    EXPECT_EQ(run.aAnswers[1].outcome, c.outcome);
    EXPECT_NE(run.aAnswers[1].sProblem.find(c.szProblem), std::string::npos)
        << run.aAnswers[1].sProblem;
    EXPECT_EQ(run.aAnswers[2].outcome, Outcome::Done);
    bool bA = std::string(c.szRecord).starts_with("F1 C8 'A'");
    EXPECT_EQ(run.sEvents, bA ? "T'XAY' NL |" : "T'XY' NL |");
  }
}

// Read Partition Query and Query List get the same replies, Summary first;
// Outbound 3270DS carries the commands.
TEST(Ds3270, StructuredFieldsAreAnsweredAsAPrinter) {
  const std::string kReplies =
      record("88 00 09 81 80 80 81 85 88 A6"                                        // summary
             "00 17 81 81 01 00 00 50 00 18 00 00 01 00 0A 00 01 00 06 01 01 07 80" // usable area
             "00 14 81 85 82 00 01 01 00 00 00 00 07 00 10 00 02 B9 00 25" // character sets
             "00 07 81 88 00 01 02"                                        // reply modes
             "00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18");        // implicit partition
  for (const char *szQuery : {"F3 00 05 01 FF 02", "F3 00 06 01 FF 03 80", "11 00 00 01 FF 02"}) {
    SCOPED_TRACE(szQuery);
    Printed run = print({record(szQuery)});
    EXPECT_EQ(run.aAnswers[0].outcome, Outcome::Done) << run.aAnswers[0].sProblem;
    EXPECT_EQ(run.aAnswers[0].sInbound, kReplies);
  }
  runCases({
      {"Outbound 3270DS",
       {"F3 00 08 40 00 F1 C8 'AB' 00 00 40 00 F5 C8 'C'"},
       "T'AB' NL T'C' NL |"},
  });
  EXPECT_FALSE(host::Ds3270Buffer::writes(
      reinterpret_cast<const uint8_t *>(record("F3 00 05 01 FF 02").data()), 6));
}

TEST(Ds3270, TheTraceNamesCommandsWccsAndOrders) {
  Recorder sink;
  std::string sError;
  auto lpBuffer = host::Ds3270Buffer::create({}, sink, sError);
  lpBuffer->traceSteps(true);
  std::string s = record("F5 C8 11 00 50 'A' 3C 00 52 'B'");
  lpBuffer->record(reinterpret_cast<const uint8_t *>(s.data()), s.size());
  EXPECT_EQ(sink.aSteps, (std::vector<std::string>{
                             "3270 erase/write", "3270 wcc C8", "3270 order SBA 00 50 (address 80)",
                             "3270 order RA 00 52 C2 (address 82)", "3270 print unformatted"}));
  EXPECT_EQ(sink.sEvents, "T'AB' NL");
}

} // namespace
