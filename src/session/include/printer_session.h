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

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace host {

class PrinterSession {
public:
  // sHost: who the session is in its messages while no printer is named.
  PrinterSession(JobEngine &engine, SessionReport &report, std::string sHost);

  // Who the session is in its messages: the printer the host gave, or until
  // then the one asked for, as the link says; empty: none, and the session
  // goes by its host.
  void setLabel(std::string sLabel) { m_sLabel = sLabel.empty() ? m_sHost : std::move(sLabel); }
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
    return m_engine.print3270(lpRecord, cb);
  }
  void bind3270(const uint8_t *lpBind, size_t cb) { m_engine.bind3270(lpBind, cb); }

  // What the host is told, in the order of its records: fnSend puts an
  // answer on the wire once it is known, true for a positive one.
  using AnswerFn = std::function<void(bool bTaken)>;
  // The answer to the record that just ended. Negative when what it brought
  // cannot go where it should (the job could not start, was declined, or its
  // destination failed). With bDefinite (the host asked for an answer either
  // way) a positive answer waits until the destination has taken every byte
  // the record produced (DCBytesTaken: a network printer's TCP has
  // acknowledged them), while the session goes on serving the host.
  void answerRecord(bool bDefinite, AnswerFn fnSend);
  // Anything else for the host that must keep its place behind the answers
  // still owed (a BIND's answer, a query's reply, a cleared condition).
  void answer(bool bOk, AnswerFn fnSend);
  // Gives every answer whose bytes have been taken, and the rest after a
  // failure. While the printer takes nothing, says so every 30 s; after
  // 300 s without progress the answers waiting are negative, and once the
  // printer takes bytes again the link's fnCleared is called.
  void pump();
  bool answersOwed() const { return !m_qOwed.empty(); }
  void onCleared(std::function<void()> fnCleared) { m_fnCleared = std::move(fnCleared); }
  // How often a stall is said and when it is given up (tests shorten them).
  void setStallTimes(std::chrono::milliseconds report, std::chrono::milliseconds giveUp) {
    m_stallReport = report;
    m_stallGiveUp = giveUp;
  }

  // Ends the open job, if any; true when it printed (or there was none).
  // sEndedBy, for the job's record: what ended it before its own end.
  bool finishJob(const std::string &sEndedBy = "");
  // Ends the open job for a reason of the connection's (sWhy, said when it
  // cut a job off, and kept in its record; empty: none).
  void endJob(const std::string &sWhy);
  // The program's stop (sCause: "SIGTERM") cuts the open job short: it ends,
  // is not printed, and its record says so, with the host's bytes it had.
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
  bool isTracing() const { return m_engine.isTracing(); }
  void warn(const std::string &sText);

private:
  JobEngine &m_engine;
  SessionReport &m_report;
  std::string m_sHost;
  std::string m_sLabel;
  bool m_bJobFailed = false;     // the job's document could not be started
  bool m_bConditionTold = false; // a negative answer awaits its clearing
  unsigned m_nJobs = 0;
  unsigned m_nPrinted = 0;

  // An answer not given yet: one that waits for the destination to have
  // taken cbUpTo bytes of the job's document, or one decided already.
  struct Owed {
    bool bWaits;
    bool bOk;
    uint64_t cbUpTo;
    AnswerFn fnSend;
  };
  void settle(bool bOk);
  void noteProgress(uint64_t cbTaken);
  void watchStall();
  std::deque<Owed> m_qOwed;
  std::function<void()> m_fnCleared;
  std::chrono::milliseconds m_stallReport{30000}, m_stallGiveUp{300000};
  uint64_t m_cbTaken = 0;                         // as last seen
  std::chrono::steady_clock::time_point m_tTaken; // when it last grew, or the wait began
  unsigned m_nStallReports = 0;
  bool m_bStallTold = false; // the waiting answers were given up: negative
};

} // namespace host
