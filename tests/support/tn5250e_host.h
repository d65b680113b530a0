// tn5250e_host.h - a scripted IBM i for the tests of TN5250E printers, over
// the scripted telnet host of tn3270e_server.h: it negotiates a printer
// session (NEW-ENVIRON with a seed, TERMINAL-TYPE, EOR and BINARY both ways),
// sends the startup response with the code a test wants, then print records,
// null records and clear print buffers, and checks everything the printer
// answers. Whatever the printer does against the protocol is a failure of
// the connection (Connection::failures()):
//
//   Tn3270eServer server({[](Conversation &c) {
//     Tn5250eHost host(c);
//     if (host.negotiate() && host.startup("I902"))
//       host.spooledFile(ebcdic("HELLO") + "\x15", 7, false);
//     c.close();
//   }});
//
// The checks: every option asked for is agreed; the NEW-ENVIRON IS is well
// formed (IS first, VAR or USERVAR items with one VALUE each, ESC only before
// the list's own codes), its IBM variables USERVARs with valid values, the
// DEVNAME an IBM i name in upper case, another one after a collision; the
// terminal type a printer's; no record before the startup response, none
// after a startup code that refuses, and the client's close then; exactly
// one answer to every print record, its layout that of print complete or of
// the printer's status, an intervention followed by printer ready.
#pragma once

#include "tn3270e_server.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// How the host plays the negotiation.
struct Tn5250eNegotiation {
  bool bBurst = false; // every request at once, the TERMINAL-TYPE SEND before the IS came
  std::string sSeed = std::string("\x00\x01\x02\x03\xFF\x02\x03\xFF", 8); // IBMRSEED
  std::vector<std::string> aTaken; // DEVNAMEs the host asks again for (SEND USERVAR DEVNAME)
};

// What a printer answered to a print record.
enum class PrinterAnswer : uint8_t { None, PrintComplete, Intervention, Ready, Negative };

class Tn5250eHost {
public:
  explicit Tn5250eHost(Conversation &c) : m_c(c) {}

  // The negotiation up to the printer's variables; true when all was as it
  // should be.
  bool negotiate(const Tn5250eNegotiation &how = {}, int iMs = 5000);
  // The startup response with sCode ("I902", "8902") and the device the
  // printer asked for; after a code that refuses, the printer must close
  // without a record. True when the printer acted as it should.
  bool startup(const std::string &sCode, int iMs = 5000);

  // A print record (flags 10 first, 08 last of chain), cut into writes as
  // split says, and the printer's answer; after an intervention, printer
  // ready must follow, and the record goes again, up to nResends times.
  // fnInside, when given, runs when half the record has gone (a timing
  // mark, an IAC NOP).
  PrinterAnswer print(const std::string &sData, uint8_t uFlags, const Split &split = {},
                      unsigned nResends = 0, const std::function<bool()> &fnInside = {});
  bool endOfSpooledFile(const Split &split = {}); // the null print record, print complete
  bool clearPrintBuffers();                       // no answer may come
  // A whole spooled file: records of cbRecord bytes of SCS each, or with
  // bAligned of whole functions up to that many (a longer function alone),
  // each TCP write split as split says; then the null record.
  bool spooledFile(const std::string &sScs, size_t cbRecord, bool bAligned,
                   const Split &split = {});

  // Called before a record goes again after printer ready.
  void beforeResend(std::function<void()> fn) { m_fnBeforeResend = std::move(fn); }

  const std::string &device() const { return m_sDevice; }
  // The variables of the printer's last NEW-ENVIRON IS.
  const std::map<std::string, std::string> &variables() const { return m_mapVars; }
  unsigned interventions() const { return m_nInterventions; }

private:
  bool checkEnviron(const std::string &sIs);
  bool expectEnviron(int iMs);
  PrinterAnswer nextAnswer(int iMs);
  bool sendRecord(const std::string &sRecord, const Split &split);

  Conversation &m_c;
  std::string m_sDevice;
  std::map<std::string, std::string> m_mapVars;
  unsigned m_nInterventions = 0;
  std::function<void()> m_fnBeforeResend;
};

// Where SCS may be cut into records: after each function and text byte.
std::vector<size_t> scsFunctionEnds(const std::string &sScs);

// A host's records as they travel, FF doubled and IAC EOR after them: a 5250
// record of the bytes after its length; a print record (10 bytes of
// variable header); the startup response with a code and a device name,
// both in ASCII and sent in EBCDIC.
std::string record5250(const std::string &sAfterLength);
std::string printRecord5250(uint8_t uFlags, const std::string &sData);
std::string startupResponse5250(const std::string &sCode, const std::string &sDevice);

} // namespace testing_support
