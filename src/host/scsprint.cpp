// scsprint.cpp - scsprint: prints host SCS print jobs through the printer
// extension. Each input is one job, which the job engine prints on the
// emulator's device context at the destination.
//
// Input is read in blocks and fed as it comes, so a job of any size runs in
// the same memory.
#include "codepage.h"
#include "extension.h"
#include "job.h"
#include "options.h"
#include "session_options.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlockSize = 64 * 1024;

const char kAbout[] = "Prints host SCS print jobs through the printer extension: each FILE (or\n"
                      "standard input, also written -) is one job, decoded into the extension's\n"
                      "events and printed as the printer profile says.\n";

const char kExitStatus[] =
    "Exit status: 0 when every job was printed, 1 when an input, the destination\n"
    "or a job failed, 2 for bad options.\n";

struct Settings {
  host::JobSettings job;
  host::SessionConfig session;
  bool bVersion = false;
};

host::CommandLine commandLine(Settings &settings) {
  host::JobSettings &job = settings.job;
  host::CommandLine cl{"scsprint", "[FILE...] | --host [LU@]HOST[:PORT]", kAbout, {}, kExitStatus};
  cl.aOptions = {
      host::textOption(
          "--printer", "DEST",
          "where the printer's bytes go: - (standard output, the\ndefault), a file "
          "(emptied when the first job starts,\nthen every job appended), a device "
          "file,\nsocket://HOST:PORT[/?waiteof=false&contimeout=SECONDS],\ncups:QUEUE, "
          "|COMMAND (each job piped into /bin/sh -c\nCOMMAND), "
          "pdf:FILE, pdf:DIR/, png:DIR/ (each job\ndrawn as the printer would print it)",
          job.sPrinter),
      {"--codepage", "N",
       "the host code page of the jobs' text: 37 (the default),\n273, 500, 1047, 1140, 1141, "
       "...; also written cpN, IBM-N\nor IBMN, in any case (cp273, IBM-273, IBM037); not a\n"
       "double-byte page (930, 939, ...)",
       [&job](const std::string &sValue, std::string &sError) {
         if (host::parseCodePageName(sValue, job.decoder.uCodePage))
           return true;
         sError = "--codepage needs a code page: N, cpN, IBM-N or IBMN, not \"" + sValue + "\"";
         return false;
       }},
      host::switchOption("--atrn-as-trn",
                         "ASCII transparent data (ATRN, 03) go to the printer as\nTRN data do",
                         job.decoder.bAtrnAsTrn),
      host::switchOption("--all-d2", "every CSP D2 function reaches the extension, not only SCD",
                         job.decoder.bAllD2),
      host::switchOption("--literal-controls",
                         "RNL, IRS and RFF keep their own codes instead of NL, NL\nand FF",
                         job.decoder.bLiteralControls),
      host::switchOption(
          "--trace",
          "every call of the extension on standard error, as\nscsxt-replay prints it; the "
          "event lines are a script",
          job.bTrace),
      host::textOption("--trace-file", "FILE", "the trace into FILE instead (emptied first)",
                       job.sTraceFile),
      {"--no-tty", "", "no file dialog or message box on the terminal",
       [](const std::string &, std::string &) {
         win16::host::SetTerminalAllowed(false);
         return true;
       }},
  };
  for (host::Option &option : host::sessionOptions(settings.session))
    cl.aOptions.push_back(std::move(option));
  for (host::Option &option : host::sharedOptions())
    cl.aOptions.push_back(std::move(option));
  cl.aOptions.push_back(host::switchOption(
      "--version", "the version and the extension module's description", settings.bVersion));
  return cl;
}

// The module is not loaded for this: its load reads the profile, which the
// version does not need.
int printVersion() {
  std::string sDescription, sError;
  if (!host::Extension::description(sDescription, sError)) {
    std::cerr << "scsprint: " << sError << "\n";
    return 1;
  }
  std::cout << "scsprint " << SCSXT_VERSION << "\n"
            << "module " << host::Extension::kModuleName << ": " << sDescription << "\n";
  return 0;
}

