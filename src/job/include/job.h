// job.h - the job engine: print jobs, one after another, through the printer
// extension on the emulator's device context at one destination. A program
// feeds each job's SCS bytes in blocks from wherever they come (a file, a
// socket, standard input) and hears through its JobReport, synchronously,
// what it must act on.
#pragma once

#include "ds3270.h"
#include "extension.h"
#include "host.h"
#include "profile_location.h"
#include "scsdecode.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace host {

// What a print server keeps of a job once it has ended, whatever its end: a
// line of the program's job log.
struct JobRecord {
  enum class Outcome { Printed, NotPrinted, CutShort };
  std::string sJob;     // as the messages name it: "PRT1 job 3", or the file's name
  std::string sPrinter; // the LU or device of a session's job; empty for a file's
  unsigned uNumber = 0; // the job's number in its session, from 1; 0 for a file's
  std::chrono::system_clock::time_point tStart, tEnd;
  uint64_t cbReceived = 0; // the job's bytes from its input: SCS, or 3270 records
  unsigned uPages = 0;     // the pages that text was printed on, as pageEnded() counts them
  uint64_t cbSent = 0;     // the bytes that left for the destination
  std::string sDestination;
  Outcome outcome = Outcome::Printed;
  // Why it was not printed, what cut it short ("SIGTERM"), or what ended a
  // printed job before its own end (a lost connection); empty for none.
  std::string sReason;

  bool printed() const { return outcome == Outcome::Printed; }
};

// What the engine tells the program, as it happens. The platform's own
// messages arrive here too (platformMessage), while the engine is open.
class JobReport : public win16::host::MessageHandler {
public:
  // The extension declined the job at its start (sWhy says why: the output
  // file it could not open, named, with the system's reason, or else what it
  // may have been); the job's events still reach it, and print nothing.
  virtual void jobDeclined(const std::string &sJob, const std::string &sWhy) = 0;
  // The extension found no usable profile at its load, and every job prints
  // without one (profileProblem() says why). Said once, when the engine opens.
  virtual void profileUnusable(const ProfileLocation &location) = 0;
  // Bytes of the job have left the sink: cbSent since the job started.
  virtual void bytesSent(uint64_t cbSent) { (void)cbSent; }
  // A page of the job that text was printed on has ended: at a form feed, or
  // at the job's end. A form feed on an empty page ends none, as the
  // extension sends none for it.
  virtual void pageEnded() {}
  // The destination failed; sError begins with its text. Said once a job.
  virtual void destinationFailed(const std::string &sError) = 0;
  // The job ended, or its input could not be opened: its record, printed()
  // when it reached the destination whole.
  virtual void jobEnded(const JobRecord &record) { (void)record; }
  // The engine's own word on a job: a framing warning, a failed input (an
  // error: the job is not printed).
  virtual void jobMessage(win16::host::MessageKind kind, const std::string &sJob,
                          const std::string &sText) = 0;

protected:
  ~JobReport() = default;
};

struct JobSettings {
  DecoderSettings decoder;
  Ds3270Settings buffer; // in the decoder's code page
  std::string sPrinter = "-";
  bool bEmptyFile = false; // a file destination starts empty, once
  bool bTrace = false;     // every call of the extension on standard error
  std::string sTraceFile;  // or into this file (it implies bTrace)
};

class JobEngine : private EventSink {
public:
  explicit JobEngine(JobReport &report) : m_report(report) {}
  ~JobEngine() { close(); }
  JobEngine(const JobEngine &) = delete;
  JobEngine &operator=(const JobEngine &) = delete;

  // False with sError when the decoder cannot take the settings (a code page
  // it lacks) or the destination's text is none: a bad option, before
  // anything is opened.
  bool configure(const JobSettings &settings, std::string &sError);
  // Opens the destination and loads the extension; false, with sError, when
  // either cannot be had. A missing profile is told, and the engine opens.
  bool open(std::string &sError);
  void close();

