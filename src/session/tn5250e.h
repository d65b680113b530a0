// tn5250e.h - the TN5250E layer of a printer session (RFC 1205, 2877 and
// 4777): the negotiation as a virtual 3812 (TERMINAL-TYPE IBM-3812-1, BINARY
// and EOR both ways, NEW-ENVIRON with the device's variables), the startup
// response that says whether the host gave the device, the 5250 records'
// headers, and the answers that go back.
//
// No I/O, as the telnet layer under it: bytes in through feed(), bytes out of
// pending(), and what happens told to the Events.
#pragma once

#include "session.h"
#include "telnet.h"

#include <cstdint>
#include <string>

namespace host::tn5250e {

// The words and bytes of a 5250 record's header: its length (2 bytes), the
// GDS record type, the flow, the variable header's length, two flag bytes
// and the opcode.
inline constexpr uint16_t kGdsType = 0x12A0;
enum : uint16_t { kFlowStartup = 0x9000, kFlowPrint = 0x0101, kFlowAnswer = 0x0102 };
enum : uint8_t { // the first flag byte of a printer's records
  kFlagError = 0x80,
  kFlagIntervention = 0x40,
  kFlagReady = 0x20,
  kFlagFirstOfChain = 0x10,
  kFlagLastOfChain = 0x08,
};
enum : uint8_t { kOpPrint = 0x01, kOpClear = 0x02 };
inline constexpr size_t kFixedHeader = 6;    // length, type and flow
inline constexpr size_t kMaxRecord = 0xFFFF; // what the length can say

// A host's record, header checked: its data are what follows the variable
// header.
struct Record {
  uint16_t uFlow = 0;
  uint8_t uFlags = 0;
  uint8_t uOpcode = 0;
  const uint8_t *lpData = nullptr;
  size_t cbData = 0;
  size_t cbRecord = 0;
};

// The null print record: last of chain but not first, no data but a 00. It
// ends a spooled file, whatever its length says.
inline bool endsSpooledFile(const Record &rec) {
  return (rec.uFlags & (kFlagFirstOfChain | kFlagLastOfChain)) == kFlagLastOfChain &&
         (rec.cbData == 0 || (rec.cbData == 1 && rec.lpData[0] == 0));
}

// What the printer answers a record with.
enum class Answer : uint8_t {
  PrintComplete, // the record's bytes went where they should
  Intervention,  // intervention required: the printer is not ready
  Ready,         // the condition of an intervention is over
  Invalid,       // the record is no print command the printer knows
};
const char *answerName(Answer answer);

class Events {
public:
  // The host's startup response gave the device, with a code of success
  // (I901, I902, I906, sMeaning saying what it is).
  virtual void onStarted(const std::string &sDevice, const std::string &sCode,
                         const std::string &sMeaning) = 0;
  // A record after the startup response, its header checked.
  virtual void onRecord(const Record &rec) = 0;
  // A record that breaks the layout, said with where (sWhat); it is dropped.
  virtual void onBroken(const std::string &sWhat) = 0;
  // The session cannot go on on this connection (sWhy in plain words), and
  // what may mend it.
  virtual void onFailed(const std::string &sWhy, HostLink::Failure kind) = 0;
  // A step of the negotiation, in words for the trace.
  virtual void onStep(const std::string &sStep) = 0;

protected:
  ~Events() = default;
};

class Protocol final : private telnet::Events {
public:
  static constexpr const char *kPrinterType = "IBM-3812-1";

  Protocol(tn5250e::Events &events, Tn5250eSettings settings);

  size_t feed(const uint8_t *lpBytes, size_t cb) { return m_telnet.feed(lpBytes, cb); }
  std::string &pending() { return m_telnet.pending(); }
  void tlsOn() { m_telnet.tlsOn(); }

  // The startup response said that printing may start.
  bool isReady() const { return m_bReady; }
  // The device the host gave, else the one asked for last (empty: none).
  const std::string &device() const { return m_sDevice; }

  void answer(Answer answer);

  // A new connection; it asks for the device the last one was to try next.
  void reset();

private:
  // telnet::Events
  void onData(const uint8_t *lpBytes, size_t cb) override;
  void onEndOfRecord() override;
  void onSubnegotiation(uint8_t uOption, const uint8_t *lpBytes, size_t cb) override;
  void onCommand(uint8_t) override {}
  bool accepts(telnet::Side side, uint8_t uOption) override;
  void onOptionChanged(telnet::Side side, uint8_t uOption, bool bOn) override;
  void onProtocolError(const std::string &sWhat) override { fail(sWhat, HostLink::Failure::Lost); }

  void environ(const uint8_t *lp, size_t cb);
  void sendEnviron(bool bDeviceOnly);
  bool checkHeader(Record &rec, std::string &sWhat) const;
  void startupResponse(const Record &rec);
  void startupFailed(const std::string &sCode);
  void nextDevice() {
    m_iDevice = m_settings.aDevices.empty() ? 0 : (m_iDevice + 1) % m_settings.aDevices.size();
  }
  std::string askedFor() const;
  void fail(const std::string &sWhy, HostLink::Failure kind);

  tn5250e::Events &m_events;
  telnet::Telnet m_telnet;
  Tn5250eSettings m_settings;
  size_t m_iDevice = 0; // of m_settings.aDevices: the one asked for
  size_t m_nAsked = 0;  // names asked for on this connection
  bool m_bReady = false;
  bool m_bFailed = false;
  std::string m_sDevice;
  std::string m_sRecord; // the record being received, undoubled, up to kMaxRecord
  size_t m_cbRecord = 0; // and how many bytes it had
};

} // namespace host::tn5250e
