// destination_check.cpp - whether a destination could take a job now, read
// as the device contexts read it, and tried without printing: what an
// operator runs before the first job.
#include "destination.h"
#include "host.h"
#include "path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace win16::gdi {

namespace {

std::string systemReason() {
  return std::strerror(errno);
}

bool checkDirectory(const std::string &sDir, std::string &sError) {
  struct stat st;
  if (stat(sDir.c_str(), &st) != 0) {
    sError = sDir + ": " + systemReason();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    sError = sDir + ": not a directory";
    return false;
  }
  if (access(sDir.c_str(), W_OK | X_OK) != 0) {
    sError = "cannot write in " + sDir + ": " + systemReason();
    return false;
  }
  return true;
}

// A file or device that is there must be writable; a new file's directory
// must be. Below /dev only what is there is a destination.
bool checkPath(const std::string &sPath, std::string &sError) {
  struct stat st;
  if (stat(sPath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      sError = "is a directory";
      return false;
    }
    if (access(sPath.c_str(), W_OK) == 0)
      return true;
    sError = "cannot write: " + systemReason();
    return false;
  }
  if (namesDevice(sPath)) {
    sError = "no such device";
    return false;
  }
  return checkDirectory(path::dirOf(sPath), sError);
}

// The shell runs the command; its first word must be a program it finds.
bool checkCommand(const std::string &sCommand, std::string &sError) {
  size_t iStart = sCommand.find_first_not_of(" \t");
  std::string sProgram = sCommand.substr(iStart, sCommand.find_first_of(" \t", iStart) - iStart);
  if (sProgram.find('/') != std::string::npos) {
    if (access(sProgram.c_str(), X_OK) == 0)
      return true;
    sError = sProgram + ": " + systemReason();
    return false;
  }
  const char *szPath = std::getenv("PATH");
  std::string sPath = szPath ? szPath : "/usr/bin:/bin";
  for (size_t i = 0; i <= sPath.size();) {
    size_t iColon = std::min(sPath.find(':', i), sPath.size());
    std::string sDir = iColon > i ? sPath.substr(i, iColon - i) : ".";
    std::string sFile = sDir + "/" + sProgram;
    struct stat st;
    if (stat(sFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(sFile.c_str(), X_OK) == 0)
      return true;
    i = iColon + 1;
  }
  sError = sProgram + " is not a program on PATH (" + sPath + ")";
  return false;
}

bool checkDestination(const Destination &dest, std::string &sError) {
  switch (dest.kind) {
  case Destination::Kind::Stdout:
    return true;
  case Destination::Kind::Socket:
    return checkSocket(dest.sTarget, dest.sPort, dest.socket, sError);
  case Destination::Kind::Cups:
    return checkCupsQueue(dest.sTarget, sError);
  case Destination::Kind::Command:
    return checkCommand(dest.sTarget, sError);
  case Destination::Kind::Preview:
    return checkDirectory(path::dirOf(dest.preview.sPath), sError);
  case Destination::Kind::Path:
    break;
  }
  return checkPath(dest.sTarget, sError);
}

} // namespace

} // namespace win16::gdi

bool win16::host::CheckDestination(const std::string &sDest, std::string &sError) {
  gdi::Destination dest;
  if (!gdi::parseDestination(sDest, dest, sError))
    return false;
  if (gdi::checkDestination(dest, sError))
    return true;
  sError = sDest + ": " + sError;
  return false;
}
