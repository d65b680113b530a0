// tn5250e_link.cpp - the TN5250E printer: the host's print records handed to
// the printer session, and the session's word on each put into the answer
// the host paces its writer on.
//
// A spooled file is one job: from its first print record with data to the
// null print record that ends it, never by a record's length. Each print
// record is answered once its bytes have left for the printer; the null
// record once the job has ended at the destination.
//
// What the host's documents leave open, and what this printer does there:
//
//   fact                                   choice
//   -------------------------------------  ------------------------------------------------
//   print complete                         00 0A 12A0 0102 04 00 00 01 (flow 0102, not 0012)
//   intervention required                  00 0F 12A0 0102 09 40 00 01 C9 00 03 02 51
//   printer ready                          00 0F 12A0 0102 09 20 00 01 C9 00 00 00 02
//   invalid print command                  00 0E 12A0 0102 08 80 00 01 0811 0228: for a
//                                          record that breaks the layout, or an opcode other
//                                          than print and clear
//   what the host does after intervention  it holds the writer until printer ready, then
//                                          sends the record again: the failed job ends at
//                                          once, printer ready follows, and the record sent
//                                          again starts a new document; after 5 such rounds
//                                          in a row the connection ends (--reconnect: the
//                                          session loop's back-off, then a new one)
//   a null record whose job end failed     intervention required, then printer ready (the
//                                          job is over); the record sent again finds no job
//                                          and is answered print complete
//   clear print buffers (opcode 02)        no answer; said; the job stays open (every record
//                                          answered had left for the printer already);
//                                          taken with flow 0101 or 0102 and any header
//   the chain flags of long spooled files  not used: only the null record ends a job
//   startup response layout                code at 6 + header length + 5, device name 18
//                                          bytes after it; bytes 7-15 not read
//   a name collision (SEND USERVAR         IS with the next listed DEVNAME alone; none
//   DEVNAME after our IS)                  left: the connection ends, retried later
//   the largest record                     65535 bytes, what the length can say
//   START_TLS                              not offered: TLS from the first byte (port 992)
//   variables for the host print transform IBMTRANSFORM 1 and IBMMFRTYPMDL only; no paper
//                                          sources, envelopes, code page 899, WSCST
#include "printer_session.h"
#include "session.h"
#include "tn5250e.h"
#include "trace_lines.h"

namespace host {

using namespace tn5250e;

namespace {

// Rounds of intervention and printer ready in a row, without a record
// printed between, before the session gives up on the connection.
constexpr unsigned kMaxInterventions = 5;

class Tn5250eLink : public HostLink, private tn5250e::Events {
public:
  Tn5250eLink(PrinterSession &session, Tn5250eSettings settings);

  void connected() override;
  size_t feed(const uint8_t *lpBytes, size_t cb) override;
  std::string &pending() override { return m_protocol.pending(); }
  bool tlsFollows() const override { return false; }
  void tlsOn() override;
  bool isReady() const override { return m_protocol.isReady(); }
  std::string agreed() const override { return "startup response " + m_sStartup; }
  const std::string &failure() const override { return m_sFailure; }
  const char *protocolName() const override { return "TN5250E"; }
  Failure failureKind() const override { return m_failureKind; }

private:
  // tn5250e::Events
  void onStarted(const std::string &sDevice, const std::string &sCode,
                 const std::string &sMeaning) override;
  void onRecord(const Record &rec) override;
  void onBroken(const std::string &sWhat) override;
  void onFailed(const std::string &sWhy, Failure kind) override;
  void onStep(const std::string &sStep) override { m_session.trace(sStep); }

  void label();
  void printRecord(const Record &rec);
  void endOfSpooledFile();
  void recordAnswered(bool bTaken, bool bData);
  void intervene(const std::string &sWhy);
  void answer(Answer answer);
  void give(Answer answer);

