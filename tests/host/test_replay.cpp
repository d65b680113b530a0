// scsxt-replay as a user runs it: scripts in, traces out, and a clear error
// with the line number for a script that does not parse.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sstream>

using testing_support::runReplay;
using testing_support::TempDir;

namespace {

// A Windows directory whose WIN.INI points at a profile directory, so that
// the extension loads without its message about a missing entry.
class Replay : public ::testing::Test {
protected:
  void SetUp() override {
    testing_support::writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
  }
  std::vector<std::string> args() { return {"--windir", dir.path()}; }
  TempDir dir;
};

TEST_F(Replay, TracesEveryHookCallAndItsBytes) {
  auto r = runReplay("start\ntext \"HELLO\"\ncode 15\nend\n", args());
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\n"
                    "result 1\n"
                    "event 2: text \"HELLO\"\n"
                    "escape dc=1 passthrough n=5 48 45 4C 4C 4F\n"
                    "result 1\n"
                    "event 3: code 15\n"
                    "escape dc=1 passthrough n=2 0D 0A\n"
                    "result 1\n"
                    "event 4: end\n"
                    "result 1\n");
}

TEST_F(Replay, TheTypicalJobWrapsAndEndsItsPage) {
  std::string s200(200, 'A');
  auto r = runReplay("# a report\n\nstart dc=7\ntext dc=7 \"" + s200 +
                         "\"\ncode dc=7 15\ncode dc=7 0C\nend dc=7\n",
                     args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  std::string s132, s68;
  for (int i = 0; i < 132; i++)
    s132 += " 41";
  for (int i = 0; i < 68; i++)
    s68 += " 41";
  EXPECT_EQ(r.sOut, "event 3: start dc=7\nresult 1\n"
                    "event 4: text dc=7 \"" +
                        s200 +
                        "\"\n"
                        "escape dc=7 passthrough n=132" +
                        s132 +
                        "\n"
                        "escape dc=7 passthrough n=2 0D 0A\n"
                        "escape dc=7 passthrough n=68" +
                        s68 +
                        "\n"
                        "result 1\n"
                        "event 5: code dc=7 15\nescape dc=7 passthrough n=2 0D 0A\nresult 1\n"
                        "event 6: code dc=7 0C\nescape dc=7 passthrough n=1 0C\nresult 1\n"
                        "event 7: end dc=7\nresult 1\n");
}

TEST_F(Replay, TheTypicalJobWithAProfile) {
  testing_support::writeFile(dir / "VANTOP.INI",
                             "[WinDos]\r\nInit=1B 45\r\nExit=1B 40\r\n8LPI=1B 26 6C 38 44\r\n");
  auto r = runReplay("start\ntext \"" + std::string(200, 'A') +
                         "\"\ncode 15\ncode 2BC6 09\ncode 0C\nend\n",
                     args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  std::vector<std::string> aEscapes;
  std::istringstream in(r.sOut);
  for (std::string s; std::getline(in, s);)
    if (s.rfind("escape", 0) == 0)
      aEscapes.push_back(s.substr(0, s.find(' ', s.find("n=")))); // up to the count
  // Init; 132 characters, CR LF and 68 (the column stays at 68); NL; 8LPI; FF; Exit.
  EXPECT_EQ(aEscapes, (std::vector<std::string>{
                          "escape dc=1 passthrough n=2", "escape dc=1 passthrough n=132",
                          "escape dc=1 passthrough n=2", "escape dc=1 passthrough n=68",
                          "escape dc=1 passthrough n=2", "escape dc=1 passthrough n=5",
                          "escape dc=1 passthrough n=1", "escape dc=1 passthrough n=2"}));
  EXPECT_NE(r.sOut.find("event 1: start\nescape dc=1 passthrough n=2 1B 45\n"), std::string::npos);
  EXPECT_NE(r.sOut.find("event 4: code 2BC6 09\nescape dc=1 passthrough n=5 1B 26 6C 38 44\n"),
            std::string::npos);
  EXPECT_NE(r.sOut.find("event 5: code 0C\nescape dc=1 passthrough n=1 0C\n"), std::string::npos);
  EXPECT_NE(r.sOut.find("event 6: end\nescape dc=1 passthrough n=2 1B 40\nresult 1\n"),
            std::string::npos);
}

TEST_F(Replay, TextEscapesAndCodePage1252) {
  auto r = runReplay("start\ntext \"\\\\\\\"\\n\\r\\t\\x00\\xFF\xC3\xA9\xE2\x82\xAC\"\n", args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("escape dc=1 passthrough n=9 5C 22 0A 0D 09 00 FF E9 80\n"),
            std::string::npos)
      << r.sOut;
}

TEST_F(Replay, ControlBytesOfTheScriptLineAreEscapedInTheTrace) {
  auto r = runReplay("start\ntext \"a\tb\"\n", args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("event 2: text \"a\\x09b\"\n"), std::string::npos) << r.sOut;
}

TEST_F(Replay, CountsAndMissingParameterBytes) {
  // TRN's count says 3, the line gives one byte: the others are 0. A two-byte
  // code counts its length byte.
  auto r = runReplay("start\ncode 35 count=3 AA\ncode 0x36 1B 45\ncode 2BC1 84\n", args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("escape dc=1 passthrough n=3 AA 00 00\n"), std::string::npos) << r.sOut;
  EXPECT_NE(r.sOut.find("escape dc=1 passthrough n=2 1B 45\n"), std::string::npos) << r.sOut;
}

TEST_F(Replay, WindowsLineEndsAndAByteOrderMarkAreRead) {
  auto r = runReplay("\xEF\xBB\xBFstart\r\ntext \"A\"\r\n", args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\nresult 1\nevent 2: text \"A\"\n"
                    "escape dc=1 passthrough n=1 41\nresult 1\n");
}

TEST_F(Replay, UnloadStartsTheNextLoadAfresh) {
  auto r = runReplay("start\nunload\ntext \"A\"\nstart\ntext \"A\"\n", args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut, "event 1: start\nresult 1\n"
                    "event 3: text \"A\"\nresult 0\n"
                    "event 4: start\nresult 1\n"
                    "event 5: text \"A\"\nescape dc=1 passthrough n=1 41\nresult 1\n");
}

// A trace is read as the script of its event lines, each numbered by its line
// in the file; the calls, results and session lines are skipped.
TEST_F(Replay, ATraceIsAScriptOfItsEventLines) {
  auto r =
      runReplay("messagebox \"Text\" \"Drucker\" 0x10\n"
                "event 1: start dc=1\nresult 1\n"
                "session record 12 bytes\n"
                "event 2: text dc=1 \"H\xC3\xA9\"\nescape dc=1 passthrough n=2 48 E9\nresult 1\n"
                "event 3: code dc=1 15 count=0\n",
                args());
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sOut,
            "event 2: start dc=1\nresult 1\n"
            "event 5: text dc=1 \"H\xC3\xA9\"\nescape dc=1 passthrough n=2 48 E9\nresult 1\n"
            "event 8: code dc=1 15 count=0\nescape dc=1 passthrough n=2 0D 0A\nresult 1\n");
  r = runReplay("event 1: start\nresult 1\nevent 2: bogus\n", args());
  EXPECT_EQ(r.iExit, 2);
  EXPECT_EQ(r.sErr.rfind("stdin:3: unknown item \"bogus\"", 0), 0u) << r.sErr;
}

// The message as a user sees it, from standard input and from a file; every
// kind of bad line is in test_replay_script.
TEST_F(Replay, BadScriptsNameTheirLineAndRunNothing) {
  auto r = runReplay("start\nbogus\n", args());
  EXPECT_EQ(r.iExit, 2);
  EXPECT_EQ(r.sOut, "");
  EXPECT_EQ(r.sErr, "stdin:2: unknown item \"bogus\" (start, end, text, code or unload)\n");
  testing_support::writeFile(dir / "bad.scr", "start\ntext abc\n");
  std::vector<std::string> aArgs = args();
  aArgs.push_back(dir / "bad.scr");
  auto rFile = testing_support::runProgram("scsxt-replay", aArgs);
  EXPECT_EQ(rFile.iExit, 2);
  EXPECT_EQ(rFile.sOut, "");
  EXPECT_EQ(rFile.sErr, dir / "bad.scr" + ":2: text needs a quoted string\n");
}

TEST_F(Replay, OptionsAndHelp) {
  auto r = testing_support::runProgram("scsxt-replay", {"--help"});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_NE(r.sOut.find("usage: scsxt-replay"), std::string::npos);
  EXPECT_EQ(testing_support::runProgram("scsxt-replay", {"--bogus", "-"}).iExit, 2);
  EXPECT_EQ(testing_support::runProgram("scsxt-replay", {}).iExit, 2);
  EXPECT_EQ(testing_support::runProgram("scsxt-replay", {"--drive", "QQ", "-"}).iExit, 2);
  auto rMissing = testing_support::runProgram("scsxt-replay", {dir / "none.scr"});
  EXPECT_EQ(rMissing.iExit, 2);
  EXPECT_NE(rMissing.sErr.find("none.scr"), std::string::npos);
}

TEST_F(Replay, AModuleThatCannotBeLoadedIsReported) {
  auto r = runReplay("start\n", {"--module", dir / "missing.so"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.sErr.find("not found"), std::string::npos) << r.sErr;
}

} // namespace
