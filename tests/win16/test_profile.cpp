// Profile files: how values, numbers and name lists are read, how a write
// changes a file, the atomic replacement, the cache, and the paths.
#include "host.h"
#include "run.h"
#include "sys.h"
#include "tempdir.h"
#include "trace_capture.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr char kCanary = '\xA5';
constexpr size_t kBufSize = 256;

#define TEN "0123456789"
constexpr std::string_view kLong = TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN
    TEN TEN TEN TEN; // 200 characters
#undef TEN

// Checks what a read left in a canary-filled buffer: the count, the bytes
// written (svWritten, terminators included) and the canary behind them.
void expectBytes(const char (&aBuf)[kBufSize], int16_t nRet, int16_t nExpected,
                 std::string_view svWritten) {
  ASSERT_EQ(nRet, nExpected);
  EXPECT_EQ(std::string_view(aBuf, svWritten.size()), svWritten);
  for (size_t i = svWritten.size(); i < kBufSize; i++)
    ASSERT_EQ(aBuf[i], kCanary) << "byte " << i << " was touched";
}

// A string read: the text and one terminator, or nothing at all for a size
// below 1.
void expectRead(const char (&aBuf)[kBufSize], int16_t nSize, int16_t nRet, int16_t nExpected,
                std::string_view svText) {
  expectBytes(aBuf, nRet, nExpected, nSize > 0 ? std::string(svText) + '\0' : "");
}

class Profile : public ::testing::Test {
protected:
  TempDir dir;
  char aBuf[kBufSize];

  int16_t read(const std::string &sFile, LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault,
               int16_t nSize) {
    std::memset(aBuf, kCanary, sizeof aBuf);
    return GetPrivateProfileString(lpSection, lpKey, lpDefault, aBuf, nSize, sFile.c_str());
  }
  std::string value(const std::string &sFile, LPCSTR lpSection, LPCSTR lpKey) {
    int16_t n = read(sFile, lpSection, lpKey, "<none>", kBufSize);
    return std::string(aBuf, static_cast<size_t>(n));
  }
};

// The lines of one probe file, read with every kind of line end.
const std::vector<std::string> kProbeLines = {
    "[Sect]",
    "key1=plain",
    " key2 = spaced ",
    "key3=\ttabbed\t",
    "key4=\"double quoted\"",
    "key5='single quoted'",
    "q1=\" inner spaces \"",
    "q7=  \"padded quotes\"  ",
    "q2=\"unbalanced",
    "q3=x\"y\"",
    "q5=\"",
    "q6='mixed\"",
    "q4=\"\"",
    "key6=value ; comment after",
    ";key7=commented",
    "key8=",
    "key9",
    "dup=first",
    "dup=second",
    "eq=a=b",
    "sp=a  b",
    "my key=v",
    "high=\x80\xE4\xFF",
    "sub=a\x1A"
    "b",
    "after=z",
    "long=" + std::string(kLong),
    "[NoClose",
    "inner=belongs to Sect",
    "  [ Spaced ]  ",
    "s=1",
    "[\tT\t]",
    "t=2",
    "[Tail] junk",
    "tail=3",
    "[sect]",
    "only2=second section",
};

struct ReadCase {
  const char *szSection, *szKey, *szDefault;
  int16_t nSize, nRet;
  const char *szText; // its first nRet characters are expected
};

