// session_options.cpp - the printer session's options.
#include "session_options.h"

#include <utility>

namespace host {

namespace {

// --mpp N: the positions of an unformatted line, as a 3287's switch sets them.
Option mppOption(uint16_t &uMpp) {
  return numberOption("--mpp", "N",
                      "3270 unformatted printing: a new line after N positions\n(40 to 256; "
                      "default 132); an NL right after a full\nline makes a blank line, as on a "
                      "3287",
                      "positions", 40, Ds3270Buffer::kMaxMpp,
                      [&uMpp](unsigned u) { uMpp = static_cast<uint16_t>(u); });
}

// How 3270 data stream jobs print. Where a 3287 and other printer emulators
// differ, the 3287's way is the default.
std::vector<Option> ds3270Options(Ds3270Options &buffer) {
  return {
      mppOption(buffer.uMpp),
      switchOption("--blank-lines",
                   "3270 formatted printing: a line of nothing but nulls\nprints as an empty line "
                   "(a 3287 prints none)",
                   buffer.bBlankLines),
      switchOption("--ff-anywhere",
                   "3270 printing: FF starts a new form wherever it stands\n(a 3287 takes it only "
                   "at a line's first position, and\nprints a blank elsewhere)",
                   buffer.bFfAnywhere),
  };
}

// SECONDS: a whole number from 1 to a day.
Option secondsOption(const char *szName, const char *szHelp, unsigned &uSeconds) {
  return numberOption(szName, "SECONDS", szHelp, "seconds", 1, 86400,
                      [&uSeconds](unsigned u) { uSeconds = u; });
}

std::vector<Option> tlsOptions(TlsSettings &tls) {
  return {
      switchOption("--tls", "TLS from the first byte (port 992 unless given)", tls.bDirect),
      switchOption("--starttls",
                   "TLS through the telnet option START_TLS, which the server\nmust offer",
                   tls.bStartTls),
      textOption("--cafile", "FILE",
                 "trust the certificates of FILE (PEM) instead of the\nsystem's", tls.sCaFile),
      textOption("--capath", "DIR",
                 "trust the certificates of DIR (under their hashes, as\nopenssl rehash names "
                 "them) instead of the system's",
                 tls.sCaPath),
      textOption("--accept-hostname", "NAME",
                 "the name the server's certificate must bear, instead of\nthe host's (for a "
                 "connection by address or through a\ntunnel)",
                 tls.sAcceptHostname),
      textOption("--cert", "FILE", "the client's certificate (PEM), its chain after it",
                 tls.sCertFile),
      textOption("--key", "FILE", "the key of --cert (PEM; default: in the file of --cert)",
                 tls.sKeyFile),
      textOption("--key-passphrase-file", "FILE",
                 "the first line of FILE is the passphrase of an encrypted\nkey",
                 tls.sKeyPassphraseFile),
      switchOption("--insecure",
                   "check no certificate of the server (a warning at each\nconnection)",
                   tls.bInsecure),
  };
}

// The TLS options that contradict each other or go with another; empty when
// none does.
std::string tlsMisuse(const TlsSettings &tls) {
  if (tls.bDirect && tls.bStartTls)
    return "--tls and --starttls exclude each other";
  const std::pair<const char *, bool> aGiven[] = {
      {"--cafile", !tls.sCaFile.empty()},
      {"--capath", !tls.sCaPath.empty()},
      {"--accept-hostname", !tls.sAcceptHostname.empty()},
      {"--cert", !tls.sCertFile.empty()},
      {"--key", !tls.sKeyFile.empty()},
      {"--key-passphrase-file", !tls.sKeyPassphraseFile.empty()},
      {"--insecure", tls.bInsecure},
  };
  for (const auto &[szName, bGiven] : aGiven) {
    std::string sName = szName;
    if (!bGiven)
      continue;
    if (!tls.enabled())
      return sName + " goes with --tls or --starttls";
    if (tls.bInsecure &&
        (sName == "--cafile" || sName == "--capath" || sName == "--accept-hostname"))
      return sName + " goes with a certificate that is checked, not with --insecure";
    if ((sName == "--key" || sName == "--key-passphrase-file") && tls.sCertFile.empty())
      return sName + " goes with --cert";
  }
  return "";
}

} // namespace

std::vector<Option> sessionOptions(SessionConfig &config) {
  std::vector<Option> aOptions = {
      textOption("--host", "[LU@]HOST[:PORT]",
                 "receive the jobs from a TN3270E server as a printer (port\n23 unless given, 992 "
                 "with --tls): as the printer LU named\n(LU1,LU2@: the first the server gives), "
                 "else as any it\ngives. SCS jobs and 3270 data stream (LU3) jobs; the\n"
                 "latter print as a 3287 prints them: at each Write whose\nWCC asks for it, at "
                 "an erase and at the job's end, and\nin formatted lines with every character "
                 "of the code page",
                 config.sHost),
      switchOption("--tn3270",
                   "a server that offers no TN3270E is served as plain\nTN3270 (terminal type "
                   "IBM-3287-1, @LU for the LU named):\nevery record is 3270 data stream, a "
                   "telnet AO ends a job",
                   config.session.wish.bPlain),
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
  for (Option &option : tlsOptions(config.connection.tls))
    aOptions.push_back(std::move(option));
  for (Option &option : ds3270Options(config.buffer))
    aOptions.push_back(std::move(option));
  return aOptions;
}

bool completeSessionConfig(SessionConfig &config, std::string &sError) {
  const TlsSettings &tls = config.connection.tls;
  sError = tlsMisuse(tls);
  if (!sError.empty())
    return false;
  if (config.sHost.empty()) {
    const tn3270e::Wish &wish = config.session.wish;
    if (!wish.sAssociate.empty() || tls.enabled() || wish.bPlain) {
      sError = std::string(!wish.sAssociate.empty() ? "--associate"
                           : wish.bPlain            ? "--tn3270"
                           : tls.bDirect            ? "--tls"
                                                    : "--starttls") +
               " goes with --host";
      return false;
    }
    return true;
  }
  if (tls.bDirect)
    config.connection.sPort = "992";
  config.session.wish.bStartTls = tls.bStartTls;
  if (!parseHostSpec(config.sHost, config.session.wish, config.connection, sError))
    return false;
  if (!config.session.wish.sAssociate.empty() && !config.session.wish.aLus.empty()) {
    sError = "--associate asks for a printer by its terminal: name no LU in --host";
    return false;
  }
  return true;
}

} // namespace host
