// profile.cpp - KERNEL profile files: GetProfileString on WIN.INI,
// GetPrivateProfileString, GetPrivateProfileInt and WritePrivateProfileString
// on a named file.
//
// In order: the line reader, the cache of parsed files, lookups and the copy
// rules, the editor, the atomic writer, the API functions, then the tests'
// switch that forgets every parsed file.
//
// A file is parsed once and kept, under its resolved path, until the file on
// disk is no longer the one parsed (another size, modification time or inode)
// or we write it: the extension asks for about a hundred keys at load, and they
// must cost one parse. A write changes only the bytes of the one line it is
// about, so a profile edited by hand keeps its comments, blanks and line ends.
// Only regular files of up to 4 MiB are read.
#include "charset.h"
#include "config.h"
#include "path.h"
#include "profile_lock.h"
#include "report.h"
#include "sys.h"
#include "testhooks.h"
#include "trace.h"
#include "win16.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// ---- the line reader --------------------------------------------------------

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view sv) {
  while (!sv.empty() && isBlank(sv.front()))
    sv.remove_prefix(1);
  while (!sv.empty() && isBlank(sv.back()))
    sv.remove_suffix(1);
  return sv;
}

std::string_view unquoted(std::string_view sv) {
  if (sv.size() >= 2 && (sv.front() == '"' || sv.front() == '\'') && sv.back() == sv.front())
    return sv.substr(1, sv.size() - 2);
  return sv;
}

// Names compare as AnsiUpper folds them. A name holds no NUL that could matter:
// the names asked for are C strings.
std::string folded(std::string_view sv) {
  std::string s(sv);
  AnsiUpper(s.data());
  return s;
}

enum class Kind { kOther, kHeader, kKey };

struct Line {
  size_t ib = 0;     // its first byte
  size_t ibEnd = 0;  // the end of its text, where its line end begins
  size_t ibNext = 0; // the first byte of the next line
  Kind kind = Kind::kOther;
  std::string_view svName;  // a header's section, a key line's key, as spelled
  std::string_view svValue; // a key line's value, as a read gives it
};

// A profile file is lines, each ended by CR LF, LF or a lone CR (the last one
// may have none), after an optional UTF-8 byte-order mark. After the blanks
// (spaces, tabs) that begin it, a line is
//   [ NAME ] ANYTHING   a section header: NAME runs to the line's last ']', the
//                       blanks around it dropped; what follows is ignored
//   KEY = VALUE         a key of the section above: KEY runs to the first '=';
//                       the blanks around KEY and VALUE are dropped, then one
//                       pair of equal quotes (" or ') around VALUE
//   anything else       nothing a read sees: a blank line, a '[' without ']',
//                       text without '='
// ';' begins no comment: ";KEY=VALUE" is a key whose name starts with ';', and
// text after a value is part of it. Every byte of a value comes back as it is
// in the file, 0x1A and 0x80-0xFF included.
Line readLine(std::string_view svText, size_t ib) {
  Line line;
  line.ib = ib;
  line.ibEnd = std::min(svText.find_first_of("\r\n", ib), svText.size());
  line.ibNext = line.ibEnd;
  if (line.ibNext < svText.size())
    line.ibNext += svText.substr(line.ibNext, 2) == "\r\n" ? 2 : 1;
  std::string_view sv = trimmed(svText.substr(ib, line.ibEnd - ib));
  if (size_t i = sv.rfind(']'); sv.starts_with('[') && i != std::string_view::npos) {
    line.kind = Kind::kHeader;
    line.svName = trimmed(sv.substr(1, i - 1));
  } else if (size_t j = sv.find('='); j != std::string_view::npos) {
    line.kind = Kind::kKey;
    line.svName = trimmed(sv.substr(0, j));
    line.svValue = unquoted(trimmed(sv.substr(j + 1)));
  }
  return line;
}

struct Section {
  size_t iHeader; // its header line
  size_t iEnd;    // one past its last line: the next header, or the end
  std::unordered_map<std::string, size_t> mapKeys; // folded key to its first line
};

// A parsed file. Its views point into sText, so it never moves: the cache
// holds it by pointer. Lines before the first header belong to no section.
struct Profile {
  std::string sText;
  std::vector<Line> aLines;
  std::vector<Section> aSections;
  std::unordered_map<std::string, size_t> mapSections; // folded name to the first
  std::string_view svEol = "\r\n"; // the file's first line end: that of added lines

