// The replay script reader on every kind of line it refuses: the message
// names the line and says what is wrong. test_replay and test_bad_input run
// scsxt-replay on a few such scripts for the exit status and the message as a
// user sees it.
#include "replay_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct BadLineCase {
  std::string sScript;
  const char *szError; // the start of the message: "LINE: what is wrong"
};

const BadLineCase kBadLines[] = {
    {"start\nbogus\n", "2: unknown item \"bogus\""},
    {"start dc=0\n", "1: a device context is a number from 1 to 0xFFF"},
    {"start dc=4096\n", "1: a device context"},
    {"start dc=x\n", "1: a device context is a number from 1 to 0xFFF"},
    {"start dc=+1\n", "1: a device context is a number from 1 to 0xFFF"},
    {"start dc=0x\n", "1: a device context is a number from 1 to 0xFFF"},
    {"start extra\n", "1: unexpected \"extra\""},
    {std::string("start\0\n", 7), "1: "},
    {"unload now\n", "1: unexpected \"now\""},
    {"code\n", "1: code needs the event code"},
    {"code 15 1\n", "1: a parameter byte is two hexadecimal digits, not \"1\""},
    {"code 10000\n", "1: the event code is up to four hexadecimal digits"},
    {"code 0xZZ\n", "1: the event code is up to four hexadecimal digits"},
    {"code 35 count=65536\n", "1: the count is a number from 0 to 65535"},
    {"code 35 count=-1\n", "1: the count is a number from 0 to 65535"},
    {"code 35 count=+1\n", "1: the count is a number from 0 to 65535"},
    {"code +15\n", "1: the event code is up to four hexadecimal digits"},
    {"code 15 +1\n", "1: a parameter byte is two hexadecimal digits, not \"+1\""},
    {"text abc\n", "1: text needs a quoted string"},
    {"text \"abc\n", "1: the string has no closing quote"},
    {"text \"a\\\"\n", "1: the string has no closing quote"},
    {"text \"a\"b\n", "1: a blank must follow the closing quote"},
    {"text \"\\q\"\n", "1: unknown escape \\q"},
    {"text \"\\x4\"\n", "1: unknown escape"},
    {"text \"\xE2\x80\x80\"\n", "1: the string holds a character that code page 1252 lacks"},
    {"text \"\xC3\"\n", "1: the string holds a character that code page 1252 lacks"},
    {"text \"\xFF\xFE\"\n", "1: the string holds a character that code page 1252 lacks"},
    {"text \"" + std::string(65536, 'a') + "\"\n", "1: a text run holds at most 65535"},
    {"dialog\n", "1: a dialog answer is ok, empty, cancel or fail"},
    {"dialog maybe\n", "1: a dialog answer is ok, empty, cancel or fail"},
    {"dialog ok\n", "1: dialog ok needs the path as a quoted string"},
    {"dialog ok \"\"\n", "1: the path of a dialog answer may not be empty"},
    {"dialog ok \"a\" clicks=1001\n", "1: clicks is a number from 0 to 1000"},
    {"dialog ok \"a\" clicks=x\n", "1: clicks is a number from 0 to 1000"},
    {"time\n", "1: time needs a date and time from 1970 on"},
    {"time 2024-01-01T+1:00:00\n", "1: time needs a date and time from 1970 on"},
    {"time 1969-12-31T23:59:59\n", "1: time needs a date and time from 1970 on"},
    {"time 2024-02-30T00:00:00\n", "1: time needs a date and time from 1970 on"},
    {"time 2024-01-01T24:00:00\n", "1: time needs a date and time from 1970 on"},
    {"fail\n", "1: fail needs the call that is to fail: createdc"},
    {"fail startdoc\n", "1: fail needs the call that is to fail: createdc"},
};

TEST(ReplayScript, EveryBadLineIsNamedWithWhatIsWrong) {
  for (const BadLineCase &c : kBadLines) {
    SCOPED_TRACE(c.sScript.substr(0, 40));
    std::istringstream in(c.sScript);
    std::vector<replay::Item> aItems;
    std::string sError;
    EXPECT_FALSE(replay::parseScript(in, aItems, sError));
    EXPECT_EQ(sError.rfind(c.szError, 0), 0u) << sError.substr(0, 200);
  }
}

// Leading zeros are digits like any other, however many there are.
TEST(ReplayScript, NumbersMayHaveLeadingZeros) {
  std::istringstream in("code dc=0000000000010 0x00000000002BC1 count=0x000000003 84\n"
                        "dialog cancel clicks=00000000000007\n"
                        "time 2024-02-29T09:05:00\n");
  std::vector<replay::Item> aItems;
  std::string sError;
  ASSERT_TRUE(replay::parseScript(in, aItems, sError)) << sError;
  ASSERT_EQ(aItems.size(), 3u);
  EXPECT_EQ(aItems[0].hDC, 10);
  EXPECT_EQ(aItems[0].uCode, 0x2BC1);
  EXPECT_EQ(aItems[0].uCount, 3);
  EXPECT_EQ(aItems[0].aData, (std::vector<uint8_t>{0x84, 0x00}));
  EXPECT_EQ(aItems[1].answer.nClicks, 7u);
  EXPECT_EQ(std::vector<int>(aItems[2].aTime, aItems[2].aTime + 6),
            (std::vector<int>{2024, 2, 29, 9, 5, 0}));
}

} // namespace
