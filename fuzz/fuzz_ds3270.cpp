// fuzz_ds3270.cpp - records of the 3270 data stream through the printer
// buffer and its events into the extension, on one of the profiles of
// fuzz_extension.cpp. Each record lies in a block of exactly its size, so a
// read beyond it is caught.
//
// Input: a byte of switches (bits 0-1: the maximum print position 132, 40,
// 80 or 256; bit 2: blank lines; bit 3: FF anywhere; bits 4-5: the host code
// page; bit 6: the first record is a BIND image), a byte that picks the
// profile, then the records of one job, each ended by FF EF.
#include "fuzz_common.h"
#include "fuzz_extension.h"

#include "ds3270.h"
#include "scsxt.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

host::Ds3270Settings optionsFrom(uint8_t bSwitches) {
  static const uint16_t kMpps[] = {132, 40, 80, 256};
  host::Ds3270Settings options;
  options.uMpp = kMpps[bSwitches & 3];
  options.bBlankLines = bSwitches & 4;
  options.bFfAnywhere = bSwitches & 8;
  options.uCodePage =
      fuzz::decoderOptions(static_cast<uint8_t>((bSwitches >> 4 & 3) << 3)).uCodePage;
  return options;
}

// One buffer for each set of options, made when first wanted.
host::Ds3270Buffer &bufferFor(uint8_t bSwitches) {
  static std::array<std::unique_ptr<host::Ds3270Buffer>, 64> s_aBuffers;
  std::unique_ptr<host::Ds3270Buffer> &lpBuffer = s_aBuffers[bSwitches & 0x3F];
  std::string sError;
  if (!lpBuffer &&
      !(lpBuffer = host::Ds3270Buffer::create(optionsFrom(bSwitches), fuzz::hookSink(), sError)))
    std::abort();
  return *lpBuffer;
}

void runJob(const uint8_t *lpData, size_t cb) {
  fuzz::Input in{lpData, cb};
  uint8_t bSwitches = in.byte();
  fuzz::useProfile(in.byte() % fuzz::kProfiles);
  host::Ds3270Buffer &buffer = bufferFor(bSwitches);
  buffer.bind(nullptr, 0);
  fuzz::beginInput();
  uint8_t aNone[1] = {};
  SCSHook(fuzz::kEmulatorDC, SCS_JOBSTART, 0, aNone);
  const uint8_t kEnd[] = {0xFF, 0xEF};
  for (bool bFirst = true; in.cb > 0; bFirst = false) {
    const uint8_t *lpEnd = std::search(in.lp, in.lp + in.cb, kEnd, kEnd + 2);
    std::vector<uint8_t> aRecord(in.lp, lpEnd);
    in.take(aRecord.size() + 2);
    if (bFirst && (bSwitches & 0x40)) {
      buffer.bind(aRecord.data(), aRecord.size());
      continue;
    }
    buffer.record(aRecord.data(), aRecord.size());
  }
  buffer.finish();
  fuzz::endInput();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  fuzz::runInput(runJob, lpData, cb);
  return 0;
}
