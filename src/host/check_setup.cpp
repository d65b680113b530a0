// check_setup.cpp - scsprint --check: the session's negotiation alone, then
// the profile, the destination and the job log, each said on a line of its
// own.
#include "check_setup.h"

#include "job_input.h"
#include "job_log.h"
#include "printer_session.h"
#include "profile_location.h"

namespace host {

namespace {

using win16::host::MessageKind;

// Hears of the negotiation only: no job starts and the engine is not open.
// The last error said is why the connection failed.
class CheckReport : public JobReport, public SessionReport {
public:
  void jobDeclined(const std::string &, const std::string &) override {}
  void profileUnusable(const ProfileLocation &) override {}
  void destinationFailed(const std::string &) override {}
  void jobMessage(MessageKind, const std::string &, const std::string &) override {}
  void platformMessage(MessageKind, const std::string &) override {}
  // Every text starts with the printer it is about, which the check's lines
  // say on their own.
  void sessionMessage(MessageKind kind, const std::string &sText) override {
    size_t iColon = sText.find(": ");
    if (kind == MessageKind::Error)
      m_sFailure = iColon == std::string::npos ? sText : sText.substr(iColon + 2);
  }
  const std::string &failure() const { return m_sFailure; }

private:
  std::string m_sFailure;
};

std::string joined(const std::vector<std::string> &aNames) {
  std::string s;
  for (const std::string &sName : aNames)
    s += (s.empty() ? "" : ",") + sName;
  return s;
}

// What the printer asked the host for: "PRT1,PRT2", "any".
std::string askedFor(const SessionSettings &session) {
  if (session.bTn5250)
    return session.tn5250e.aDevices.empty() ? "any" : joined(session.tn5250e.aDevices);
  if (!session.tn3270e.sAssociate.empty())
    return "the printer of the terminal " + session.tn3270e.sAssociate;
  return session.tn3270e.aLus.empty() ? "any" : joined(session.tn3270e.aLus);
}

// The host, the printer asked for and given, and what was agreed; false when
// no negotiation was completed.
bool checkHost(JobEngine &engine, CheckReport &report, const SessionSettings &session,
               std::ostream &out) {
  PrinterSession printer(engine, report, session.connection.sHost);
  std::unique_ptr<HostLink> lpLink = session.bTn5250 ? makeTn5250eLink(printer, session.tn5250e)
                                                     : makeTn3270eLink(printer, session.tn3270e);
  ConnectionSettings connection = session.connection;
  connection.bEndWhenReady = true;
  connection.bReconnect = false;
  catchStopSignals(false);
  int iExit = runSession(printer, *lpLink, report, connection, {stopFd(), -1, nullptr});
  bool bReady = iExit == 0 && lpLink->isReady();
  const char *szWho = session.bTn5250 ? "device" : "LU";
  out << "host: " << connection.sHost << ":" << connection.sPort << ", " << lpLink->protocolName()
      << ": "
      << (bReady                     ? "negotiated"
          : report.failure().empty() ? "not negotiated"
                                     : report.failure())
      << "\n"
      << szWho << " asked for: " << askedFor(session) << "\n";
  if (bReady)
    out << szWho << " given: " << printer.label() << "\n"
        << "agreed: " << lpLink->agreed() << "\n";
  return bReady;
}

bool checkProfile(std::ostream &out) {
  ProfileLocation location = locateProfile();
  if (location.usable())
    out << "profile: " << location.sPath << "\n";
  else
    out << "profile: " << profileProblem(location) << ": every job would print without it\n";
  return location.usable();
}

bool checkPrinter(const std::string &sPrinter, std::ostream &out) {
  std::string sError;
  bool bOk = win16::host::CheckDestination(sPrinter, sError);
  out << "printer: " << (bOk ? sPrinter + ": can take a job" : sError) << "\n";
  return bOk;
}

bool checkJobLog(const std::string &sJobLog, std::ostream &out) {
  std::string sError;
  bool bOk = JobLog::canOpen(sJobLog, sError);
  out << "job log: " << (bOk ? sJobLog + ": can be written" : sError) << "\n";
  return bOk;
}

} // namespace

int checkSetup(const JobSettings &job, const SessionSettings &session, const std::string &sJobLog,
               std::ostream &out, std::string &sError) {
  CheckReport report;
  JobEngine engine(report); // configured for the session's links, never opened
  if (!engine.configure(job, sError))
    return 2;
  bool bOk = session.sHost.empty() || checkHost(engine, report, session, out);
  bOk = checkProfile(out) && bOk;
  bOk = checkPrinter(job.sPrinter, out) && bOk;
  if (!sJobLog.empty())
    bOk = checkJobLog(sJobLog, out) && bOk;
  return bOk ? 0 : 1;
}

} // namespace host
