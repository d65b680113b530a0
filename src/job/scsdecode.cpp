// scsdecode.cpp - the SCS decoder: framing of the controls, text runs.
#include "scsdecode.h"

#include "scscodes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace host {

enum class ScsDecoder::Frame : uint8_t { Dropped, Plain, OneParam, TwoParams, Counted, Csp };

namespace {

constexpr uint8_t kFirstGraphic = 0x40;
constexpr uint8_t kFirstControl = SCS_ATRN; // 00, 01 and 02 are dropped
constexpr uint8_t kClassD2 = SCS_SCD & 0xFF;

// The stream, as this decoder reads it (bytes in hexadecimal):
//
//   stream    := { text | dropped | control }
//   text      := 40..FF                      a graphic of the host code page
//   dropped   := 00 | 01 | 02
//   control   := counted | csp | two-param | one-param | plain
//   counted   := (03 ATRN | 35 TRN | 36) N byte{N}
//                                            N counts the bytes after it, 0..255
//   csp       := 2B class L byte{L-1}        L counts itself and what follows;
//                                            L = 0 is an error (the three bytes
//                                            are skipped); for class D2 the first
//                                            byte after L is the function
//   two-param := (28 SA | 34 PP) byte byte
//   one-param := (04 VCS | 08 GE) byte
//   plain     := every other byte 03..3F
//
// A function may be cut anywhere by the end of a block; its bytes are kept
// until it is whole. The 5250 reading frames the same stream the same way;
// it reads PP and CSP functions otherwise (scs5250.cpp).
using Frame = ScsDecoder::Frame;

constexpr Frame frameOf(uint8_t c) {
  if (c < kFirstControl)
    return Frame::Dropped;
  switch (c) {
  case SCS_VCS:
  case SCS_GE:
    return Frame::OneParam;
  case SCS_SA:
  case SCS_PP:
    return Frame::TwoParams;
  case SCS_ATRN:
  case SCS_TRN:
  case SCS_X36:
    return Frame::Counted;
  case SCS_CSP:
    return Frame::Csp;
  default:
    return Frame::Plain;
  }
}

// The bytes up to and including the one that tells the function's length.
constexpr size_t headerLength(Frame frame) {
  switch (frame) {
  case Frame::Counted:
    return 2;
  case Frame::Csp:
    return 3;
  default:
    return 1;
  }
}

// The whole function's length, from its header; 0 for a CSP length byte of 0.
size_t functionLength(const uint8_t *aFunc) {
  switch (frameOf(aFunc[0])) {
  case Frame::Dropped:
  case Frame::Plain:
    return 1;
  case Frame::OneParam:
    return 2;
  case Frame::TwoParams:
    return 3;
  case Frame::Counted:
    return 2 + size_t{aFunc[1]};
  case Frame::Csp:
    return aFunc[2] == 0 ? 0 : 2 + size_t{aFunc[2]};
  }
  return 1;
}

// A graphic has one of its two top bits set (0x40 and up): in each byte of
// the word, the top bit of itself or of itself shifted left by one. The
// result has the top bit set in each byte that is not a graphic.
uint64_t nonGraphics(const uint8_t *lp) {
  constexpr uint64_t kTopBits = 0x8080808080808080ull;
  uint64_t u;
  std::memcpy(&u, lp, sizeof u);
  return ~(u | u << 1) & kTopBits;
}

} // namespace

std::unique_ptr<ScsDecoder> ScsDecoder::create(const DecoderSettings &options, EventSink &sink,
                                               std::string &sError) {
  CodePageTable aTable;
  if (!buildCodePageTable(options.uCodePage, aTable, sError))
    return nullptr;
  return std::unique_ptr<ScsDecoder>(new ScsDecoder(options, aTable, sink));
}

ScsDecoder::ScsDecoder(const DecoderSettings &options, const CodePageTable &aTable, EventSink &sink)
    : m_options(options), m_aTable(aTable), m_sink(sink) {
  if (options.bScs5250)
    m_lp5250 = std::make_unique<Scs5250Reading>(sink, options.uCodePage);
  for (size_t i = 0; i < m_aPairs.size(); i++) {
    uint8_t aPair[2];
    auto uIndex = static_cast<uint16_t>(i);
    std::memcpy(aPair, &uIndex, sizeof aPair);
    aPair[0] = m_aTable[aPair[0]];
    aPair[1] = m_aTable[aPair[1]];
    std::memcpy(&m_aPairs[i], aPair, sizeof aPair);
  }
  for (size_t c = 0; c < m_aControls.size(); c++)
    m_aControls[c] = {controlCode(static_cast<uint8_t>(c)), frameOf(static_cast<uint8_t>(c))};
}

