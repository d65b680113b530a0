// session_options.cpp - the printer session's options.
#include "session_options.h"

#include <cstdlib>

namespace host {

namespace {

// SECONDS: a whole number from 1 to a day.
bool parseSeconds(const std::string &sName, const std::string &sValue, unsigned &uSeconds,
                  std::string &sError) {
  char *lpEnd = nullptr;
  unsigned long ul = std::strtoul(sValue.c_str(), &lpEnd, 10);
  if (*lpEnd != '\0' || ul < 1 || ul > 86400) {
    sError = sName + " takes a number of seconds from 1 to 86400, not \"" + sValue + "\"";
    return false;
  }
  uSeconds = static_cast<unsigned>(ul);
  return true;
}

Option secondsOption(const char *szName, const char *szHelp, unsigned &uSeconds) {
  return {szName, "SECONDS", szHelp,
          [szName, &uSeconds](const std::string &sValue, std::string &sError) {
            return parseSeconds(szName, sValue, uSeconds, sError);
          }};
}

} // namespace

std::vector<Option> sessionOptions(SessionConfig &config) {
  return {
      textOption("--host", "[LU@]HOST[:PORT]",
                 "receive the jobs from a TN3270E server as a printer (port\n23 unless given): as "
                 "the printer LU named (LU1,LU2@: the\nfirst the server gives), else as any it "
                 "gives",
                 config.sHost),
      textOption("--associate", "DEVICE",
                 "ask for the printer paired with the terminal session of\nthat device name",
                 config.session.wish.sAssociate),
      switchOption("--reconnect",
                   "after a refused or lost connection, try again (after 1 s,\nthen longer, up to "
                   "a minute)",
                   config.connection.bReconnect),
      switchOption("--once", "end the session after the first job that printed",
                   config.connection.bOnce),
      switchOption("--ignore-eoj", "PRINT-EOJ from the host ends no job",
                   config.session.bIgnoreEoj),
      secondsOption("--eoj-timeout", "a job ends after so long without data from the host",
                    config.connection.uEojTimeoutS),
      secondsOption("--connect-timeout",
                    "how long a connection and its negotiation may take\n(default: 30)",
                    config.connection.uConnectTimeoutS),
  };
}

bool completeSessionConfig(SessionConfig &config, std::string &sError) {
  if (config.sHost.empty()) {
    if (!config.session.wish.sAssociate.empty()) {
      sError = "--associate goes with --host";
      return false;
    }
    return true;
  }
  if (!parseHostSpec(config.sHost, config.session.wish, config.connection, sError))
    return false;
  if (!config.session.wish.sAssociate.empty() && !config.session.wish.aLus.empty()) {
    sError = "--associate asks for a printer by its terminal: name no LU in --host";
    return false;
  }
  return true;
}

} // namespace host
