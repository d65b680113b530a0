// fuzz_decode.cpp - the SCS decoder alone on any bytes, fed whole and in
// pieces, with the promises of its events checked.
//
// Input: a byte of decoder switches (bits 0-2: literal controls, all D2,
// ATRN as TRN; bits 3-4: the host code page; bit 5: the 5250 reading), a
// byte that seeds the sizes of the pieces, then the stream: one job.
#include "fuzz_common.h"

#include "scscodes.h"
#include "scsdecode.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Event {
  uint16_t uCode;
  uint16_t uCount;
  std::vector<uint8_t> aData;
  uint64_t uOffset; // of a warning; events have none
  bool operator==(const Event &) const = default;
};

class Recorder : public host::EventSink {
public:
  std::vector<Event> aEvents;

  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    size_t cbData = isTwoByteCode(uCode) ? uCount - 1u : uCount;
    aEvents.push_back({uCode, uCount, std::vector<uint8_t>(lpData, lpData + cbData), 0});
  }
  void onWarning(uint64_t uOffset, const std::string &) override {
    aEvents.push_back({0, 0, {}, uOffset});
  }
};

struct Decoder {
  host::DecoderSettings options;
  host::CodePageTable aTable;
  std::unique_ptr<host::ScsDecoder> lpDecoder;
};

Recorder s_recorder;

Decoder &decoderFor(uint8_t bSwitches) {
  static std::map<uint8_t, Decoder> s_mapDecoders;
  Decoder &d = s_mapDecoders[bSwitches & 0x3F];
  if (!d.lpDecoder) {
    d.options = fuzz::decoderOptions(bSwitches);
    d.options.bScs5250 = bSwitches & 0x20;
    std::string sError;
    d.lpDecoder = host::ScsDecoder::create(d.options, s_recorder, sError);
    if (!d.lpDecoder || !host::buildCodePageTable(d.options.uCodePage, d.aTable, sError))
      std::abort();
  }
  return d;
}

// The codes the decoder hands on: a control byte with the options applied, or
// a CSP class it knows (class D2 only as SCD unless all D2 are asked for). The
// 5250 reading turns every PP into other events.
bool isCodeItEmits(const Decoder &d, const Event &e) {
  uint16_t uCode = e.uCode;
  if (uCode == SCS_TEXT)
    return true;
  if (uCode == SCS_PP && d.options.bScs5250)
    return false;
  if (isTwoByteCode(uCode))
    return uCode != SCS_SCD || d.options.bAllD2 ||
           (e.uCount >= 2 && e.aData[0] == SCS_SCD_FUNCTION);
  if (uCode < SCS_ATRN || uCode > SCS_LAST_ONE_BYTE || uCode == SCS_CSP)
    return false;
  if (uCode == SCS_ATRN && d.options.bAtrnAsTrn)
    return false;
  bool bMapped = uCode == SCS_RNL || uCode == SCS_IRS || uCode == SCS_RFF;
  return d.options.bLiteralControls || !bMapped;
}

// How many parameter bytes a control's frame gives it, or -1 for a count of
// its own (0 to 255).
int fixedCount(uint16_t uCode) {
  switch (uCode) {
  case SCS_VCS:
  case SCS_GE:
    return 1;
  case SCS_SA:
  case SCS_PP:
    return 2;
  case SCS_ATRN:
  case SCS_TRN:
  case SCS_X36:
    return -1;
  default:
    return 0;
  }
}

// What the events hold comes from the stream: its graphics converted, its
// parameters. The 5250 reading adds at most the blanks (0x20, the code page's
// 0x40) and line ends of a move, and one format function, for each PP or CSP
// byte: every such byte of the stream raises the bounds.
void checkEvents(const Decoder &d, const std::vector<Event> &aEvents, const uint8_t *lpStream,
                 size_t cbStream) {
  std::array<bool, 256> aConverted{};
  for (unsigned b = 0x40; b < 256; b++)
    aConverted[d.aTable[b]] = true;
  size_t cbGraphics = 0, cbText = 0, cControls = 0, cAdded = 0, cMade = 0;
  for (size_t i = 0; i < cbStream; i++) {
    cbGraphics += lpStream[i] >= 0x40;
    cControls += lpStream[i] < 0x40;
    cAdded += d.options.bScs5250 && (lpStream[i] == SCS_PP || lpStream[i] == SCS_CSP);
  }
  uint64_t uLastWarning = 0;
  bool bWarned = false;
  size_t cbEvents = 0;
  for (const Event &e : aEvents) {
    if (e.uCode == 0) { // a warning: at a function's start, after the last one
      if (e.uOffset >= cbStream || (bWarned && e.uOffset <= uLastWarning))
        std::abort();
      uLastWarning = e.uOffset;
      bWarned = true;
      continue;
    }
    if (!isCodeItEmits(d, e))
      std::abort();
    cbEvents += e.aData.size();
    cMade++;
    if (e.uCode == SCS_TEXT) {
      if (e.uCount == 0 || e.uCount > host::ScsDecoder::kRunSize)
        std::abort();
      for (uint8_t c : e.aData)
        if (!aConverted[c])
          std::abort();
      cbText += e.uCount;
    } else if (isTwoByteCode(e.uCode)) {
      if (e.uCount == 0)
        std::abort(); // the length counts itself
    } else if (int nCount = fixedCount(e.uCode); nCount >= 0 && e.uCount != nCount) {
      std::abort();
    }
  }
  if (cbText > cbGraphics + 512 * cAdded || cbEvents > cbStream + 512 * cAdded ||
      cMade > cbGraphics + cControls + 258 * cAdded)
    std::abort();
}

// A stream without PP and CSP bytes reads in the 5250 reading as in the LU1
// reading.
bool readsAsLu1(const Decoder &d, const uint8_t *lp, size_t cb) {
  return d.options.bScs5250 && std::find(lp, lp + cb, SCS_PP) == lp + cb &&
         std::find(lp, lp + cb, SCS_CSP) == lp + cb;
}

// Pieces of 1 to 64 bytes, sizes from a small generator seeded by the input.
void feedInPieces(host::ScsDecoder &decoder, const uint8_t *lp, size_t cb, uint8_t bSeed) {
  uint32_t uState = bSeed * 2654435761u + 1;
  while (cb > 0) {
    uState = uState * 1103515245u + 12345u;
    size_t cbPiece = std::min<size_t>(cb, 1 + (uState >> 16) % 64);
    decoder.feed(lp, cbPiece);
    lp += cbPiece;
    cb -= cbPiece;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  fuzz::Input in{lpData, cb};
  uint8_t bSwitches = in.byte();
  Decoder &d = decoderFor(bSwitches);
  uint8_t bSeed = in.byte();
  s_recorder.aEvents.clear();
  d.lpDecoder->feed(in.lp, in.cb);
  d.lpDecoder->finish();
  std::vector<Event> aWhole = std::move(s_recorder.aEvents);
  checkEvents(d, aWhole, in.lp, in.cb);
  s_recorder.aEvents.clear();
  feedInPieces(*d.lpDecoder, in.lp, in.cb, bSeed);
  d.lpDecoder->finish();
  if (s_recorder.aEvents != aWhole)
    std::abort();
  if (readsAsLu1(d, in.lp, in.cb)) {
    Decoder &lu1 = decoderFor(static_cast<uint8_t>(bSwitches & ~0x20));
    s_recorder.aEvents.clear();
    lu1.lpDecoder->feed(in.lp, in.cb);
    lu1.lpDecoder->finish();
    if (s_recorder.aEvents != aWhole)
      std::abort();
  }
  return 0;
}
