// tn3270e.h - the TN3270E layer of a printer session (RFC 2355): the
// negotiation as a printer (device type IBM-3287-1, CONNECT or ASSOCIATE, the
// functions), the records' 5-byte headers, and the responses that go back.
//
// No I/O, as the telnet layer under it: bytes in through feed(), bytes out of
// pending(), and what happens told to the Events.
#pragma once

#include "session.h"
#include "telnet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host::tn3270e {

enum : uint8_t { // DATA-TYPE
  k3270Data = 0x00,
  kScsData = 0x01,
  kResponse = 0x02,
  kBindImage = 0x03,
  kUnbind = 0x04,
  kNvtData = 0x05,
  kRequest = 0x06,
  kSscpLuData = 0x07,
  kPrintEoj = 0x08,
};
enum : uint8_t { kNoResponse = 0x00, kErrorResponse = 0x01, kAlwaysResponse = 0x02 };
enum : uint8_t { // the data byte of a negative response
  kCommandReject = 0x00,
  kInterventionRequired = 0x01,
  kOperationCheck = 0x02,
};
enum : uint8_t { // functions, as bits of a set: 1 << code
  kFnBindImage = 0x00,
  kFnDataStreamCtl = 0x01,
  kFnResponses = 0x02,
  kFnScsCtlCodes = 0x03,
};

struct Header {
  uint8_t uDataType = 0;
  uint8_t uRequest = 0;
  uint8_t uResponse = 0;
  uint16_t uSeq = 0;
};

class Events {
public:
  // The negotiation is complete: the LU the server gave and the functions
  // agreed (bits 1 << function).
  virtual void onReady(const std::string &sLu, uint32_t uFunctions) = 0;
  virtual void onRecordStart(const Header &header) = 0;
  // Bytes of the record's data, after the header, in as many calls as they come.
  virtual void onRecordData(const Header &header, const uint8_t *lpBytes, size_t cb) = 0;
  virtual void onRecordEnd(const Header &header, uint64_t cbData) = 0;
  // The server left TN3270E (DONT TN3270E), or plain TN3270; it may
  // negotiate again.
  virtual void onLeft() = 0;
  // Plain TN3270: the server's AO ends the job.
  virtual void onAbortOutput() = 0;
  // The session cannot go on: every LU rejected, no SCS, no TN3270E, a
  // protocol error. sWhy in plain words.
  virtual void onFailed(const std::string &sWhy) = 0;
  // The server refused the printer asked for (sWhy: which, and why), and the
  // next LU, sNext, is asked for on the same connection.
  virtual void onRefused(const std::string &sWhy, const std::string &sNext) = 0;
  // A step of the negotiation, in words for the trace.
  virtual void onStep(const std::string &sStep) = 0;
  // A record that is none (shorter than its header), dropped.
  virtual void onDropped(const std::string &sWhat) = 0;

protected:
  ~Events() = default;
};

class Protocol : private telnet::Events {
public:
  static constexpr const char *kPrinterType = "IBM-3287-1";

  Protocol(tn3270e::Events &events, Tn3270eSettings settings);

  // The count of bytes taken: all, unless TLS follows among them.
  size_t feed(const uint8_t *lpBytes, size_t cb) { return m_telnet.feed(lpBytes, cb); }
  std::string &pending() { return m_telnet.pending(); }

  // The server's FOLLOWS came: the owner starts TLS, then calls tlsOn().
  bool tlsFollows() const { return m_telnet.tls() == telnet::Telnet::Tls::Follows; }
  void tlsOn() { m_telnet.tlsOn(); }

  bool isReady() const { return m_bReady; }
  // Plain TN3270: no headers, every record is 3270 data stream (its header
  // says 3270-DATA, NO-RESPONSE), and the printer's status follows each.
  bool isPlain() const { return m_bPlainMode; }
  bool agreed(uint8_t uFunction) const { return m_uFunctions & (1u << uFunction); }
  std::string agreedNames() const { return functionNames(m_uFunctions); } // "none" for none
  const std::string &lu() const { return m_sLu; }

  // A RESPONSE to the record with that header: positive (DEVICE-END) or
  // negative with uCode.
  void respond(const Header &header, bool bPositive, uint8_t uCode = 0);
  // REQUEST ERR-COND-CLEARED: the condition of an earlier negative response
  // is over.
  void errorCleared();
  // A 3270-DATA record of our own (query replies), after a header of its own
  // sequence number unless plain.
  void send3270(const std::string &sData);
  // Plain TN3270: the printer's status after a record (RFC 1646): Device End,
  // or an error with its sense bits.
  void sendStatus(bool bOk, uint8_t uSense = 0);

  void reset(); // a new connection

private:
  // telnet::Events
  void onData(const uint8_t *lpBytes, size_t cb) override;
  void onEndOfRecord() override;
  void onSubnegotiation(uint8_t uOption, const uint8_t *lpBytes, size_t cb) override;
  void onCommand(uint8_t uCommand) override;
  bool accepts(telnet::Side side, uint8_t uOption) override;
  void onOptionChanged(telnet::Side side, uint8_t uOption, bool bOn) override;
  void onProtocolError(const std::string &sWhat) override { fail(sWhat); }

  void deviceType(const uint8_t *lp, size_t cb);
  void functions(const uint8_t *lp, size_t cb);
  void requestDeviceType();
  void terminalType();
  void checkPlain();
  void plainData(const uint8_t *lp, size_t cb);
  void sendFunctions(uint8_t uVerb, uint32_t uFunctions);
  void refuse(const std::string &sWhy);
  void fail(const std::string &sWhy);
  std::string functionNames(uint32_t uFunctions) const;

  tn3270e::Events &m_events;
  telnet::Telnet m_telnet;
  Tn3270eSettings m_settings;
  size_t m_iLu = 0; // the LU of m_settings.aLus asked for last
  bool m_bReady = false;
  bool m_bFailed = false;
  bool m_bPlainMode = false;
  bool m_bInPlainRecord = false;
  std::string m_sLu;
  uint32_t m_uFunctions = 0; // agreed, or while negotiating: proposed
  // The record being received: its header as it comes, then its data.
  uint8_t m_aHead[5] = {};
  size_t m_cbHead = 0;
  uint64_t m_cbData = 0;
  Header m_header;
  uint16_t m_uOwnSeq = 0; // of the records we send unasked
};

} // namespace host::tn3270e
