// The host programs' option table: how words are read, and the help it writes.
#include "options.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
  int iExit = -1;
  std::string sValue, sErr, sOut;
  bool bSwitch = false;
  unsigned uCount = 0;
  std::vector<std::string> aOperands;
};

Parsed parse(std::vector<std::string> aArgs) {
  Parsed p;
  host::CommandLine cl{"prog", "FILE...", "Does things.\n", {}, "Exit status: 0.\n"};
  cl.aOptions = {
      {"--name", "VALUE", "a value\nof two lines",
       [&p](const std::string &sValue, std::string &sError) {
         p.sValue = sValue;
         sError = "--name refuses \"" + sValue + "\"";
         return sValue != "bad";
       }},
      {"--a-rather-long-switch", "", "a switch",
       [&p](const std::string &, std::string &) { return p.bSwitch = true; }},
      host::numberOption("--count", "N", "a number", "things", 1, 256,
                         [&p](unsigned u) { p.uCount = u; }),
  };
  aArgs.insert(aArgs.begin(), "prog");
  std::vector<char *> argv;
  for (std::string &s : aArgs)
    argv.push_back(s.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  p.iExit = host::parseCommandLine(cl, static_cast<int>(argv.size()), argv.data(), p.aOperands);
  p.sErr = testing::internal::GetCapturedStderr();
  p.sOut = testing::internal::GetCapturedStdout();
  return p;
}

TEST(Options, WordsAreReadByTheTable) {
  using Words = std::vector<std::string>;
  // Only the first = splits a word, so --name=v=w gives "v=w". A lone - is an operand, -- makes
  // operands of what follows, and a switch leaves the next word alone, even an empty one.
  struct {
    Words aArgs;
    const char *szValue;
    Words aOperands;
  } aCases[] = {
      {{"--name", "v", "a"}, "v", {"a"}},
      {{"a", "--name=v=w", "-"}, "v=w", {"a", "-"}},
      {{"--", "--name", "-x"}, "", {"--name", "-x"}},
      {{"--a-rather-long-switch", ""}, "", {""}},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.aArgs[0]);
    Parsed p = parse(c.aArgs);
    EXPECT_EQ(p.iExit, -1) << p.sErr;
    EXPECT_EQ(p.sValue, c.szValue);
    EXPECT_EQ(p.aOperands, c.aOperands);
  }
}

TEST(Options, ABadWordIsSaidWithTheUsage) {
  struct {
    std::vector<std::string> aArgs;
    const char *szMessage;
  } aCases[] = {
      {{"--name"}, "--name needs a value (VALUE)"},
      {{"--name="}, "--name needs a value that is not empty"},
      {{"--config=", "FILE"}, "--config needs a value (FILE)"},
      {{"--name", "bad"}, "--name refuses \"bad\""},
      {{"--a-rather-long-switch=1"}, "--a-rather-long-switch takes no value"},
      {{"--count", " +80"}, "--count takes a number of things from 1 to 256, not \" +80\""},
      {{"--count=+80"}, "--count takes a number of things from 1 to 256, not \"+80\""},
      {{"--count", "-1"}, "--count takes a number of things from 1 to 256, not \"-1\""},
      {{"--count", "0"}, "--count takes a number of things from 1 to 256, not \"0\""},
      {{"--count", "257"}, "--count takes a number of things from 1 to 256, not \"257\""},
      {{"--nam"}, "unknown option --nam"},
      {{"-n"}, "unknown option -n"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.aArgs[0]);
    Parsed p = parse(c.aArgs);
    EXPECT_EQ(p.iExit, 2);
    EXPECT_EQ(p.sErr, std::string("prog: ") + c.szMessage + "\nusage: prog [OPTIONS] FILE...\n");
  }
}