constexpr ReadCase kReads[] = {
    {"Sect", "key1", "def", 99, 5, "plain"}, // sections and keys match without regard to case
    {"SECT", "KEY1", "def", 99, 5, "plain"},
    {"sect", "Key1", "def", 99, 5, "plain"},
    {"Sect", "key2", "def", 99, 6, "spaced"},   // blanks around key, '=' and value are dropped
    {"Sect", " key2 ", "def", 99, 6, "spaced"}, // in the lookup too
    {" Sect ", "key1", "def", 99, 5, "plain"},
    {"Sect", "key3", "def", 99, 6, "tabbed"}, // tabs are blanks
    {"Sect", "key4", "def", 99, 13, "double quoted"},
    {"Sect", "key5", "def", 99, 13, "single quoted"},
    {"Sect", "q1", "def", 99, 14, " inner spaces "}, // blanks inside the quotes stay
    {"Sect", "q7", "def", 99, 13, "padded quotes"},  // trimmed first, then unquoted
    {"Sect", "q2", "def", 99, 11, "\"unbalanced"},   // only one matching pair at both ends goes
    {"Sect", "q3", "def", 99, 4, "x\"y\""},
    {"Sect", "q5", "def", 99, 1, "\""},
    {"Sect", "q6", "def", 99, 7, "'mixed\""},
    {"Sect", "q4", "def", 99, 0, ""},
    {"Sect", "key6", "def", 99, 21, "value ; comment after"}, // no comments after a value
    {"Sect", "key7", "def", 99, 3, "def"},                    // ";key7" is a key nobody asks for
    {"Sect", ";key7", "def", 99, 9, "commented"},
    {"Sect", "key8", "def", 99, 0, ""},     // an empty value is a value
    {"Sect", "key9", "def", 99, 3, "def"},  // a line without '=' is no key
    {"Sect", "dup", "def", 99, 5, "first"}, // the first key of a name wins
    {"Sect", "eq", "def", 99, 3, "a=b"},
    {"Sect", "sp", "def", 99, 4, "a  b"},
    {"Sect", "my key", "def", 99, 1, "v"},
    {"Sect", "high", "def", 99, 3, "\x80\xE4\xFF"},
    {"Sect", "sub", "def", 99, 3,
     "a\x1A"
     "b"},
    {"Sect", "after", "def", 99, 1, "z"},          // the file goes on after 0x1A
    {"Sect", "long", "def", 99, 98, kLong.data()}, // size - 1 characters and a terminator
    {"Sect", "long", "def", 127, 126, kLong.data()},
    {"Sect", "long", "def", 128, 127, kLong.data()},
    {"Sect", "long", "def", 200, 199, kLong.data()},
    {"Sect", "long", "def", 201, 200, kLong.data()},
    {"Sect", "long", "def", 202, 200, kLong.data()},
    {"Sect", "long", "def", 9, 8, kLong.data()},
    {"Sect", "long", "def", 2, 1, kLong.data()},
    {"Sect", "long", "def", 1, 0, ""},
    {"Sect", "long", "def", 0, 0, ""}, // no room, not even for the terminator
    {"Sect", "long", "def", -1, 0, ""},
    {"Sect", "inner", "def", 99, 15, "belongs to Sect"}, // "[NoClose" is no header
    {"NoClose", "inner", "def", 99, 3, "def"},
    {"Spaced", "s", "def", 99, 1, "1"}, // blanks in and around the brackets are dropped
    {"T", "t", "def", 99, 1, "2"},
    {"Tail", "tail", "def", 99, 1, "3"},    // text after ']' is ignored
    {"Sect", "only2", "def", 99, 3, "def"}, // only the first section of a name is read
    {"Sect", "missing", "def", 99, 3, "def"},
    {"Missing", "key1", "def", 99, 3, "def"},
    {"Sect", "missing", nullptr, 99, 0, ""},    // a null default is ""
    {"Sect", "missing", "def  ", 99, 3, "def"}, // the default loses trailing blanks
    {"Sect", "missing", "  def", 99, 5, "  def"},
    {"Sect", "missing", "\"def\"", 99, 3, "def"}, // and a pair of quotes
    {"Sect", "missing", "def", 3, 2, "de"},
};

struct FileForm {
  const char *szName, *szBom, *szEol;
  bool bFinalEol;
};

constexpr FileForm kForms[] = {
    {"CR LF", "", "\r\n", true},
    {"LF", "", "\n", true},
    {"CR", "", "\r", true},
    {"no final line end", "", "\r\n", false},
    {"byte-order mark", "\xEF\xBB\xBF", "\r\n", true},
};

