// printer_session.cpp - records into jobs, and the answers the host gets.
//
// A job starts with the first SCS-DATA byte, or the first 3270 record that
// writes into the printer's buffer, while none is open, and ends at
// PRINT-EOJ, at UNBIND, at the AO of plain TN3270, or when the connection
// says so (a timeout, a lost connection, a stop). An answer that the host
// asked for (in plain TN3270: the printer's status after every record) goes
// out as soon as the record's bytes have left the sink: a host paces itself
// on them, and a destination that stalls holds them back.
#include "printer_session.h"

#include <algorithm>

namespace host {

using namespace tn3270e;
using win16::host::MessageKind;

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

} // namespace

PrinterSession::PrinterSession(JobEngine &engine, SessionReport &report, SessionOptions options)
    : m_engine(engine), m_report(report), m_options(std::move(options)),
      m_protocol(*this, m_options.wish) {}

std::string PrinterSession::label() const {
  if (!m_protocol.lu().empty())
    return m_protocol.lu();
  if (!m_options.wish.sAssociate.empty())
    return m_options.wish.sAssociate;
  return m_options.wish.aLus.empty() ? "printer" : m_options.wish.aLus[0];
}

void PrinterSession::connected() {
  m_protocol.reset();
  m_sFailure.clear();
  m_bBound = false;
  m_sRecord.clear();
  m_engine.buffer3270().bind(nullptr, 0);
}

void PrinterSession::tlsOn() {
  m_protocol.tlsOn();
  trace("tls on");
}

void PrinterSession::trace(const std::string &sLine) const {
  if (m_options.bTrace)
    win16::host::TraceLine("session " + sLine);
}

void PrinterSession::warn(const std::string &sText) {
  m_report.sessionMessage(MessageKind::Warning, sText);
}

// ---- the protocol's events ----------------------------------------------------------

void PrinterSession::onReady(const std::string &sLu, uint32_t) {
  trace("ready lu=" + (sLu.empty() ? std::string("(none given)") : sLu));
}

void PrinterSession::onRecordStart(const Header &header) {
  m_sRecord.clear();
  m_bRecordCut = false;
  if (m_options.bTrace && m_protocol.isPlain())
    trace("record plain");
  else if (m_options.bTrace)
    trace("record " + dataTypeName(header.uDataType) + " request=" + hexByte(header.uRequest) +
          " response=" + hexByte(header.uResponse) + " seq=" + std::to_string(header.uSeq));
}

void PrinterSession::onRecordData(const Header &header, const uint8_t *lpBytes, size_t cb) {
  if (header.uDataType == kScsData) {
    scsData(lpBytes, cb);
    return;
  }
  size_t cbRoom = kMax3270Record - m_sRecord.size();
  m_bRecordCut = m_bRecordCut || cb > cbRoom;
  m_sRecord.append(reinterpret_cast<const char *>(lpBytes), std::min(cb, cbRoom));
}

// Data before a BIND are printed all the same: nothing is lost. True when a
// job is open.
bool PrinterSession::openJob() {
  if (!m_engine.inJob() && !m_bJobFailed) {
    std::string sJob = label() + " job " + std::to_string(++m_nJobs);
    if (!m_bBound && m_protocol.agreed(kFnBindImage) && !m_bWarnedUnbound) {
      m_bWarnedUnbound = true;
      warn(sJob + ": data before a BIND; printed all the same");
    }
    m_bJobFailed = !m_engine.startJob(sJob);
  }
  return m_engine.inJob();
}

void PrinterSession::scsData(const uint8_t *lpBytes, size_t cb) {
  if (openJob())
    m_engine.feed(lpBytes, cb);
}

// A record that writes into the buffer goes to the job's; one that asks a
// question (a query) is answered in or out of a job. The answer to the
// record goes before any reply it brings.
void PrinterSession::data3270(const Header &header) {
  auto lpData = reinterpret_cast<const uint8_t *>(m_sRecord.data());
  size_t cb = m_sRecord.size();
  if (Ds3270Buffer::writes(lpData, cb) && !openJob()) {
    answer(header, false, kInterventionRequired);
    return;
  }
  Ds3270Answer result = m_engine.buffer3270().record(lpData, cb);
  if (result.outcome == Ds3270Answer::Outcome::Done && m_bRecordCut)
    result = {Ds3270Answer::Outcome::OperationCheck,
              "a 3270 record longer than " + std::to_string(kMax3270Record) +
                  " bytes: the rest is dropped",
              ""};
  if (result.outcome == Ds3270Answer::Outcome::Done) {
    answerData(header);
  } else {
    warn(jobLabel() + ": " + result.sProblem);
    answer(header, false,
           result.outcome == Ds3270Answer::Outcome::CommandReject ? kCommandReject
                                                                  : kOperationCheck);
  }
  if (!result.sInbound.empty()) {
    m_protocol.send3270(result.sInbound);
    trace("query reply length=" + std::to_string(result.sInbound.size()));
  }
}

