// printer_session.cpp - records into jobs, and what the host is told of
// them, for any host link.
#include "printer_session.h"

#include "trace_lines.h"

namespace host {

using win16::host::MessageKind;

PrinterSession::PrinterSession(JobEngine &engine, SessionReport &report, bool bTrace)
    : m_engine(engine), m_report(report), m_bTrace(bTrace) {}

std::string PrinterSession::jobLabel() const {
  return m_engine.inJob() ? m_sLabel + " job " + std::to_string(m_nJobs) : m_sLabel;
}

void PrinterSession::trace(const std::string &sLine) const {
  if (m_bTrace)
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
    m_bJobFailed = !m_engine.startJob(sJob);
    m_cbJob = 0;
  }
  return m_engine.inJob();
}

void PrinterSession::print(const uint8_t *lpBytes, size_t cb) {
  if (!openJob())
    return;
  m_cbJob += cb;
  m_engine.feed(lpBytes, cb);
}

bool PrinterSession::recordTaken(bool bDefinite) {
  return !m_bJobFailed && m_engine.recordTaken(bDefinite);
}

bool PrinterSession::finishJob() {
  bool bOk = !m_bJobFailed;
  if (m_engine.inJob()) {
    bOk = m_engine.endJob();
    if (bOk)
      m_nPrinted++;
  }
  m_bJobFailed = false;
  return bOk;
}

void PrinterSession::endJob(const std::string &sWhy) {
  if (m_engine.inJob() && !sWhy.empty())
    warn(jobLabel() + ": " + sWhy);
  finishJob();
}

void PrinterSession::cutShort(const std::string &sCause) {
  if (!m_engine.inJob())
    return;
  m_report.jobCutShort(jobLabel(), sCause + " after " + std::to_string(m_cbJob) + " bytes");
  m_engine.cutShort();
  finishJob();
}

bool PrinterSession::clearedNow() {
  if (!m_bConditionTold || m_engine.inJob() || m_bJobFailed)
    return false;
  m_bConditionTold = false;
  return true;
}

} // namespace host
