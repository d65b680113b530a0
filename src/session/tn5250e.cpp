// tn5250e.cpp - TN5250E as a printer: the options, the device's variables,
// the startup response and its codes, the records' headers, the answers.
// Where the host's side is not known for certain, the choices made are in
// the table at the top of tn5250e_link.cpp.
#include "tn5250e.h"

#include "codepage.h"
#include "trace_lines.h"

#include <iterator>

namespace host::tn5250e {

namespace {

using telnet::Side;
using Failure = HostLink::Failure;

constexpr uint8_t kTtypeIs = 0x00, kTtypeSend = 0x01; // TERMINAL-TYPE's subnegotiations

// The startup response: its code, 4 EBCDIC characters, at 6 + the variable
// header's length + 5 (16 in every response seen); the system's name (8) and
// the device's (10) after it, EBCDIC and blank-padded.
constexpr size_t kCodeAfterHeader = 5, kCodeSize = 4, kSystemSize = 8, kDeviceSize = 10;

struct StartupCode {
  const char *szCode;
  const char *szMeaning;
  Failure kind; // what may mend it; Lost: none needed, printing starts
};

// The codes of RFC 2877's list; Retry where the device may be free or
// working again later, Final where the host's configuration or ours must
// change.
constexpr StartupCode kStartupCodes[] = {
    {"I901", "the virtual device has less function than the source device", Failure::Lost},
    {"I902", "the session started", Failure::Lost},
    {"I906", "an automatic sign-on was asked for but is not allowed", Failure::Lost},
    {"I904", "the source system is at an incompatible release", Failure::Final},
    {"2702", "the device description was not found", Failure::Final},
    {"2703", "the controller description was not found", Failure::Final},
    {"2777", "the device description is damaged", Failure::Final},
    {"8901", "the device is not varied on", Failure::Retry},
    {"8902", "the device is not available: another session or job has it", Failure::Retry},
    {"8903", "the device is not valid for the session: it is no virtual printer", Failure::Final},
    {"8906", "the session could not be started", Failure::Retry},
    {"8907", "the session failed", Failure::Retry},
    {"8910", "the controller is not valid for the session", Failure::Final},
    {"8916", "no matching device was found", Failure::Final},
    {"8917", "the session is not authorized to the device", Failure::Final},
    {"8918", "the job was cancelled", Failure::Retry},
    {"8920", "the device is partially damaged", Failure::Final},
    {"8921", "a communications error", Failure::Retry},
    {"8922", "a negative response was received", Failure::Retry},
    {"8923", "the startup request was built incorrectly", Failure::Final},
    {"8925",
     "the device could not be created from the printer's variables (--font, --forms, "
     "--host-transform)",
     Failure::Final},
    {"8928", "the device could not be changed to the printer's variables", Failure::Final},
    {"8929", "the device could not be varied on or off", Failure::Retry},
    {"8930", "the message queue does not exist (--msgq)", Failure::Final},
    {"8934", "a System/36 start-up was received", Failure::Final},
    {"8935", "the session was rejected", Failure::Final},
    {"8936", "a security failure: the host demands a sign-on, which this printer does not send",
     Failure::Final},
    {"8937", "the automatic sign-on was rejected", Failure::Final},
    {"8940",
     "automatic configuration failed or is not allowed: create the device first, or allow "
     "virtual devices to be created (QAUTOVRT)",
     Failure::Final},
};

const StartupCode *findStartupCode(const std::string &sCode) {
  for (const StartupCode &code : kStartupCodes)
    if (sCode == code.szCode)
      return &code;
  return nullptr;
}

// EBCDIC text of the startup response (digits, letters, blanks: the same in
// every single-byte code page), blanks at its end dropped.
std::string fromEbcdic(const uint8_t *lp, size_t cb) {
  static const CodePageTable kTable = [] {
    CodePageTable aTable{};
    std::string sError;
    buildCodePageTable(37, aTable, sError);
    return aTable;
  }();
  std::string s;
  for (size_t i = 0; i < cb; i++)
    s += lp[i] >= 0x40 ? static_cast<char>(kTable[lp[i]]) : '?';
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

uint16_t word(const std::string &s, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]));
}