std::string PrinterSession::jobLabel() const {
  return m_engine.inJob() ? label() + " job " + std::to_string(m_nJobs) : label();
}

void PrinterSession::onRecordEnd(const Header &header, uint64_t cbData) {
  if (m_options.bTrace)
    trace("record end length=" + std::to_string(cbData));
  switch (header.uDataType) {
  case kScsData:
    answerData(header);
    break;
  case kBindImage:
    m_bBound = true;
    m_engine.buffer3270().bind(reinterpret_cast<const uint8_t *>(m_sRecord.data()),
                               m_sRecord.size());
    answer(header, true, 0);
    break;
  case kUnbind: {
    // The reason alone, or the whole UNBIND request (32, then the reason).
    auto lpData = reinterpret_cast<const uint8_t *>(m_sRecord.data());
    size_t cb = m_sRecord.size();
    if (cb > 0)
      trace("unbind reason " + hexByte(cb >= 2 && lpData[0] == 0x32 ? lpData[1] : lpData[0]));
    m_bBound = false;
    answer(header, finishJob(), kInterventionRequired);
    break;
  }
  case kPrintEoj:
    answer(header, m_options.bIgnoreEoj || finishJob(), kInterventionRequired);
    break;
  case k3270Data:
    if (m_protocol.isPlain() || m_protocol.agreed(kFnDataStreamCtl)) {
      data3270(header);
      break;
    }
    warn(label() + ": a record of 3270-data is not printed: DATA-STREAM-CTL was not agreed");
    answer(header, false, kCommandReject);
    break;
  case kSscpLuData:
  case kNvtData:
    warn(label() + ": a record of " + dataTypeName(header.uDataType) +
         " is not printed: this printer takes SCS");
    answer(header, false, kCommandReject);
    break;
  case kResponse:
  case kRequest:
    break;
  default:
    warn(label() + ": a record of unknown data type " + hexByte(header.uDataType) + " is dropped");
    answer(header, false, kCommandReject);
    break;
  }
  m_sRecord.clear();
  if (m_bErrorOwed && !m_engine.inJob() && !m_bJobFailed) {
    m_bErrorOwed = false;
    m_protocol.errorCleared();
    trace("request err-cond-cleared");
  }
}

// The bytes are handed on before a positive answer, so that it means what
// the host takes it for: they have left for the printer.
void PrinterSession::answerData(const Header &header) {
  if ((header.uResponse == kAlwaysResponse || m_protocol.isPlain()) && m_engine.inJob())
    m_engine.handOn();
  bool bFailed =
      m_bJobFailed || (m_engine.inJob() && (!m_engine.destinationWorks() || m_engine.isDeclined()));
  answer(header, !bFailed, kInterventionRequired);
}

// Plain TN3270 has no answers asked for: the printer's status follows every
// record, and the next one's says when an error is over.
void PrinterSession::answer(const Header &header, bool bOk, uint8_t uCode) {
  if (m_protocol.isPlain()) {
    m_protocol.sendStatus(bOk, negative(uCode).uSense);
    if (m_options.bTrace)
      trace(bOk ? std::string("status device-end")
                : std::string("status error ") + negative(uCode).szName);
    return;
  }
  if (!m_protocol.agreed(kFnResponses) || header.uResponse == kNoResponse ||
      (bOk && header.uResponse == kErrorResponse))
    return;
  m_protocol.respond(header, bOk, uCode);
  if (m_options.bTrace)
    trace(std::string("response ") + (bOk ? "positive" : "negative") + " seq=" +
          std::to_string(header.uSeq) + (bOk ? "" : std::string(" ") + negative(uCode).szName));
  if (!bOk && uCode == kInterventionRequired)
    m_bErrorOwed = true;
}

// True when the job printed (or there was none).
bool PrinterSession::finishJob() {
  bool bOk = !m_bJobFailed;
  if (m_engine.inJob()) {
    bOk = m_engine.endJob();
    if (bOk)
      m_nPrinted++;
  }
  m_bJobFailed = false;
  m_bWarnedUnbound = false;
  return bOk;
}

void PrinterSession::endJob(const std::string &sWhy) {
  if (m_engine.inJob() && !sWhy.empty())
    warn(jobLabel() + ": " + sWhy);
  finishJob();
}

void PrinterSession::onLeft() {
  trace("left tn3270e");
  m_bBound = false;
  finishJob();
}

// A job that could not end well is an error the server hears of.
void PrinterSession::onAbortOutput() {
  trace("abort output");
  if (!finishJob())
    answer({}, false, kInterventionRequired);
}

void PrinterSession::onFailed(const std::string &sWhy) {
  trace("failed: " + sWhy);
  m_sFailure = sWhy;
}

} // namespace host