  Profile() = default;
  Profile(const Profile &) = delete;
  Profile &operator=(const Profile &) = delete;
};

void parse(Profile &p) {
  std::string_view svText = p.sText;
  bool bEolSeen = false;
  for (size_t ib = svText.starts_with(kBom) ? kBom.size() : 0; ib < svText.size();) {
    Line line = readLine(svText, ib);
    ib = line.ibNext;
    if (!bEolSeen && line.ibNext > line.ibEnd) {
      p.svEol = svText.substr(line.ibEnd, line.ibNext - line.ibEnd);
      bEolSeen = true;
    }
    size_t iLine = p.aLines.size();
    if (line.kind == Kind::kHeader) {
      p.mapSections.try_emplace(folded(line.svName), p.aSections.size());
      p.aSections.push_back({iLine, iLine + 1, {}});
    } else if (!p.aSections.empty()) {
      Section &sec = p.aSections.back();
      sec.iEnd = iLine + 1;
      if (line.kind == Kind::kKey)
        sec.mapKeys.try_emplace(folded(line.svName), iLine);
    }
    p.aLines.push_back(line);
  }
}

// ---- the cache ----------------------------------------------------------------

struct FileId {
  dev_t dev;
  ino_t ino;
  off_t cb;
  timespec tsModified;

  bool operator==(const FileId &o) const {
    return dev == o.dev && ino == o.ino && cb == o.cb && tsModified.tv_sec == o.tsModified.tv_sec &&
           tsModified.tv_nsec == o.tsModified.tv_nsec;
  }
};

