// session_options.cpp - the printer session's options.
#include "session_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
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
std::vector<Option> ds3270Options(Ds3270Settings &buffer) {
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

// A name as a host's tables hold them: 1 to cMax ASCII letters, digits or
// characters of sMarks.
bool isHostName(const std::string &sName, size_t cMax, std::string_view sMarks) {
  auto good = [sMarks](unsigned char c) {
    return c < 0x80 && (std::isalnum(c) || sMarks.find(static_cast<char>(c)) != sMarks.npos);
  };
  return !sName.empty() && sName.size() <= cMax && std::all_of(sName.begin(), sName.end(), good);
}

// An IBM i object name (a device, a message queue, a library): 1 to 10 of
// A-Z 0-9 $ # @ _, not a digit first; in upper case, as the host takes it.
bool ibmName(const std::string &sText, std::string &sName) {
  sName = sText;
  std::transform(sName.begin(), sName.end(), sName.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return isHostName(sName, 10, "$#@_") && !std::isdigit(static_cast<unsigned char>(sName[0]));
}

const char kIbmNameRule[] = "1 to 10 letters, digits, $, #, @ or _, not a digit first";

// A TN3270E LU name: 1 to 8 letters, digits, @, # or $.
bool isLuName(const std::string &sName) {
  return isHostName(sName, 8, "@#$");
}

const char kLuNameRule[] = "1 to 8 letters, digits, @, # or $";

// The LUs of --host and the terminal of --associate, checked before any
// connection.
bool checkLuNames(const Tn3270eSettings &tn3270e, std::string &sError) {
  for (const std::string &sLu : tn3270e.aLus)
    if (!isLuName(sLu)) {
      sError = "--host: \"" + sLu + "\" is no LU name: " + kLuNameRule;
      return false;
    }
  if (!tn3270e.sAssociate.empty() && !isLuName(tn3270e.sAssociate)) {
    sError = "--associate: \"" + tn3270e.sAssociate + "\" is no LU name: " + kLuNameRule;
    return false;
  }
  return true;
}

// What an operator sets on an IBM i printer device: its message queue, font,
// forms and the host print transform.
std::vector<Option> tn5250Options(Tn5250eSettings &device) {
  return {
      {"--msgq", "[LIB/]QUEUE",
       "TN5250E: the message queue of the device's writer (it\nmust exist; default QSYSOPR in "
       "*LIBL)",
       [&device](const std::string &sValue, std::string &sError) {
         size_t iSlash = sValue.find('/');
         std::string sLib = iSlash == std::string::npos ? "*LIBL" : sValue.substr(0, iSlash);
         std::string sQueue = iSlash == std::string::npos ? sValue : sValue.substr(iSlash + 1);
         for (char &c : sLib)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         bool bLibOk = sLib == "*LIBL" || sLib == "*CURLIB" || ibmName(sLib, sLib);
         if (!bLibOk || !ibmName(sQueue, device.sMsgQueue)) {
           sError = "--msgq takes [LIB/]QUEUE, each " + std::string(kIbmNameRule) +
                    " (LIB also *LIBL or *CURLIB), not \"" + sValue + "\"";
           return false;
         }
         device.sMsgLibrary = sLib;
         return true;
       }},
      {"--font", "ID",
       "TN5250E: the device's font, a font ID of the host (default\n11, Courier 10)",
       [&device](const std::string &sValue, std::string &sError) {
         char *lpEnd = nullptr;
         unsigned long ul = std::strtoul(sValue.c_str(), &lpEnd, 10);
         if (!std::isdigit(static_cast<unsigned char>(sValue[0])) || *lpEnd != '\0' || ul < 1 ||
             ul > 65535) {
           sError = "--font takes a font ID from 1 to 65535, not \"" + sValue + "\"";
           return false;
         }
         device.sFont = std::to_string(ul);
         return true;
       }},
      {"--forms", "KIND",
       "TN5250E: the device's paper: continuous (the default), cut\n(sheets fed by hand) or "
       "autocut (sheets fed by the printer)",
       [&device](const std::string &sValue, std::string &sError) {
         static const std::pair<const char *, char> kForms[] = {
             {"continuous", 'C'}, {"cut", 'U'}, {"autocut", 'A'}};
         for (const auto &[szName, c] : kForms)
           if (sValue == szName) {
             device.cForms = c;
             return true;
           }
         sError = "--forms takes continuous, cut or autocut, not \"" + sValue + "\"";
         return false;
       }},
      {"--host-transform", "MFRTYPMDL",
       "TN5250E: the host turns the spooled files into the language\nof this printer model "
       "(*HP4, *IBM4039HP, ...), which reaches\nthe printer as it comes; without it the jobs "
       "come as SCS\nand the profile makes them the printer's",
       [&device](const std::string &sValue, std::string &sError) {
         device.sTransformModel = sValue;
         for (char &c : device.sTransformModel)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         if (!isHostName(device.sTransformModel, 17, "*$#@_")) {
           sError = "--host-transform takes a printer model of up to 17 letters, digits and *, "
                    "not \"" +
                    sValue + "\"";
           return false;
         }
         return true;
       }},
  };
}

// --tn5250: the names of --host are device names, checked before any
// connection; what belongs to TN3270E is refused.
bool completeTn5250(SessionSettings &config, const std::vector<std::string> &aNames,
                    std::string &sError) {
  const Tn3270eSettings &tn3270e = config.tn3270e;
  const std::pair<const char *, bool> aTn3270Only[] = {
      {"--tn3270", tn3270e.bPlain},
      {"--associate", !tn3270e.sAssociate.empty()},
      {"--starttls", config.connection.tls.bStartTls},
      {"--ignore-eoj", tn3270e.bIgnoreEoj},
  };
  for (const auto &[szName, bGiven] : aTn3270Only)
    if (bGiven) {
      sError = std::string(szName) + " goes with TN3270E, not with --tn5250";
      return false;
    }
  for (const std::string &sDevice : aNames) {
    std::string sName;
    if (!ibmName(sDevice, sName)) {
      sError = "--host: \"" + sDevice + "\" is no device name: " + kIbmNameRule;
      return false;
    }
    config.tn5250e.aDevices.push_back(sName);
  }
  return true;
}

// The options of TN5250E that were given without it.
std::string tn5250Misuse(const SessionSettings &session) {
  const Tn5250eSettings defaults;
  const Tn5250eSettings &device = session.tn5250e;
  if (session.bTn5250)
    return "";
  if (device.sMsgQueue != defaults.sMsgQueue || device.sMsgLibrary != defaults.sMsgLibrary)
    return "--msgq goes with --tn5250";
  if (device.sFont != defaults.sFont)
    return "--font goes with --tn5250";
  if (device.cForms != defaults.cForms)
    return "--forms goes with --tn5250";
  if (!device.sTransformModel.empty())
    return "--host-transform goes with --tn5250";
  return "";
}

} // namespace

std::vector<Option> sessionOptions(SessionSettings &config) {
  std::vector<Option> aOptions = {
      textOption("--host", "[LU@]HOST[:PORT]",
                 "receive the jobs from a TN3270E server as a printer (port\n23 unless given, 992 "
                 "with --tls; an IBM i with --tn5250):\nas the printer LU named (LU1,LU2@: the "
                 "first the server\ngives), else as any it gives. SCS jobs and 3270 data\nstream "
                 "(LU3) jobs; the latter print as a 3287 prints them:\nat each Write whose WCC "
                 "asks for it, at an erase and at the\njob's end, and in formatted lines with "
                 "every character of\nthe code page",
                 config.sHost),
      switchOption("--tn5250",
                   "the host is an IBM i: TN5250E, as a virtual 3812 printer\ndevice (--host "
                   "DEV[,DEV...]@HOST, each name tried while\nthe host has the last in use; none: "
                   "the host names one),\nthe spooled files of its output queue one job each",
                   config.bTn5250),
      switchOption(
          "--tn3270",
          "a fallback of the TN3270E client: a server that offers no\nTN3270E is served as "
          "plain TN3270 (terminal type\nIBM-3287-1, @LU for the LU named): every record "
          "is 3270\ndata stream, a telnet AO ends a job",
          config.tn3270e.bPlain),
      textOption("--associate", "DEVICE",
                 "ask for the printer paired with the terminal session of\nthat device name",
                 config.tn3270e.sAssociate),
      switchOption("--reconnect",
                   "after a refused or lost connection, try again (after 1 s,\nthen longer, up to "
                   "a minute)",
                   config.connection.bReconnect),
      switchOption("--once", "end the session after the first job that printed",
                   config.connection.bOnce),
      switchOption("--ignore-eoj", "PRINT-EOJ from the host ends no job",
                   config.tn3270e.bIgnoreEoj),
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
  for (Option &option : tn5250Options(config.tn5250e))
    aOptions.push_back(std::move(option));
  return aOptions;
}

bool completeSessionSettings(SessionSettings &config, std::string &sError) {
  const TlsSettings &tls = config.connection.tls;
  sError = tlsMisuse(tls);
  if (sError.empty())
    sError = tn5250Misuse(config);
  if (!sError.empty())
    return false;
  if (config.sHost.empty()) {
    const Tn3270eSettings &tn3270e = config.tn3270e;
    if (!tn3270e.sAssociate.empty() || tls.enabled() || tn3270e.bPlain || config.bTn5250) {
      sError = std::string(!tn3270e.sAssociate.empty() ? "--associate"
                           : tn3270e.bPlain            ? "--tn3270"
                           : config.bTn5250            ? "--tn5250"
                           : tls.bDirect               ? "--tls"
                                                       : "--starttls") +
               " goes with --host";
      return false;
    }
    return true;
  }
  if (tls.bDirect)
    config.connection.sPort = "992";
  config.tn3270e.bStartTls = tls.bStartTls;
  std::vector<std::string> aNames;
  if (!parseHostSpec(config.sHost, aNames, config.connection, sError))
    return false;
  if (config.bTn5250)
    return completeTn5250(config, aNames, sError);
  config.tn3270e.aLus = std::move(aNames);
  if (!config.tn3270e.sAssociate.empty() && !config.tn3270e.aLus.empty()) {
    sError = "--associate asks for a printer by its terminal: name no LU in --host";
    return false;
  }
  return checkLuNames(config.tn3270e, sError);
}

} // namespace host
