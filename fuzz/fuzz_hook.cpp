// fuzz_hook.cpp - sequences of hook events with any codes, counts and data,
// on one of the profiles of fuzz_extension.cpp.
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

namespace {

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
  fuzz::useProfile(in.byte() % fuzz::kProfiles);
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
