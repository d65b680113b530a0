// config.cpp - the settings the host programs give, with the environment behind them.
#include "config.h"

#include "host.h"
#include "path.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <dlfcn.h>

namespace win16::config {

static std::string s_sWindowsDir;
static std::array<std::optional<std::string>, 26> s_aDrive;
static std::string s_sModule;

static std::string env(const char *szName) {
  const char *sz = std::getenv(szName);
  return sz ? sz : "";
}

std::string windowsDir() {
  if (!s_sWindowsDir.empty())
    return s_sWindowsDir;
  if (std::string s = env("SCSXT_WINDIR"); !s.empty())
    return s;
  if (std::string s = env("XDG_CONFIG_HOME"); !s.empty())
    return s + "/scsxt";
  return env("HOME") + "/.config/scsxt";
}

std::optional<std::string> driveDir(char cDrive) {
  int i = cDrive - 'A';
  if (i < 0 || i >= 26)
    return std::nullopt;
  if (s_aDrive[static_cast<size_t>(i)])
    return s_aDrive[static_cast<size_t>(i)];
  std::string sVar = "SCSXT_DRIVE_";
  sVar += cDrive;
  if (std::string s = env(sVar.c_str()); !s.empty())
    return s;
  return std::nullopt;
}

std::string moduleOverride() {
  return s_sModule.empty() ? env("SCSXT_MODULE") : s_sModule;
}

std::string libraryDir() {
  Dl_info info;
  std::string sDir;
  if (dladdr(reinterpret_cast<void *>(&libraryDir), &info) && info.dli_fname) {
    sDir = info.dli_fname;
    sDir.erase(sDir.rfind('/') + 1); // no '/' at all: npos + 1 is 0
  }
  return sDir;
}

} // namespace win16::config

namespace win16::host {

std::string TemporaryDirectory() {
  const char *szTmp = std::getenv("TMPDIR");
  return szTmp && *szTmp ? szTmp : "/tmp";
}

void SetWindowsDir(const std::string &sDir) {
  config::s_sWindowsDir = sDir;
}

bool MapDrive(const std::string &sSpec, std::string &sError) {
  // X=DIR: one letter, an equals sign and a directory that is not empty
  if (sSpec.size() < 3 || sSpec[1] != '=' || !std::isalpha(static_cast<unsigned char>(sSpec[0]))) {
    sError = "bad drive mapping \"" + sSpec + "\" (expected X=DIR)";
    return false;
  }
  auto i = static_cast<size_t>(std::toupper(static_cast<unsigned char>(sSpec[0])) - 'A');
  config::s_aDrive[i] = sSpec.substr(2);
  return true;
}

void SetModulePath(const std::string &sPath) {
  config::s_sModule = sPath;
}

std::optional<std::string> DriveDirectory(char cDrive) {
  return config::driveDir(static_cast<char>(std::toupper(static_cast<unsigned char>(cDrive))));
}

bool ResolvePath(LPCSTR lpPath, std::string &sPosix, std::string &sError) {
  return path::resolve(lpPath, sPosix, sError);
}

} // namespace win16::host
