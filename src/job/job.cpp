// job.cpp - the job engine: each job bracketed by its document and its job
// start and end events, the decoder's events in between, and the policy on
// what makes a job printed.
#include "job.h"

#include "trace_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr HDC kEmulatorDC = 1;

} // namespace

bool JobEngine::configure(const JobSettings &settings, std::string &sError) {
  m_settings = settings;
  if (!win16::host::CheckDestinationText(settings.sPrinter, sError))
    return false;
  m_lpDecoder = ScsDecoder::create(settings.decoder, *this, sError);
  if (!m_lpDecoder)
    return false;
  Ds3270Settings buffer = settings.buffer;
  buffer.uCodePage = settings.decoder.uCodePage;
  m_lpBuffer = Ds3270Buffer::create(buffer, *this, sError);
  return m_lpBuffer != nullptr;
}

// The destination before the module: a run that cannot print stops before
// the module's load reads the profile (and may show a message box).
bool JobEngine::open(std::string &sError) {
  if (!win16::host::OpenEmulatorDC(kEmulatorDC, m_settings.sPrinter, m_settings.bEmptyFile, sError))
    return false;
  m_bOpen = true;
  win16::host::SetMessageHandler(&m_report);
  if (!m_settings.sTraceFile.empty()) {
    m_lpTraceFile = std::fopen(m_settings.sTraceFile.c_str(), "we");
    if (!m_lpTraceFile) {
      sError = m_settings.sTraceFile + ": cannot write the trace there: " + std::strerror(errno);
      return false;
    }
    m_settings.bTrace = true;
  }
  if (m_settings.bTrace) {
    FILE *lpTrace = m_lpTraceFile ? m_lpTraceFile : stderr;
    std::setvbuf(lpTrace, nullptr, _IOLBF, 1 << 16);
    win16::host::SetTrace(lpTrace);
  }
  m_lpBuffer->traceSteps(m_settings.bTrace);
  if (!m_extension.load(sError))
    return false;
  checkProfile();
  return true;
}

// The extension reads its profile at its load, and says only in its message
// box that the entry is missing, and nothing of a profile it cannot read:
// which file that was, and why, the user learns here.
void JobEngine::checkProfile() {
  ProfileLocation location = locateProfile();
  if (!location.usable())
    m_report.profileUnusable(location);
}

void JobEngine::close() {
  if (!m_bOpen)
    return;
  m_extension.unload();
  win16::host::CloseEmulatorDC(kEmulatorDC);
  win16::host::SetTrace(nullptr);
  win16::host::SetMessageHandler(nullptr);
  if (m_lpTraceFile)
    std::fclose(m_lpTraceFile);
  m_lpTraceFile = nullptr;
  m_bOpen = false;
}

bool JobEngine::startJob(const std::string &sJob, const std::string &sPrinter, unsigned uNumber) {
  beginRecord(sJob, sPrinter, uNumber);
  m_bJobOk = true;
  m_bCutShort = false;
  m_bPageUsed = false;
  m_tHandedOn = std::chrono::steady_clock::now();
  m_bDeclined = false;
  m_bDestinationReported = false;
  m_cbSent = 0;
  m_uFailedFiles = win16::host::FailedFiles();
  m_uOpenFailure = win16::host::LastOpenFailure().uNumber;
  if (!win16::host::HostStartDoc(kEmulatorDC, sJob.c_str()) && !destinationWorks()) {
    m_bAllPrinted = false;
    reportEnd(JobRecord::Outcome::NotPrinted);
    return false;
  }
  m_bInJob = true;
  uint8_t aNone[1] = {};
  call(SCS_JOBSTART, 0, aNone);
  return true;
}

// A job that arrives slowly prints as it comes: what waits in the sink is
// handed on at least once a second.
bool JobEngine::feed(const uint8_t *lpBytes, size_t cb) {
  m_record.cbReceived += cb;
  m_lpDecoder->feed(lpBytes, cb);
  if (std::chrono::steady_clock::now() - m_tHandedOn >= std::chrono::seconds(1))
    handOn();
  else
    noteSent();
  if (destinationWorks())
    return true;
  m_bJobOk = false;
  return false;
}

// An input that could not be opened is a job of its own, ended at once.
void JobEngine::inputFailed(const std::string &sJob, const std::string &sText) {
  m_report.jobMessage(win16::host::MessageKind::Error, sJob, sText);
  m_bJobOk = false;
  m_bAllPrinted = false;
  if (!m_bInJob) {
    beginRecord(sJob, "", 0);
    m_cbSent = 0;
  }
  noteFailure(sText);
  if (!m_bInJob)
    reportEnd(JobRecord::Outcome::NotPrinted);
}

void JobEngine::cutShort(const std::string &sCause) {
  m_bCutShort = true;
  m_record.sReason = sCause; // what cut the job short says more than a failure before
}

bool JobEngine::handOn() {
  m_tHandedOn = std::chrono::steady_clock::now();
  bool bOk = win16::host::HandOnDC(kEmulatorDC);
  noteSent();
  return bOk;
}

