// fuzz_extension.cpp - the extension's surroundings for the fuzz targets.
#include "fuzz_extension.h"

#include "fuzz_common.h"
#include "host.h"
#include "scsxt.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fuzz {

namespace {

const std::string &drive() {
  static const std::string s = [] {
    std::string sDir = scratchDir() + "/p", sError;
    mkdir(sDir.c_str(), 0700);
    if (!win16::host::MapDrive("P=" + sDir, sError) ||
        !win16::host::OpenTraceOnlyDC(kEmulatorDC, sError))
      std::abort();
    return sDir;
  }();
  return s;
}

} // namespace

void useProfile(const std::string &sName, const void *lpText, size_t cb) {
  std::string sWinDir = scratchDir() + "/win-" + sName, sDir = drive() + "/" + sName;
  mkdir(sWinDir.c_str(), 0700);
  mkdir(sDir.c_str(), 0700);
  std::string sWinIni =
      "[VANTO!]\r\nDirectory=P:\\" + sName + "\\\r\n[ports]\r\nLPT1:=" + sDir + "/lpt1.prn\r\n";
  replaceFile(sWinDir + "/WIN.INI", sWinIni.data(), sWinIni.size());
  replaceFile(sDir + "/VANTOP.INI", lpText, cb);
  win16::host::SetWindowsDir(sWinDir);
}

// Everything but the profiles: the files the jobs wrote would only grow.
void beginInput() {
  std::vector<std::filesystem::path> aOld;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(drive()))
    if (entry.is_regular_file() && entry.path().filename() != "VANTOP.INI")
      aOld.push_back(entry.path());
  for (const auto &path : aOld)
    std::filesystem::remove(path);
  loadExtension();
  win16::host::HostStartDoc(kEmulatorDC, "fuzz");
}

void endInput() {
  uint8_t aNone[1] = {};
  SCSHook(kEmulatorDC, SCS_JOBEND, 0, aNone);
  win16::host::HostEndDoc(kEmulatorDC);
  WEP(0);
}

} // namespace fuzz