// The variables a NEW-ENVIRON SEND asks for, kind and name ("USERVAR
// DEVNAME"; an empty name: all of that kind). The 8 bytes after IBMRSEED are
// the host's seed for a sign-on, which may hold any byte: skipped whole.
std::vector<std::string> requestedVariables(const uint8_t *lp, size_t cb) {
  std::vector<std::string> aNames;
  for (size_t i = 0; i < cb;) {
    bool bUser = lp[i++] == telnet::kEnvUserVar;
    std::string sName;
    for (; i < cb && lp[i] > telnet::kEnvUserVar; i++)
      sName += static_cast<char>(lp[i]);
    aNames.push_back((bUser ? "USERVAR " : "VAR ") + sName);
    if (sName == "IBMRSEED")
      i += 8;
  }
  return aNames;
}

} // namespace

const char *answerName(Answer answer) {
  switch (answer) {
  case Answer::PrintComplete:
    return "print-complete";
  case Answer::Intervention:
    return "intervention-required";
  case Answer::Ready:
    return "printer-ready";
  case Answer::Invalid:
    return "invalid-print-command";
  }
  return "";
}

Protocol::Protocol(tn5250e::Events &events, Tn5250eSettings settings)
    : m_events(events), m_telnet(*this), m_settings(std::move(settings)) {}

void Protocol::reset() {
  m_telnet.reset();
  m_nAsked = 0;
  m_bReady = m_bFailed = false;
  m_sDevice = askedFor();
  m_sRecord.clear();
  m_cbRecord = 0;
}

std::string Protocol::askedFor() const {
  return m_settings.aDevices.empty() ? "" : m_settings.aDevices[m_iDevice];
}

void Protocol::fail(const std::string &sWhy, Failure kind) {
  if (m_bFailed)
    return;
  m_bFailed = true;
  m_events.onFailed(sWhy, kind);
}

// ---- telnet options ---------------------------------------------------------------

// A printer of RFC 2877: the terminal type and the device's variables at our
// side, BINARY and EOR both ways; nothing else (no START_TLS: an IBM i has
// TLS from the first byte).
bool Protocol::accepts(Side side, uint8_t uOption) {
  switch (uOption) {
  case telnet::kOptBinary:
  case telnet::kOptEor:
    return true;
  case telnet::kOptTerminalType:
  case telnet::kOptNewEnviron:
    return side == Side::Us;
  default:
    return false;
  }
}

// Once printing has started, an option going off is the end of 5250 mode on
// this connection.
void Protocol::onOptionChanged(Side side, uint8_t uOption, bool bOn) {
  static const std::pair<uint8_t, const char *> kNames[] = {
      {telnet::kOptBinary, "binary"},
      {telnet::kOptEor, "eor"},
      {telnet::kOptTerminalType, "terminal-type"},
      {telnet::kOptNewEnviron, "new-environ"}};
  const char *szName = "option";
  for (const auto &[uCode, szKnown] : kNames)
    if (uCode == uOption)
      szName = szKnown;
  const char *szVerb = side == Side::Us ? (bOn ? "will " : "wont ") : (bOn ? "do " : "dont ");
  m_events.onStep(std::string("5250 ") + szVerb + szName);
  if (!bOn && m_bReady)
    fail(std::string("the host switched ") + szName +
             " off, without which no 5250 record can travel",
         Failure::Lost);
}

// ---- subnegotiations ----------------------------------------------------------------

void Protocol::onSubnegotiation(uint8_t uOption, const uint8_t *lp, size_t cb) {
  if (m_bFailed || cb == 0)
    return;
  if (uOption == telnet::kOptTerminalType && lp[0] == kTtypeSend &&
      m_telnet.isOn(Side::Us, telnet::kOptTerminalType)) {
    std::string s = std::string(1, static_cast<char>(kTtypeIs)) + kPrinterType;
    m_events.onStep(std::string("5250 terminal-type is ") + kPrinterType);
    m_telnet.sendSubnegotiation(telnet::kOptTerminalType,
                                reinterpret_cast<const uint8_t *>(s.data()), s.size());
  } else if (uOption == telnet::kOptNewEnviron && lp[0] == telnet::kEnvSend &&
             m_telnet.isOn(Side::Us, telnet::kOptNewEnviron)) {
    environ(lp + 1, cb - 1);
  }
}

