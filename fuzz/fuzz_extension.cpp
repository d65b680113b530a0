// fuzz_extension.cpp - the extension's surroundings for the fuzz targets.
#include "fuzz_extension.h"

#include "fuzz_common.h"
#include "host.h"
#include "scsxt.h"
#include "state_at_load.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fuzz {

namespace {

const char *const kInlineProfiles[] = {
    // printer mode, every string, overrides for some codes, the bypass
    "[WinDos]\r\nInit=1B45\r\nExit=1B45\r\nBoldOn=1B28733342\r\nBoldOff=1B28733042\r\n"
    "UnderlOn=1B266430\r\nUnderlOff=1B266440\r\n6LPI=36\r\n8LPI=38\r\n3LPI=33\r\n4LPI=34\r\n"
    "10CPI=41\r\n12CPI=42\r\n15CPI=43\r\n16CPI=44\r\nCol=40\r\nRow=10\r\nFF_End=1\r\n"
    "ConvertToASCIIEsc=~\r\nUseCmd=1\r\nSCS05=05\r\nSCS0C=0D\r\nSCS15=15\r\nSCS25=250D\r\n"
    "SCS2BC1=2BC1\r\nSCS2BC6=C6\r\nUseOEM=1\r\n",
    // printer mode with the translation table and long lines
    "[WinDos]\r\nCol=255\r\nRow=255\r\nUseModTable=1\r\nUseOEM=1\r\nUseEBCDIC=0\r\n[PrtXLAT]\r\n"
    "00=00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n10=10 11 12 13 14 15 16 17 18 19 1A "
    "1B 1C 1D 1E 1F\r\n20=FF 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F\r\n30=30 31 32 33 34 "
    "35 36 37 38 39 3A 3B 3C 3D 3E 3F\r\n40=40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F\r\n"
    "50=50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F\r\n60=60 61 62 63 64 65 66 67 68 69 6A "
    "6B 6C 6D 6E 6F\r\n70=70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F\r\n80=80 81 82 83 84 "
    "85 86 87 88 89 8A 8B 8C 8D 8E 8F\r\n90=90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F\r\n"
    "A0=A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\r\nB0=B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA "
    "BB BC BD BE BF\r\nC0=C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF\r\nD0=D0 D1 D2 D3 D4 "
    "D5 D6 D7 D8 D9 DA DB DC DD DE DF\r\nE0=E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF\r\n"
    "F0=F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE 00\r\n",
    // numbered files with a report
    ("[WinDos]\r\nFilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=P:\\2\\JOB98.PRN\r\n"
     "ReportFile=P:\\2\\REPORT.TXT\r\nCol=20\r\nFF_End=1\r\nConvertToASCIIEsc=%\r\n"),
    // one file that every job appends to, the file dialog for a missing name
    "[WinDos]\r\nFilePrint=1\r\nDefaultFile=P:\\3\\OUT.PRN\r\n",
    "[WinDos]\r\nFilePrint=1\r\n",
    // a raw device context on LPT1:, which WIN.INI sends to a file
    "[WinDos]\r\nUseRaw=1\r\nOn=LPT1:\r\nInit=1B40\r\nFF_End=1\r\n",
};

const char *const kExampleProfiles[] = {"pcl", "escp"};
static_assert(std::size(kInlineProfiles) + std::size(kExampleProfiles) == kProfiles);

std::string textOf(size_t iProfile) {
  if (iProfile < std::size(kInlineProfiles))
    return kInlineProfiles[iProfile];
  std::string sPath = std::string(SCSXT_EXAMPLES_DIR) + "/" +
                      kExampleProfiles[iProfile - std::size(kInlineProfiles)] + "/VANTOP.INI";
  std::ifstream in(sPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in)
    std::abort();
  return text.str();
}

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

struct Loaded {
  std::string sWinDir, sProfile, sText;
  testing_support::StateImage state; // after LibMain read sText
};

std::array<Loaded, kProfiles> s_aLoaded;
Loaded *s_lpCurrent = nullptr;

void load(size_t iProfile, Loaded &l) {
  std::string sName = std::to_string(iProfile), sDir = drive() + "/" + sName;
  l.sWinDir = scratchDir() + "/win-" + sName;
  l.sProfile = sDir + "/VANTOP.INI";
  l.sText = textOf(iProfile);
  mkdir(l.sWinDir.c_str(), 0700);
  mkdir(sDir.c_str(), 0700);
  std::string sWinIni =
      "[VANTO!]\r\nDirectory=P:\\" + sName + "\\\r\n[ports]\r\nLPT1:=" + sDir + "/lpt1.prn\r\n";
  writeFile(l.sWinDir + "/WIN.INI", sWinIni.data(), sWinIni.size());
  writeFile(l.sProfile, l.sText.data(), l.sText.size());
  win16::host::SetWindowsDir(l.sWinDir);
  loadExtension();
  l.state = testing_support::takeState();
}

} // namespace

void useProfile(size_t iProfile) {
  Loaded &l = s_aLoaded[iProfile];
  if (l.state.empty()) {
    load(iProfile, l);
  } else {
    win16::host::SetWindowsDir(l.sWinDir);
    testing_support::restoreState(l.state);
  }
  s_lpCurrent = &l;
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

host::EventSink &hookSink() {
  class HookSink : public host::EventSink {
  public:
    void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
      SCSHook(kEmulatorDC, uCode, uCount, lpData);
    }
    void onWarning(uint64_t, const std::string &) override {}
  };
  static HookSink s_sink;
  return s_sink;
}

} // namespace fuzz