TEST_F(Profile, ValuesReadByTheRulesWithAnyLineEnd) {
  for (const FileForm &form : kForms) {
    SCOPED_TRACE(form.szName);
    std::string sText = form.szBom;
    for (size_t i = 0; i < kProbeLines.size(); i++)
      sText += kProbeLines[i] + (i + 1 < kProbeLines.size() || form.bFinalEol ? form.szEol : "");
    std::string sFile = dir / (std::string(form.szName) + ".ini");
    writeFile(sFile, sText);
    for (size_t i = 0; i < std::size(kReads); i++) {
      const ReadCase &c = kReads[i];
      SCOPED_TRACE("case " + std::to_string(i) + ": [" + c.szSection + "] " + c.szKey);
      int16_t nRet = read(sFile, c.szSection, c.szKey, c.szDefault, c.nSize);
      expectRead(aBuf, c.nSize, nRet, c.nRet,
                 std::string_view(c.szText).substr(0, static_cast<size_t>(c.nRet)));
    }
  }
}

TEST_F(Profile, AMissingFileOrDirectoryGivesTheDefault) {
  for (std::string sFile : {dir / "none.ini", dir / "nodir/none.ini", std::string()}) {
    SCOPED_TRACE(sFile);
    expectRead(aBuf, 99, read(sFile, "S", "k", "def", 99), 3, "def");
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 7, sFile.c_str()), 7u);
  }
  std::memset(aBuf, kCanary, sizeof aBuf);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "def", aBuf, 99, nullptr), 3);
}

// A null key lists the section's keys, a null section the sections: each name
// once, as a lookup finds it, and the list ends in two NULs even when cut.
TEST_F(Profile, NullNamesListWhatALookupCanFind) {
  std::string sFile = dir / "list.ini";
  writeFile(sFile, "[A]\r\nx=1\r\nyy=2\r\nX=3\r\nnokey\r\n[B]\r\n[a]\r\nz=1\r\n");
  using namespace std::string_view_literals;
  expectBytes(aBuf, read(sFile, "a", nullptr, "def", 99), 5, "x\0yy\0\0"sv);
  expectBytes(aBuf, read(sFile, nullptr, nullptr, "def", 99), 4, "A\0B\0\0"sv);
  expectBytes(aBuf, read(sFile, "A", nullptr, "def", 5), 3, "x\0y\0\0"sv); // cut
  expectBytes(aBuf, read(sFile, "A", nullptr, "def", 1), 0, "\0"sv);
  expectRead(aBuf, 99, read(sFile, "B", nullptr, "def", 99), 3, "def"); // nothing to list
  EXPECT_EQ(GetPrivateProfileInt("A", nullptr, 7, sFile.c_str()), 7u);
}

// The host's listing: every header and key line with its number, also those
// that no lookup finds, each value as a read gives it but uncut.
TEST_F(Profile, TheListingHasEveryHeaderAndKeyLineWithItsNumber) {
  std::string sFile = dir / "list.ini";
  writeFile(sFile, "\xEF\xBB\xBFlost=0\r\n[A]\nx = \"1\" \r\n\r\nnokey\rX=3\n[a]\r\nlong=" +
                       std::string(kLong) + "\r\n");
  std::vector<win16::host::ProfileLine> aLines;
  std::string sError;
  ASSERT_TRUE(win16::host::ListProfile(sFile.c_str(), aLines, sError)) << sError;
  std::vector<std::string> aSeen;
  for (const win16::host::ProfileLine &line : aLines)
    aSeen.push_back(std::to_string(line.uLine) + " " + std::to_string(line.uHeaderLine) + " [" +
                    line.sSection + "] " + line.sKey + "=" + line.sValue);
  EXPECT_EQ(aSeen,
            (std::vector<std::string>{"1 0 [] lost=0", "2 2 [A] =", "3 2 [A] x=1", "6 2 [A] X=3",
                                      "7 7 [a] =", "8 7 [a] long=" + std::string(kLong)}));
  aLines.clear();
  EXPECT_FALSE(win16::host::ListProfile((dir / "none.ini").c_str(), aLines, sError));
  EXPECT_NE(sError.find("does not exist"), std::string::npos) << sError;
  EXPECT_TRUE(aLines.empty());
}

