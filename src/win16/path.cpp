// path.cpp - the path rules: drive letters, home, separators, case; then the
// directory of a path.
#include "path.h"

#include "charset.h"
#include "config.h"
#include "report.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace win16::path {

static std::array<bool, 26> s_aWarned;

static bool exists(const std::string &s) {
  struct stat st;
  return lstat(s.c_str(), &st) == 0;
}

// Above every Unicode character: stands for a byte of a name that is not
// valid UTF-8, which then matches only itself.
constexpr char32_t kNotUtf8 = 0x110000;

// Upper case of the letters that code page 1252 has, on the characters of a
// UTF-8 name; everything else stays.
static std::u32string folded(const std::string &sUtf8) {
  std::u32string s;
  for (size_t i = 0; i < sUtf8.size();) {
    char32_t ch = 0;
    size_t cb = charset::decodeUtf8(sUtf8, i, ch);
    if (cb == 0) {
      ch = kNotUtf8 + static_cast<unsigned char>(sUtf8[i]);
      cb = 1;
    }
    i += cb;
    s += charset::upperUnicode(ch);
  }
  return s;
}

// The one entry of sDir that names sName without regard to case; false with
// sError when two do.
static bool matchCase(const std::string &sDir, const std::string &sName, std::string &sFound,
                      std::string &sError) {
  DIR *lpDir = opendir(sDir.empty() ? "/" : sDir.c_str()); // empty: the root
  if (!lpDir)
    return true;
  std::u32string sWant = folded(sName);
  int nFound = 0;
  while (dirent *lpEnt = readdir(lpDir)) {
    if (folded(lpEnt->d_name) == sWant) {
      if (++nFound == 2)
        break;
      sFound = lpEnt->d_name;
    }
  }
  closedir(lpDir);
  if (nFound == 2) {
    sError = "\"" + sName + "\" matches more than one name in \"" + sDir + "\"";
    return false;
  }
  return true;
}

static bool splitDrive(const std::string &sUtf8, std::string &sBase, std::string &sRest,
                       std::string &sError) {
  auto c0 = static_cast<unsigned char>(sUtf8[0]);
  if (sUtf8.size() >= 2 && sUtf8[1] == ':' && std::isalpha(c0)) {
    char cDrive = static_cast<char>(std::toupper(c0));
    auto oDir = config::driveDir(cDrive);
    if (!oDir) {
      sError = std::string("drive ") + cDrive + ": is not mapped";
      if (!s_aWarned[static_cast<size_t>(cDrive - 'A')]) {
        s_aWarned[static_cast<size_t>(cDrive - 'A')] = true;
        win16::reportMessage(win16::host::MessageKind::Warning,
                             std::string("drive ") + cDrive + ": is not mapped (give --drive " +
                                 cDrive + "=DIR)");
      }
      return false;
    }
    sBase = *oDir;
    sRest = sUtf8.substr(2);
    return true;
  }
  if (sUtf8.size() >= 2 && sUtf8[0] == '~' && sUtf8[1] == '/') {
    const char *szHome = std::getenv("HOME");
    sBase = szHome ? szHome : "";
    sRest = sUtf8.substr(2);
    return true;
  }
  sBase.clear();
  sRest = sUtf8;
  return true;
}

bool resolve(const char *szPath, std::string &sOut, std::string &sError) {
  if (!szPath || !*szPath) {
    sError = "empty path";
    return false;
  }
  std::string sUtf8 = charset::cp1252ToUtf8(szPath);
  for (char &c : sUtf8)
    if (c == '\\')
      c = '/';
  std::string sBase, sRest;
  if (!splitDrive(sUtf8, sBase, sRest, sError))
    return false;
  // A drive path always starts at the drive's directory.
  bool bAbsolute = !sRest.empty() && sRest[0] == '/';
  sOut = !sBase.empty() ? sBase : bAbsolute ? "" : ".";
  bool bMissing = false; // once a component is missing, the rest is new too
  for (size_t i = 0; i <= sRest.size();) {
    size_t j = sRest.find('/', i);
    if (j == std::string::npos)
      j = sRest.size();
    std::string sName = sRest.substr(i, j - i);
    i = j + 1;
    if (sName.empty())
      continue;
    std::string sTry = sOut + "/" + sName;
    if (!bMissing && !exists(sTry)) {
      std::string sFound;
      if (!matchCase(sOut, sName, sFound, sError))
        return false;
      if (!sFound.empty())
        sTry = sOut + "/" + sFound;
      else
        bMissing = true;
    }
    sOut = sTry;
  }
  if (sOut == ".")
    sOut = "./";
  return true;
}

std::string dirOf(const std::string &sPath) {
  size_t i = sPath.rfind('/');
  return i == std::string::npos ? "." : i == 0 ? "/" : sPath.substr(0, i);
}

} // namespace win16::path
