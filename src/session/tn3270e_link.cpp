// tn3270e_link.cpp - the TN3270E printer: the protocol's records handed to the
// printer session, and the session's answers put into the protocol's
// responses (in plain TN3270: the printer's status after every record).
//
// A job starts with the first SCS-DATA byte, or the first 3270 record that
// writes into the printer's buffer, while none is open, and ends at
// PRINT-EOJ, at UNBIND, at the AO of plain TN3270, or when the connection
// says so (a timeout, a lost connection, a stop).
#include "printer_session.h"
#include "session.h"
#include "tn3270e.h"
#include "trace_lines.h"

#include <algorithm>

namespace host {

using namespace tn3270e;

namespace {

std::string dataTypeName(uint8_t uType) {
  static const char *const kNames[] = {"3270-data",  "scs-data",     "response",
                                       "bind-image", "unbind",       "nvt-data",
                                       "request",    "sscp-lu-data", "print-eoj"};
  return uType < std::size(kNames) ? kNames[uType] : "data-type-" + std::to_string(uType);
}

// A 3270 record is kept whole up to here: many times what a buffer of 16,384
// positions takes with every order it can hold.
constexpr size_t kMax3270Record = 1 << 20;

// A negative answer's name, and its sense in plain TN3270's status byte;
// indexed by its code.
struct Negative {
  const char *szName;
  uint8_t uSense;
};
const Negative &negative(uint8_t uCode) {
  static const Negative kNegatives[] = {
      {"command-reject", 0x20}, {"intervention-required", 0x10}, {"operation-check", 0x01}};
  return kNegatives[std::min<size_t>(uCode, std::size(kNegatives) - 1)];
}

class Tn3270eLink : public HostLink, private tn3270e::Events {
public:
  Tn3270eLink(PrinterSession &session, Tn3270eSettings settings);

  void connected() override;
  size_t feed(const uint8_t *lpBytes, size_t cb) override;
  std::string &pending() override { return m_protocol.pending(); }
  bool tlsFollows() const override { return m_protocol.tlsFollows(); }
  void tlsOn() override;
  bool isReady() const override { return m_protocol.isReady(); }
  std::string agreed() const override {
    return m_protocol.isPlain() ? "plain TN3270, no functions"
                                : "functions " + m_protocol.agreedNames();
  }
  const std::string &failure() const override { return m_sFailure; }
  const char *protocolName() const override { return "TN3270E"; }

private:
  // tn3270e::Events
  void onReady(const std::string &sLu, uint32_t uFunctions) override;
  void onRecordStart(const Header &header) override;
  void onRecordData(const Header &header, const uint8_t *lpBytes, size_t cb) override;
  void onRecordEnd(const Header &header, uint64_t cbData) override;
  void onLeft() override;
  void onAbortOutput() override;
  void onFailed(const std::string &sWhy) override;
  void onRefused(const std::string &sWhy, const std::string &sNext) override;
  void onStep(const std::string &sStep) override { m_session.trace(sStep); }
  void onDropped(const std::string &sWhat) override {
    m_session.warn(m_session.label() + ": " + sWhat + " is dropped");
  }

  std::string requestedLabel() const;
  bool openJob();
  void data3270(const Header &header);
  void answerData(const Header &header);
  void answer(const Header &header, bool bOk, uint8_t uCode);
  void give(const Header &header, bool bOk, uint8_t uCode);
  void errorCleared();

