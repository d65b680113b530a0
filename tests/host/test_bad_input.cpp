// Bad input as users give it: jobs, profiles and event scripts that are
// empty, binary, huge or malformed. Each has its message and exit status;
// none may crash the programs (the sanitizer build runs these too).
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15"; // HELLO, NL in code page 037
const std::string kNoEntryBox = "Drucker: Es wurde kein VANTO! Eintrag in der WIN.INI gefunden\n";
const std::string kEntry = "[VANTO!]\r\nDirectory=P:\\\r\n";
const std::string kProfile = "[WinDos]\r\nInit=49\r\nExit=58\r\n"; // "I" and "X" around jobs

std::string randomBytes(size_t cb) {
  std::mt19937 random(4711);
  std::string s(cb, '\0');
  for (char &c : s)
    c = static_cast<char>(random());
  return s;
}

// 100 MB of key lines, written quickly: one megabyte a hundred times.
void writeHuge(const std::string &sPath, const std::string &sHead) {
  std::string sMegabyte;
  while (sMegabyte.size() < (1 << 20))
    sMegabyte += "Key" + std::to_string(sMegabyte.size()) + "=some value\r\n";
  int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, sHead.data(), sHead.size()), static_cast<ssize_t>(sHead.size()));
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(write(fd, sMegabyte.data(), sMegabyte.size()),
              static_cast<ssize_t>(sMegabyte.size()));
  close(fd);
}

class BadInput : public ::testing::Test {
protected:
  RunResult scsprint(std::vector<std::string> aArgs, const std::string &sStdin = "") {
    aArgs.insert(aArgs.begin(), {"--no-tty", "--windir", dir.path(), "--drive", "P=" + dir.path()});
    return runProgram("scsprint", aArgs, sStdin);
  }
  TempDir dir;
};

TEST_F(BadInput, JobsThatAreEmptyBinaryOrUnreadable) {
  writeFile(dir / "WIN.INI", kEntry);
  writeFile(dir / "VANTOP.INI", kProfile);
  writeFile(dir / "empty.scs", "");
  writeFile(dir / "binary.scs", randomBytes(64 << 10));
  writeFile(dir / "locked.scs", kHello);
  chmod((dir / "locked.scs").c_str(), 0);
  struct {
    std::string sFile;
    int iExit;
    const char *szErr; // a fragment of standard error; "" for none at all
  } aCases[] = {
      {dir / "empty.scs", 0, ""}, // a job without bytes: only the strings around it
      {dir / "binary.scs", 0, ": warning: "},
      {dir / "locked.scs", 1, ": cannot open: Permission denied"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sFile);
    if (c.iExit == 1 && geteuid() == 0)
      continue; // root reads every file
    auto r = scsprint({c.sFile});
    EXPECT_EQ(r.iExit, c.iExit) << r.sErr;
    if (*c.szErr == '\0') {
      EXPECT_EQ(r.sErr, "");
    } else {
      EXPECT_NE(r.sErr.find(c.szErr), std::string::npos) << r.sErr;
    }
    if (c.iExit == 0) {
      ASSERT_FALSE(r.sOut.empty());
      EXPECT_EQ(r.sOut.substr(0, 1) + r.sOut.substr(r.sOut.size() - 1), "IX");
    }
  }
}

// A profile that cannot be read as one leaves the settings at their defaults:
// the job prints without the profile's strings. Over 4 MiB a file is not read
// at all, with one warning; a long line is only a long line.
TEST_F(BadInput, ProfilesThatAreBinaryHugeOrHaveLongLines) {
  std::string sLongLine = "Junk=" + std::string(1 << 20, 'x') + "\r\n";
  std::string sHugeWarning =
      "scsxt: profile \"" + dir / "%s" + "\" not read: larger than 4194304 bytes\n";
  auto huge = [&](const char *szName) {
    std::string s = sHugeWarning;
    return s.replace(s.find("%s"), 2, szName);
  };
  std::string sNoEntry = kNoEntryBox + "scsprint: " + dir / "WIN.INI" +
                         " has no [VANTO!] entry \"Directory\": every job prints without a "
                         "profile\n";
  std::string sUnreadable = kNoEntryBox + "scsprint: " + dir / "WIN.INI" +
                            " cannot be read: every job prints without a profile\n";
  struct {
    const char *szWhat;
    std::string sWinIni, sProfile; // "huge": 100 MB of lines behind the text
    bool bHugeWinIni, bHugeProfile;
    std::string sOut, sErr;
  } aCases[] = {
      {"binary WIN.INI", randomBytes(4096), kProfile, false, false, "HELLO\r\n", sNoEntry},
      {"binary VANTOP.INI", kEntry, randomBytes(4096), false, false, "HELLO\r\n", ""},
      {"huge WIN.INI", kEntry, kProfile, true, false, "HELLO\r\n", huge("WIN.INI") + sUnreadable},
      {"huge VANTOP.INI", kEntry, kProfile, false, true, "HELLO\r\n", huge("VANTOP.INI")},
      {"long lines", sLongLine + kEntry + sLongLine, sLongLine + kProfile + sLongLine, false, false,
       "IHELLO\r\nX", ""},
      {"a long value", kEntry, kProfile + "Init=" + std::string(1 << 20, '4') + "\r\n", false,
       false, "IHELLO\r\nX", ""},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szWhat);
    writeFile(dir / "WIN.INI", c.sWinIni);
    writeFile(dir / "VANTOP.INI", c.sProfile);
    if (c.bHugeWinIni)
      writeHuge(dir / "WIN.INI", c.sWinIni);
    if (c.bHugeProfile)
      writeHuge(dir / "VANTOP.INI", c.sProfile);
    auto r = scsprint({"-"}, kHello);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, c.sOut);
    EXPECT_EQ(r.sErr, c.sErr);
  }
}

// A script with a NUL byte, and an answer that no dialog took: each stops the
// run with its message (every kind of bad line is in test_replay_script).
TEST_F(BadInput, EventScriptsWithMalformedLines) {
  struct {
    std::string sScript;
    const char *szError;
  } aCases[] = {
      {std::string("start\0\n", 7), "stdin:1: "},
      {"start\ndialog ok \"a\"\nend\n", "stdin:2: this dialog answer was never asked for"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sScript.substr(0, 40));
    auto r = testing_support::runReplay(c.sScript, {"--windir", dir.path()});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_EQ(r.sErr.rfind(c.szError, 0), 0u) << r.sErr.substr(0, 200);
  }
}

} // namespace
