// scsprint.cpp - scsprint: prints host SCS print jobs through the printer
// extension. Each input is one job, which the job engine prints on the
// emulator's device context at the destination.
#include "check_profile.h"
#include "check_setup.h"
#include "codepage.h"
#include "extension.h"
#include "job_input.h"
#include "job_log.h"
#include "options.h"
#include "printer_session.h"
#include "session_options.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char kAbout[] = "Prints host SCS print jobs through the printer extension: each FILE (or\n"
                      "standard input, also written -) is one job, decoded into the extension's\n"
                      "events and printed as the printer profile says.\n";

const char kExitStatus[] =
    "Exit status: 0 when every job was printed, 1 when an input, the destination\n"
    "or a job failed or a stop cut a job short, 2 for bad options. A session\n"
    "ends by the same rule when it is stopped or the server closes the connection\n"
    "between jobs, and with 1 when a connection is lost without --reconnect.\n";

struct Settings {
  host::JobSettings job;
  host::SessionSettings session;
  std::string sJobLog; // --job-log
  bool bVersion = false;
  bool bCheckProfile = false;
  bool bCheck = false;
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
      host::switchOption("--scs5250",
                         "the jobs are SCS as IBM i sends it (5250): presentation\n"
                         "position becomes blanks and line ends, page size and\n"
                         "spacing in 1/1440 inch the extension's formats and\n"
                         "densities, the rest of the job prologue is skipped\n"
                         "(always so in --tn5250 sessions)",
                         job.decoder.bScs5250),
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
      host::textOption("--job-log", "FILE",
                       "a line for every job appended to FILE, its fields\nseparated by tabs: "
                       "the LU (- for a file), the job's\nnumber (a file's name), start, end, "
                       "bytes received,\npages, bytes sent, destination, outcome (printed,\n"
                       "not printed, cut short), reason",
                       settings.sJobLog),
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
  cl.aOptions.push_back(host::switchOption(
      "--check-profile",
      "says what the extension makes of each key of the profile a\njob would use, and why "
      "anything is dropped, cut or changed;\nprints no job (exit status 1 when something is); "
      "the\nsession's options (--host, ...) are not used",
      settings.bCheckProfile));
  cl.aOptions.push_back(host::switchOption(
      "--check",
      "connects and negotiates as the session would, shows the\nhost, the LU given, the "
      "functions agreed, the profile\nand the printer, and tries the printer and the job log\n"
      "without printing; asks for no job (exit status 1 when\nsomething cannot be used)",
      settings.bCheck));
  return cl;
}

