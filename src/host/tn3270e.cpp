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

// The functions a printer of SCS jobs wants.
constexpr uint32_t kWanted = 1u << kFnBindImage | 1u << kFnResponses | 1u << kFnScsCtlCodes;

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

Protocol::Protocol(tn3270e::Events &events, Wish wish)
    : m_events(events), m_telnet(*this), m_wish(std::move(wish)) {}

void Protocol::reset() {
  m_telnet.reset();
  m_iLu = 0;
  m_bReady = m_bFailed = false;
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

void Protocol::fail(const std::string &sWhy) {
  if (m_bFailed)
    return;
  m_bFailed = true;
  m_events.onFailed(sWhy);
}

// ---- telnet options ---------------------------------------------------------------

// TN3270E is what the printer speaks; BINARY and EOR come with it, and SGA
// does no harm. TERMINAL-TYPE would start plain TN3270, which SCS cannot
// travel in. START_TLS only where it was asked for, and then before anything
// else.
bool Protocol::accepts(Side side, uint8_t uOption) {
  bool bTlsOwed = m_wish.bStartTls && m_telnet.tls() != telnet::Telnet::Tls::On;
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
    if (side == Side::Us && !m_telnet.isOn(Side::Us, telnet::kOptTn3270e))
      fail("the server does not offer TN3270E, without which SCS cannot be told apart from the "
           "3270 data stream");
    return false;
  default:
    return false;
  }
}

void Protocol::onOptionChanged(Side side, uint8_t uOption, bool bOn) {
  if (side == Side::Us && uOption == telnet::kOptStartTls && bOn)
    m_events.onStep("will start-tls");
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
  else
    fail("the server refused TN3270E, without which SCS cannot be told apart from the 3270 data "
         "stream");
}

// ---- subnegotiations ----------------------------------------------------------------

void Protocol::onSubnegotiation(uint8_t uOption, const uint8_t *lp, size_t cb) {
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
  if (!m_wish.sAssociate.empty()) {
    s += static_cast<char>(kSbAssociate) + m_wish.sAssociate;
    sStep += " associate " + m_wish.sAssociate;
  } else if (m_iLu < m_wish.aLus.size()) {
    s += static_cast<char>(kSbConnect) + m_wish.aLus[m_iLu];
    sStep += " connect " + m_wish.aLus[m_iLu];
  }
  m_events.onStep(sStep);
  m_telnet.sendSubnegotiation(telnet::kOptTn3270e, reinterpret_cast<const uint8_t *>(s.data()),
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
    std::string sWhat = !m_wish.sAssociate.empty()   ? "the printer of " + m_wish.sAssociate
                        : m_iLu < m_wish.aLus.size() ? "the LU " + m_wish.aLus[m_iLu]
                                                     : "a printer LU";
    m_events.onStep("device-type reject reason " + std::to_string(uReason));
    if (m_wish.sAssociate.empty() && ++m_iLu < m_wish.aLus.size()) {
      m_events.onStep("the server says " + sWhat + " " + rejectReason(uReason));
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
      fail("the server agreed to functions that were not asked for (" +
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
  if (!agreed(kFnScsCtlCodes)) {
    fail("the server does not agree to SCS-CTL-CODES, without which it cannot send SCS");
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

// A record shorter than its header is no record: it is dropped.
void Protocol::onEndOfRecord() {
  if (m_bFailed || !m_bReady)
    return;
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

void Protocol::errorCleared() {
  const uint8_t aRecord[5] = {kRequest, 0, 0, static_cast<uint8_t>(m_uOwnSeq >> 8),
                              static_cast<uint8_t>(m_uOwnSeq & 0xFF)};
  m_uOwnSeq = static_cast<uint16_t>((m_uOwnSeq + 1) & 0x7FFF);
  m_telnet.sendRecord(aRecord, sizeof aRecord);
}

} // namespace host::tn3270e