FileId idOf(const struct stat &st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The bytes of the file as this process last read or wrote it, under its
// resolved path: another process's write changes them.
std::unordered_map<std::string, std::string> s_mapSeen;

struct Cached {
  FileId id;
  std::unique_ptr<Profile> lpProfile; // null: a file too large to read
};

std::unordered_map<std::string, Cached> s_mapCache; // by resolved path

// A profile is a few kilobytes; one that is far larger is not one, and parsing
// it would cost memory and time out of all proportion (its lines are kept).
constexpr off_t kMaxProfileSize = 4 << 20;

// Reads the whole file, up to one byte past the limit; id tells which file
// that was (it may be replaced between a stat and the open).
bool readWhole(const std::string &sPath, std::string &sText, FileId &id) {
  int fd = win16::sys::g_sys.pfnOpen(sPath.c_str(), O_RDONLY, 0);
  if (fd < 0)
    return false;
  struct stat st;
  bool bOk = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (bOk)
    id = idOf(st);
  char aBuf[8192];
  while (bOk && sText.size() <= static_cast<size_t>(kMaxProfileSize)) {
    ssize_t cb = read(fd, aBuf, sizeof aBuf);
    if (cb < 0 && errno == EINTR)
      continue;
    bOk = cb >= 0;
    if (cb <= 0)
      break;
    sText.append(aBuf, static_cast<size_t>(cb));
  }
  win16::sys::g_sys.pfnClose(fd);
  return bOk && sText.size() <= static_cast<size_t>(kMaxProfileSize);
}

// Whether another process wrote the file since this one last read or wrote
// it; asked under the job's lock, while no one else writes. The bytes tell,
// where the file's identity cannot: a file renamed into place within one
// tick of the timestamps may have the old one's size and even its inode.
// What changed is read afresh by the next lookup.
bool changedElsewhere(const std::string &sPath) {
  std::string sText;
  FileId id;
  if (!readWhole(sPath, sText, id))
    return false; // what cannot be read is not read afresh either
  auto it = s_mapSeen.find(sPath);
  bool bChanged = it == s_mapSeen.end() || it->second != sText;
  if (bChanged)
    s_mapCache.erase(sPath);
  return bChanged;
}

// Only regular files are profiles: a FIFO or a device would never end. A file
// over the limit is refused with one warning, and kept in the cache without
// a parse, so that the next of the extension's hundred reads says nothing.
bool readable(const std::string &sPath, const struct stat &st) {
  if (!S_ISREG(st.st_mode))
    return false;
  if (st.st_size <= kMaxProfileSize)
    return true;
  win16::reportMessage(win16::host::MessageKind::Error,
                       "profile \"" + sPath + "\" not read: larger than " +
                           std::to_string(kMaxProfileSize) + " bytes");
  s_mapCache[sPath] = Cached{idOf(st), nullptr};
  return false;
}

// The parsed file at sPath; null when it cannot be read, and then *pbMissing
// says whether that is because there is no such file.
const Profile *load(const std::string &sPath, bool *pbMissing = nullptr) {
  struct stat st;
  bool bFound = stat(sPath.c_str(), &st) == 0;
  if (pbMissing)
    *pbMissing = !bFound && errno == ENOENT;
  if (!bFound)
    return nullptr;
  auto it = s_mapCache.find(sPath);
  if (it != s_mapCache.end() && it->second.id == idOf(st))
    return it->second.lpProfile.get();
  s_mapCache.erase(sPath);
  if (!readable(sPath, st))
    return nullptr;
  auto lpProfile = std::make_unique<Profile>();
  FileId id;
  if (!readWhole(sPath, lpProfile->sText, id))
    return nullptr;
  s_mapSeen[sPath] = lpProfile->sText;
  parse(*lpProfile);
  return s_mapCache.emplace(sPath, Cached{id, std::move(lpProfile)}).first->second.lpProfile.get();
}

// The profile a caller names; null when there is none to read.
const Profile *loadNamed(LPCSTR lpFileName) {
  std::string sPath, sError;
  if (!lpFileName || !win16::path::resolve(lpFileName, sPath, sError))
    return nullptr;
  return load(sPath);
}

// ---- lookups and the copy rules -----------------------------------------------

const Section *sectionOf(const Profile &p, std::string_view svName) {
  auto it = p.mapSections.find(folded(trimmed(svName)));
  return it == p.mapSections.end() ? nullptr : &p.aSections[it->second];
}

const Line *keyOf(const Profile &p, const Section &sec, std::string_view svName) {
  auto it = sec.mapKeys.find(folded(trimmed(svName)));
  return it == sec.mapKeys.end() ? nullptr : &p.aLines[it->second];
}

const Line *findKey(const Profile *lpProfile, LPCSTR lpSection, LPCSTR lpKey) {
  if (!lpProfile || !lpSection || !lpKey)
    return nullptr;
  const Section *lpSec = sectionOf(*lpProfile, lpSection);
  return lpSec ? keyOf(*lpProfile, *lpSec, lpKey) : nullptr;
}

// The names a lookup can find, in file order: those of the sections, or of the
// keys of one section.
std::vector<std::string_view> namesIn(const Profile *lpProfile, LPCSTR lpSection) {
  std::vector<std::string_view> aNames;
  if (!lpProfile)
    return aNames;
  const Profile &p = *lpProfile;
  if (!lpSection) {
    for (const Section &sec : p.aSections)
      if (sectionOf(p, p.aLines[sec.iHeader].svName) == &sec)
        aNames.push_back(p.aLines[sec.iHeader].svName);
  } else if (const Section *lpSec = sectionOf(p, lpSection)) {
    for (size_t i = lpSec->iHeader + 1; i < lpSec->iEnd; i++)
      if (p.aLines[i].kind == Kind::kKey && keyOf(p, *lpSec, p.aLines[i].svName) == &p.aLines[i])
        aNames.push_back(p.aLines[i].svName);
  }
  return aNames;
}

// The default loses its trailing blanks and one pair of quotes; null is "".
std::string_view preparedDefault(LPCSTR lpDefault) {
  std::string_view sv = lpDefault ? lpDefault : "";
  while (!sv.empty() && isBlank(sv.back()))
    sv.remove_suffix(1);
  return unquoted(sv);
}

// At most cbBuf - 1 bytes and a terminator; nothing behind them is touched.
size_t copyText(std::string_view sv, char *lpBuf, size_t cbBuf) {
  if (cbBuf == 0)
    return 0;
  size_t cb = std::min(sv.size(), cbBuf - 1);
  std::memcpy(lpBuf, sv.data(), cb);
  lpBuf[cb] = '\0';
  return cb;
}

// Each name followed by a NUL, and one more NUL at the end; a list that does
// not fit is cut to cbBuf - 2 bytes, which still end in two NULs.
size_t copyList(const std::vector<std::string_view> &aNames, char *lpBuf, size_t cbBuf) {
  std::string s;
  for (std::string_view sv : aNames) {
    s += sv;
    s += '\0';
  }
  if (s.size() < cbBuf)
    return copyText(s, lpBuf, cbBuf);
  if (cbBuf < 2)
    return copyText("", lpBuf, cbBuf);
  std::memcpy(lpBuf, s.data(), cbBuf - 2);
  lpBuf[cbBuf - 2] = lpBuf[cbBuf - 1] = '\0';
  return cbBuf - 2;
}

// A null section or key lists the names there instead; an empty list gives
// the default, as a missing key does.
size_t readText(const Profile *lpProfile, LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault,
                char *lpBuf, size_t cbBuf) {
  if (!lpSection || !lpKey) {
    std::vector<std::string_view> aNames = namesIn(lpProfile, lpSection);
    if (!aNames.empty())
      return copyList(aNames, lpBuf, cbBuf);
  }
  const Line *lpLine = findKey(lpProfile, lpSection, lpKey);
  return copyText(lpLine ? lpLine->svValue : preparedDefault(lpDefault), lpBuf, cbBuf);
}

// The 16-bit edge of both string reads: a size below 1 holds nothing, not even
// a terminator, and the count, below the size, fits the result.
int16_t readText16(const Profile *lpProfile, LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault,
                   LPSTR lpBuf, int16_t nSize) {
  size_t cbBuf = lpBuf && nSize > 0 ? static_cast<size_t>(nSize) : 0;
  return static_cast<int16_t>(readText(lpProfile, lpSection, lpKey, lpDefault, lpBuf, cbBuf));
}

// As C's atoi reads a number: blanks, a sign, decimal digits up to the first
// other character; in 16 bits, so that it wraps where atoi would overflow.
uint16_t atoi16(std::string_view sv) {
  size_t i = 0;
  while (i < sv.size() && (isBlank(sv[i]) || (sv[i] >= '\n' && sv[i] <= '\r')))
    i++;
  bool bNegative = i < sv.size() && sv[i] == '-';
  if (i < sv.size() && (sv[i] == '-' || sv[i] == '+'))
    i++;
  uint16_t u = 0;
  for (; i < sv.size() && sv[i] >= '0' && sv[i] <= '9'; i++)
    u = static_cast<uint16_t>(u * 10 + (sv[i] - '0'));
  return bNegative ? static_cast<uint16_t>(0u - u) : u;
}

// ---- the editor ---------------------------------------------------------------

// cb bytes at ib replaced by sNew.
struct Splice {
  size_t ib, cb;
  std::string sNew;
};

// New lines (sLines, joined by the file's line end) go behind lpLine, or at
// the end of a file without lines. Behind a last line that has no line end,
// the line end goes first, so the file still ends as it did.
Splice addAfter(const Profile &p, const Line *lpLine, const std::string &sLines) {
  std::string sEol(p.svEol);
  if (!lpLine)
    return {p.sText.size(), 0, sLines + sEol};
  if (lpLine->ibNext > lpLine->ibEnd)
    return {lpLine->ibNext, 0, sLines + sEol};
  return {lpLine->ibEnd, 0, sEol + sLines};
}

// A new key goes behind the section's last key line, so that the blank lines
// and comments that close the section stay behind it.
const Line *lastKeyLine(const Profile &p, const Section &sec) {
  for (size_t i = sec.iEnd - 1; i > sec.iHeader; i--)
    if (p.aLines[i].kind == Kind::kKey)
      return &p.aLines[i];
  return &p.aLines[sec.iHeader];
}

// What a write changes; nothing when there is nothing to remove. A null key
// removes the section, header to the next header; a null value the key's line.
std::optional<Splice> editFor(const Profile &p, std::string_view svSection, LPCSTR lpKey,
                              LPCSTR lpValue) {
  const Section *lpSec = sectionOf(p, svSection);
  if (!lpKey) {
    if (!lpSec)
      return std::nullopt;
    size_t ib = p.aLines[lpSec->iHeader].ib;
    return Splice{ib, p.aLines[lpSec->iEnd - 1].ibNext - ib, ""};
  }
  std::string_view svKey = trimmed(lpKey);
  const Line *lpLine = lpSec ? keyOf(p, *lpSec, svKey) : nullptr;
  if (!lpValue) {
    if (!lpLine)
      return std::nullopt;
    return Splice{lpLine->ib, lpLine->ibNext - lpLine->ib, ""};
  }
  if (lpLine) // the key keeps its spelling, the line end stays
    return Splice{lpLine->ib, lpLine->ibEnd - lpLine->ib,
                  std::string(lpLine->svName) + "=" + lpValue};
  std::string sKeyLine = std::string(svKey) + "=" + lpValue;
  if (lpSec)
    return addAfter(p, lastKeyLine(p, *lpSec), sKeyLine);
  return addAfter(p, p.aLines.empty() ? nullptr : &p.aLines.back(),
                  "[" + std::string(svSection) + "]" + std::string(p.svEol) + sKeyLine);
}

// ---- the atomic writer --------------------------------------------------------

// A profile reached through a symbolic link is written where the link points.
std::string realTarget(const std::string &sPath) {
  char *sz = realpath(sPath.c_str(), nullptr);
  if (!sz)
    return sPath;
  std::string s = sz;
  std::free(sz);
  return s;
}

// The old file's permissions, or those a new file would get.
mode_t modeFor(const std::string &sPath) {
  struct stat st;
  if (stat(sPath.c_str(), &st) == 0)
    return st.st_mode & 07777;
  mode_t uMask = umask(0);
  umask(uMask);
  return 0666 & ~uMask;
}

void report(const std::string &sPath, const char *szStep) {
  win16::reportMessage(win16::host::MessageKind::Error, "writing profile \"" + sPath +
                                                            "\" failed: " + szStep + ": " +
                                                            std::strerror(errno));
}

// The new contents go to a temporary file beside the old one, which is flushed
// and then renamed over it: a reader sees the old file or the new, never half
// of one, and a crash leaves one of them whole. The directory is flushed last,
// so that the rename lasts too; the file is replaced by then, whatever that
// flush says. sTarget is the real file behind sPath.
bool replaceFile(const std::string &sPath, const std::string &sTarget, std::string_view svText) {
  const win16::sys::Calls &sys = win16::sys::g_sys;
  std::string sDir = win16::path::dirOf(sTarget);
  std::string sTemp = win16::profile::tempPattern(sTarget);
  int fd = mkostemp(sTemp.data(), O_CLOEXEC);
  if (fd < 0) {
    report(sPath, "mkstemp");
    return false;
  }
  const char *szStep = nullptr;
  if (fchmod(fd, modeFor(sTarget)) != 0)
    szStep = "fchmod";
  else if (!win16::sys::writeAll(fd, svText.data(), svText.size()))
    szStep = "write";
  else if (sys.pfnFsync(fd) != 0)
    szStep = "fsync";
  if (sys.pfnClose(fd) != 0 && !szStep)
    szStep = "close";
  if (!szStep && sys.pfnRename(sTemp.c_str(), sTarget.c_str()) != 0)
    szStep = "rename";
  if (szStep) {
    report(sPath, szStep);
    unlink(sTemp.c_str());
    return false;
  }
  int fdDir = sys.pfnOpen(sDir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fdDir >= 0) {
    sys.pfnFsync(fdDir);
    sys.pfnClose(fdDir);
  }
  return true;
}

bool hasLineEnd(LPCSTR lp) {
  return lp && std::strpbrk(lp, "\r\n");
}

// Under the profile's lock, so that no other process's write falls between
// this one's read and its rename.
bool writeLocked(const std::string &sPath, const std::string &sTarget, LPCSTR lpSection,
                 LPCSTR lpKey, LPCSTR lpValue);

// A name or value with a line end in it would break the file into lines the
// caller did not write: refused, as a null section is. A file that is there
// but cannot be read is never replaced.
bool writeProfile(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue, LPCSTR lpFileName) {
  if (!lpSection || hasLineEnd(lpSection) || hasLineEnd(lpKey) || hasLineEnd(lpValue))
    return false;
  std::string sPath, sError;
  if (!lpFileName || !win16::path::resolve(lpFileName, sPath, sError))
    return false;
  std::string sTarget = realTarget(sPath);
  if (!win16::profile::lockForWrite(sTarget)) {
    report(sPath, "lock");
    return false;
  }
  bool bOk = writeLocked(sPath, sTarget, lpSection, lpKey, lpValue);
  win16::profile::unlockAfterWrite(sTarget);
  return bOk;
}

bool writeLocked(const std::string &sPath, const std::string &sTarget, LPCSTR lpSection,
                 LPCSTR lpKey, LPCSTR lpValue) {
  bool bMissing = false;
  const Profile *lpProfile = load(sPath, &bMissing);
  if (!lpProfile && !bMissing)
    return false;
  static const Profile kNoFile;
  const Profile &p = lpProfile ? *lpProfile : kNoFile;
  std::optional<Splice> oSplice = editFor(p, trimmed(lpSection), lpKey, lpValue);
  if (!oSplice)
    return true;
  std::string sText = p.sText;
  sText.replace(oSplice->ib, oSplice->cb, oSplice->sNew);
  s_mapCache.erase(sPath);
  if (!replaceFile(sPath, sTarget, sText))
    return false;
  s_mapSeen[sPath] = std::move(sText);
  return true;
}

void appendArg(std::string &s, LPCSTR lp) {
  s += ' ';
  if (lp)
    win16::trace::appendQuoted(s, lp);
  else
    s += "null";
}

} // namespace