  PrinterSession &m_session;
  Tn3270eSettings m_settings;
  Protocol m_protocol;
  std::string m_sFailure;
  bool m_bBound = false;
  bool m_bRefused = false;   // an LU was refused on this connection
  std::string m_sRecord;     // the data of a record that is not SCS, kept whole
  bool m_bRecordCut = false; // and cut off at kMax3270Record
};

Tn3270eLink::Tn3270eLink(PrinterSession &session, Tn3270eSettings settings)
    : m_session(session), m_settings(std::move(settings)), m_protocol(*this, m_settings) {
  m_session.setLabel(requestedLabel());
  m_session.onCleared([this] { errorCleared(); });
}

// The printer asked for: the terminal's partner, or the first LU; empty for
// any the server gives.
std::string Tn3270eLink::requestedLabel() const {
  if (!m_settings.sAssociate.empty())
    return m_settings.sAssociate;
  return m_settings.aLus.empty() ? "" : m_settings.aLus[0];
}

void Tn3270eLink::connected() {
  m_protocol.reset();
  m_session.setLabel(requestedLabel());
  m_sFailure.clear();
  m_bBound = false;
  m_bRefused = false;
  m_sRecord.clear();
  m_session.bind3270(nullptr, 0);
}

// The server's word is the LU from its DEVICE-TYPE IS on.
size_t Tn3270eLink::feed(const uint8_t *lpBytes, size_t cb) {
  size_t cbTaken = m_protocol.feed(lpBytes, cb);
  if (!m_protocol.lu().empty())
    m_session.setLabel(m_protocol.lu());
  return cbTaken;
}

void Tn3270eLink::tlsOn() {
  m_protocol.tlsOn();
  m_session.trace("tls on");
}

// ---- the protocol's events ----------------------------------------------------------

// After a refused LU, the one the server gave is said: the host's operator
// looks for the jobs there.
void Tn3270eLink::onReady(const std::string &sLu, uint32_t) {
  if (!sLu.empty())
    m_session.setLabel(sLu);
  if (m_bRefused && !sLu.empty())
    m_session.warn(sLu + ": printing as the LU " + sLu);
  m_session.trace("ready lu=" + (sLu.empty() ? std::string("(none given)") : sLu));
}

void Tn3270eLink::onRecordStart(const Header &header) {
  m_sRecord.clear();
  m_bRecordCut = false;
  if (m_session.isTracing() && m_protocol.isPlain())
    m_session.trace("record plain");
  else if (m_session.isTracing())
    m_session.trace(
        "record " + dataTypeName(header.uDataType) + " request=" + hexByte(header.uRequest) +
        " response=" + hexByte(header.uResponse) + " seq=" + std::to_string(header.uSeq));
}

void Tn3270eLink::onRecordData(const Header &header, const uint8_t *lpBytes, size_t cb) {
  if (header.uDataType == kScsData) {
    if (openJob())
      m_session.print(lpBytes, cb);
    return;
  }
  size_t cbRoom = kMax3270Record - m_sRecord.size();
  m_bRecordCut = m_bRecordCut || cb > cbRoom;
  m_sRecord.append(reinterpret_cast<const char *>(lpBytes), std::min(cb, cbRoom));
}

// Data before a BIND are printed all the same: nothing is lost. True when a
// job is open.
bool Tn3270eLink::openJob() {
  bool bUnbound = !m_bBound && m_protocol.agreed(kFnBindImage);
  return m_session.openJob(bUnbound ? "data before a BIND; printed all the same" : nullptr);
}

// A record that writes into the buffer goes to the job's; one that asks a
// question (a query) is answered in or out of a job. The answer to the
// record goes before any reply it brings.
void Tn3270eLink::data3270(const Header &header) {
  auto lpData = reinterpret_cast<const uint8_t *>(m_sRecord.data());
  size_t cb = m_sRecord.size();
  if (Ds3270Buffer::writes(lpData, cb) && !openJob()) {
    answer(header, false, kInterventionRequired);
    return;
  }
  Ds3270Answer result = m_session.print3270(lpData, cb);
  if (result.outcome == Ds3270Answer::Outcome::Done && m_bRecordCut)
    result = {Ds3270Answer::Outcome::OperationCheck,
              "a 3270 record longer than " + std::to_string(kMax3270Record) +
                  " bytes: the rest is dropped",
              ""};
  if (result.outcome == Ds3270Answer::Outcome::Done) {
    answerData(header);
  } else {
    m_session.warn(m_session.jobLabel() + ": " + result.sProblem);
    answer(header, false,
           result.outcome == Ds3270Answer::Outcome::CommandReject ? kCommandReject
                                                                  : kOperationCheck);
  }
  if (!result.sInbound.empty())
    m_session.answer(true, [this, sInbound = std::move(result.sInbound)](bool) {
      m_protocol.send3270(sInbound);
      m_session.trace("query reply length=" + std::to_string(sInbound.size()));
    });
}

void Tn3270eLink::onRecordEnd(const Header &header, uint64_t cbData) {
  if (m_session.isTracing())
    m_session.trace("record end length=" + std::to_string(cbData));
  const std::string &sLabel = m_session.label();
  switch (header.uDataType) {
  case kScsData:
    answerData(header);
    break;
  case kBindImage:
    m_bBound = true;
    m_session.bind3270(reinterpret_cast<const uint8_t *>(m_sRecord.data()), m_sRecord.size());
    answer(header, true, 0);
    break;
  case kUnbind: {
    // The reason alone, or the whole UNBIND request (32, then the reason).
    auto lpData = reinterpret_cast<const uint8_t *>(m_sRecord.data());
    size_t cb = m_sRecord.size();
    if (cb > 0)
      m_session.trace("unbind reason " +
                      hexByte(cb >= 2 && lpData[0] == 0x32 ? lpData[1] : lpData[0]));
    m_bBound = false;
    answer(header, m_session.finishJob(), kInterventionRequired);
    break;
  }
  case kPrintEoj:
    answer(header, m_settings.bIgnoreEoj || m_session.finishJob(), kInterventionRequired);
    break;
  case k3270Data:
    if (m_protocol.isPlain() || m_protocol.agreed(kFnDataStreamCtl)) {
      data3270(header);
      break;
    }
    m_session.warn(sLabel +
                   ": a record of 3270-data is not printed: DATA-STREAM-CTL was not agreed");
    answer(header, false, kCommandReject);
    break;
  case kSscpLuData:
  case kNvtData:
    m_session.warn(sLabel + ": a record of " + dataTypeName(header.uDataType) +
                   " is not printed: this printer takes SCS");
    answer(header, false, kCommandReject);
    break;
  case kResponse:
  case kRequest:
    break;
  default:
    m_session.warn(sLabel + ": a record of unknown data type " + hexByte(header.uDataType) +
                   " is dropped");
    answer(header, false, kCommandReject);
    break;
  }
  m_sRecord.clear();
  if (m_session.clearedNow())
    m_session.answer(true, [this](bool) { errorCleared(); });
}

void Tn3270eLink::errorCleared() {
  m_protocol.errorCleared();
  m_session.trace("request err-cond-cleared");
}

// Plain TN3270 asks for no answers: the printer's status follows every
// record, so each is a definite one.
void Tn3270eLink::answerData(const Header &header) {
  bool bDefinite = header.uResponse == kAlwaysResponse || m_protocol.isPlain();
  m_session.answerRecord(bDefinite,
                         [this, header](bool bOk) { give(header, bOk, kInterventionRequired); });
}

void Tn3270eLink::answer(const Header &header, bool bOk, uint8_t uCode) {
  m_session.answer(bOk, [this, header, uCode](bool bGiven) { give(header, bGiven, uCode); });
}

// Plain TN3270 has no answers asked for: the printer's status follows every
// record, and the next one's says when an error is over.
void Tn3270eLink::give(const Header &header, bool bOk, uint8_t uCode) {
  if (m_protocol.isPlain()) {
    m_protocol.sendStatus(bOk, negative(uCode).uSense);
    if (m_session.isTracing())
      m_session.trace(bOk ? std::string("status device-end")
                          : std::string("status error ") + negative(uCode).szName);
    return;
  }
  if (!m_protocol.agreed(kFnResponses) || header.uResponse == kNoResponse ||
      (bOk && header.uResponse == kErrorResponse))
    return;
  m_protocol.respond(header, bOk, uCode);
  if (m_session.isTracing())
    m_session.trace(std::string("response ") + (bOk ? "positive" : "negative") +
                    " seq=" + std::to_string(header.uSeq) +
                    (bOk ? "" : std::string(" ") + negative(uCode).szName));
  if (!bOk && uCode == kInterventionRequired)
    m_session.conditionTold();
}

void Tn3270eLink::onLeft() {
  m_session.trace("left tn3270e");
  m_bBound = false;
  m_session.finishJob();
}

// A job that could not end well is an error the server hears of.
void Tn3270eLink::onAbortOutput() {
  m_session.trace("abort output");
  if (!m_session.finishJob())
    answer({}, false, kInterventionRequired);
}

void Tn3270eLink::onRefused(const std::string &sWhy, const std::string &sNext) {
  m_session.trace(sWhy);
  m_session.warn(m_session.label() + ": " + sWhy + "; asking for the LU " + sNext);
  m_bRefused = true;
}

void Tn3270eLink::onFailed(const std::string &sWhy) {
  m_session.trace("failed: " + sWhy);
  m_sFailure = sWhy;
}

} // namespace

std::unique_ptr<HostLink> makeTn3270eLink(PrinterSession &session, Tn3270eSettings settings) {
  return std::make_unique<Tn3270eLink>(session, std::move(settings));
}

} // namespace host
