// fuzz_hook.cpp - sequences of hook events with any codes, counts and data,
// on one of a few profiles that switch the extension's paths on.
//
// Input: a byte that picks the profile, then events. An event is a byte that
// picks a code from the known ones (below 0xF0) or is followed by a code of
// any value (0xF0 and above), then a count byte (0xFF: a 16-bit count
// follows), then the data. The data buffer holds exactly as many bytes as the
// count says (one fewer for the four two-byte codes), so that a read beyond
// them is seen; bytes the input does not give are 0.
#include "fuzz_common.h"
#include "fuzz_extension.h"

#include "scsxt.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

const char *const kProfiles[] = {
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

constexpr uint16_t kCodes[] = {
    SCS_JOBSTART, SCS_JOBEND, SCS_TEXT, SCS_ATRN, SCS_VCS, SCS_HT,  SCS_RNL, SCS_GE,
    SCS_VT,       SCS_FF,     SCS_CR,   SCS_NL,   SCS_BS,  SCS_IRS, SCS_LF,  SCS_SA,
    SCS_CSP,      SCS_BEL,    SCS_PP,   SCS_TRN,  SCS_X36, SCS_RFF, SCS_SHF, SCS_SVF,
    SCS_SLD,      SCS_SCD,    0x3F,     0x40,     0x2BC3,  0x0101,  0xFFFF,
};

uint16_t nextCode(fuzz::Input &in) {
  uint8_t b = in.byte();
  return b >= 0xF0 ? in.word() : kCodes[b % std::size(kCodes)];
}

void oneEvent(fuzz::Input &in) {
  uint16_t uCode = nextCode(in);
  uint8_t b = in.byte();
  uint16_t uCount = b == 0xFF ? in.word() : b;
  size_t cbData = isTwoByteCode(uCode) && uCount > 0 ? uCount - 1u : uCount;
  std::unique_ptr<uint8_t[]> lpData(new uint8_t[cbData]());
  const uint8_t *lpFrom = in.lp;
  std::memcpy(lpData.get(), lpFrom, in.take(cbData));
  SCSHook(fuzz::kEmulatorDC, uCode, uCount, lpData.get());
}

void runEvents(const uint8_t *lpData, size_t cb) {
  fuzz::Input in{lpData, cb};
  size_t iProfile = in.byte() % std::size(kProfiles);
  fuzz::useProfile(std::to_string(iProfile), kProfiles[iProfile], std::strlen(kProfiles[iProfile]));
  fuzz::beginInput();
  while (in.cb > 0)
    oneEvent(in);
  fuzz::endInput();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  fuzz::runInput(runEvents, lpData, cb);
  return 0;
}
