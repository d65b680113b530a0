// printer_session.h - the job side of a printer session, whatever protocol
// carries it: the host's records into jobs of the job engine, one after the
// other, and what the host is told of each.
//
// A job starts with the first record that has something to print while none
// is open, and ends where the link says (the host's end of job, a lost
// connection, a timeout, a stop). A record's answer is positive only when its
// bytes have left the sink for the destination: a host paces itself on the
// answers, and a destination that stalls holds them back.
#pragma once

#include "job.h"
#include "session.h"

#include <cstdint>
#include <string>

namespace host {

class PrinterSession {
public:
  PrinterSession(JobEngine &engine, SessionReport &report, bool bTrace);

  // Who the session is in its messages: the printer the host gave, or until
  // then the one asked for; the link says.
  void setLabel(std::string sLabel) { m_sLabel = std::move(sLabel); }
  const std::string &label() const { return m_sLabel; }
  // "LU job N" while a job is open, else the label.
  std::string jobLabel() const;

  // Opens a job unless one is open or its start has failed; true when one is
  // open. szFirstWarning, when given, is said of a job that starts here,
  // before its start.
  bool openJob(const char *szFirstWarning = nullptr);
  // SCS bytes of the open job.
  void print(const uint8_t *lpBytes, size_t cb);
  // A whole 3270 data stream record, into the printer buffer of the job that
  // a record which writes has opened; the BIND's presentation space sizes
  // that buffer (null: the default).
  Ds3270Answer print3270(const uint8_t *lpRecord, size_t cb) {
    m_cbJob += cb;
    return m_engine.print3270(lpRecord, cb);
  }
  void bind3270(const uint8_t *lpBind, size_t cb) { m_engine.bind3270(lpBind, cb); }

  // What the host is told of the record that just ended: true when what it
  // brought went where it should. With bDefinite (the host asked for an
  // answer either way) the sink's bytes are handed on first, so that true
  // means they have left for the destination.
  bool recordTaken(bool bDefinite);
  // Ends the open job, if any; true when it printed (or there was none).
  bool finishJob();
  // Ends the open job for a reason of the connection's (sWhy, said when it
  // cut a job off; empty: none).
  void endJob(const std::string &sWhy);
  // The program's stop (sCause: "SIGTERM") cuts the open job short: it ends,
  // is not printed, and is said with the host's bytes it had.
  void cutShort(const std::string &sCause);
  // Before the session waits for the host: what the printer has goes out.
  void idle() { m_engine.handOn(); }

  // A negative answer told the host of a condition that a later word must
  // clear; clearedNow() is true once, when the condition is over (no job is
  // open and none has failed to start).
  void conditionTold() { m_bConditionTold = true; }
  bool clearedNow();

  bool inJob() const { return m_engine.inJob(); }
  unsigned jobsPrinted() const { return m_nPrinted; }
  // 0 when every job was printed, 1 when one was not.
  int exitStatus() const { return m_engine.exitStatus(); }

  void trace(const std::string &sLine) const;
  bool isTracing() const { return m_bTrace; }
  void warn(const std::string &sText);

private:
  JobEngine &m_engine;
  SessionReport &m_report;
  bool m_bTrace;
  std::string m_sLabel = "printer";
  bool m_bJobFailed = false;     // the job's document could not be started
  bool m_bConditionTold = false; // a negative answer awaits its clearing
  unsigned m_nJobs = 0;
  unsigned m_nPrinted = 0;
  uint64_t m_cbJob = 0; // the host's bytes of the open job
};

} // namespace host