void ScsDecoder::feed(const uint8_t *lpBytes, size_t cb) {
  m_lpBlock = lpBytes;
  const uint8_t *lp = lpBytes;
  const uint8_t *lpEnd = lpBytes + cb;
  lp = takeFunctionBytes(lp, lpEnd); // of a function the block before cut
  while (lp < lpEnd) {
    if (*lp >= kFirstGraphic) {
      lp = gatherText(lp, lpEnd);
    } else {
      lp = takeControl(lp, lpEnd);
    }
  }
  m_uOffset += cb;
}

void ScsDecoder::finish() {
  flushText();
  if (m_cbFunc != 0)
    reportCutShort();
  m_cbFunc = 0;
  m_uOffset = 0;
  if (m_lp5250)
    m_lp5250->endJob();
}

// The hot path: one table look-up a byte, and no call, up to the first byte
// that is not a graphic, the end of the input or a full run, which goes out.
// Eight bytes at a time, all eight converted and the run taken as far as the
// first that is not a graphic (the run cannot be full there); the last few of
// the input or the run one by one.
const uint8_t *ScsDecoder::gatherText(const uint8_t *lp, const uint8_t *lpEnd) {
  uint8_t *lpRun = m_aRun.data() + m_cbRun;
  size_t cb = std::min(kRunSize - m_cbRun, static_cast<size_t>(lpEnd - lp));
  size_t cbWords = cb & ~size_t{7};
  size_t i = 0;
  for (; i < cbWords; i += 8) {
    uint64_t uStops = nonGraphics(lp + i);
    convertWord(lp + i, lpRun + i);
    if (uStops != 0) {
      i += static_cast<size_t>(std::countr_zero(uStops) / 8);
      m_cbRun += i;
      return lp + i;
    }
  }
  for (; i < cb && lp[i] >= kFirstGraphic; i++)
    lpRun[i] = m_aTable[lp[i]];
  m_cbRun += i;
  if (m_cbRun == kRunSize)
    flushText();
  return lp + i;
}

void ScsDecoder::convertWord(const uint8_t *lp, uint8_t *lpRun) const {
  for (int i = 0; i < 8; i += 2) {
    uint16_t uPair;
    std::memcpy(&uPair, lp + i, sizeof uPair);
    std::memcpy(lpRun + i, &m_aPairs[uPair], sizeof uPair);
  }
}

void ScsDecoder::flushText() {
  if (m_cbRun == 0) [[unlikely]] // most controls end a run of text
    return;
  emit(SCS_TEXT, static_cast<uint16_t>(m_cbRun), m_aRun.data());
  m_cbRun = 0;
}

// Dropped bytes leave the text run open: they are not there for the printer.
// A control without parameters, the common case, goes out at once. It is
// looked up again after the text's event, so that nothing of it waits across
// that call.
inline const uint8_t *ScsDecoder::takeControl(const uint8_t *lp, const uint8_t *lpEnd) {
  if (m_aControls[*lp].frame == Frame::Dropped) [[unlikely]]
    return lp + 1;
  flushText();
  Control control = m_aControls[*lp];
  if (control.frame != Frame::Plain) [[unlikely]]
    return beginFunction(lp, lpEnd, control.frame);
  emit(control.uCode, 0, m_aFunc.data());
  return lp + 1;
}

// A function whose bytes are all in this block goes out at once; one that the
// block's end cuts is gathered as the next blocks come.
const uint8_t *ScsDecoder::beginFunction(const uint8_t *lp, const uint8_t *lpEnd, Frame frame) {
  auto cbHave = static_cast<size_t>(lpEnd - lp);
  size_t cbWhole = cbHave >= headerLength(frame) ? functionLength(lp) : 0;
  m_uFuncOffset = m_uOffset + static_cast<uint64_t>(lp - m_lpBlock);
  if (cbWhole != 0 && cbWhole <= cbHave) {
    std::memcpy(m_aFunc.data(), lp, cbWhole);
    m_cbFunc = cbWhole;
    dispatchFunction();
    m_cbFunc = 0;
    return lp + cbWhole;
  }
  m_aFunc[0] = *lp;
  m_cbFunc = 1;
  m_cbWant = headerLength(frame);
  m_bSized = false;
  advanceFunction();
  return takeFunctionBytes(lp + 1, lpEnd);
}

