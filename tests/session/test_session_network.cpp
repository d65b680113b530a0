// The platform's network layer under a printer session: the host and port
// that sessions and socket:// destinations read alike, and a session in the
// test's own process whose system calls the test replaces, against the
// tests' own TN3270E host.
#include "destination.h"
#include "printer_session.h"
#include "run.h"
#include "session.h"
#include "sys.h"
#include "tempdir.h"
#include "tn3270e_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

using testing_support::Conversation;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::Tn3270eServer;
using testing_support::writeFile;
namespace ts = testing_support;

namespace {

// HOST[:PORT] as --host and socket:// read it; a null port is the user's own
// default (23, 9100), a null error an accepted text.
TEST(HostAndPort, SessionsAndDestinationsReadOneGrammar) {
  const std::string kBadPort =
      "the port is a number from 1 to 65535, in digits only, without blanks or signs";
  struct {
    std::string sText;
    const char *szHost;
    const char *szPort;
    std::string sError; // empty: accepted
  } aCases[] = {
      {"printer", "printer", nullptr, ""},
      {"printer:2023", "printer", "2023", ""},
      {"192.0.2.7:65535", "192.0.2.7", "65535", ""},
      {"[::1]:2023", "::1", "2023", ""},
      {"[::1]", "::1", nullptr, ""},
      // More than one colon without brackets: an IPv6 address, never a port.
      {"fe80::1", "fe80::1", nullptr, ""},
      {"2001:db8::17:9100", "2001:db8::17:9100", nullptr, ""},
      {"printer:0", nullptr, nullptr, kBadPort},
      {"printer:65536", nullptr, nullptr, kBadPort},
      {"printer: 23", nullptr, nullptr, kBadPort},
      {"printer:23 ", nullptr, nullptr, kBadPort},
      {"printer:+23", nullptr, nullptr, kBadPort},
      {"printer:-23", nullptr, nullptr, kBadPort},
      {"printer:0x17", nullptr, nullptr, kBadPort},
      {"printer:", nullptr, nullptr, kBadPort},
      {"[::1]:", nullptr, nullptr, kBadPort},
      {":23", nullptr, nullptr, "host is missing"},
      {"[]:23", nullptr, nullptr, "host is missing"},
      {"a]b", nullptr, nullptr, "host is missing or holds '/', '[' or ']'"},
      {"[::1", nullptr, nullptr, "an IPv6 address is written [ADDRESS] or [ADDRESS]:PORT"},
      {"[::1]23", nullptr, nullptr, "an IPv6 address is written [ADDRESS] or [ADDRESS]:PORT"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sText);
    std::vector<std::string> aLus;
    host::ConnectionSettings settings;
    std::string sError;
    bool bSession = host::parseHostSpec(c.sText, aLus, settings, sError);
    win16::gdi::Destination dest;
    std::string sDestError;
    bool bDestination = win16::gdi::parseDestination("socket://" + c.sText, dest, sDestError);
    EXPECT_EQ(bSession, c.sError.empty()) << sError;
    EXPECT_EQ(bDestination, c.sError.empty()) << sDestError;
    if (c.sError.empty()) {
      EXPECT_EQ(settings.sHost, c.szHost);
      EXPECT_EQ(settings.sPort, c.szPort ? c.szPort : "23");
      EXPECT_EQ(dest.sTarget, c.szHost);
      EXPECT_EQ(dest.sPort, c.szPort ? c.szPort : "9100");
      continue;
    }
    EXPECT_EQ(sError.rfind(c.sText + ": ", 0), 0u) << sError;
    EXPECT_NE(sError.find(c.sError), std::string::npos) << sError;
    EXPECT_EQ(sDestError.rfind("socket://" + c.sText + ": ", 0), 0u) << sDestError;
    EXPECT_NE(sDestError.find(c.sError), std::string::npos) << sDestError;
  }
}

// The LUs go before the last '@', the host and port after it.
TEST(HostAndPort, ASessionTakesItsLusBeforeTheHost) {
  struct {
    std::string sText;
    std::vector<std::string> aLus;
    const char *szHost;
    const char *szPort;
  } aCases[] = {
      {"PRT1,PRT2@[::1]:2023", {"PRT1", "PRT2"}, "::1", "2023"},
      {"PRT1@fe80::1", {"PRT1"}, "fe80::1", "23"},
      {",PRT1,,@printer", {"PRT1"}, "printer", "23"},
      {"@printer:2023", {}, "printer", "2023"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sText);
    std::vector<std::string> aLus;
    host::ConnectionSettings settings;
    std::string sError;
    ASSERT_TRUE(host::parseHostSpec(c.sText, aLus, settings, sError)) << sError;
    EXPECT_EQ(aLus, c.aLus);
    EXPECT_EQ(settings.sHost, c.szHost);
    EXPECT_EQ(settings.sPort, c.szPort);
  }
  std::vector<std::string> aLus;
  host::ConnectionSettings settings;
  std::string sError;
  EXPECT_FALSE(host::parseHostSpec("PRT1@printer: 23", aLus, settings, sError));
  EXPECT_EQ(sError, "PRT1@printer: 23: the port is a number from 1 to 65535, in digits only, "
                    "without blanks or signs ([LU[,LU...]@]HOST[:PORT])");
  EXPECT_FALSE(host::parseHostSpec("PRT1@", aLus, settings, sError));
  EXPECT_EQ(sError,
            "PRT1@: the host is missing or holds '/', '[' or ']' ([LU[,LU...]@]HOST[:PORT])");
}

// ---- a session over replaced system calls ------------------------------------

class Report : public host::JobReport, public host::SessionReport {
public:
  void jobDeclined(const std::string &sJob, const std::string &sWhy) override {
    say(sJob + " declined: " + sWhy);
  }
  void profileUnusable(const host::ProfileLocation &location) override {
    say("no profile: " + host::profileProblem(location));
  }
  void destinationFailed(const std::string &sError) override { say(sError); }
  void jobMessage(win16::host::MessageKind, const std::string &sJob,
                  const std::string &sText) override {
    say(sJob + ": " + sText);
  }
  void platformMessage(win16::host::MessageKind, const std::string &sText) override { say(sText); }
  void sessionMessage(win16::host::MessageKind, const std::string &sText) override { say(sText); }
  std::string sSaid;

private:
  void say(const std::string &sLine) { sSaid += sLine + "\n"; }
};

int s_nConnects = 0;
int s_nSends = 0;

// The connection goes on, as the system has it after a signal in connect.
int interruptedConnect(int fd, const sockaddr *lpAddr, socklen_t cbAddr) {
  s_nConnects++;
  if (::connect(fd, lpAddr, cbAddr) != 0 && errno != EINPROGRESS)
    return -1;
  errno = EINTR;
  return -1;
}

// The first send is interrupted, every other takes three bytes at most.
ssize_t jerkySend(int fd, const void *lpBuf, size_t cb, int fFlags) {
  if (s_nSends++ == 0) {
    errno = EINTR;
    return -1;
  }
  return ::send(fd, lpBuf, std::min<size_t>(cb, 3), fFlags);
}

// The platform's system calls as a test sets them, and back afterwards.
struct ReplacedCalls {
  win16::sys::Calls saved = win16::sys::g_sys;
  ~ReplacedCalls() { win16::sys::g_sys = saved; }
};

TEST(SessionNetwork, AJobPrintsThroughAnInterruptedConnectAndShortSends) {
  TempDir dir;
  writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
  writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n");
  win16::host::SetWindowsDir(dir.path());
  win16::host::SetModulePath(SCSXT_MODULE_FILE);
  const std::string kHello = ts::ebcdic("HELLO") + "\x15";
  Tn3270eServer server({[&kHello](Conversation &c) {
    (void)(c.negotiate({}) && c.bind() && c.awaitResponse(0) &&
           c.scs(kHello, ts::kAlwaysResponse, 1) && c.awaitResponse(1) &&
           c.printEoj(ts::kAlwaysResponse, 2) && c.awaitResponse(2));
  }});

  Report report;
  host::JobEngine engine{report};
  host::JobSettings jobSettings;
  jobSettings.sPrinter = dir / "out.prn";
  std::string sError;
  ASSERT_TRUE(engine.configure(jobSettings, sError) && engine.open(sError)) << sError;
  host::PrinterSession session(engine, report, "127.0.0.1");
  std::unique_ptr<host::HostLink> lpLink = host::makeTn3270eLink(session, {});
  host::ConnectionSettings settings;
  settings.sHost = "127.0.0.1";
  settings.sPort = std::to_string(server.port());
  settings.bOnce = true;
  settings.uConnectTimeoutS = 5;
  int iStatus;
  {
    ReplacedCalls replaced;
    win16::sys::g_sys.pfnConnect = interruptedConnect;
    win16::sys::g_sys.pfnSend = jerkySend;
    iStatus = host::runSession(session, *lpLink, report, settings, {});
  }
  engine.close();
  win16::host::SetModulePath("");

  EXPECT_EQ(iStatus, 0) << report.sSaid;
  EXPECT_EQ(s_nConnects, 1); // waited out, never made again
  EXPECT_GT(s_nSends, 10);
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
  ts::Connection &conn = server.connection(0);
  ASSERT_TRUE(conn.waitUntilDone(5000)); // the last answer has been read
  EXPECT_TRUE(conn.failures().empty()) << conn.failures().front();
  std::vector<std::string> aAnswers;
  for (const ts::Response &r : conn.responses())
    aAnswers.push_back(std::to_string(r.uSeq) + (r.bFlag == ts::kPositiveResponse ? "+" : "-"));
  EXPECT_EQ(aAnswers, (std::vector<std::string>{"0+", "1+", "2+"}));
}

} // namespace