  PrinterSession &m_session;
  Protocol m_protocol;
  std::string m_sFailure;
  Failure m_failureKind = Failure::Lost;
  unsigned m_nInterventions = 0; // in a row
  std::string m_sStartup;        // the host's code and its meaning: "I902 (...)"
};

Tn5250eLink::Tn5250eLink(PrinterSession &session, Tn5250eSettings settings)
    : m_session(session), m_protocol(*this, std::move(settings)) {
  m_protocol.reset();
  label();
}

// The device the host gave, or the one asked for.
void Tn5250eLink::label() {
  m_session.setLabel(m_protocol.device());
}

void Tn5250eLink::connected() {
  m_protocol.reset();
  label();
  m_sFailure.clear();
  m_failureKind = Failure::Lost;
  m_nInterventions = 0;
}

size_t Tn5250eLink::feed(const uint8_t *lpBytes, size_t cb) {
  size_t cbTaken = m_protocol.feed(lpBytes, cb);
  label();
  return cbTaken;
}

void Tn5250eLink::tlsOn() {
  m_protocol.tlsOn();
  m_session.trace("tls on");
}

// ---- the protocol's events ----------------------------------------------------------

// The host may print for hours through a device that nobody routes spooled
// files to: the operator is told which it is.
void Tn5250eLink::onStarted(const std::string &sDevice, const std::string &sCode,
                            const std::string &sMeaning) {
  label();
  m_sStartup = sCode + " (" + sMeaning + ")";
  m_session.warn(m_session.label() + ": " +
                 (sDevice.empty() ? std::string("the host named no device")
                                  : "printing as device " + sDevice) +
                 " (" + sCode + ": " + sMeaning + "); waiting for spooled files");
}

void Tn5250eLink::onRecord(const Record &rec) {
  if (m_session.isTracing())
    m_session.trace("5250 record flags=" + hexByte(rec.uFlags) + " opcode=" + hexByte(rec.uOpcode) +
                    " length=" + std::to_string(rec.cbRecord));
  if (rec.uOpcode == kOpPrint && rec.uFlow == kFlowPrint) {
    printRecord(rec);
  } else if (rec.uOpcode == kOpClear) {
    m_session.warn(m_session.jobLabel() + ": the host cleared the print buffers; every record "
                                          "answered had left for the printer already");
  } else {
    onBroken("byte 9 of a record: opcode " + hexByte(rec.uOpcode) + " of flow " +
             hexWord(rec.uFlow) + ", which a printer does not take,");
  }
}

// A record without data opens no job; one with data opens it, or goes on
// with the open one.
void Tn5250eLink::printRecord(const Record &rec) {
  if (endsSpooledFile(rec)) {
    endOfSpooledFile();
    return;
  }
  if (rec.cbData > 0)
    m_session.print(rec.lpData, rec.cbData);
  m_session.answerRecord(true, [this](bool bTaken) { recordAnswered(bTaken, true); });
}

void Tn5250eLink::endOfSpooledFile() {
  bool bPrinted = m_session.finishJob();
  m_session.answer(bPrinted, [this](bool bOk) { recordAnswered(bOk, false); });
}

// In the record's place among the answers: print complete, or intervention.
void Tn5250eLink::recordAnswered(bool bTaken, bool bData) {
  if (!bTaken) {
    intervene(bData ? "the printer did not take the job: what it printed of the job so far is "
                      "lost; the job goes on in a new document with the record the host sends "
                      "again"
                    : "");
    return;
  }
  m_nInterventions = 0;
  give(Answer::PrintComplete);
}

// The host holds its writer until the printer is ready: the failed job ends
// now, and the next record the host sends starts a new one.
void Tn5250eLink::intervene(const std::string &sWhy) {
  give(Answer::Intervention);
  m_session.conditionTold();
  if (++m_nInterventions >= kMaxInterventions) {
    onFailed("the printer failed " + std::to_string(m_nInterventions) +
                 " times in a row on the same spooled file",
             Failure::Lost);
    return;
  }
  m_session.endJob(sWhy);
  if (m_session.clearedNow())
    give(Answer::Ready);
}

// An answer of its own keeps its place behind those still owed.
void Tn5250eLink::answer(Answer answer) {
  m_session.answer(true, [this, answer](bool) { give(answer); });
}

void Tn5250eLink::give(Answer answer) {
  m_protocol.answer(answer);
  m_session.trace(std::string("5250 answer ") + answerName(answer));
}

void Tn5250eLink::onBroken(const std::string &sWhat) {
  m_session.warn(m_session.jobLabel() + ": " + sWhat + " is dropped");
  answer(Answer::Invalid);
}

void Tn5250eLink::onFailed(const std::string &sWhy, Failure kind) {
  m_session.trace("failed: " + sWhy);
  m_sFailure = sWhy;
  m_failureKind = kind;
}

} // namespace

std::unique_ptr<HostLink> makeTn5250eLink(PrinterSession &session, Tn5250eSettings settings) {
  return std::make_unique<Tn5250eLink>(session, std::move(settings));
}

} // namespace host
