// printer_session.h - the job logic of a printer session: the TN3270E
// records of one connection after the other into jobs of the job engine, and
// the host told, record by record, what became of its bytes.
//
// No I/O: the connection's bytes go in through feed(), what goes back comes
// out of pending(), so the logic is tested without a socket.
#pragma once

#include "job.h"
#include "tn3270e.h"

#include <cstdint>
#include <string>

namespace host {

// What the session says on its own: a connection, a record it does not
// print, a job cut off; each text starts with the LU or the job it is about.
class SessionReport {
public:
  virtual void sessionMessage(win16::host::MessageKind kind, const std::string &sText) = 0;

protected:
  ~SessionReport() = default;
};

struct SessionOptions {
  tn3270e::Wish wish;
  bool bIgnoreEoj = false; // PRINT-EOJ ends no job
  bool bTrace = false;     // "session ..." lines in the trace
};

class PrinterSession : private tn3270e::Events {
public:
  PrinterSession(JobEngine &engine, SessionReport &report, SessionOptions options);

  // A new connection: the negotiation starts afresh; the extension's state
  // carries on, as it does from file to file.
  void connected();
  // The count of bytes taken: all, unless TLS follows among them.
  size_t feed(const uint8_t *lpBytes, size_t cb) { return m_protocol.feed(lpBytes, cb); }
  std::string &pending() { return m_protocol.pending(); }

  // The server's START_TLS FOLLOWS came: the connection starts TLS, then
  // calls tlsOn(), and the session goes on inside it.
  bool tlsFollows() const { return m_protocol.tlsFollows(); }
  void tlsOn();

  // Ends the job that is open, if any, for a reason of the connection's
  // (sWhy, said on standard error when it cut the job off; empty: none).
  void endJob(const std::string &sWhy);
  // Before the session waits for the server: what the printer has goes out.
  void idle() { m_engine.handOn(); }

  bool inJob() const { return m_engine.inJob(); }
  bool isReady() const { return m_protocol.isReady(); }
  // Why the session cannot go on on this connection; empty while it can.
  const std::string &failure() const { return m_sFailure; }
  unsigned jobsPrinted() const { return m_nPrinted; }
  // The LU the server gave, or what was asked for until then.
  std::string label() const;

private:
  // tn3270e::Events
  void onReady(const std::string &sLu, uint32_t uFunctions) override;
  void onRecordStart(const tn3270e::Header &header) override;
  void onRecordData(const tn3270e::Header &header, const uint8_t *lpBytes, size_t cb) override;
  void onRecordEnd(const tn3270e::Header &header, uint64_t cbData) override;
  void onLeft() override;
  void onAbortOutput() override;
  void onFailed(const std::string &sWhy) override;
  void onStep(const std::string &sStep) override { trace(sStep); }
  void onDropped(const std::string &sWhat) override {
    warn(label() + ": " + sWhat + " is dropped");
  }

  bool openJob();
  void scsData(const uint8_t *lpBytes, size_t cb);
  void data3270(const tn3270e::Header &header);
  void answerData(const tn3270e::Header &header);
  void answer(const tn3270e::Header &header, bool bOk, uint8_t uCode);
  std::string jobLabel() const;
  bool finishJob();
  void trace(const std::string &sLine) const;
  void warn(const std::string &sText);

  JobEngine &m_engine;
  SessionReport &m_report;
  SessionOptions m_options;
  tn3270e::Protocol m_protocol;
  std::string m_sFailure;
  bool m_bBound = false;
  bool m_bJobFailed = false;     // the job's document could not be started
  bool m_bWarnedUnbound = false; // data before a BIND, said once a job
  bool m_bErrorOwed = false;     // a negative response awaits its ERR-COND-CLEARED
  std::string m_sRecord;         // the data of a record that is not SCS, kept whole
  bool m_bRecordCut = false;     // and cut off at kMax3270Record
  unsigned m_nJobs = 0;
  unsigned m_nPrinted = 0;
};

} // namespace host