bool JobEngine::endJob(const std::string &sEndedBy) {
  if (!m_bInJob)
    return false;
  m_bInJob = false;
  m_lpDecoder->finish();
  m_lpBuffer->finish();
  uint8_t aNone[1] = {};
  call(SCS_JOBEND, 0, aNone);
  endPage();
  if (m_bCutShort)
    win16::host::HostAbortDoc(kEmulatorDC);
  bool bOk = win16::host::HostEndDoc(kEmulatorDC) && m_bJobOk && !m_bCutShort;
  noteSent();
  // A file of the extension's that failed was named by the platform already.
  if (win16::host::FailedFiles() != m_uFailedFiles) {
    noteFailure("an output file of the printer extension could not be written");
    bOk = false;
  }
  bool bPrinted = destinationWorks() && bOk && !m_bDeclined;
  if (!bPrinted)
    noteFailure("the destination did not complete the job");
  noteFailure(sEndedBy);
  reportEnd(bPrinted      ? JobRecord::Outcome::Printed
            : m_bCutShort ? JobRecord::Outcome::CutShort
                          : JobRecord::Outcome::NotPrinted);
  if (!bPrinted)
    m_bAllPrinted = false;
  return bPrinted;
}

void JobEngine::beginRecord(const std::string &sJob, const std::string &sPrinter,
                            unsigned uNumber) {
  m_record = JobRecord{};
  m_record.sJob = sJob;
  m_record.sPrinter = sPrinter;
  m_record.uNumber = uNumber;
  m_record.sDestination = m_settings.sPrinter;
  m_record.tStart = std::chrono::system_clock::now();
}

// The first reason a job fails for is the one its record keeps.
void JobEngine::noteFailure(const std::string &sReason) {
  if (m_record.sReason.empty())
    m_record.sReason = sReason;
}

void JobEngine::reportEnd(JobRecord::Outcome outcome) {
  m_record.tEnd = std::chrono::system_clock::now();
  m_record.outcome = outcome;
  m_record.cbSent = m_cbSent;
  m_report.jobEnded(m_record);
}

void JobEngine::endPage() {
  if (m_bPageUsed) {
    m_record.uPages++;
    m_report.pageEnded();
  }
  m_bPageUsed = false;
}

bool JobEngine::recordTaken(bool bHandOn) {
  if (!m_bInJob)
    return true;
  if (bHandOn)
    handOn();
  return destinationWorks() && !m_bDeclined;
}

uint64_t JobEngine::bytesSent() const {
  return win16::host::DCBytesSent(kEmulatorDC);
}

std::optional<uint64_t> JobEngine::bytesTaken() const {
  return win16::host::DCBytesTaken(kEmulatorDC);
}

bool JobEngine::destinationWorks() {
  if (m_bDestinationReported)
    return false;
  std::string sError = win16::host::DCError(kEmulatorDC);
  if (sError.empty())
    return true;
  m_report.destinationFailed(sError);
  noteFailure(sError);
  m_bDestinationReported = true;
  return false;
}

void JobEngine::onWarning(uint64_t uOffset, const std::string &sMessage) {
  m_report.jobMessage(win16::host::MessageKind::Warning, m_record.sJob,
                      "byte " + std::to_string(uOffset) + ": warning: " + sMessage);
}

// The 3270 data stream's steps stand among the session's lines; the buffer
// gives them only while the trace is on.
void JobEngine::onStep(const std::string &sStep) {
  traceSessionLine(sStep);
}

// The trace and the message stay out of line: every event passes here.
void JobEngine::call(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
  int16_t iResult = m_settings.bTrace ? tracedCall(uCode, uCount, lpData)
                                      : m_extension.hook(kEmulatorDC, uCode, uCount, lpData);
  if (iResult == 0 && !m_bDeclined)
    declined();
}

[[gnu::noinline]] int16_t JobEngine::tracedCall(uint16_t uCode, uint16_t uCount, uint8_t *lpData) {
  return m_extension.tracedHook(++m_iEvent, eventLine(kEmulatorDC, uCode, uCount, lpData),
                                kEmulatorDC, uCode, uCount, lpData);
}

[[gnu::noinline, gnu::cold]] void JobEngine::declined() {
  m_bDeclined = true;
  std::string sWhy = whyDeclined();
  noteFailure("declined by the printer extension: " + sWhy);
  m_report.jobDeclined(m_record.sJob, sWhy);
}

// The extension opens the job's output file at the job's start, so the last
// OpenFile that failed since then is that file. An empty name comes from a
// file dialog that could not be shown: OK on an empty field is refused.
std::string JobEngine::whyDeclined() const {
  win16::host::OpenFailure failure = win16::host::LastOpenFailure();
  if (failure.uNumber == m_uOpenFailure)
    return "a cancelled file dialog, or an output file it could not open";
  if (failure.sName.empty())
    return "no output file was named, and the file dialog could not be shown";
  std::string s = "cannot open the output file \"" + failure.sName + "\"";
  if (!failure.sPath.empty() && failure.sPath != failure.sName)
    s += ", which is " + failure.sPath;
  return s + ": " + failure.sReason;
}

void JobEngine::noteSent() {
  uint64_t cbSent = win16::host::DCBytesSent(kEmulatorDC);
  if (cbSent == m_cbSent)
    return;
  m_cbSent = cbSent;
  m_report.bytesSent(cbSent);
}

} // namespace host
