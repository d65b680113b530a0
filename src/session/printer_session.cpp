// printer_session.cpp - records into jobs, and what the host is told of
// them, for any host link.
#include "printer_session.h"

#include "trace_lines.h"

namespace host {

using win16::host::MessageKind;

PrinterSession::PrinterSession(JobEngine &engine, SessionReport &report, std::string sHost)
    : m_engine(engine), m_report(report), m_sHost(std::move(sHost)), m_sLabel(m_sHost) {}

std::string PrinterSession::jobLabel() const {
  return m_engine.inJob() ? m_sLabel + " job " + std::to_string(m_nJobs) : m_sLabel;
}

void PrinterSession::trace(const std::string &sLine) const {
  if (isTracing())
    traceSessionLine(sLine);
}

void PrinterSession::warn(const std::string &sText) {
  m_report.sessionMessage(MessageKind::Warning, sText);
}

bool PrinterSession::openJob(const char *szFirstWarning) {
  if (!m_engine.inJob() && !m_bJobFailed) {
    std::string sJob = m_sLabel + " job " + std::to_string(++m_nJobs);
    if (szFirstWarning)
      warn(sJob + ": " + szFirstWarning);
    m_bJobFailed = !m_engine.startJob(sJob, m_sLabel, m_nJobs);
  }
  return m_engine.inJob();
}

void PrinterSession::print(const uint8_t *lpBytes, size_t cb) {
  if (openJob())
    m_engine.feed(lpBytes, cb);
}

void PrinterSession::answerRecord(bool bDefinite, AnswerFn fnSend) {
  bool bOk = !m_bJobFailed && m_engine.recordTaken(bDefinite);
  bool bWaits = bOk && bDefinite && m_engine.inJob();
  if (bWaits && m_qOwed.empty())
    m_tTaken = std::chrono::steady_clock::now();
  m_qOwed.push_back({bWaits, bOk, bWaits ? m_engine.bytesSent() : 0, std::move(fnSend)});
  pump();
}

void PrinterSession::answer(bool bOk, AnswerFn fnSend) {
  m_qOwed.push_back({false, bOk, 0, std::move(fnSend)});
  pump();
}

void PrinterSession::pump() {
  std::optional<uint64_t> oTaken;
  bool bAsked = false;
  while (!m_qOwed.empty()) {
    Owed &owed = m_qOwed.front();
    if (owed.bWaits) {
      if (!bAsked) {
        oTaken = m_engine.bytesTaken();
        bAsked = true;
        if (oTaken)
          noteProgress(*oTaken);
      }
      if (oTaken && *oTaken < owed.cbUpTo) {
        watchStall();
        return;
      }
      owed.bOk = oTaken.has_value();
    }
    Owed done = std::move(owed);
    m_qOwed.pop_front();
    done.fnSend(done.bOk); // which may end the job, and the document with it
    bAsked = false;
  }
}

// Bytes taken since the last look end a stall: the host hears that the
// condition its negative answers told of is over.
void PrinterSession::noteProgress(uint64_t cbTaken) {
  if (cbTaken == m_cbTaken)
    return;
  m_cbTaken = cbTaken;
  m_tTaken = std::chrono::steady_clock::now();
  m_nStallReports = 0;
  if (!m_bStallTold)
    return;
  m_bStallTold = false;
  m_bConditionTold = false;
  if (m_fnCleared)
    m_fnCleared();
}

// A wait without progress is said, and given up at last.
void PrinterSession::watchStall() {
  auto waited = std::chrono::steady_clock::now() - m_tTaken;
  std::string sSeconds =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) + " s";
  if (m_stallReport.count() > 0 && waited >= m_stallReport * (m_nStallReports + 1)) {
    m_nStallReports++;
    warn(m_sLabel + ": printer " + m_engine.destination() + " has taken nothing for " + sSeconds);
  }
  if (waited >= m_stallGiveUp && !m_bStallTold) {
    m_bStallTold = true;
    warn(jobLabel() + ": the printer took nothing for " + sSeconds +
         ": the records waiting are answered as not printed");
    settle(false);
    pump();
  }
}

// Every answer that waits gets bOk, in its place.
void PrinterSession::settle(bool bOk) {
  for (Owed &owed : m_qOwed)
    if (owed.bWaits) {
      owed.bWaits = false;
      owed.bOk = bOk;
    }
}

// The document's end tells what its printer took: the answers that wait are
// given by it, before the answer to the end itself.
bool PrinterSession::finishJob(const std::string &sEndedBy) {
  bool bOk = !m_bJobFailed;
  if (m_engine.inJob()) {
    bOk = m_engine.endJob(sEndedBy);
    if (bOk)
      m_nPrinted++;
  }
  settle(bOk);
  pump();
  m_bJobFailed = false;
  return bOk;
}

void PrinterSession::endJob(const std::string &sWhy) {
  if (m_engine.inJob() && !sWhy.empty())
    warn(jobLabel() + ": " + sWhy);
  finishJob(sWhy);
}

void PrinterSession::cutShort(const std::string &sCause) {
  if (!m_engine.inJob())
    return;
  m_engine.cutShort(sCause); // the job's record says it
  finishJob();
}

bool PrinterSession::clearedNow() {
  if (!m_bConditionTold || m_engine.inJob() || m_bJobFailed)
    return false;
  m_bConditionTold = false;
  return true;
}

} // namespace host