// A SEND of DEVNAME alone, after our IS: the name is taken (RFC 2877's
// collision); the next one is offered, and without one the session tries
// again later. Any other SEND is answered with every variable.
void Protocol::environ(const uint8_t *lp, size_t cb) {
  std::vector<std::string> aNames = requestedVariables(lp, cb);
  std::string sList;
  for (const std::string &sName : aNames)
    sList += " " + sName;
  m_events.onStep("5250 new-environ send" + sList);
  bool bCollision = m_nAsked > 0 && aNames == std::vector<std::string>{"USERVAR DEVNAME"};
  if (!bCollision) {
    sendEnviron(false);
    return;
  }
  std::string sTaken = askedFor();
  nextDevice();
  if (m_nAsked >= m_settings.aDevices.size()) {
    fail("the host says the device name " + (sTaken.empty() ? "it chose" : sTaken) +
             " is taken, and no other name is left to offer",
         Failure::Retry);
    return;
  }
  m_events.onStep("5250 device name " + sTaken + " is taken: offering " + askedFor());
  sendEnviron(true);
}

// The device's variables, each a USERVAR; DEVNAME where one was given (none:
// the host names the device), the host print transform on only with a model.
void Protocol::sendEnviron(bool bDeviceOnly) {
  std::vector<std::pair<std::string, std::string>> aVars;
  m_sDevice = askedFor();
  if (!m_sDevice.empty()) {
    aVars.emplace_back("DEVNAME", m_sDevice);
    m_nAsked++;
  }
  if (!bDeviceOnly) {
    aVars.insert(aVars.end(), {{"IBMMSGQNAME", m_settings.sMsgQueue},
                               {"IBMMSGQLIB", m_settings.sMsgLibrary},
                               {"IBMFONT", m_settings.sFont},
                               {"IBMFORMFEED", std::string(1, m_settings.cForms)},
                               {"IBMTRANSFORM", m_settings.sTransformModel.empty() ? "0" : "1"}});
    if (!m_settings.sTransformModel.empty())
      aVars.emplace_back("IBMMFRTYPMDL", m_settings.sTransformModel);
  }
  std::string s(1, static_cast<char>(telnet::kEnvIs)), sStep = "5250 new-environ is";
  for (const auto &[sName, sValue] : aVars) {
    telnet::appendEnvironVariable(s, telnet::kEnvUserVar, sName, sValue);
    sStep += " " + sName + "=" + sValue;
  }
  m_events.onStep(sStep);
  m_telnet.sendSubnegotiation(telnet::kOptNewEnviron, reinterpret_cast<const uint8_t *>(s.data()),
                              s.size());
}

// ---- records ----------------------------------------------------------------------

// A record is kept whole up to what its length can say; beyond that it is
// only counted, and broken.
void Protocol::onData(const uint8_t *lp, size_t cb) {
  if (m_bFailed)
    return;
  size_t cbRoom = kMaxRecord + 1 - m_sRecord.size();
  m_sRecord.append(reinterpret_cast<const char *>(lp), std::min(cb, cbRoom));
  m_cbRecord += cb;
}

// False with sWhat, the fault and where it lies, for a record that breaks
// the layout.
bool Protocol::checkHeader(Record &rec, std::string &sWhat) const {
  size_t cb = m_sRecord.size();
  if (m_cbRecord < kFixedHeader + 4) {
    sWhat = "a record of " + std::to_string(m_cbRecord) + " bytes, shorter than a 5250 header,";
    return false;
  }
  if (m_cbRecord > kMaxRecord || word(m_sRecord, 0) != m_cbRecord) {
    sWhat = "byte 0 of a record: its length says " + std::to_string(word(m_sRecord, 0)) +
            " bytes, but " + std::to_string(m_cbRecord) + " came,";
    return false;
  }
  if (word(m_sRecord, 2) != kGdsType) {
    sWhat = "byte 2 of a record: record type " + hexWord(word(m_sRecord, 2)) + ", not 12A0,";
    return false;
  }
  size_t cbVariable = static_cast<uint8_t>(m_sRecord[6]);
  if (cbVariable < 4 || kFixedHeader + cbVariable > cb) {
    sWhat = "byte 6 of a record of " + std::to_string(cb) + " bytes: a variable header of " +
            std::to_string(cbVariable) + " bytes,";
    return false;
  }
  auto lpRecord = reinterpret_cast<const uint8_t *>(m_sRecord.data());
  rec = {word(m_sRecord, 4),
         lpRecord[7],
         lpRecord[9],
         lpRecord + kFixedHeader + cbVariable,
         cb - kFixedHeader - cbVariable,
         cb};
  return true;
}