// A value keeps its blanks: "|lpr -P q" is one value.
TEST(Options, AConfigFileGivesOptionsOneALine) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "ok.conf", "# a printer\n\n  name |lpr -P q  \n"
                                              "--a-rather-long-switch\ncount 0256 \n");
  Parsed p = parse({"--config", dir / "ok.conf", "a"});
  EXPECT_EQ(p.iExit, -1) << p.sErr;
  EXPECT_EQ(p.sValue, "|lpr -P q");
  EXPECT_TRUE(p.bSwitch);
  EXPECT_EQ(p.uCount, 256u); // leading zeros are digits too
  EXPECT_EQ(p.aOperands, std::vector<std::string>{"a"});
  struct {
    const char *szLines;
    const char *szMessage;
  } aCases[] = {
      {"x\nbogus 1\n", ":1: unknown option --x"},
      {"# fine\nname\n", ":2: --name needs a value (VALUE)"},
      {"a-rather-long-switch yes\n", ":1: --a-rather-long-switch takes no value"},
      {"name bad\n", ":1: --name refuses \"bad\""},
      {"count +80\n", ":1: --count takes a number of things from 1 to 256, not \"+80\""},
      {"config other.conf\n", ":1: unknown option --config"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szLines);
    testing_support::writeFile(dir / "bad.conf", c.szLines);
    p = parse({"--config=" + dir / "bad.conf"});
    EXPECT_EQ(p.iExit, 2);
    EXPECT_EQ(p.sErr.rfind("prog: " + dir / "bad.conf" + c.szMessage + "\n", 0), 0u) << p.sErr;
  }
  p = parse({"--config", dir / "missing.conf"});
  EXPECT_EQ(p.iExit, 2);
  EXPECT_NE(p.sErr.find("missing.conf: cannot read"), std::string::npos);
}

// One rule for comments, as a shell has it: a '#' at the line's start or
// after a blank starts one; inside a word, or written \#, it is the value's.
TEST(Options, AConfigCommentStartsAtAHashAfterABlank) {
  testing_support::TempDir dir;
  struct {
    const char *szLine;
    const char *szValue;
  } aCases[] = {
      {"name out.prn # the laser", "out.prn"},
      {"name out.prn\t# after a tab", "out.prn"},
      {"name |lpr -P q #", "|lpr -P q"},
      {"name PRT#1@host", "PRT#1@host"},
      {"name a#b #c", "a#b"},
      {"name out \\# 1.prn", "out # 1.prn"},
      {"name \\#1", "#1"},
      {"name E:\\OUT\\", "E:\\OUT\\"},
      {"   # a comment line\nname v", "v"},
      {"#name bad", ""},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szLine);
    testing_support::writeFile(dir / "c.conf", std::string(c.szLine) + "\n");
    Parsed p = parse({"--config", dir / "c.conf"});
    EXPECT_EQ(p.iExit, -1) << p.sErr;
    EXPECT_EQ(p.sValue, c.szValue);
  }
  testing_support::writeFile(dir / "c.conf", "name # no value\n");
  Parsed p = parse({"--config", dir / "c.conf"});
  EXPECT_EQ(p.iExit, 2);
  EXPECT_NE(p.sErr.find(":1: --name needs a value (VALUE)"), std::string::npos) << p.sErr;
}

TEST(Options, TheHelpIsWrittenFromTheTable) {
  Parsed p = parse({"--name", "v", "-h", "--bogus"});
  EXPECT_EQ(p.iExit, 0);
  EXPECT_EQ(p.sOut,
            "usage: prog [OPTIONS] FILE...\n"
            "\n"
            "Does things.\n"
            "\n"
            "Options:\n"
            "  --name VALUE      a value\n"
            "                    of two lines\n"
            "  --a-rather-long-switch\n"
            "                    a switch\n"
            "  --count N         a number\n"
            "  --config FILE     the options of FILE, one a line: NAME VALUE (the value the\n"
            "                    rest of the line, blanks and all); a # at a line's start\n"
            "                    or after a blank starts a comment, \\# is a # of the value\n"
            "  --help            this text\n"
            "\n"
            "Every number is written in digits only: no blanks, no sign.\n"
            "Exit status: 0.\n");
}

} // namespace