  // One job: its document and job start event, its bytes, its job end event
  // and the document's end. False from startJob or feed once the destination
  // has failed (feeding more is pointless then, but the job still ends). A
  // session's job names its printer and its number there, for its record.
  bool startJob(const std::string &sJob, const std::string &sPrinter = "", unsigned uNumber = 0);
  bool feed(const uint8_t *lpBytes, size_t cb);
  // A whole record of the 3270 data stream into the job's printer buffer,
  // whose printing goes to the extension as the decoder's events do; what is
  // left in it prints at the job's end. A BIND image sizes the buffer (null:
  // the default size), at once or at its next erase.
  Ds3270Answer print3270(const uint8_t *lpRecord, size_t cb) {
    if (m_bInJob)
      m_record.cbReceived += cb;
    return m_lpBuffer->record(lpRecord, cb);
  }
  void bind3270(const uint8_t *lpBind, size_t cb) { m_lpBuffer->bind(lpBind, cb); }
  // A job's input failed: it could not be opened (no job was started for
  // it, and its record says so at once), or a read failed in the job. sText
  // says how; the job fails.
  void inputFailed(const std::string &sJob, const std::string &sText);
  // Hands the sink's buffer on now (HandOnDC), without waiting for it to
  // fill: before the program waits for input. feed() does so itself once a
  // second.
  bool handOn();
  // The job is cut short (the program is to stop; sCause says by what,
  // "SIGTERM"): it ends as at the end of its input, but a CUPS job is
  // cancelled; it is not printed.
  void cutShort(const std::string &sCause);
  // True when the job was printed: not declined, its input whole, every byte
  // at the destination and every output file of the extension written.
  // sEndedBy says what ended it before its own end (a lost connection), for
  // its record.
  bool endJob(const std::string &sEndedBy = "");

  // What a host is told of a record of the job: true while its bytes go where
  // they should (no job is open, or the job is neither declined nor at a
  // destination that failed). With bHandOn the sink's bytes are handed on
  // first, so that true means they have left for the destination.
  bool recordTaken(bool bHandOn);
  // The bytes of the job's document that have left the sink, and those the
  // destination has taken (DCBytesTaken): nothing once it has failed.
  uint64_t bytesSent() const;
  std::optional<uint64_t> bytesTaken() const;
  const std::string &destination() const { return m_settings.sPrinter; }
  // False once the destination has failed in this job.
  bool destinationWorks();
  bool isTracing() const { return m_settings.bTrace; }
  bool inJob() const { return m_bInJob; }
  // 0 when every job was printed, 1 when one was not.
  int exitStatus() const { return m_bAllPrinted ? 0 : 1; }

private:
  void onEvent(uint16_t uCode, uint16_t uCount, uint8_t *lpData) override {
    call(uCode, uCount, lpData);
    if (uCode == SCS_TEXT)
      m_bPageUsed = true;
    else if (uCode == SCS_FF)
      endPage();
  }
  void onWarning(uint64_t uOffset, const std::string &sMessage) override;
  void onStep(const std::string &sStep) override;
  void call(uint16_t uCode, uint16_t uCount, uint8_t *lpData);
  int16_t tracedCall(uint16_t uCode, uint16_t uCount, uint8_t *lpData);
  void endPage();
  void checkProfile();
  void declined();
  std::string whyDeclined() const;
  void noteSent();
  void beginRecord(const std::string &sJob, const std::string &sPrinter, unsigned uNumber);
  void noteFailure(const std::string &sReason);
  void reportEnd(JobRecord::Outcome outcome);

  JobReport &m_report;
  JobSettings m_settings;
  FILE *m_lpTraceFile = nullptr;
  Extension m_extension;
  std::unique_ptr<ScsDecoder> m_lpDecoder;
  std::unique_ptr<Ds3270Buffer> m_lpBuffer;
  bool m_bOpen = false;
  bool m_bAllPrinted = true;
  bool m_bInJob = false;
  JobRecord m_record; // of the current job, or the last
  bool m_bJobOk = true;
  bool m_bCutShort = false;
  bool m_bPageUsed = false; // text went to the extension since the job's start or last FF
  std::chrono::steady_clock::time_point m_tHandedOn; // the buffer's last hand-on
  bool m_bDeclined = false;
  bool m_bDestinationReported = false;
  unsigned m_uFailedFiles = 0; // the platform's count at job start
  unsigned m_uOpenFailure = 0; // the number of its last failed OpenFile then
  uint64_t m_cbSent = 0;       // of the job, as last reported
  int m_iEvent = 0;            // hook calls so far, for the trace
};

} // namespace host