// Everything on standard error, one line each, behind the program's name; in
// a printer session each line starts with the LU instead (a session's jobs
// are named after it), so that a service's journal reads well. Every job that
// was not printed is named, once.
class StderrReport : public host::JobReport, public host::SessionReport {
public:
  void jobDeclined(const std::string &sJob, const std::string &sWhy) override {
    std::cerr << jobPrefix() << sJob << ": job declined by the printer extension (" << sWhy
              << ")\n";
    m_sNamed = sJob;
  }
  void profileMissing(const std::string &sWinIni, bool bFound) override {
    std::cerr << prefix() << sWinIni
              << (bFound ? " has no [VANTO!] entry \"Directory\" (or an empty one)"
                         : " not found (--windir DIR names its directory)")
              << ": every job prints without a profile\n";
  }
  void destinationFailed(const std::string &sError) override {
    std::cerr << prefix() << sError << "\n";
  }
  void jobEnded(const std::string &sJob, bool bPrinted) override {
    if (!bPrinted && m_sNamed != sJob)
      std::cerr << jobPrefix() << sJob << ": not printed\n";
    m_sNamed.clear();
  }
  void jobMessage(win16::host::MessageKind kind, const std::string &sJob,
                  const std::string &sText) override {
    std::cerr << jobPrefix() << sJob << ": " << sText << "\n";
    if (kind == win16::host::MessageKind::Error)
      m_sNamed = sJob;
  }
  void platformMessage(win16::host::MessageKind kind, const std::string &sText) override {
    if (!m_lpSession) {
      win16::host::WriteMessage(kind, sText);
      return;
    }
    const char *szKind = kind == win16::host::MessageKind::Warning ? "warning: " : "";
    std::cerr << prefix() << szKind << sText << "\n";
  }
  void sessionMessage(win16::host::MessageKind, const std::string &sText) override {
    std::cerr << sText << "\n";
  }

  void jobCutShort(const std::string &sJob, int iSignal) {
    std::cerr << jobPrefix() << sJob << ": cut short by "
              << "SIG" << sigabbrev_np(iSignal) << "\n";
    m_sNamed = sJob;
  }
  void inSession(const host::PrinterSession *lpSession) { m_lpSession = lpSession; }

private:
  std::string prefix() const { return m_lpSession ? m_lpSession->label() + ": " : "scsprint: "; }
  std::string jobPrefix() const { return m_lpSession ? "" : "scsprint: "; }

  std::string m_sNamed; // the job a message has named as failed
  const host::PrinterSession *m_lpSession = nullptr;
};

// SIGINT, SIGTERM and SIGHUP stop the run: the signal is kept and a byte
// written to a pipe whose other end the platform's waits and the input's
// watch, so that no wait outlasts it.
// In a printer session SIGUSR1 ends the current job now, through a pipe of
// its own: it stops nothing.
volatile sig_atomic_t s_iStopSignal = 0;
int s_aStopPipe[2] = {-1, -1};
int s_aNextJobPipe[2] = {-1, -1};

extern "C" void onStopSignal(int iSignal) {
  int iErrno = errno;
  if (iSignal == SIGUSR1) {
    (void)!write(s_aNextJobPipe[1], "", 1);
  } else {
    s_iStopSignal = iSignal;
    (void)!write(s_aStopPipe[1], "", 1);
  }
  errno = iErrno;
}