TEST_F(Profile, WinIniIsFoundInTheWindowsDirectoryInAnyCase) {
  writeFile(dir / "win.ini", "[VANTO!]\r\nDirectory=Q:\\VANTO\\\r\n");
  win16::host::SetWindowsDir(dir.path());
  std::memset(aBuf, kCanary, sizeof aBuf);
  expectRead(aBuf, 127, GetProfileString("VANTO!", "Directory", nullptr, aBuf, 127), 9,
             "Q:\\VANTO\\");
  std::memset(aBuf, kCanary, sizeof aBuf);
  expectRead(aBuf, 127, GetProfileString("Other", "Directory", nullptr, aBuf, 127), 0, "");
}

struct IntCase {
  const char *szValue; // null: the key is not there
  UINT uExpected;
};

constexpr IntCase kInts[] =
    {
        {" 12abc", 12},    {"12 34", 12}, {"-5", 65531},   {"+3", 3},
        {"0x1F", 0},       {"1F", 1},     {"70000", 4464}, // it wraps in 16 bits
        {"-70000", 61072}, {"017", 17},                    // not octal
        {"abc", 0},        {"-", 0},      {"\"42\"", 42},  {"\" -8\"", 65528},
        {"", 0},          // an empty value is 0, not the default
        {nullptr, 65529}, // the default, -7
};

TEST_F(Profile, NumbersAreReadLikeAtoiIn16Bits) {
  std::string sFile = dir / "n.ini", sText = "[N]\r\n";
  for (size_t i = 0; i < std::size(kInts); i++)
    if (kInts[i].szValue)
      sText += "n" + std::to_string(i) + "=" + kInts[i].szValue + "\r\n";
  writeFile(sFile, sText);
  for (size_t i = 0; i < std::size(kInts); i++) {
    SCOPED_TRACE(kInts[i].szValue ? kInts[i].szValue : "(no key)");
    std::string sKey = "n" + std::to_string(i);
    EXPECT_EQ(GetPrivateProfileInt("n", sKey.c_str(), -7, sFile.c_str()), kInts[i].uExpected);
  }
}

struct WriteCase {
  const char *szBefore; // null: no file
  const char *szSection, *szKey, *szValue;
  BOOL bResult;
  const char *szAfter; // null: still no file
};

