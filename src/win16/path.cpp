// path.cpp - the path rules: drive letters, home, separators, case; the
// resolutions kept; then the directory of a path, and the host's call.
#include "path.h"

#include "charset.h"
#include "config.h"
#include "host.h"
#include "report.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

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

// An empty directory name is the root's: a path that began with '/'.
static const char *dirName(const std::string &sDir) {
  return sDir.empty() ? "/" : sDir.c_str();
}

// The one entry of sDir that names sName without regard to case; false with
// sError when two do.
static bool matchCase(const std::string &sDir, const std::string &sName, std::string &sFound,
                      std::string &sError) {
  DIR *lpDir = opendir(dirName(sDir));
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

// ---- the resolutions kept -------------------------------------------------

// A directory whose entries decided a component: a name matched without
// regard to case there, or was not there at all.
struct Listed {
  std::string sDir;
  dev_t dev;
  ino_t ino;
  timespec tsModified;
};

// What a path resolved to, and what that answer rested on besides the names
// that existed exactly: while those still exist and every listed directory is
// the one listed, unchanged since, the path resolves the same again.
struct Resolution {
  std::string sOut;
  bool bExists = true; // every component was found
  std::vector<Listed> aListed;
};

// The profile readers resolve the same few paths about a hundred times at a
// load: each is kept under its base (a drive's directory, the home) and the
// rest of its text.
static std::unordered_map<std::string, Resolution> s_mapResolved;
constexpr size_t kMaxResolved = 256;

static bool sameListing(const Listed &l) {
  struct stat st;
  return stat(l.sDir.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino &&
         st.st_mtim.tv_sec == l.tsModified.tv_sec && st.st_mtim.tv_nsec == l.tsModified.tv_nsec;
}

// The resolved path still there means every name in it still exists as it
// was found, so the exact lookups would find the same.
static bool stillHolds(const Resolution &r) {
  for (const Listed &l : r.aListed)
    if (!sameListing(l))
      return false;
  return !r.bExists || exists(r.sOut);
}

// Notes the directory about to be listed; false when the listing is not to be
// trusted to stay: the directory cannot be stat'ed, or it changed shortly
// before, and then it may change again with the same modification time (two
// seconds is the coarsest time a file system keeps).
static bool noteListed(const std::string &sDir, const timespec &tsStart, Resolution &r) {
  struct stat st;
  if (stat(dirName(sDir), &st) != 0)
    return false;
  r.aListed.push_back({dirName(sDir), st.st_dev, st.st_ino, st.st_mtim});
  return st.st_mtim.tv_sec + 2 < tsStart.tv_sec;
}

// Every component looked up: exactly, else by listing its directory.
static bool walk(const std::string &sBase, const std::string &sRest, const timespec &tsStart,
                 Resolution &r, bool &bKeep, std::string &sError) {
  // A drive path always starts at the drive's directory.
  bool bAbsolute = !sRest.empty() && sRest[0] == '/';
  std::string &sOut = r.sOut;
  sOut = !sBase.empty() ? sBase : bAbsolute ? "" : ".";
  for (size_t i = 0; i <= sRest.size();) {
    size_t j = sRest.find('/', i);
    if (j == std::string::npos)
      j = sRest.size();
    std::string sName = sRest.substr(i, j - i);
    i = j + 1;
    if (sName.empty())
      continue;
    std::string sTry = sOut + "/" + sName;
    if (r.bExists && !exists(sTry)) { // once a component is missing, the rest is new too
      bKeep = noteListed(sOut, tsStart, r) && bKeep;
      std::string sFound;
      if (!matchCase(sOut, sName, sFound, sError))
        return false;
      if (!sFound.empty())
        sTry = sOut + "/" + sFound;
      else
        r.bExists = false;
    }
    sOut = sTry;
  }
  if (sOut == ".")
    sOut = "./";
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
  std::string sKey = sBase + '\0' + sRest;
  if (auto it = s_mapResolved.find(sKey); it != s_mapResolved.end()) {
    if (stillHolds(it->second)) {
      sOut = it->second.sOut;
      return true;
    }
    s_mapResolved.erase(it);
  }
  timespec tsStart;
  clock_gettime(CLOCK_REALTIME, &tsStart);
  Resolution r;
  bool bKeep = true;
  if (!walk(sBase, sRest, tsStart, r, bKeep, sError))
    return false;
  sOut = r.sOut;
  if (!bKeep)
    return true;
  if (s_mapResolved.size() >= kMaxResolved)
    s_mapResolved.clear();
  s_mapResolved.emplace(std::move(sKey), std::move(r));
  return true;
}

void forgetResolutions() {
  s_mapResolved.clear();
}

std::string dirOf(const std::string &sPath) {
  size_t i = sPath.rfind('/');
  return i == std::string::npos ? "." : i == 0 ? "/" : sPath.substr(0, i);
}

} // namespace win16::path

bool win16::host::ResolvePath(const char *szPath, std::string &sPath, std::string &sError) {
  return win16::path::resolve(szPath, sPath, sError);
}
