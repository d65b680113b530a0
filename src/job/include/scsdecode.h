// scsdecode.h - the SCS decoder: a host print stream, block by block, into the
// events of the extension's hook, in order.
#pragma once

#include "codepage.h"
#include "scs5250.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct DecoderSettings {
  unsigned uCodePage = 37;       // the host code page of the text (--codepage)
  bool bLiteralControls = false; // RNL, IRS and RFF keep their own codes (--literal-controls)
  bool bAllD2 = false;           // every CSP D2 function is handed on (--all-d2)
  bool bAtrnAsTrn = false;       // ATRN data are handed on as TRN (--atrn-as-trn)
  bool bScs5250 = false;         // the 5250 reading of IBM i's stream (--scs5250): scs5250.h
};

// Where the decoder delivers what it finds. Called from inside feed() and
// finish(), which must not be called again from within these calls.
class EventSink {
public:
  // One event, in the hook's layout: uCode and uCount as the hook takes them,
  // lpData at the text or the parameter bytes (uCount of them, uCount - 1 for
  // the two-byte codes, whose count counts the length byte). The bytes are the
  // sink's to change, for the length of the call only.
  virtual void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) = 0;
  // A framing problem; uOffset is that of the function's first byte, counted
  // from the start of the job.
  virtual void onWarning(uint64_t uOffset, const std::string &sMessage) = 0;
  // A step of a 3270 data stream record (its command, WCC, an order), for
  // the trace; only when the buffer is asked to say them.
  virtual void onStep(const std::string &sStep) { (void)sStep; }

protected:
  ~EventSink() = default;
};

// One job at a time. Events come out as soon as they are complete, except
// text, which is gathered into runs of up to kRunSize bytes: a run is handed
// on when it is full, at the next control and at finish(), never at the end of
// a block, so that how the stream is cut into blocks changes no event.
// Neither job start nor job end comes from the decoder: the caller brackets
// each job with them. SO and SI are controls like any other: the extension
// takes code page 1252 only, so double-byte text between them goes through the
// single-byte table as it stands.
class ScsDecoder {
public:
  static constexpr size_t kRunSize = 4096;
  enum class Frame : uint8_t; // how a byte below 0x40 is framed

  // Null when the options name a code page that cannot be used; sError then
  // says why.
  static std::unique_ptr<ScsDecoder> create(const DecoderSettings &options, EventSink &sink,
                                            std::string &sError);

  // The next cb bytes of the job.
  void feed(const uint8_t *lpBytes, size_t cb);
  // The job's input has ended: the last text run is handed on, a function cut
  // short is reported and dropped, and the decoder is ready for the next job
  // (offsets count from 0 again).
  void finish();

private:
  // The longest functions: 35 FF and 255 data bytes, or 2B, a class and a
  // length byte of FF (counting itself) and 254 parameter bytes.
  static constexpr size_t kMaxFunction = 2 + 255;

  ScsDecoder(const DecoderSettings &options, const CodePageTable &aTable, EventSink &sink);

  // Every event goes out here: through the 5250 reading when it is on.
  void emit(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
    if (m_lp5250) [[unlikely]]
      m_lp5250->emit(uCode, uCount, lpData);
    else
      m_sink.onEvent(uCode, uCount, lpData);
  }
  const uint8_t *gatherText(const uint8_t *lp, const uint8_t *lpEnd);
  void convertWord(const uint8_t *lp, uint8_t *lpRun) const; // eight bytes, whatever they are
  void flushText();
  const uint8_t *takeControl(const uint8_t *lp, const uint8_t *lpEnd);
  const uint8_t *beginFunction(const uint8_t *lp, const uint8_t *lpEnd, Frame frame);
  const uint8_t *takeFunctionBytes(const uint8_t *lp, const uint8_t *lpEnd);
  void advanceFunction();
  void dispatchFunction();
  void dispatchCsp();
  uint16_t controlCode(uint8_t c) const;
  std::string functionName() const;
  void reportCutShort();

  DecoderSettings m_options;
  CodePageTable m_aTable;
  // Two graphics at a time: indexed and filled by two bytes as they lie in
  // memory, each pair's entry the pair converted.
  std::array<uint16_t, 1 << 16> m_aPairs;
  // What each byte below 0x40 starts, and the code it goes out under with the
  // options applied.
  struct Control {
    uint16_t uCode;
    Frame frame;
  };
  std::array<Control, 0x40> m_aControls;
  EventSink &m_sink;
  std::unique_ptr<Scs5250Reading> m_lp5250; // null in the LU1 reading
  // Of the next block's first byte, from the start of the job; while feed()
  // runs, of the first byte of m_lpBlock, the block it takes.
  uint64_t m_uOffset = 0;
  const uint8_t *m_lpBlock = nullptr;
  std::array<uint8_t, kRunSize> m_aRun;
  size_t m_cbRun = 0;
  // The function being gathered: m_cbFunc bytes held, m_cbWant wanted so far
  // (its header until that tells the whole length).
  std::array<uint8_t, kMaxFunction> m_aFunc;
  size_t m_cbFunc = 0;
  size_t m_cbWant = 0;
  bool m_bSized = false;
  uint64_t m_uFuncOffset = 0; // of the function being gathered or dispatched
};

} // namespace host
