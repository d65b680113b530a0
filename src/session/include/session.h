// session.h - host printer sessions: what a program sets up and hears of a
// session, and the loop that serves one.
//
// A session has two sides. The printer session (printer_session.h) is the
// same for every host protocol: it makes the host's records into jobs of the
// job engine and decides what the host is told of each. A host link is one
// protocol's wire side over a connection (TN3270E's negotiation, headers and
// responses), which hands the printer session its records. The loop
// connects, reads and writes, and ends jobs on timeouts and signals, for any
// link.
#pragma once

#include "host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class PrinterSession;

// What the session says on its own: a connection, a record it does not
// print, a job cut off; each text starts with the LU or the job it is about.
class SessionReport {
public:
  virtual void sessionMessage(win16::host::MessageKind kind, const std::string &sText) = 0;

protected:
  ~SessionReport() = default;
};

// What a TN3270E printer asks the server for, and how it takes the jobs.
struct Tn3270eSettings {
  std::vector<std::string> aLus; // CONNECT each in turn until one is had; none: any LU
  std::string sAssociate;        // ASSOCIATE: the printer of this terminal's device name
  bool bStartTls = false;  // TLS through START_TLS before TN3270E, which the server must offer
  bool bPlain = false;     // plain TN3270 where the server offers no TN3270E (--tn3270)
  bool bIgnoreEoj = false; // PRINT-EOJ ends no job
};

// What a TN5250E printer tells the host of the device it is to be.
struct Tn5250eSettings {
  std::vector<std::string> aDevices; // DEVNAME, the next while the host says one is in use; none:
                                     // the host names the device
  std::string sMsgQueue = "QSYSOPR"; // IBMMSGQNAME: where the writer's messages go
  std::string sMsgLibrary = "*LIBL"; // IBMMSGQLIB
  std::string sFont = "11";          // IBMFONT
  char cForms = 'C';                 // IBMFORMFEED: Continuous, cUt sheets, Automatic cut sheets
  std::string sTransformModel;       // IBMMFRTYPMDL: host print transform on; empty: off
};

struct TlsSettings {
  bool bDirect = false;   // TLS from the first byte (--tls)
  bool bStartTls = false; // TLS through telnet's START_TLS (--starttls)
  std::string sCaFile;    // what is trusted instead of the system's store
  std::string sCaPath;
  std::string sAcceptHostname; // the name the certificate is checked for instead of the host's
  std::string sCertFile;       // the client's certificate, its chain after it
  std::string sKeyFile;        // its key; empty: in sCertFile
  std::string sKeyPassphraseFile;
  bool bInsecure = false; // the server's certificate is not checked

  bool enabled() const { return bDirect || bStartTls; }
};

struct ConnectionSettings {
  std::string sHost;
  std::string sPort = "23";       // 992 with TLS from the first byte
  bool bReconnect = false;        // try again after a refused or lost connection
  bool bOnce = false;             // end after the first job that printed
  unsigned uEojTimeoutS = 0;      // a job ends after so long without data; 0: never
  unsigned uConnectTimeoutS = 30; // for the connection and for the negotiation
  // A check: the session ends once the negotiation is complete, before any
  // record is looked at, and tries no second connection.
  bool bEndWhenReady = false;
  TlsSettings tls;
};

// [NAME[,NAME...]@]HOST[:PORT], HOST[:PORT] as the platform's parseHostPort
// reads it (an IPv6 address in brackets where it has a port; the port in
// digits); the names (LUs, or an IBM i's devices) are added to aNames. False
// with sError for a text that is none.
bool parseHostSpec(const std::string &sText, std::vector<std::string> &aNames,
                   ConnectionSettings &settings, std::string &sError);

// One host protocol's side of a connection. No I/O: the connection's bytes
// go in through feed(), what goes back comes out of pending().
class HostLink {
public:
  virtual ~HostLink() = default;
  // A new connection: the negotiation starts afresh; the extension's state
  // carries on, as it does from file to file.
  virtual void connected() = 0;
  // The count of bytes taken: all, unless TLS follows among them.
  virtual size_t feed(const uint8_t *lpBytes, size_t cb) = 0;
  virtual std::string &pending() = 0;
  // The server's START_TLS FOLLOWS came: the connection starts TLS, then
  // calls tlsOn(), and the link goes on inside it.
  virtual bool tlsFollows() const = 0;
  virtual void tlsOn() = 0;
  // The negotiation is complete: records may come.
  virtual bool isReady() const = 0;
  // What it agreed, once ready, in words for a check: "functions bind-image
  // responses scs-ctl-codes".
  virtual std::string agreed() const = 0;
  // Why the session cannot go on on this connection; empty while it can.
  virtual const std::string &failure() const = 0;
  // What a connection negotiates, for the message when it takes too long:
  // "TN3270E".
  virtual const char *protocolName() const = 0;
  // What is left to try after failure(): Lost, a new connection where
  // --reconnect asks for one; Retry, one after the back-off even without it
  // (the host said "later"), a few times; Final, none (what the printer is
  // set up with must change first).
  enum class Failure : uint8_t { Lost, Retry, Final };
  virtual Failure failureKind() const { return Failure::Lost; }
};

// The TN3270E printer (RFC 2355, and plain TN3270 where the settings allow it),
// handing its records to session.
std::unique_ptr<HostLink> makeTn3270eLink(PrinterSession &session, Tn3270eSettings settings);
// The TN5250E printer of an IBM i (RFC 2877/4777), a virtual 3812.
std::unique_ptr<HostLink> makeTn5250eLink(PrinterSession &session, Tn5250eSettings settings);

// Where the loop learns of signals: fdStop is readable once the program is
// to stop; fdNextJob once the current job is to end now (a byte each time);
// stopCause names what stopped the program, for a job it cut ("SIGTERM").
struct SessionSignals {
  int fdStop = -1;
  int fdNextJob = -1;
  std::string (*stopCause)() = nullptr;
};

// Serves the session until it is stopped, until the first job printed with
// bOnce, once negotiated with bEndWhenReady, or until the server closes the
// connection between jobs without bReconnect: exit status 0 when every job printed, 1 when one was
// cut short or not printed. A connection that fails or is lost without bReconnect is 1, a server's
// certificate that is not accepted among them; so are TLS settings that cannot be used, at once.
int runSession(PrinterSession &session, HostLink &link, SessionReport &report,
               const ConnectionSettings &settings, const SessionSignals &signals);

} // namespace host
