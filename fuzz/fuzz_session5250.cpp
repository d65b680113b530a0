// fuzz_session5250.cpp - the telnet and TN5250E layers of a printer session
// on any bytes from a host, fed whole and in pieces: the same events and the
// same bytes back, and every record's data inside the record.
//
// Input: a byte that picks the device names the printer offers (bits 0-1)
// and seeds the sizes of the pieces, then the host's bytes. Every print
// record is answered, as the printer answers it, by its flags.
#include "fuzz_common.h"
#include "tn5250e.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Recorder : public host::tn5250e::Events {
public:
  explicit Recorder(host::tn5250e::Protocol *&lpProtocol) : m_lpProtocol(lpProtocol) {}
  std::vector<std::string> log;

  void onStarted(const std::string &sDevice, const std::string &sCode,
                 const std::string &) override {
    log.push_back("started " + sDevice + " " + sCode);
  }
  void onRecord(const host::tn5250e::Record &rec) override {
    if (rec.cbData > rec.cbRecord || (rec.cbData > 0 && !rec.lpData))
      std::abort();
    log.push_back("record " + std::to_string(rec.uFlags) + " " + std::to_string(rec.uOpcode) + " " +
                  std::string(reinterpret_cast<const char *>(rec.lpData), rec.cbData));
    m_lpProtocol->answer(host::tn5250e::endsSpooledFile(rec) ? host::tn5250e::Answer::PrintComplete
                         : rec.uFlags & 1                    ? host::tn5250e::Answer::Intervention
                                                             : host::tn5250e::Answer::Ready);
  }
  void onBroken(const std::string &sWhat) override {
    log.push_back("broken " + sWhat);
    m_lpProtocol->answer(host::tn5250e::Answer::Invalid);
  }
  void onFailed(const std::string &sWhy, host::HostLink::Failure kind) override {
    log.push_back("failed " + std::to_string(static_cast<int>(kind)) + " " + sWhy);
  }
  void onStep(const std::string &sStep) override { log.push_back("step " + sStep); }

private:
  host::tn5250e::Protocol *&m_lpProtocol;
};

host::Tn5250eSettings wishFor(uint8_t b) {
  static const std::vector<std::string> kDevices[] = {
      {}, {"PRT01"}, {"PRT01", "PRT02"}, {"P", "Q", "R"}};
  host::Tn5250eSettings wish;
  wish.aDevices = kDevices[b & 3];
  return wish;
}

// The log and the bytes sent back, for the host's bytes in pieces of the
// sizes that uSeed picks (0: whole); a second connection after a failure.
std::pair<std::vector<std::string>, std::string> run(uint8_t bWish, unsigned uSeed,
                                                     const uint8_t *lpBytes, size_t cb) {
  host::tn5250e::Protocol *lpProtocol = nullptr;
  Recorder recorder(lpProtocol);
  host::tn5250e::Protocol protocol(recorder, wishFor(bWish));
  lpProtocol = &protocol;
  protocol.reset();
  std::string sOut;
  for (size_t i = 0; i < cb;) {
    size_t cbPiece = uSeed == 0 ? cb : 1 + (uSeed = uSeed * 1103515245u + 12345u) % 7;
    cbPiece = std::min(cbPiece, cb - i);
    i += protocol.feed(lpBytes + i, cbPiece);
    sOut += protocol.pending();
    protocol.pending().clear();
  }
  recorder.log.push_back("device " + protocol.device());
  return {recorder.log, sOut};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *lpData, size_t cb) {
  return fuzz::sameWholeAndInPieces(lpData, cb, run);
}