constexpr WriteCase kWrites[] = {
    // a new file has CR LF line ends
    {nullptr, "S", "k", "v", 1, "[S]\r\nk=v\r\n"},
    // the key's line changes, spelled as in the file; no other byte does
    {"[S]\r\n  Key = old \r\nx=1\r\n", "s", " KEY ", "new", 1, "[S]\r\nKey=new\r\nx=1\r\n"},
    {"[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3", 1, "[S]\r\nk=3\r\nk=2\r\n"},
    {"[S]\r\na=1\r\n[s]\r\nb=1\r\n", "S", "b", "2", 1, "[S]\r\na=1\r\nb=2\r\n[s]\r\nb=1\r\n"},
    {"\xEF\xBB\xBF[S]\r\nhigh=\x80\xFF\x1A\r\n  ; note\r\na=1\r\n", "S", "a", "2", 1,
     "\xEF\xBB\xBF[S]\r\nhigh=\x80\xFF\x1A\r\n  ; note\r\na=2\r\n"},
    // a new key goes behind the section's last key line
    {"[S]\r\na=1\r\n; about T\r\n\r\n[T]\r\nb=2\r\n", "S", "c", "3", 1,
     "[S]\r\na=1\r\nc=3\r\n; about T\r\n\r\n[T]\r\nb=2\r\n"},
    {"[S]\r\n[T]\r\n", "S", "a", "1", 1, "[S]\r\na=1\r\n[T]\r\n"},
    // a new section goes at the end
    {"[S]\r\na=1\r\n", "U", "k", "v", 1, "[S]\r\na=1\r\n[U]\r\nk=v\r\n"},
    {"", "U", "k", "v", 1, "[U]\r\nk=v\r\n"},
    // added lines take the file's own line end; a file without a final one
    // still has none
    {"[S]\na=1\n", "S", "b", "2", 1, "[S]\na=1\nb=2\n"},
    {"[S]\ra=1\r", "T", "k", "v", 1, "[S]\ra=1\r[T]\rk=v\r"},
    {"[S]\r\na=1", "S", "b", "2", 1, "[S]\r\na=1\r\nb=2"},
    {"[S]\na=1", "T", "k", "v", 1, "[S]\na=1\n[T]\nk=v"},
    {"[S]", "S", "k", "v", 1, "[S]\r\nk=v"},
    // a null value removes the key's line, a null key the section
    {"[S]\r\na=1\r\nb=2\r\n", "S", "A", nullptr, 1, "[S]\r\nb=2\r\n"},
    {"[S]\r\nb=2\r\n", "S", "a", nullptr, 1, "[S]\r\nb=2\r\n"},
    {"[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "s", nullptr, "ignored", 1, "[T]\r\nb=2\r\n"},
    {"[T]\r\nb=2\r\n[S]\r\na=1", "S", nullptr, nullptr, 1, "[T]\r\nb=2\r\n"},
    {nullptr, "S", nullptr, nullptr, 1, nullptr},
    {nullptr, "S", "k", nullptr, 1, nullptr},
    // refused: the file stays as it was
    {"[S]\r\na=1\r\n", "S", "a", "x\r\nb=c", 0, "[S]\r\na=1\r\n"},
    {"[S]\r\na=1\r\n", "S", "a\nb", "1", 0, "[S]\r\na=1\r\n"},
    {"[S]\r\na=1\r\n", "S\r", "a", "1", 0, "[S]\r\na=1\r\n"},
    {"[S]\r\na=1\r\n", nullptr, "a", "1", 0, "[S]\r\na=1\r\n"},
    {nullptr, "S", "a", "x\ry", 0, nullptr},
};

TEST_F(Profile, WritesChangeOnlyTheirLine) {
  for (size_t i = 0; i < std::size(kWrites); i++) {
    const WriteCase &c = kWrites[i];
    SCOPED_TRACE("case " + std::to_string(i));
    std::string sFile = dir / ("w" + std::to_string(i) + ".ini");
    if (c.szBefore)
      writeFile(sFile, c.szBefore);
    EXPECT_EQ(WritePrivateProfileString(c.szSection, c.szKey, c.szValue, sFile.c_str()), c.bResult);
    if (c.szAfter)
      EXPECT_EQ(readFile(sFile), c.szAfter);
    else
      EXPECT_FALSE(std::filesystem::exists(sFile));
  }
  // Only the profiles and their lock files, which stay: no temporary file.
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    std::string sName = entry.path().filename();
    EXPECT_TRUE(sName[0] == 'w' || sName.ends_with(".ini.lock")) << "left behind: " << sName;
  }
}

TEST_F(Profile, AWrittenValueIsReadBack) {
  std::string sFile = dir / "p.ini";
  EXPECT_EQ(WritePrivateProfileString("S", "k", "1", sFile.c_str()), 1);
  EXPECT_EQ(value(sFile, "S", "k"), "1");
  EXPECT_EQ(WritePrivateProfileString("S", "k", "2", sFile.c_str()), 1); // same size, same second
  EXPECT_EQ(value(sFile, "S", "k"), "2");
  EXPECT_EQ(WritePrivateProfileString("S", "k", nullptr, sFile.c_str()), 1);
  EXPECT_EQ(value(sFile, "S", "k"), "<none>");
}

TEST_F(Profile, AMissingDirectoryIsNotCreated) {
  EXPECT_EQ(WritePrivateProfileString("S", "k", "v", (dir / "nodir/p.ini").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "nodir"));
  EXPECT_EQ(WritePrivateProfileString("S", "k", "v", ""), 0);
}