// ---- the API functions ----------------------------------------------------------

// The host's call, and where GetProfileString looks. The directory is a UTF-8
// POSIX path and the path rules take code page 1252; one that 1252 cannot
// spell is taken as it is, with the name as spelled.
std::string win16::host::WinIniPath() {
  std::string sDir = win16::config::windowsDir(), sDir1252, sPath, sError;
  if (win16::charset::utf8ToCp1252(sDir, sDir1252) &&
      win16::path::resolve((sDir1252 + "/WIN.INI").c_str(), sPath, sError))
    return sPath;
  return sDir + "/WIN.INI";
}

bool win16::host::ListProfile(LPCSTR lpFileName, std::vector<ProfileLine> &aLines,
                              std::string &sError) {
  std::string sPath;
  if (!lpFileName || !win16::path::resolve(lpFileName, sPath, sError))
    return false;
  bool bMissing = false;
  const Profile *lpProfile = load(sPath, &bMissing);
  if (!lpProfile) {
    sError = "\"" + sPath + "\" " + (bMissing ? "does not exist" : "cannot be read");
    return false;
  }
  const Profile &p = *lpProfile;
  ProfileLine header;
  for (size_t i = 0; i < p.aLines.size(); i++) {
    const Line &line = p.aLines[i];
    auto uLine = static_cast<unsigned>(i + 1);
    if (line.kind == Kind::kHeader) {
      header = {uLine, uLine, std::string(line.svName), "", ""};
      aLines.push_back(header);
    } else if (line.kind == Kind::kKey) {
      aLines.push_back({uLine, header.uHeaderLine, header.sSection, std::string(line.svName),
                        std::string(line.svValue)});
    }
  }
  return true;
}

