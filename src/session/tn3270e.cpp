// tn3270e.cpp - TN3270E as a printer: the subnegotiations, the headers of the
// records, the responses.
#include "tn3270e.h"

namespace host::tn3270e {

namespace {

using telnet::Side;

enum : uint8_t { // the codes of TN3270E's subnegotiations
  kSbAssociate = 0x00,
  kSbConnect = 0x01,
  kSbDeviceType = 0x02,
  kSbFunctions = 0x03,
  kSbIs = 0x04,
  kSbReason = 0x05,
  kSbReject = 0x06,
  kSbRequestCode = 0x07,
  kSbSend = 0x08,
};

// The functions a printer of SCS and 3270 data stream jobs wants.
constexpr uint32_t kWanted =
    1u << kFnBindImage | 1u << kFnDataStreamCtl | 1u << kFnResponses | 1u << kFnScsCtlCodes;

constexpr uint8_t kTtypeIs = 0x00, kTtypeSend = 0x01; // TERMINAL-TYPE's subnegotiations

// RFC 1646's printer status: SOH % R (in EBCDIC), then two bytes.
constexpr uint8_t kStatusDeviceEnd = 0x02, kStatusError = 0x04;

// A record's data other than SCS is kept whole up to here (a BIND image is a
// few dozen bytes); beyond it the record is not a printer's.
constexpr uint64_t kMaxOtherRecord = 64 * 1024;

const char *rejectReason(uint8_t uCode) {
  switch (uCode) {
  case 0x00:
    return "is the partner of a terminal (ask for it with --associate)";
  case 0x01:
    return "is in use";
  case 0x02:
    return "is not a terminal whose printer can be asked for";
  case 0x03:
    return "is not known to the server";
  case 0x04:
    return "cannot be a printer (the server does not serve IBM-3287-1)";
  case 0x05:
    return "is not a printer";
  case 0x07:
    return "cannot be asked for this way";
  default:
    return "was refused for an unknown reason";
  }
}

const char *const kFunctionNames[] = {"bind-image", "data-stream-ctl", "responses", "scs-ctl-codes",
                                      "sysreq"};

} // namespace

Protocol::Protocol(tn3270e::Events &events, Tn3270eSettings settings)
    : m_events(events), m_telnet(*this), m_settings(std::move(settings)) {}

void Protocol::reset() {
  m_telnet.reset();
  m_iLu = 0;
  m_bReady = m_bFailed = false;
  m_bPlainMode = m_bInPlainRecord = false;
  m_sLu.clear();
  m_uFunctions = 0;
  m_cbHead = 0;
  m_cbData = 0;
  m_uOwnSeq = 0;
}

std::string Protocol::functionNames(uint32_t uFunctions) const {
  std::string s;
  for (uint8_t u = 0; u < 32; u++) {
    if (!(uFunctions & (1u << u)))
      continue;
    if (!s.empty())
      s += ' ';
    s += u < std::size(kFunctionNames) ? kFunctionNames[u] : "function-" + std::to_string(u);
  }
  return s.empty() ? "none" : s;
}

// Functions the printer cannot work with end TN3270E as the protocol does,
// with WONT TN3270E: the server may then go on in plain TN3270, where
// --tn3270 allows it; else the session cannot go on.
void Protocol::refuse(const std::string &sWhy) {
  m_events.onStep("refused: " + sWhy);
  if (!m_settings.bPlain)
    fail(sWhy);
  m_telnet.request(Side::Us, telnet::kOptTn3270e, false);
}

void Protocol::fail(const std::string &sWhy) {
  if (m_bFailed)
    return;
  m_bFailed = true;
  m_events.onFailed(sWhy);
}

// ---- telnet options ---------------------------------------------------------------

// TN3270E is what the printer speaks; BINARY and EOR come with it, and SGA
// does no harm. TERMINAL-TYPE starts plain TN3270, which SCS cannot travel
// in: only with --tn3270. START_TLS only where it was asked for, and then
// before anything else.
bool Protocol::accepts(Side side, uint8_t uOption) {
  bool bTlsOwed = m_settings.bStartTls && m_telnet.tls() != telnet::Telnet::Tls::On;
  if (bTlsOwed && side == Side::Us &&
      (uOption == telnet::kOptTn3270e || uOption == telnet::kOptTerminalType)) {
    fail("the server does not offer START_TLS, which --starttls asks for");
    return false;
  }
  switch (uOption) {
  case telnet::kOptStartTls:
    return side == Side::Us && bTlsOwed;
  case telnet::kOptTn3270e:
    return side == Side::Us;
  case telnet::kOptBinary:
  case telnet::kOptEor:
  case telnet::kOptSga:
    return true;
  case telnet::kOptTerminalType:
    if (side == Side::Us && !m_telnet.isOn(Side::Us, telnet::kOptTn3270e)) {
      if (m_settings.bPlain)
        return true;
      fail("the server does not offer TN3270E, without which SCS cannot be told apart from the "
           "3270 data stream (--tn3270 takes plain TN3270)");
    }
    return false;
  default:
    return false;
  }
}

void Protocol::onOptionChanged(Side side, uint8_t uOption, bool bOn) {
  if (side == Side::Us && uOption == telnet::kOptStartTls && bOn)
    m_events.onStep("will start-tls");
  if (m_settings.bPlain)
    checkPlain();
  if (side != Side::Us || uOption != telnet::kOptTn3270e)
    return;
  m_events.onStep(bOn ? "will tn3270e" : "wont tn3270e");
  if (bOn)
    return;
  bool bWasReady = m_bReady;
  m_bReady = false;
  m_uFunctions = 0;
  m_iLu = 0;
  m_cbHead = 0;
  if (bWasReady)
    m_events.onLeft();
  else if (!m_settings.bPlain)
    fail("the server refused TN3270E, without which SCS cannot be told apart from the 3270 data "
         "stream");
}

// Plain TN3270 is on once TERMINAL-TYPE, BINARY and EOR are on at our side
// and BINARY and EOR at the server's, TN3270E off; off again when one of them
// goes.
void Protocol::checkPlain() {
  bool bOn = !m_telnet.isOn(Side::Us, telnet::kOptTn3270e);
  for (uint8_t uOption : {telnet::kOptTerminalType, telnet::kOptBinary, telnet::kOptEor})
    bOn = bOn && m_telnet.isOn(Side::Us, uOption);
  for (uint8_t uOption : {telnet::kOptBinary, telnet::kOptEor})
    bOn = bOn && m_telnet.isOn(Side::Him, uOption);
  if (bOn == m_bPlainMode || m_bFailed)
    return;
  m_bPlainMode = m_bReady = bOn;
  m_bInPlainRecord = false;
  m_events.onStep(bOn ? "plain tn3270" : "left plain tn3270");
  if (bOn)
    m_events.onReady(m_sLu, 0);
  else
    m_events.onLeft();
}

// The AO of plain TN3270 ends the job; in TN3270E it has no meaning from a
// server.
void Protocol::onCommand(uint8_t uCommand) {
  if (uCommand == telnet::kAo && m_bPlainMode)
    m_events.onAbortOutput();
}

// ---- subnegotiations ----------------------------------------------------------------

void Protocol::onSubnegotiation(uint8_t uOption, const uint8_t *lp, size_t cb) {
  if (uOption == telnet::kOptTerminalType && cb >= 1 && lp[0] == kTtypeSend && !m_bFailed &&
      m_settings.bPlain) {
    terminalType();
    return;
  }
  if (uOption != telnet::kOptTn3270e || cb == 0 || m_bFailed)
    return;
  if (lp[0] == kSbSend && cb >= 2 && lp[1] == kSbDeviceType) {
    m_events.onStep("send device-type");
    m_iLu = 0;
    requestDeviceType();
  } else if (lp[0] == kSbDeviceType) {
    deviceType(lp + 1, cb - 1);
  } else if (lp[0] == kSbFunctions) {
    functions(lp + 1, cb - 1);
  }
}

void Protocol::requestDeviceType() {
  std::string s = {static_cast<char>(kSbDeviceType), static_cast<char>(kSbRequestCode)};
  s += kPrinterType;
  std::string sStep = std::string("device-type request ") + kPrinterType;
  if (!m_settings.sAssociate.empty()) {
    s += static_cast<char>(kSbAssociate) + m_settings.sAssociate;
    sStep += " associate " + m_settings.sAssociate;
  } else if (m_iLu < m_settings.aLus.size()) {
    s += static_cast<char>(kSbConnect) + m_settings.aLus[m_iLu];
    sStep += " connect " + m_settings.aLus[m_iLu];
  }
  m_events.onStep(sStep);
  m_telnet.sendSubnegotiation(telnet::kOptTn3270e, reinterpret_cast<const uint8_t *>(s.data()),
                              s.size());
}

// IBM-3287-1, with @LU for the LU wanted: each SEND the next of them, until
// none is left.
void Protocol::terminalType() {
  std::string s = std::string(1, static_cast<char>(kTtypeIs)) + kPrinterType;
  if (m_iLu < m_settings.aLus.size()) {
    m_sLu = m_settings.aLus[m_iLu++];
    s += "@" + m_sLu;
  } else if (!m_settings.aLus.empty()) {
    fail("the server took none of the LUs offered as terminal types");
    return;
  }
  m_events.onStep("terminal-type is " + s.substr(1));
  m_telnet.sendSubnegotiation(telnet::kOptTerminalType, reinterpret_cast<const uint8_t *>(s.data()),
                              s.size());
}

// IS type CONNECT name, or REJECT REASON code.
void Protocol::deviceType(const uint8_t *lp, size_t cb) {
  std::string sRest(reinterpret_cast<const char *>(lp), cb);
  if (cb >= 1 && lp[0] == kSbIs) {
    size_t iConnect = sRest.find(static_cast<char>(kSbConnect), 1);
    std::string sType =
        sRest.substr(1, iConnect == std::string::npos ? std::string::npos : iConnect - 1);
    m_sLu = iConnect == std::string::npos ? "" : sRest.substr(iConnect + 1);
    m_events.onStep("device-type is " + sType + (m_sLu.empty() ? "" : " connect " + m_sLu));
    m_uFunctions = kWanted;
    sendFunctions(kSbRequestCode, kWanted);
    return;
  }
  if (cb >= 1 && lp[0] == kSbReject) {
    uint8_t uReason = cb >= 3 && lp[1] == kSbReason ? lp[2] : 0x06;
    std::string sWhat = !m_settings.sAssociate.empty()   ? "the printer of " + m_settings.sAssociate
                        : m_iLu < m_settings.aLus.size() ? "the LU " + m_settings.aLus[m_iLu]
                                                         : "a printer LU";
    m_events.onStep("device-type reject reason " + std::to_string(uReason));
    if (m_settings.sAssociate.empty() && ++m_iLu < m_settings.aLus.size()) {
      m_events.onRefused("the server says " + sWhat + " " + rejectReason(uReason),
                         m_settings.aLus[m_iLu]);
      requestDeviceType();
      return;
    }
    fail("the server says " + sWhat + " " + rejectReason(uReason));
  }
}

// IS list: agreed, unless it holds what was not asked for; REQUEST list: the
// server's own proposal, agreed when it is part of ours, else answered with
// the part both want.
void Protocol::functions(const uint8_t *lp, size_t cb) {
  if (cb == 0)
    return;
  uint32_t uList = 0;
  for (size_t i = 1; i < cb; i++)
    if (lp[i] < 32)
      uList |= 1u << lp[i];
  if (lp[0] == kSbIs) {
    m_events.onStep("functions is " + functionNames(uList));
    if (uList & ~m_uFunctions) {
      refuse("the server agreed to functions that were not asked for (" +
             functionNames(uList & ~m_uFunctions) + ")");
      return;
    }
  } else if (lp[0] == kSbRequestCode) {
    m_events.onStep("functions request " + functionNames(uList));
    if (uList & ~kWanted) {
      m_uFunctions = uList & kWanted;
      sendFunctions(kSbRequestCode, m_uFunctions);
      return;
    }
    sendFunctions(kSbIs, uList);
  } else {
    return;
  }
  m_uFunctions = uList;
  if (!agreed(kFnScsCtlCodes) && !agreed(kFnDataStreamCtl)) {
    m_uFunctions = 0;
    refuse("the server does not agree to SCS-CTL-CODES or DATA-STREAM-CTL, without which it "
           "cannot send print data");
    return;
  }
  m_bReady = true;
  m_cbHead = 0;
  m_events.onReady(m_sLu, m_uFunctions);
}

void Protocol::sendFunctions(uint8_t uVerb, uint32_t uFunctions) {
  std::string s = {static_cast<char>(kSbFunctions), static_cast<char>(uVerb)};
  for (uint8_t u = 0; u < 32; u++)
    if (uFunctions & (1u << u))
      s += static_cast<char>(u);
  m_events.onStep(std::string("functions ") + (uVerb == kSbIs ? "is " : "request ") +
                  functionNames(uFunctions));
  m_telnet.sendSubnegotiation(telnet::kOptTn3270e, reinterpret_cast<const uint8_t *>(s.data()),
                              s.size());
}

// ---- records ----------------------------------------------------------------------

void Protocol::onData(const uint8_t *lp, size_t cb) {
  if (m_bFailed)
    return;
  if (m_bPlainMode) {
    plainData(lp, cb);
    return;
  }
  if (!m_bReady && m_settings.bPlain)
    return; // the server's text before plain TN3270 (a logo, a message)
  if (!m_bReady) {
    fail("the server sent data before TN3270E was agreed");
    return;
  }
  while (m_cbHead < sizeof m_aHead && cb > 0) {
    m_aHead[m_cbHead++] = *lp++;
    cb--;
    if (m_cbHead == sizeof m_aHead) {
      m_header = {m_aHead[0], m_aHead[1], m_aHead[2],
                  static_cast<uint16_t>(m_aHead[3] << 8 | m_aHead[4])};
      m_cbData = 0;
      m_events.onRecordStart(m_header);
    }
  }
  if (cb == 0)
    return;
  m_cbData += cb;
  bool bPrintData = m_header.uDataType == kScsData || m_header.uDataType == k3270Data;
  if (!bPrintData && m_cbData > kMaxOtherRecord) {
    fail("a record of data type " + std::to_string(m_header.uDataType) + " longer than " +
         std::to_string(kMaxOtherRecord) + " bytes");
    return;
  }
  m_events.onRecordData(m_header, lp, cb);
}

void Protocol::plainData(const uint8_t *lp, size_t cb) {
  if (!m_bInPlainRecord) {
    m_bInPlainRecord = true;
    m_header = {k3270Data, 0, kNoResponse, 0};
    m_cbData = 0;
    m_events.onRecordStart(m_header);
  }
  m_cbData += cb;
  m_events.onRecordData(m_header, lp, cb);
}

// A record shorter than its header is no record: it is dropped. An empty one
// in plain TN3270 is none either.
void Protocol::onEndOfRecord() {
  if (m_bFailed || !m_bReady)
    return;
  if (m_bPlainMode) {
    if (m_bInPlainRecord)
      m_events.onRecordEnd(m_header, m_cbData);
    m_bInPlainRecord = false;
    return;
  }
  size_t cbHead = m_cbHead;
  m_cbHead = 0;
  if (cbHead == sizeof m_aHead)
    m_events.onRecordEnd(m_header, m_cbData);
  else
    m_events.onDropped("a record of " + std::to_string(cbHead) +
                       " bytes, shorter than its header,");
}

void Protocol::respond(const Header &header, bool bPositive, uint8_t uCode) {
  const uint8_t aRecord[6] = {kResponse,
                              0,
                              static_cast<uint8_t>(bPositive ? 0x00 : 0x01),
                              static_cast<uint8_t>(header.uSeq >> 8),
                              static_cast<uint8_t>(header.uSeq & 0xFF),
                              static_cast<uint8_t>(bPositive ? 0x00 : uCode)};
  m_telnet.sendRecord(aRecord, sizeof aRecord);
}

void Protocol::send3270(const std::string &sData) {
  std::string s;
  if (!m_bPlainMode) {
    s = {static_cast<char>(k3270Data), 0, 0, static_cast<char>(m_uOwnSeq >> 8),
         static_cast<char>(m_uOwnSeq & 0xFF)};
    m_uOwnSeq = static_cast<uint16_t>((m_uOwnSeq + 1) & 0x7FFF);
  }
  s += sData;
  m_telnet.sendRecord(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

void Protocol::sendStatus(bool bOk, uint8_t uSense) {
  const uint8_t aRecord[5] = {0x01, 0x6C, 0xD9, bOk ? kStatusDeviceEnd : kStatusError,
                              static_cast<uint8_t>(bOk ? 0 : uSense)};
  m_telnet.sendRecord(aRecord, sizeof aRecord);
}

void Protocol::errorCleared() {
  const uint8_t aRecord[5] = {kRequest, 0, 0, static_cast<uint8_t>(m_uOwnSeq >> 8),
                              static_cast<uint8_t>(m_uOwnSeq & 0xFF)};
  m_uOwnSeq = static_cast<uint16_t>((m_uOwnSeq + 1) & 0x7FFF);
  m_telnet.sendRecord(aRecord, sizeof aRecord);
}

} // namespace host::tn3270e
