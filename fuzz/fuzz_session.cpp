// fuzz_session.cpp - the telnet and TN3270E layers of a printer session on
// any bytes from a server, fed whole and in pieces: the same events, the same
// bytes back, and each record's data counted as it came.
//
// Input: a byte that picks what the printer asks for (bits 0-1, START_TLS
// with bit 2, plain TN3270 allowed with bit 3) and seeds the sizes of the
// pieces, then the server's bytes. The
// bytes after the server's FOLLOWS go on as if TLS had passed them through.
#include "fuzz_common.h"
#include "tn3270e.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Recorder : public host::tn3270e::Events {
public:
  explicit Recorder(host::tn3270e::Protocol *&lpProtocol) : m_lpProtocol(lpProtocol) {}
  std::vector<std::string> log;

  void onReady(const std::string &sLu, uint32_t uFunctions) override {
    log.push_back("ready " + sLu + " " + std::to_string(uFunctions));
  }
  void onRecordStart(const host::tn3270e::Header &header) override {
    m_cbData = 0;
    log.push_back("start " + std::to_string(header.uDataType) + " " + std::to_string(header.uSeq));
  }
  void onRecordData(const host::tn3270e::Header &, const uint8_t *lpBytes, size_t cb) override {
    if (cb == 0)
      std::abort(); // no empty pieces
    m_cbData += cb;
    if (log.empty() || log.back().rfind("data ", 0) != 0)
      log.push_back("data ");
    log.back().append(reinterpret_cast<const char *>(lpBytes), cb);
  }
  void onRecordEnd(const host::tn3270e::Header &header, uint64_t cbData) override {
    if (cbData != m_cbData)
      std::abort();
    log.push_back("end " + std::to_string(cbData));
    if (header.uResponse != 0)
      m_lpProtocol->respond(header, header.uSeq % 2 == 0, 0x01);
  }
  void onLeft() override { log.push_back("left"); }
  void onAbortOutput() override { log.push_back("abort output"); }
  void onFailed(const std::string &sWhy) override { log.push_back("failed " + sWhy); }
  void onRefused(const std::string &sWhy, const std::string &sNext) override {
    log.push_back("refused " + sWhy + " " + sNext);
  }
  void onStep(const std::string &sStep) override { log.push_back("step " + sStep); }
  void onDropped(const std::string &sWhat) override { log.push_back("dropped " + sWhat); }

private:
  host::tn3270e::Protocol *&m_lpProtocol;
  uint64_t m_cbData = 0;
};

host::Tn3270eSettings wishFor(uint8_t b) {
  bool bStartTls = b & 4, bPlain = b & 8;
  switch (b & 3) {
  case 0:
    return {{}, "", bStartTls, bPlain};
  case 1:
    return {{"PRT1", "PRT2"}, "", bStartTls, bPlain};
  case 2:
    return {{}, "TERM1", bStartTls, bPlain};
  default:
    return {{"P"}, "", bStartTls, bPlain};
  }
}

// The log and the bytes sent back, for the server's bytes in pieces of the
// sizes that uSeed picks (0: whole).
std::pair<std::vector<std::string>, std::string> run(uint8_t bWish, unsigned uSeed,
                                                     const uint8_t *lpBytes, size_t cb) {
  host::tn3270e::Protocol *lpProtocol = nullptr;
  Recorder recorder(lpProtocol);
  host::tn3270e::Protocol protocol(recorder, wishFor(bWish));
  lpProtocol = &protocol;
  std::string sOut;
  for (size_t i = 0; i < cb;) {
    size_t cbPiece = uSeed == 0 ? cb : 1 + (uSeed = uSeed * 1103515245u + 12345u) % 7;
    cbPiece = std::min(cbPiece, cb - i);
    size_t cbTaken = protocol.feed(lpBytes + i, cbPiece);
    if (protocol.tlsFollows()) {
      recorder.log.push_back("tls at " + std::to_string(i + cbTaken));
      protocol.tlsOn();
    }
    sOut += protocol.pending();
    protocol.pending().clear();
    i += cbTaken;
  }
  return {recorder.log, sOut};
}

} // namespace

// Pieces may split a data run in two log lines' worth of calls, which the
// recorder joins: the logs match exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  return fuzz::sameWholeAndInPieces(lpData, cb, run);
}
