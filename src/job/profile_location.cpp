// profile_location.cpp - the walk from WIN.INI to VANTOP.INI, each step as
// the extension takes it, and the one wording of what stops it.
#include "profile_location.h"

#include "host.h"
#include "win16.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

using Problem = ProfileLocation::Problem;

// 0 when the file can be read, else why not, as an errno.
int openError(const std::string &sPath) {
  int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat st {};
  int iError = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  close(fd);
  return iError;
}

bool fail(ProfileLocation &location, Problem problem, std::string sReason = "") {
  location.problem = problem;
  location.sReason = std::move(sReason);
  return false;
}

// The entry's line, and whether it is there at all, from WIN.INI's listing.
bool findEntry(ProfileLocation &location) {
  std::string sWinIni1252, sError;
  win16::charset::utf8ToCp1252(location.sWinIni, sWinIni1252);
  std::vector<win16::host::ProfileLine> aLines;
  if (!win16::host::ListProfile(sWinIni1252.c_str(), aLines, sError))
    return fail(location, Problem::WinIniUnreadable); // the platform has said why
  unsigned uSection = 0; // the first [VANTO!], the only one a lookup reads
  for (const win16::host::ProfileLine &line : aLines) {
    if (uSection == 0 && strcasecmp(line.sSection.c_str(), "VANTO!") == 0)
      uSection = line.uHeaderLine;
    if (uSection != 0 && line.uHeaderLine == uSection &&
        strcasecmp(line.sKey.c_str(), "Directory") == 0) {
      location.uEntryLine = line.uLine;
      return true;
    }
  }
  return fail(location, Problem::NoEntry);
}

bool readWinIni(ProfileLocation &location) {
  location.sWinIni = win16::host::WinIniPath();
  if (int iError = openError(location.sWinIni))
    return fail(location, iError == ENOENT ? Problem::WinIniAbsent : Problem::WinIniUnreadable,
                std::strerror(iError));
  if (!findEntry(location))
    return false;
  char szDirectory[127];
  if (GetProfileString("VANTO!", "Directory", "", szDirectory, sizeof szDirectory) == 0)
    return fail(location, Problem::EmptyEntry);
  location.sDirectory = szDirectory;
  return true;
}

bool endsInSeparator(const std::string &sDirectory) {
  return std::strchr("\\/:", sDirectory.back()) != nullptr;
}

bool readProfile(ProfileLocation &location) {
  const std::string &sDirectory = location.sDirectory;
  location.sProfile = sDirectory + "VANTOP.INI";
  if (sDirectory.size() >= 2 && sDirectory[1] == ':' && !win16::host::DriveDirectory(sDirectory[0]))
    return fail(location, Problem::UnmappedDrive);
  std::string sError;
  bool bNamed = win16::host::ResolvePath(location.sProfile.c_str(), location.sPath, sError);
  int iError = bNamed ? openError(location.sPath) : ENOENT;
  if (iError == 0)
    return true;
  if (!endsInSeparator(sDirectory))
    return fail(location, Problem::NoClosingSeparator);
  if (iError == ENOENT)
    return fail(location, Problem::ProfileAbsent, bNamed ? "" : sError);
  return fail(location, Problem::ProfileUnreadable, std::strerror(iError));
}

std::string quoted(const std::string &s1252) {
  return "\"" + win16::charset::cp1252ToUtf8(s1252) + "\"";
}

std::string entryAt(const ProfileLocation &location) {
  return location.sWinIni + " line " + std::to_string(location.uEntryLine) + ": ";
}

std::string profileNamed(const ProfileLocation &location) {
  std::string s = "the profile " + quoted(location.sProfile);
  if (!location.sPath.empty() && location.sPath != win16::charset::cp1252ToUtf8(location.sProfile))
    s += " (" + location.sPath + ")";
  return s;
}

} // namespace

ProfileLocation locateProfile() {
  ProfileLocation location;
  if (readWinIni(location))
    readProfile(location);
  return location;
}

std::string profileProblem(const ProfileLocation &location) {
  switch (location.problem) {
  case Problem::None:
    return "";
  case Problem::WinIniAbsent:
    return location.sWinIni + " not found (--windir DIR names its directory)";
  case Problem::WinIniUnreadable:
    return location.sWinIni + " cannot be read" +
           (location.sReason.empty() ? "" : ": " + location.sReason);
  case Problem::NoEntry:
    return location.sWinIni + " has no [VANTO!] entry \"Directory\"";
  case Problem::EmptyEntry:
    return entryAt(location) + "the [VANTO!] entry \"Directory\" is empty";
  case Problem::UnmappedDrive:
    return entryAt(location) + "\"Directory\" names drive " + location.sDirectory.substr(0, 2) +
           ", which is not mapped";
  case Problem::NoClosingSeparator:
    return entryAt(location) + "\"Directory\" has no closing backslash, so the profile is " +
           quoted(location.sProfile) + ", which is not there";
  case Problem::ProfileAbsent:
    return profileNamed(location) + " not found" +
           (location.sReason.empty() ? "" : " (" + location.sReason + ")");
  case Problem::ProfileUnreadable:
    return profileNamed(location) + " cannot be read: " + location.sReason;
  }
  return "";
}

} // namespace host
