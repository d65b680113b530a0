// Where the profile is, and why it cannot be used: one row per reason, each
// with the one sentence the programs say.
#include "host.h"
#include "profile_location.h"
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Problem = host::ProfileLocation::Problem;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(ProfileLocation, EachReasonIsToldInOneSentenceNamingItsFile) {
  struct Case {
    const char *szWhat;
    const char *szWinIni;  // null: none; "/": a directory of that name
    const char *szProfile; // VANTOP.INI in P/, the same way
    Problem problem;
    std::string sSaid; // after the temporary directory's name
  } aCases[] = {
      {"no WIN.INI", nullptr, nullptr, Problem::WinIniAbsent,
       "%D/WIN.INI not found (--windir DIR names its directory)"},
      {"a directory as WIN.INI", "/", nullptr, Problem::WinIniUnreadable,
       "%D/WIN.INI cannot be read: Is a directory"},
      {"no entry", "[ports]\r\nLPT1:=-\r\n", nullptr, Problem::NoEntry,
       "%D/WIN.INI has no [VANTO!] entry \"Directory\""},
      {"the entry of a second section", "[VANTO!]\r\n[VANTO!]\r\nDirectory=E:\\P\\\r\n", nullptr,
       Problem::NoEntry, "%D/WIN.INI has no [VANTO!] entry \"Directory\""},
      {"an empty entry", "[x]\r\n[vanto!]\r\ndirectory=\r\n", nullptr, Problem::EmptyEntry,
       "%D/WIN.INI line 3: the [VANTO!] entry \"Directory\" is empty"},
      {"an unmapped drive", "[VANTO!]\r\nDirectory=F:\\P\\\r\n", nullptr, Problem::UnmappedDrive,
       "%D/WIN.INI line 2: \"Directory\" names drive F:, which is not mapped"},
      {"no closing separator", "[VANTO!]\r\nDirectory=E:\\P\r\n", "[WinDos]\r\n",
       Problem::NoClosingSeparator,
       "%D/WIN.INI line 2: \"Directory\" has no closing backslash, so the profile is "
       "\"E:\\PVANTOP.INI\", which is not there"},
      {"no profile", "[VANTO!]\r\nDirectory=E:\\P\\\r\n", nullptr, Problem::ProfileAbsent,
       "the profile \"E:\\P\\VANTOP.INI\" (%D/P/VANTOP.INI) not found"},
      {"a directory as the profile", "[VANTO!]\r\nDirectory=E:\\P\\\r\n", "/",
       Problem::ProfileUnreadable,
       "the profile \"E:\\P\\VANTOP.INI\" (%D/P/VANTOP.INI) cannot be read: Is a directory"},
      {"a profile that is there", "[VANTO!]\r\nDirectory=E:\\P\\\r\n", "[WinDos]\r\n",
       Problem::None, ""},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szWhat);
    TempDir dir;
    std::filesystem::create_directory(dir / "P");
    for (auto [szText, sPath] :
         {std::pair{c.szWinIni, dir / "WIN.INI"}, std::pair{c.szProfile, dir / "P/VANTOP.INI"}}) {
      if (szText && std::string(szText) == "/")
        std::filesystem::create_directory(sPath);
      else if (szText)
        writeFile(sPath, szText);
    }
    win16::host::SetWindowsDir(dir.path());
    std::string sError;
    ASSERT_TRUE(win16::host::MapDrive("E=" + dir.path(), sError)) << sError;
    host::ProfileLocation location = host::locateProfile();
    EXPECT_EQ(location.problem, c.problem);
    EXPECT_EQ(location.usable(), c.problem == Problem::None);
    std::string sSaid = c.sSaid;
    if (size_t iAt = sSaid.find("%D"); iAt != std::string::npos)
      sSaid.replace(iAt, 2, dir.path());
    EXPECT_EQ(host::profileProblem(location), sSaid);
    if (c.problem == Problem::None) {
      EXPECT_EQ(location.sPath, dir / "P/VANTOP.INI");
    }
  }
}

} // namespace