TEST_F(Profile, DriveLettersReachTheMappedDirectoryInAnyCase) {
  std::string sError;
  ASSERT_TRUE(win16::host::MapDrive("R=" + dir.path(), sError)) << sError;
  std::filesystem::create_directory(dir / "Vanto");
  EXPECT_EQ(
      WritePrivateProfileString("WinDos", "LastPrintOut", "R:\\OUT1.PRN", "R:\\VANTO\\VANTOP.INI"),
      1);
  EXPECT_EQ(readFile(dir / "Vanto/VANTOP.INI"), "[WinDos]\r\nLastPrintOut=R:\\OUT1.PRN\r\n");
  EXPECT_EQ(value("r:vanto\\vantop.ini", "WinDos", "LastPrintOut"), "R:\\OUT1.PRN");
  EXPECT_EQ(value("S:\\VANTOP.INI", "WinDos", "LastPrintOut"), "<none>"); // S: is not mapped
}

TEST_F(Profile, ASymlinkedProfileIsWrittenAtItsTarget) {
  writeFile(dir / "real.ini", "[S]\r\na=1\r\n");
  std::filesystem::create_symlink("real.ini", dir / "link.ini");
  EXPECT_EQ(WritePrivateProfileString("S", "a", "2", (dir / "link.ini").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(readFile(dir / "real.ini"), "[S]\r\na=2\r\n");
}

mode_t modeOf(const std::string &sPath) {
  struct stat st;
  return stat(sPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Profile, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  writeFile(dir / "old.ini", "[S]\r\na=1\r\n");
  chmod((dir / "old.ini").c_str(), 0604);
  EXPECT_EQ(WritePrivateProfileString("S", "a", "2", (dir / "old.ini").c_str()), 1);
  EXPECT_EQ(modeOf(dir / "old.ini"), 0604u);
  mode_t uMask = umask(0027);
  EXPECT_EQ(WritePrivateProfileString("S", "a", "1", (dir / "new.ini").c_str()), 1);
  umask(uMask);
  EXPECT_EQ(modeOf(dir / "new.ini"), 0640u);
}

ssize_t failingWrite(int, const void *, size_t) {
  errno = ENOSPC;
  return -1;
}
int failingFsync(int) {
  errno = EIO;
  return -1;
}
int failingRename(const char *, const char *) {
  errno = EIO;
  return -1;
}

// Writers make their temporary files under the profile's lock, so one that
// a writer finds there is a crashed writer's.
TEST_F(Profile, AWriteRemovesACrashedWritersTemporaryFile) {
  std::string sFile = dir / "p.ini";
  writeFile(sFile, "[S]\r\na=1\r\n");
  writeFile(dir / ".p.ini.tmp.Ab3dE9", "[S]\r\na=half");
  writeFile(dir / ".q.ini.tmp.Ab3dE9", "another profile's");
  EXPECT_EQ(WritePrivateProfileString("S", "a", "2", sFile.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / ".p.ini.tmp.Ab3dE9"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".q.ini.tmp.Ab3dE9"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".p.ini.lock"));
}

// Another process's job holds the profile: a job waits for it as long as the
// host lets it, then gives up, saying so.
TEST_F(Profile, AJobWaitsForAnothersHoldOnlyAsLongAsTheHostLets) {
  std::string sFile = dir / "p.ini";
  writeFile(sFile, "[S]\r\n");
  int aPipe[2];
  ASSERT_EQ(pipe(aPipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    LockPrivateProfile(sFile.c_str());
    (void)!write(aPipe[1], "x", 1);
    sleep(10);
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(aPipe[0], &c, 1), 1);
  win16::host::SetProfileLockWait(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(LockPrivateProfile(sFile.c_str()), 0);
  std::string sErr = testing::internal::GetCapturedStderr();
  EXPECT_NE(sErr.find("is still in use by another process after 1 s"), std::string::npos) << sErr;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_NE(LockPrivateProfile(sFile.c_str()), 0); // free again
  UnlockPrivateProfile(sFile.c_str());
  win16::host::SetProfileLockWait(0);
  close(aPipe[0]);
  close(aPipe[1]);
}

// Another process's write that leaves the file as large as it was, on the
// same inode and with the same timestamp (a rename within one tick of the
// clock may), is still seen at the next job's lock, and read afresh.
TEST_F(Profile, AJobsLockSeesAnotherWriteThatKeptTheFilesSizeAndTime) {
  std::string sFile = dir / "p.ini";
  writeFile(sFile, "[S]\r\nDefaultFile=JOB0001\r\n");
  char sz[16] = {};
  GetPrivateProfileString("S", "DefaultFile", "", sz, sizeof sz, sFile.c_str());
  ASSERT_STREQ(sz, "JOB0001");
  EXPECT_EQ(LockPrivateProfile(sFile.c_str()), 1); // nobody else wrote
  UnlockPrivateProfile(sFile.c_str());
  struct stat st;
  ASSERT_EQ(stat(sFile.c_str(), &st), 0);
  {
    std::fstream f(sFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::string("[S]\r\nDefaultFile=JOB000").size());
    f.put('2');
  }
  timespec aTimes[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, sFile.c_str(), aTimes, 0), 0);
  EXPECT_EQ(LockPrivateProfile(sFile.c_str()), 2);
  GetPrivateProfileString("S", "DefaultFile", "", sz, sizeof sz, sFile.c_str());
  EXPECT_STREQ(sz, "JOB0002");
  UnlockPrivateProfile(sFile.c_str());
}

TEST_F(Profile, AFailedReplacementLeavesTheOldFileWhole) {
  struct Failure {
    const char *szName;
    void (*pfnBreak)(win16::sys::Calls &);
  };
  const Failure aFailures[] = {
      {"write", [](win16::sys::Calls &sys) { sys.pfnWrite = failingWrite; }},
      {"fsync", [](win16::sys::Calls &sys) { sys.pfnFsync = failingFsync; }},
      {"rename", [](win16::sys::Calls &sys) { sys.pfnRename = failingRename; }},
  };
  std::string sFile = dir / "p.ini";
  writeFile(sFile, "[S]\r\na=1\r\n");
  for (const Failure &f : aFailures) {
    SCOPED_TRACE(f.szName);
    EXPECT_EQ(value(sFile, "S", "a"), "1");
    win16::sys::Calls saved = win16::sys::g_sys;
    f.pfnBreak(win16::sys::g_sys);
    BOOL bResult = WritePrivateProfileString("S", "a", "2", sFile.c_str());
    win16::sys::g_sys = saved;
    EXPECT_EQ(bResult, 0);
    EXPECT_EQ(readFile(sFile), "[S]\r\na=1\r\n");
    EXPECT_EQ(value(sFile, "S", "a"), "1");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "the temporary file was left behind beside the profile and its lock file";
  }
}

// A FIFO or a device would never end, and a file far larger than a profile
// would cost its size many times over: neither is read, nor ever replaced.
TEST_F(Profile, OnlyRegularFilesOfUpTo4MiBAreRead) {
  std::string sFifo = dir / "fifo.ini", sBig = dir / "big.ini", sLimit = dir / "limit.ini";
  ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
  for (const auto &[sPath, cb] : {std::pair{sBig, (4 << 20) + 1}, std::pair{sLimit, 4 << 20}}) {
    writeFile(sPath, "[S]\r\na=1\r\n");
    ASSERT_EQ(truncate(sPath.c_str(), cb), 0);
  }
  EXPECT_EQ(value(sLimit, "S", "a"), "1");
  testing::internal::CaptureStderr();
  for (const std::string &sPath : {sFifo, dir.path(), sBig, sBig}) {
    SCOPED_TRACE(sPath);
    EXPECT_EQ(value(sPath, "S", "a"), "<none>");
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", sPath.c_str()), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "scsxt: profile \"" + sBig + "\" not read: larger than 4194304 bytes\n");
  EXPECT_EQ(std::filesystem::file_size(sBig), (4u << 20) + 1);
}

// The cache must see each way in which another program can change the file,
// even when the others stay the same.
TEST_F(Profile, TheCacheNoticesAnOutsideChange) {
  const timespec tsThen = {1700000000, 500};
  auto setModified = [](const std::string &sPath, timespec ts) {
    const timespec aTimes[2] = {ts, ts};
    ASSERT_EQ(utimensat(AT_FDCWD, sPath.c_str(), aTimes, 0), 0);
  };
  struct Change {
    const char *szName, *szNewValue;
    long nNanoseconds; // added to the modification time
    bool bNewInode;
  };
  const Change aChanges[] = {
      {"size", "22", 0, false},
      {"modification time", "3", 1, false},
      {"inode", "4", 0, true},
  };
  std::string sFile = dir / "p.ini";
  for (const Change &ch : aChanges) {
    SCOPED_TRACE(ch.szName);
    writeFile(sFile, "[S]\r\na=1\r\n");
    setModified(sFile, tsThen);
    ASSERT_EQ(value(sFile, "S", "a"), "1");
    std::string sNew = ch.bNewInode ? dir / "other.ini" : sFile;
    writeFile(sNew, std::string("[S]\r\na=") + ch.szNewValue + "\r\n");
    setModified(sNew, {tsThen.tv_sec, tsThen.tv_nsec + ch.nNanoseconds});
    if (ch.bNewInode)
      std::filesystem::rename(sNew, sFile);
    EXPECT_EQ(value(sFile, "S", "a"), ch.szNewValue);
  }
}

// A path resolved once is resolved afresh when a directory whose entries
// decided it changes, even one last changed long before: a name that appears
// beside the one matched without regard to case, or in place of one missing.
TEST_F(Profile, APathFollowsTheDirectoriesItWasMatchedIn) {
  struct Change {
    const char *szAsked, *szMade; // the directory asked for, the one made after
    const char *szBefore, *szAfter;
  };
  const Change aChanges[] = {
      {"OUT", "OUT", "Out", "OUT"},    // an exact name beats the match
      {"oUT", "out", "Out", "<none>"}, // a second match: no path at all
      {"NEW", "new", "<none>", "new"}, // a missing name appears in another case
  };
  for (size_t i = 0; i < std::size(aChanges); i++) {
    const Change &ch = aChanges[i];
    SCOPED_TRACE(ch.szAsked + std::string(" then ") + ch.szMade);
    std::string sBase = dir / std::to_string(i);
    auto makeProfile = [&](const std::string &sName) {
      std::filesystem::create_directories(sBase + "/" + sName);
      writeFile(sBase + "/" + sName + "/p.ini", "[S]\r\nv=" + sName + "\r\n");
    };
    makeProfile("Out");
    const timespec aLongAgo[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sBase.c_str(), aLongAgo, 0), 0);
    std::string sAsked = sBase + "/" + ch.szAsked + "/p.ini";
    EXPECT_EQ(value(sAsked, "S", "v"), ch.szBefore);
    makeProfile(ch.szMade);
    EXPECT_EQ(value(sAsked, "S", "v"), ch.szAfter);
  }
}

TEST_F(Profile, WritesAreTracedAndReadsAreNot) {
  testing_support::TraceCapture trace;
  std::string sFile = dir / "p.ini";
  WritePrivateProfileString("WinDos", "DefaultFile", "C:\\OUT\x01.PRN", sFile.c_str());
  WritePrivateProfileString("WinDos", "Bad", "a\nb", sFile.c_str());
  WritePrivateProfileString("WinDos", "DefaultFile", nullptr, sFile.c_str());
  value(sFile, "WinDos", "DefaultFile");
  GetPrivateProfileInt("WinDos", "DefaultFile", 0, sFile.c_str());
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               R"(profile-write "WinDos" "DefaultFile" "C:\\OUT\x01.PRN" -> 1)",
                               R"(profile-write "WinDos" "Bad" "a\x0Ab" -> 0)",
                               R"(profile-write "WinDos" "DefaultFile" null -> 1)"}));
}

} // namespace
