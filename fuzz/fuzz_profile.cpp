// fuzz_profile.cpp - the profile reader: a WIN.INI and a VANTOP.INI of any
// bytes, read by the extension at load, then one key written back and read.
//
// Input: a 16-bit length (little-endian), that many bytes of WIN.INI, the
// rest VANTOP.INI. WIN.INI's "Directory" may point anywhere; drive P: is the
// directory of VANTOP.INI.
#include "fuzz_common.h"

#include "host.h"
#include "testhooks.h"
#include "win16.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

struct Dirs {
  std::string sWinDir, sProfile;
};

const Dirs &dirs() {
  static const Dirs d = [] {
    const std::string &sScratch = fuzz::scratchDir();
    Dirs x{sScratch + "/windir", sScratch + "/p"};
    mkdir(x.sWinDir.c_str(), 0700);
    mkdir(x.sProfile.c_str(), 0700);
    std::string sError;
    win16::host::SetWindowsDir(x.sWinDir);
    if (!win16::host::MapDrive("P=" + x.sProfile, sError))
      std::abort();
    return x;
  }();
  return d;
}

// A write of one key, then a read of it: the editor on any text. A file the
// reader refuses is never written, and then the key cannot be read back.
void writeAndReadBack(const std::string &sPath) {
  if (!WritePrivateProfileString("WinDos", "DefaultFile", "P:\\OUT\\JOB0002.PRN", sPath.c_str()))
    return;
  char szValue[40];
  GetPrivateProfileString("WinDos", "DefaultFile", "", szValue, sizeof szValue, sPath.c_str());
  if (std::strcmp(szValue, "P:\\OUT\\JOB0002.PRN") != 0)
    std::abort();
}

// The lists of sections and keys into buffers of every small size.
void readLists(const std::string &sPath) {
  for (int16_t nSize = 0; nSize < 4; nSize++) {
    char aBuf[4];
    GetPrivateProfileString(nullptr, nullptr, "", aBuf, nSize, sPath.c_str());
    GetPrivateProfileString("WinDos", nullptr, "", aBuf, nSize, sPath.c_str());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  const Dirs &d = dirs();
  fuzz::Input in{lpData, cb};
  size_t cbWinIni = in.word();
  const uint8_t *lpWinIni = in.lp;
  cbWinIni = in.take(cbWinIni);
  std::string sProfile = d.sProfile + "/VANTOP.INI";
  fuzz::removeCreatedFiles();
  fuzz::writeFile(d.sWinDir + "/WIN.INI", lpWinIni, cbWinIni);
  fuzz::writeFile(sProfile, in.lp, in.cb);
  fuzz::loadExtension();
  readLists(sProfile);
  writeAndReadBack(sProfile);
  // Freed by the input that parsed it, so that libFuzzer sees no leak to look for.
  win16::test::ForgetProfiles();
  return 0;
}