// The bytes of the function being gathered, as far as this block holds them:
// when it returns, the function is out, or the block is used up.
const uint8_t *ScsDecoder::takeFunctionBytes(const uint8_t *lp, const uint8_t *lpEnd) {
  while (m_cbFunc != 0 && lp < lpEnd) {
    size_t cb = std::min(m_cbWant - m_cbFunc, static_cast<size_t>(lpEnd - lp));
    std::memcpy(m_aFunc.data() + m_cbFunc, lp, cb);
    m_cbFunc += cb;
    advanceFunction();
    lp += cb;
  }
  return lp;
}

// Once the header is in, the whole length is known; once that is in, the
// function goes out.
void ScsDecoder::advanceFunction() {
  if (m_cbFunc < m_cbWant)
    return;
  if (!m_bSized) {
    m_bSized = true;
    m_cbWant = functionLength(m_aFunc.data());
    if (m_cbWant == 0) {
      m_sink.onWarning(m_uFuncOffset, functionName() +
                                          " has a length byte of 0 (the length counts itself, so "
                                          "it is at least 1): its 3 bytes are skipped");
      m_cbFunc = 0;
      return;
    }
    if (m_cbFunc < m_cbWant)
      return;
  }
  dispatchFunction();
  m_cbFunc = 0;
}

void ScsDecoder::dispatchFunction() {
  Control control = m_aControls[m_aFunc[0]];
  switch (control.frame) {
  case Frame::Csp:
    dispatchCsp();
    break;
  case Frame::Counted:
    emit(control.uCode, m_aFunc[1], m_aFunc.data() + 2);
    break;
  case Frame::TwoParams:
    if (m_aFunc[0] == SCS_PP && m_lp5250) {
      m_lp5250->presentationPosition(m_aFunc[1], m_aFunc[2], m_uFuncOffset);
      break;
    }
    [[fallthrough]];
  default:
    emit(control.uCode, static_cast<uint16_t>(m_cbFunc - 1), m_aFunc.data() + 1);
    break;
  }
}

// Page size, margin, font and the other CSP functions are left out: the
// extension has no action for them, and would answer every D2 function but SCD
// with its 10-cpi string. The 5250 reading turns those it can into the
// extension's functions first.
void ScsDecoder::dispatchCsp() {
  uint8_t cLength = m_aFunc[2];
  uint8_t *lpParams = m_aFunc.data() + 3;
  uint16_t uCode = static_cast<uint16_t>(SCS_CSP << 8 | m_aFunc[1]);
  bool bScd = cLength >= 2 && lpParams[0] == SCS_SCD_FUNCTION;
  bool bHandOn = isTwoByteCode(uCode) && (m_aFunc[1] != kClassD2 || bScd || m_options.bAllD2);
  if (m_lp5250 && m_lp5250->controlSequence(m_aFunc.data(), m_uFuncOffset, bHandOn))
    return;
  if (bHandOn)
    emit(uCode, cLength, lpParams);
}

// Required line and page ends are plain line and page ends to the extension,
// which has built-in actions only for the latter.
uint16_t ScsDecoder::controlCode(uint8_t c) const {
  if (c == SCS_ATRN && m_options.bAtrnAsTrn)
    return SCS_TRN;
  if (m_options.bLiteralControls)
    return c;
  switch (c) {
  case SCS_RNL:
  case SCS_IRS:
    return SCS_NL;
  case SCS_RFF:
    return SCS_FF;
  default:
    return c;
  }
}

// "0x35", or "0x2BC1" once the class of a CSP is in.
std::string ScsDecoder::functionName() const {
  char sz[8];
  if (m_aFunc[0] == SCS_CSP && m_cbFunc >= 2)
    std::snprintf(sz, sizeof sz, "0x2B%02X", m_aFunc[1]);
  else
    std::snprintf(sz, sizeof sz, "0x%02X", m_aFunc[0]);
  return sz;
}

void ScsDecoder::reportCutShort() {
  std::string sWhere;
  if (m_bSized)
    sWhere = "after " + std::to_string(m_cbFunc) + " of its " + std::to_string(m_cbWant) + " bytes";
  else if (frameOf(m_aFunc[0]) == Frame::Counted)
    sWhere = "before its count byte";
  else if (m_cbFunc == 1)
    sWhere = "before its class byte";
  else
    sWhere = "before its length byte";
  m_sink.onWarning(m_uFuncOffset, functionName() + " cut short by the end of the input " + sWhere);
}

} // namespace host
