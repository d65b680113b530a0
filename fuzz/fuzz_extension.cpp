// fuzz_extension.cpp - the extension's surroundings for the fuzz targets.
#include "fuzz_extension.h"

#include "fuzz_common.h"
#include "host.h"
#include "scsxt.h"
#include "state_at_load.h"

#include <cstdlib>
#include <map>
#include <sys/stat.h>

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

// A profile's files, under its name.
struct Files {
  std::string sWinDir, sProfile;
  std::string sText; // what VANTOP.INI holds
};

Files &filesOf(const std::string &sName) {
  static std::map<std::string, Files> s_mapFiles;
  Files &f = s_mapFiles[sName];
  if (f.sWinDir.empty()) {
    std::string sDir = drive() + "/" + sName;
    f.sWinDir = scratchDir() + "/win-" + sName;
    f.sProfile = sDir + "/VANTOP.INI";
    mkdir(f.sWinDir.c_str(), 0700);
    mkdir(sDir.c_str(), 0700);
    std::string sWinIni =
        "[VANTO!]\r\nDirectory=P:\\" + sName + "\\\r\n[ports]\r\nLPT1:=" + sDir + "/lpt1.prn\r\n";
    writeFile(f.sWinDir + "/WIN.INI", sWinIni.data(), sWinIni.size());
    writeFile(f.sProfile, "", 0);
  }
  return f;
}

// The state after LibMain, by profile name and text. A few hundred are kept:
// the fuzzer comes back to the texts of its corpus, rarely to a mutated one.
std::map<std::string, testing_support::StateImage> s_mapLoaded;
constexpr size_t kMaxLoaded = 256;

Files *s_lpCurrent = nullptr;

} // namespace

void useProfile(const std::string &sName, const void *lpText, size_t cb) {
  Files &f = filesOf(sName);
  std::string_view svText(static_cast<const char *>(lpText), cb);
  if (f.sText != svText) {
    f.sText = svText;
    writeFile(f.sProfile, f.sText.data(), f.sText.size());
  }
  win16::host::SetWindowsDir(f.sWinDir);
  s_lpCurrent = &f;
  std::string sKey = sName + '\0' + f.sText;
  auto it = s_mapLoaded.find(sKey);
  if (it != s_mapLoaded.end()) {
    testing_support::restoreState(it->second);
    return;
  }
  loadExtension();
  if (s_mapLoaded.size() >= kMaxLoaded)
    s_mapLoaded.clear();
  s_mapLoaded.emplace(std::move(sKey), testing_support::takeState());
}

void beginInput() {
  win16::host::HostStartDoc(kEmulatorDC, "fuzz");
}

void endInput() {
  uint8_t aNone[1] = {};
  SCSHook(kEmulatorDC, SCS_JOBEND, 0, aNone);
  win16::host::HostEndDoc(kEmulatorDC);
  WEP(0);
  bool bProfileWritten = wasWritten(s_lpCurrent->sProfile);
  removeCreatedFiles();
  if (bProfileWritten)
    writeFile(s_lpCurrent->sProfile, s_lpCurrent->sText.data(), s_lpCurrent->sText.size());
}

} // namespace fuzz