/* GetProfileString (KERNEL.58): lpReturnedString receives the value */
int16_t GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                         LPSTR lpReturnedString, int16_t nSize) {
  return readText16(load(win16::host::WinIniPath()), lpAppName, lpKeyName, lpDefault,
                    lpReturnedString, nSize);
}

/* GetPrivateProfileString (KERNEL.128): lpReturnedString receives the value */
int16_t GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                LPSTR lpReturnedString, int16_t nSize, LPCSTR lpFileName) {
  return readText16(loadNamed(lpFileName), lpAppName, lpKeyName, lpDefault, lpReturnedString,
                    nSize);
}

/* GetPrivateProfileInt (KERNEL.127): an empty value is 0, a missing key nDefault */
UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int16_t nDefault, LPCSTR lpFileName) {
  const Line *lpLine = findKey(loadNamed(lpFileName), lpAppName, lpKeyName);
  return lpLine ? atoi16(lpLine->svValue) : static_cast<UINT>(nDefault);
}

/* WritePrivateProfileString (KERNEL.129) */
BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                               LPCSTR lpFileName) {
  BOOL bResult = writeProfile(lpAppName, lpKeyName, lpString, lpFileName) ? 1 : 0;
  WIN16_TRACE({
    std::string s = "profile-write";
    appendArg(s, lpAppName);
    appendArg(s, lpKeyName);
    appendArg(s, lpString);
    win16::trace::emit(s + " -> " + std::to_string(bResult));
  });
  return bResult;
}

/* LockPrivateProfile: this platform's own */
BOOL LockPrivateProfile(LPCSTR lpFileName) {
  std::string sPath, sError;
  if (!lpFileName || !win16::path::resolve(lpFileName, sPath, sError))
    return 1;
  if (!win16::profile::lockForJob(realTarget(sPath)))
    return errno == ETIMEDOUT || errno == ECANCELED ? 0 : 1;
  return changedElsewhere(sPath) ? 2 : 1;
}

/* UnlockPrivateProfile: this platform's own */
void UnlockPrivateProfile(LPCSTR lpFileName) {
  std::string sPath, sError;
  if (lpFileName && win16::path::resolve(lpFileName, sPath, sError))
    win16::profile::unlockAfterJob(realTarget(sPath));
}

namespace win16::test {

void ForgetProfiles() {
  s_mapCache.clear();
  s_mapSeen.clear();
  win16::path::forgetResolutions();
}

} // namespace win16::test