bool catchStopSignals(bool bSession) {
  if (pipe2(s_aStopPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      pipe2(s_aNextJobPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal; // no SA_RESTART: a blocked read or send returns
  sigemptyset(&sa.sa_mask);
  for (int iSignal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(iSignal, &sa, nullptr);
  if (bSession)
    sigaction(SIGUSR1, &sa, nullptr);
  win16::host::SetStopFd(s_aStopPipe[0]);
  return true;
}

// False when the program is to stop before more input comes. Before it waits
// for input that is not there yet, what the printer has waiting is handed on.
bool awaitInput(host::JobEngine &engine, int fd) {
  pollfd aFds[2] = {{fd, POLLIN, 0}, {s_aStopPipe[0], POLLIN, 0}};
  if (poll(aFds, 2, 0) == 0) {
    engine.handOn();
    while (poll(aFds, 2, -1) < 0 && errno == EINTR)
      ;
  }
  return s_iStopSignal == 0;
}

// Opens one input; -1 with the reason in sError when it cannot be read.
int openInput(const std::string &sFile, std::string &sError) {
  if (sFile == "-")
    return STDIN_FILENO;
  int fd = open(sFile.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    fd = -1;
  }
  if (fd < 0)
    sError = std::string("cannot open: ") + std::strerror(errno);
  return fd;
}

// One job from an open input, block by block; a regular file never makes
// the program wait.
void printJob(host::JobEngine &engine, StderrReport &report, const std::string &sJob, int fd,
              std::vector<uint8_t> &aBlock) {
  if (!engine.startJob(sJob))
    return;
  struct stat st;
  bool bMayWait = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  for (;;) {
    if (s_iStopSignal || (bMayWait && !awaitInput(engine, fd))) {
      report.jobCutShort(sJob, s_iStopSignal);
      engine.cutShort();
      break;
    }
    ssize_t cb = read(fd, aBlock.data(), aBlock.size());
    if (cb < 0 && errno == EINTR)
      continue;
    if (cb < 0)
      engine.inputFailed(sJob, std::string("read failed: ") + std::strerror(errno));
    if (cb <= 0 || !engine.feed(aBlock.data(), static_cast<size_t>(cb)))
      break;
  }
  engine.endJob();
}

// Every input, one job each, until a signal stops the run: a job whose
// destination failed does not stop the next, which makes its own connection
// or document.
void printFiles(host::JobEngine &engine, StderrReport &report,
                const std::vector<std::string> &aFiles) {
  std::vector<uint8_t> aBlock(kBlockSize);
  for (const std::string &sFile : aFiles) {
    if (s_iStopSignal)
      return;
    std::string sError;
    int fd = openInput(sFile, sError);
    if (fd < 0) {
      engine.inputFailed(sFile, sError);
      continue;
    }
    printJob(engine, report, sFile == "-" ? "stdin" : sFile, fd, aBlock);
    if (fd != STDIN_FILENO)
      close(fd);
  }
}

// A stop ends the session on purpose: its status is 0.
int serveSession(host::JobEngine &engine, StderrReport &report, Settings &settings) {
  settings.session.session.bTrace = engine.isTracing();
  host::PrinterSession session(engine, report, settings.session.session);
  report.inSession(&session);
  int iExit = host::runSession(session, report, settings.session.connection,
                               {s_aStopPipe[0], s_aNextJobPipe[0]});
  engine.close();
  report.inSession(nullptr);
  return iExit;
}

} // namespace

int main(int argc, char **argv) {
  Settings settings;
  settings.job.bEmptyFile = true;
  host::CommandLine cl = commandLine(settings);
  std::vector<std::string> aFiles;
  if (int iExit = host::parseCommandLine(cl, argc, argv, aFiles); iExit >= 0)
    return iExit;
  if (settings.bVersion)
    return printVersion();
  std::string sError;
  if (!host::completeSessionConfig(settings.session, sError)) {
    std::cerr << "scsprint: " << sError << "\n" << host::usageLine(cl);
    return 2;
  }
  bool bSession = !settings.session.sHost.empty();
  if (bSession && !aFiles.empty()) {
    std::cerr << "scsprint: a printer session (--host) takes no files\n" << host::usageLine(cl);
    return 2;
  }
  if (aFiles.empty())
    aFiles.push_back("-");

  StderrReport report;
  host::JobEngine engine(report);
  if (!catchStopSignals(bSession)) {
    std::cerr << "scsprint: cannot catch signals: " << std::strerror(errno) << "\n";
    return 1;
  }
  // A host may pause within a job for as long as it likes; a CUPS server
  // would drop the job meanwhile.
  win16::host::SetCupsSpoolWhole(bSession);
  // A session's host gets an answer: a numbered job waits a minute at most
  // for another process's job on the same profile, and is then declined.
  win16::host::SetProfileLockWait(bSession ? 60 : 0);
  if (!engine.configure(settings.job, sError)) {
    std::cerr << "scsprint: " << sError << "\n" << host::usageLine(cl);
    return 2;
  }
  if (!engine.open(sError)) {
    std::cerr << "scsprint: " << sError << "\n";
    return 1;
  }
  if (bSession)
    return serveSession(engine, report, settings);
  printFiles(engine, report, aFiles);
  engine.close();
  if (s_iStopSignal) {
    std::cerr << "scsprint: stopped by "
              << "SIG" << sigabbrev_np(s_iStopSignal) << "\n";
    return 1;
  }
  return engine.exitStatus();
}
