// session_loop.h - the connections of a printer session: connect, TLS,
// read and write, the job-end timeout, signals, and the reconnect loop
// around it all.
#pragma once

#include "printer_session.h"
#include "tls.h"

#include <string>

namespace host {

struct ConnectionSettings {
  std::string sHost;
  std::string sPort = "23";       // 992 with TLS from the first byte
  bool bReconnect = false;        // try again after a refused or lost connection
  bool bOnce = false;             // end after the first job that printed
  unsigned uEojTimeoutS = 0;      // a job ends after so long without data; 0: never
  unsigned uConnectTimeoutS = 30; // for the connection and for the negotiation
  TlsSettings tls;
};

// [LU[,LU...]@]HOST[:PORT], HOST an IPv6 address in brackets where it has a
// port. False with sError for a text that is none.
bool parseHostSpec(const std::string &sText, tn3270e::Wish &wish, ConnectionSettings &settings,
                   std::string &sError);

// Where the loop learns of signals: fdStop is readable once the program is
// to stop; fdNextJob once the current job is to end now (a byte each time).
struct SessionSignals {
  int fdStop = -1;
  int fdNextJob = -1;
};

// Serves the session until it is stopped (exit status 0), until the first
// job printed with bOnce (0), or until a connection fails or is lost without
// bReconnect (1), a server's certificate that is not accepted among them; 1
// at once when the TLS settings cannot be used.
int runSession(PrinterSession &session, SessionReport &report, const ConnectionSettings &settings,
               const SessionSignals &signals);

} // namespace host