// --check: the setup of a session (or of printing files) tried, no job printed.
int runCheck(const host::CommandLine &cl, Settings &settings,
             const std::vector<std::string> &aFiles) {
  std::string sError;
  if (!aFiles.empty() || settings.bCheckProfile) {
    sError = "--check prints no job: it takes no files and no --check-profile";
  } else if (host::completeSessionSettings(settings.session, sError)) {
    int iExit =
        host::checkSetup(settings.job, settings.session, settings.sJobLog, std::cout, sError);
    if (iExit == 2)
      std::cerr << "scsprint: " << sError << "\n";
    return iExit;
  }
  std::cerr << "scsprint: " << sError << "\n" << host::usageLine(cl);
  return 2;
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
// was not printed is named, once; a session says every job's line, as print
// servers keep them, and --job-log keeps it for every job.
class StderrReport : public host::InputReport, public host::SessionReport {
public:
  explicit StderrReport(host::JobLog &log) : m_log(log) {}

  void jobDeclined(const std::string &sJob, const std::string &sWhy) override {
    std::cerr << jobPrefix() << sJob << ": job declined by the printer extension (" << sWhy
              << ")\n";
    m_sNamed = sJob;
  }
  void profileUnusable(const host::ProfileLocation &location) override {
    std::cerr << prefix() << host::profileProblem(location)
              << ": every job prints without a profile\n";
  }
  // In a session the job is named with the failure, once: its host was told
  // intervention required, and sends it again.
  void destinationFailed(const std::string &sError) override {
    if (!m_lpSession || !m_lpSession->inJob()) {
      std::cerr << prefix() << sError << "\n";
      return;
    }
    std::cerr << m_lpSession->jobLabel() << ": " << sError
              << " (intervention required: the host keeps the job)\n";
  }
  void jobEnded(const host::JobRecord &record) override {
    if (m_lpSession)
      std::cerr << host::jobLine(record) << "\n";
    else if (!record.printed() && m_sNamed != record.sJob)
      std::cerr << "scsprint: " << record.sJob << ": not printed\n";
    m_sNamed.clear();
    if (std::string sError; m_log.isOpen() && !m_log.write(record, sError))
      std::cerr << prefix() << sError << "\n";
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

  void jobCutShort(const std::string &sJob, int iSignal) override {
    std::cerr << jobPrefix() << sJob << ": cut short by " << host::signalName(iSignal) << "\n";
    m_sNamed = sJob;
  }
  void inSession(const host::PrinterSession *lpSession) { m_lpSession = lpSession; }
  std::string prefix() const { return m_lpSession ? m_lpSession->label() + ": " : "scsprint: "; }

private:
  std::string jobPrefix() const { return m_lpSession ? "" : "scsprint: "; }

  host::JobLog &m_log;
  std::string m_sNamed; // the job a message has named as failed
  const host::PrinterSession *m_lpSession = nullptr;
};

std::string stopCause() {
  return host::signalName(host::stopSignal());
}

std::unique_ptr<host::HostLink> makeLink(host::PrinterSession &session,
                                         const host::SessionSettings &options) {
  return options.bTn5250 ? host::makeTn5250eLink(session, options.tn5250e)
                         : host::makeTn3270eLink(session, options.tn3270e);
}

int serveSession(host::JobEngine &engine, StderrReport &report, host::PrinterSession &session,
                 host::HostLink &link, Settings &settings) {
  int iExit = host::runSession(session, link, report, settings.session.connection,
                               {host::stopFd(), host::nextJobFd(), stopCause});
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
  if (settings.bCheck)
    return runCheck(cl, settings, aFiles);
  // A service's --config names its host too: the session's options are not
  // used here, and the profile is the one its session would print with.
  if (settings.bCheckProfile && !aFiles.empty()) {
    std::cerr << "scsprint: --check-profile prints no job: it takes no files\n"
              << host::usageLine(cl);
    return 2;
  }
  if (settings.bCheckProfile)
    return host::checkProfile(std::cout);
  std::string sError;
  if (!host::completeSessionSettings(settings.session, sError)) {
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
  settings.job.buffer = settings.session.buffer; // how a session's 3270 jobs print
  // An IBM i sends SCS of its own: its sessions read it so.
  settings.job.decoder.bScs5250 = settings.job.decoder.bScs5250 || settings.session.bTn5250;

  host::JobLog log;
  if (!settings.sJobLog.empty() && !log.open(settings.sJobLog, sError)) {
    std::cerr << "scsprint: " << sError << "\n";
    return 2;
  }
  StderrReport report(log);
  host::JobEngine engine(report);
  // A session is labelled before the engine opens: what the extension says at
  // its load (its message box) and the profile's problem start with its LU.
  host::PrinterSession session(engine, report, settings.session.connection.sHost);
  std::unique_ptr<host::HostLink> lpLink = bSession ? makeLink(session, settings.session) : nullptr;
  if (bSession)
    report.inSession(&session);
  if (!host::catchStopSignals(bSession)) {
    std::cerr << "scsprint: cannot catch signals: " << std::strerror(errno) << "\n";
    return 1;
  }
  // A host may pause within a job for as long as it likes; a CUPS server
  // would drop the job meanwhile.
  win16::host::SetCupsSpoolWhole(bSession);
  // A session's host gets an answer: a numbered job waits a minute at most
  // for another process's job on the same profile, and is then declined.
  win16::host::SetProfileLockWait(bSession ? 60 : 0);
  if (int iExit = host::openEngine(engine, settings.job, sError); iExit != 0) {
    std::cerr << (iExit == 2 ? "scsprint: " : report.prefix()) << sError << "\n"
              << (iExit == 2 ? host::usageLine(cl) : "");
    engine.close(); // while the session that labels its messages is there
    return iExit;
  }
  if (bSession)
    return serveSession(engine, report, session, *lpLink, settings);
  host::printFiles(engine, report, aFiles);
  engine.close();
  if (int iSignal = host::stopSignal()) {
    std::cerr << "scsprint: stopped by " << host::signalName(iSignal) << "\n";
    return 1;
  }
  return engine.exitStatus();
}
