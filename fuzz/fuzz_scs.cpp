// fuzz_scs.cpp - SCS print streams through the decoder and its events into
// the extension, on one of the profiles of fuzz_extension.cpp.
//
// Input: a byte of decoder switches (bits 0-2: literal controls, all D2,
// ATRN as TRN; bits 3-4: the host code page; bits 5-7: the block size the
// stream is fed in), a byte that picks the profile, then the stream: one job.
#include "fuzz_common.h"
#include "fuzz_extension.h"

#include "scsdecode.h"
#include "scsxt.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace {

host::ScsDecoder &decoderFor(uint8_t bSwitches) {
  static std::map<uint8_t, std::unique_ptr<host::ScsDecoder>> s_mapDecoders;
  auto &lpDecoder = s_mapDecoders[bSwitches & 0x1F];
  if (!lpDecoder) {
    std::string sError;
    lpDecoder = host::ScsDecoder::create(fuzz::decoderOptions(bSwitches), fuzz::hookSink(), sError);
    if (!lpDecoder)
      std::abort();
  }
  return *lpDecoder;
}

void runJob(const uint8_t *lpData, size_t cb) {
  static const size_t kBlockSizes[] = {1, 2, 3, 7, 64, 255, 4096, 65536};
  fuzz::Input in{lpData, cb};
  uint8_t bSwitches = in.byte();
  fuzz::useProfile(in.byte() % fuzz::kProfiles);
  host::ScsDecoder &decoder = decoderFor(bSwitches);
  size_t cbBlock = kBlockSizes[bSwitches >> 5];
  fuzz::beginInput();
  uint8_t aNone[1] = {};
  SCSHook(fuzz::kEmulatorDC, SCS_JOBSTART, 0, aNone);
  while (in.cb > 0) {
    const uint8_t *lpBlock = in.lp;
    decoder.feed(lpBlock, in.take(cbBlock));
  }
  decoder.finish();
  fuzz::endInput();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  fuzz::runInput(runJob, lpData, cb);
  return 0;
}