void Protocol::onEndOfRecord() {
  if (m_bFailed)
    return;
  Record rec;
  std::string sWhat;
  bool bWhole = checkHeader(rec, sWhat);
  if (m_bReady && bWhole && rec.uFlow != kFlowStartup)
    m_events.onRecord(rec);
  else if (m_bReady)
    m_events.onBroken(bWhole ? "a second startup response" : sWhat);
  else if (bWhole && rec.uFlow == kFlowStartup)
    startupResponse(rec);
  else if (bWhole && rec.uFlow == 0)
    fail("the host started a display session, not a printer's: it does not take " +
             std::string(kPrinterType) + " as a printer",
         Failure::Final);
  else
    fail("the host's first record is no startup response: " +
             (bWhole ? "flow " + hexWord(rec.uFlow) : sWhat.substr(0, sWhat.size() - 1)),
         Failure::Lost);
  m_sRecord.clear();
  m_cbRecord = 0;
}

void Protocol::startupResponse(const Record &rec) {
  auto lp = reinterpret_cast<const uint8_t *>(m_sRecord.data());
  size_t iAt = kFixedHeader + lp[6] + kCodeAfterHeader;
  if (iAt + kCodeSize > rec.cbRecord) {
    fail("the host's startup response of " + std::to_string(rec.cbRecord) +
             " bytes holds no response code",
         Failure::Lost);
    return;
  }
  std::string sCode = fromEbcdic(lp + iAt, kCodeSize);
  size_t iDevice = iAt + kCodeSize + kSystemSize;
  if (iDevice + kDeviceSize <= rec.cbRecord && lp[iDevice] >= 0x40)
    m_sDevice = fromEbcdic(lp + iDevice, kDeviceSize);
  m_events.onStep("5250 startup " + sCode + (m_sDevice.empty() ? "" : " device " + m_sDevice));
  const StartupCode *lpCode = findStartupCode(sCode);
  if (lpCode && lpCode->kind == Failure::Lost) {
    m_bReady = true;
    m_events.onStarted(m_sDevice, sCode, lpCode->szMeaning);
    return;
  }
  startupFailed(sCode);
}

// A device in use is followed by the next name, on the next connection; the
// other codes say what is to be done.
void Protocol::startupFailed(const std::string &sCode) {
  const StartupCode *lpCode = findStartupCode(sCode);
  std::string sDevice = m_sDevice.empty() ? std::string("a device") : "device " + m_sDevice;
  std::string sWhy = "the host refused " + sDevice + ": " +
                     (lpCode ? lpCode->szMeaning : "an unknown response code") + " (" + sCode + ")";
  if (!lpCode) {
    std::string sHex;
    for (char c : m_sRecord)
      sHex += hexByte(static_cast<uint8_t>(c));
    fail(sWhy + "; the response was " + sHex, Failure::Final);
    return;
  }
  if (sCode == "8902" && m_settings.aDevices.size() > 1) {
    nextDevice();
    sWhy += "; next " + askedFor();
  }
  fail(sWhy, lpCode->kind);
}

// ---- answers ------------------------------------------------------------------------

// Print complete: the 4-byte variable header alone. The others add what RFC
// 4777's notes to its print complete figure give: the intervention and ready
// answers a 5-byte status (C9 00 and the condition), the invalid command the
// sense 0811 0228.
void Protocol::answer(Answer answer) {
  std::string sRecord = {0,
                         0,
                         static_cast<char>(kGdsType >> 8),
                         static_cast<char>(kGdsType & 0xFF),
                         static_cast<char>(kFlowAnswer >> 8),
                         static_cast<char>(kFlowAnswer & 0xFF)};
  switch (answer) {
  case Answer::PrintComplete:
    sRecord += std::string{4, 0, 0, kOpPrint};
    break;
  case Answer::Intervention:
    sRecord += std::string{9, kFlagIntervention, 0, kOpPrint, '\xC9', 0, 3, 2, 0x51};
    break;
  case Answer::Ready:
    sRecord += std::string{9, kFlagReady, 0, kOpPrint, '\xC9', 0, 0, 0, 2};
    break;
  case Answer::Invalid:
    sRecord += std::string{8, static_cast<char>(kFlagError), 0, kOpPrint, 8, 0x11, 2, 0x28};
    break;
  }
  sRecord[1] = static_cast<char>(sRecord.size());
  m_telnet.sendRecord(reinterpret_cast<const uint8_t *>(sRecord.data()), sRecord.size());
}

} // namespace host::tn5250e
