// scsprint --host against the tests' own TN3270E host and IBM i: the
// negotiation variants, the ends of jobs, the host's answers, reconnects, and
// jobs that leave at the destination what scsprint writes for the same SCS
// files.
#include "loopback.h"
#include "run.h"
#include "tempdir.h"
#include "tn3270e_server.h"
#include "tn5250e_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;
using testing_support::Conversation;
using testing_support::ebcdic;
using testing_support::Negotiation;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::Tn3270eServer;
using testing_support::writeFile;
namespace ts = testing_support;

extern char **environ;

namespace {

const std::string kSource = SCSXT_SOURCE_DIR;

// scsprint --host in the background, its standard error kept.
class Session {
public:
  Session(const TempDir &dir, std::vector<std::string> aArgs) : m_sErr(dir / "session.err") {
    aArgs.insert(aArgs.begin(), {SCSXT_BIN_DIR "/scsprint", "--no-tty"});
    std::vector<char *> aArgv;
    for (std::string &s : aArgs)
      aArgv.push_back(s.data());
    aArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_sErr.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&m_pid, aArgv[0], &actions, nullptr, aArgv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Session() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // The exit status; 128 + the signal when one ended it, -1 when it still
  // ran after iMs (it is killed then).
  int exitStatus(int iMs = 20000) {
    auto tUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    int iStatus = 0;
    while (waitpid(m_pid, &iStatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > tUntil)
        return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
  }
  void signal(int iSignal) { kill(m_pid, iSignal); }
  std::string err() const { return readFile(m_sErr); }

private:
  std::string m_sErr;
  pid_t m_pid = -1;
};

const std::string kHello = ebcdic("HELLO") + "\x15";

// One job: BIND, a record of text with an answer asked for, PRINT-EOJ.
bool oneJob(Conversation &c, const std::string &sJob = kHello, uint16_t uSeq = 1) {
  return c.bind() && c.awaitResponse(0) && c.scs(sJob, ts::kAlwaysResponse, uSeq) &&
         c.awaitResponse(uSeq) && c.printEoj(ts::kAlwaysResponse, uSeq + 1) &&
         c.awaitResponse(uSeq + 1);
}

class ScsPrintSession : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n");
  }
  std::vector<std::string> args(const std::string &sHost, std::vector<std::string> aMore = {}) {
    std::vector<std::string> a = {"--windir",          dir.path(), "--printer", dir / "out.prn",
                                  "--connect-timeout", "5",        "--host",    sHost};
    a.insert(a.end(), aMore.begin(), aMore.end());
    return a;
  }
  std::string at(const Tn3270eServer &server, const std::string &sLus = "") {
    return (sLus.empty() ? "" : sLus + "@") + "127.0.0.1:" + std::to_string(server.port());
  }
  TempDir dir;
};

// How the printer gets its LU, and what the server may say on the way.
TEST_F(ScsPrintSession, APrinterLuIsHadAsTheServerOffersIt) {
  Negotiation rejectFirst;
  rejectFirst.mapReject["PRT1"] = ts::kReasonDeviceInUse;
  Negotiation associate;
  associate.sAssociatePartner = "PRT7";
  Negotiation counter;
  counter.eFunctions = Negotiation::kCounterPropose;
  counter.aFunctions = {ts::kFnBindImage, ts::kFnScsCtlCodes}; // no answers at all
  struct {
    const char *szCase;
    Negotiation how;
    std::string sLus;
    std::vector<std::string> aMore;
    const char *szRequest; // the client's last DEVICE-TYPE REQUEST
  } aCases[] = {
      {"connect", {}, "PRT1", {}, "REQUEST IBM-3287-1 CONNECT PRT1"},
      {"any", {}, "", {}, "REQUEST IBM-3287-1"},
      {"the next LU", rejectFirst, "PRT1,PRT2", {}, "REQUEST IBM-3287-1 CONNECT PRT2"},
      {"associate", associate, "", {"--associate", "TERM1"}, "REQUEST IBM-3287-1 ASSOCIATE TERM1"},
      {"a counter-proposal", counter, "PRT1", {}, "REQUEST IBM-3287-1 CONNECT PRT1"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCase);
    std::filesystem::remove(dir / "out.prn");
    bool bAnswers = c.how.eFunctions != Negotiation::kCounterPropose;
    Tn3270eServer server({[&](Conversation &conv) {
      if (!conv.negotiate(c.how))
        return;
      if (bAnswers)
        oneJob(conv);
      else
        conv.bind(ts::kNoResponse) && conv.scs(kHello, ts::kNoResponse, 1) &&
            conv.printEoj(ts::kNoResponse);
      conv.pause(200);
      conv.close();
    }});
    std::vector<std::string> aArgs = args(at(server, c.sLus), c.aMore);
    aArgs.push_back("--once");
    Session session(dir, aArgs);
    EXPECT_EQ(session.exitStatus(), 0) << session.err();
    EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
    bool bAsked = false;
    for (const std::string &sLine : server.connection(0).transcript())
      if (sLine.find(c.szRequest) != std::string::npos && sLine.ends_with(c.szRequest))
        bAsked = true;
    EXPECT_TRUE(bAsked) << testing::PrintToString(server.connection(0).transcript());
    EXPECT_TRUE(server.connection(0).failures().empty())
        << testing::PrintToString(server.connection(0).failures());
  }
}

// The LU refused and the one taken are said; the names asked for are checked
// before any connection.
TEST_F(ScsPrintSession, AnLuTheServerRefusesIsSaidWithTheOneTaken) {
  Negotiation rejectFirst;
  rejectFirst.mapReject["PRT1"] = ts::kReasonDeviceInUse;
  Tn3270eServer server({[&](Conversation &c) {
    if (c.negotiate(rejectFirst) && oneJob(c))
      c.close();
  }});
  Session session(dir, args(at(server, "PRT1,PRT2"), {"--once"}));
  EXPECT_EQ(session.exitStatus(), 0) << session.err();
  EXPECT_EQ(ts::withoutPrintedJobs(session.err()),
            "PRT1: the server says the LU PRT1 is in use; asking for the LU PRT2\n"
            "PRT2: printing as the LU PRT2\n");
  // A name that fits the rule is asked for: here of a server that is not there.
  Session fits(dir, args("P#@$1@127.0.0.1:1"));
  EXPECT_EQ(fits.exitStatus(), 1);
  EXPECT_EQ(fits.err(), "P#@$1: cannot connect to 127.0.0.1:1: Connection refused\n");
}

// A service's journal: every line of the session starts with the LU, from
// the extension's first words at its load on; without an LU named, with the
// host, not with a word that passes for the printer's.
TEST_F(ScsPrintSession, EveryLineStartsWithTheLuFromTheFirstOn) {
  writeFile(dir / "WIN.INI", "[windows]\r\n"); // no [VANTO!] entry: no profile
  Tn3270eServer server({[&](Conversation &c) {
    if (c.negotiate({}) && oneJob(c))
      c.close();
  }});
  Session session(dir, args(at(server, "PRT1"), {"--once"}));
  EXPECT_EQ(session.exitStatus(), 0) << session.err();
  EXPECT_EQ(ts::withoutPrintedJobs(session.err()),
            "PRT1: Drucker: Es wurde kein VANTO! Eintrag in der WIN.INI gefunden\n"
            "PRT1: " +
                dir / "WIN.INI" +
                " has no [VANTO!] entry \"Directory\": every job prints without "
                "a profile\n");
  EXPECT_EQ(readFile(dir / "out.prn"), "HELLO\r\n");
  Session anyLu(dir, args("127.0.0.1:1"));
  EXPECT_EQ(anyLu.exitStatus(), 1);
  std::string sErr = anyLu.err();
  EXPECT_EQ(sErr.substr(sErr.find('\n', sErr.find('\n') + 1) + 1),
            "127.0.0.1: cannot connect to 127.0.0.1:1: Connection refused\n");
  for (size_t i = 0; i < sErr.size(); i = sErr.find('\n', i) + 1)
    EXPECT_EQ(sErr.compare(i, 11, "127.0.0.1: "), 0) << sErr;
}

// The first connection after refused ones is no reconnection.
TEST_F(ScsPrintSession, TheFirstConnectionAfterRefusedOnesIsNotHadAgain) {
  uint16_t uPort = 0;
  ::close(testing_support::listenOnLoopback(uPort)); // nobody there yet
  Session session(dir, args("PRT1@127.0.0.1:" + std::to_string(uPort), {"--reconnect", "--once"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ts::ServerOptions options;
  options.uPort = uPort;
  Tn3270eServer server({[&](Conversation &c) {
                         if (c.negotiate({}) && oneJob(c))
                           c.close();
                       }},
                       options);
  EXPECT_EQ(session.exitStatus(), 0) << session.err();
  std::string sWhere = "127.0.0.1:" + std::to_string(uPort);
  EXPECT_EQ(ts::withoutPrintedJobs(session.err().substr(session.err().find("PRT1: connected"))),
            "PRT1: connected to " + sWhere + "\n")
      << session.err();
}

TEST_F(ScsPrintSession, AServerThatDoesNotSpeakTn3270eIsAClearError) {
  Tn3270eServer server({[](Conversation &c) { c.negotiatePlain(2000); }});
  Session session(dir, args(at(server, "PRT1")));
  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_NE(session.err().find("PRT1: the server does not offer TN3270E"), std::string::npos)
      << session.err();
}

// Each way a job ends: PRINT-EOJ, UNBIND, the job-end timeout, the
// connection lost; a timing mark is answered meanwhile.
TEST_F(ScsPrintSession, AJobEndsAtEachOfItsEnds) {
  std::atomic<uint8_t> bMark{0};
  Tn3270eServer server({[&](Conversation &c) {
    if (!c.negotiate({}) || !c.bind() || !c.awaitResponse(0))
      return;
    bMark = c.probeTimingMark();
    c.scs(ebcdic("ONE") + "\x15", ts::kNoResponse, 1) && c.printEoj(ts::kAlwaysResponse, 2) &&
        c.awaitResponse(2) && c.scs(ebcdic("TWO") + "\x15", ts::kNoResponse, 3) &&
        c.unbind(0x01, ts::kAlwaysResponse, 4) && c.awaitResponse(4) && c.bind(ts::kNoResponse) &&
        c.scs(ebcdic("THREE") + "\x15", ts::kAlwaysResponse, 5) && c.awaitResponse(5);
    c.pause(1600); // the job-end timeout: 1 s
    c.scs(ebcdic("FOUR") + "\x15", ts::kAlwaysResponse, 6) && c.awaitResponse(6);
    c.close();
  }});
  Session session(dir, args(at(server, "PRT1"), {"--eoj-timeout", "1"}));
  EXPECT_EQ(session.exitStatus(), 1); // the lost connection, without --reconnect
  EXPECT_EQ(readFile(dir / "out.prn"), "IONE\r\nXITWO\r\nXITHREE\r\nXIFOUR\r\nX");
  EXPECT_EQ(bMark, ts::kWill);
  EXPECT_NE(session.err().find("PRT1 job 4: the server closed the connection; the job ends here"),
            std::string::npos)
      << session.err();
}

// The server goes away between two jobs and comes back: a lost connection
// is an error, one the server closes in order a notice; --reconnect takes
// the next job either way, and a stop between jobs ends the session with 0.
TEST_F(ScsPrintSession, AReconnectTakesTheNextJobAndAStopEndsTheSession) {
  for (bool bReset : {true, false}) {
    SCOPED_TRACE(bReset ? "reset" : "closed");
    Tn3270eServer server({[bReset](Conversation &c) {
                            if (c.negotiate({}) && oneJob(c, ebcdic("ONE") + "\x15"))
                              bReset ? c.reset() : c.close();
                          },
                          [](Conversation &c) {
                            if (c.negotiate({}))
                              oneJob(c, ebcdic("TWO") + "\x15");
                            c.pause(5000);
                          }});
    std::filesystem::remove(dir / "out.prn");
    Session session(dir, args(at(server, "PRT1"), {"--reconnect"}));
    server.connection(1, 10000);
    ts::Response r;
    ASSERT_TRUE(server.connection(1).waitForResponse(2, r, 10000)) << session.err();
    session.signal(SIGTERM);
    EXPECT_EQ(session.exitStatus(), 0) << session.err();
    EXPECT_EQ(readFile(dir / "out.prn"), "IONE\r\nXITWO\r\nX");
    if (bReset)
      EXPECT_NE(session.err().find("PRT1: connected to 127.0.0.1:" + std::to_string(server.port()) +
                                   " again"),
                std::string::npos)
          << session.err();
    else
      EXPECT_EQ(ts::withoutPrintedJobs(session.err()),
                "PRT1: the server closed the connection between jobs; connecting again\n");
  }
}

// A printer's raw port that keeps what each connection brought, in order.
class RawPort {
public:
  explicit RawPort(uint16_t uPort = 0)
      : m_uPort(uPort), m_fd(testing_support::listenOnLoopback(m_uPort)) {
    m_thread = std::thread([this] {
      for (;;) {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
          return;
        char aBuf[65536];
        for (ssize_t n; (n = read(fd, aBuf, sizeof aBuf)) > 0;) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_sBytes.append(aBuf, static_cast<size_t>(n));
        }
        close(fd);
      }
    });
  }
  ~RawPort() {
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  uint16_t port() const { return m_uPort; }
  std::string bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sBytes;
  }

private:
  uint16_t m_uPort = 0;
  int m_fd;
  std::mutex m_mutex;
  std::string m_sBytes;
  std::thread m_thread;
};

// A printer that is down when the session starts: the job is said once,
// with the reason, the host is told intervention required and that the
// condition is over, and the job it sends again prints once the printer is up.
TEST_F(ScsPrintSession, APrinterThatIsDownIsSaidOnceAndTheJobSentAgainPrints) {
  uint16_t uPort = 0;
  ::close(testing_support::listenOnLoopback(uPort)); // nobody there yet
  std::atomic<bool> bRefused{false}, bUp{false};
  ts::Response r1, r2;
  Tn3270eServer server({[&](Conversation &c) {
    if (!c.negotiate({}) || !c.bind() || !c.awaitResponse(0) ||
        !c.scs(kHello, ts::kAlwaysResponse, 1) || !c.awaitResponse(1, 5000, &r1) ||
        !c.printEoj(ts::kAlwaysResponse, 2) || !c.awaitResponse(2))
      return;
    bRefused = true;
    while (!bUp)
      c.pause(20);
    c.scs(kHello, ts::kAlwaysResponse, 3) && c.awaitResponse(3, 5000, &r2) &&
        c.printEoj(ts::kAlwaysResponse, 4) && c.awaitResponse(4);
    c.pause(5000);
  }});
  std::string sPrinter = "socket://127.0.0.1:" + std::to_string(uPort);
  std::vector<std::string> aArgs = args(at(server, "PRT1"), {"--once"});
  aArgs[3] = sPrinter + "/?contimeout=1";
  Session session(dir, aArgs);
  for (int i = 0; i < 500 && !bRefused; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RawPort printer(uPort);
  bUp = true;
  EXPECT_EQ(session.exitStatus(), 1) << session.err(); // the first job was not printed
  EXPECT_EQ(r1.bFlag, ts::kNegativeResponse);
  EXPECT_EQ(r2.bFlag, ts::kPositiveResponse);
  EXPECT_EQ(ts::withoutPrintedJobs(session.err()).substr(0, session.err().find(";")),
            "PRT1 job 1: " + sPrinter +
                ": cannot connect: Connection refused (intervention required: the host keeps the "
                "job)\nPRT1 job 1: not printed (" +
                sPrinter + ": cannot connect: Connection refused)");
  EXPECT_EQ(printer.bytes(), "IHELLO\r\nX");
  bool bCleared = false;
  for (const std::string &sLine : server.connection(0).transcript())
    bCleared = bCleared || sLine == "RECORD REQUEST 00 00 seq 0"; // ERR-COND-CLEARED
  EXPECT_TRUE(bCleared) << testing::PrintToString(server.connection(0).transcript());
}

// The host's side of a job: records of up to 4096 bytes, the last one asking
// for an answer, then PRINT-EOJ.
bool sendJob(Conversation &c, const std::string &sBytes, uint16_t &uSeq) {
  for (size_t i = 0; i < sBytes.size(); i += 4096, uSeq++) {
    bool bLast = i + 4096 >= sBytes.size();
    if (!c.scs(sBytes.substr(i, 4096), bLast ? ts::kAlwaysResponse : ts::kNoResponse, uSeq) ||
        (bLast && !c.awaitResponse(uSeq, 30000)))
      return false;
  }
  return c.printEoj(ts::kAlwaysResponse, uSeq) && c.awaitResponse(uSeq++);
}

// A session's jobs leave at the destination exactly what one scsprint run of
// the same SCS files writes: the example jobs, a 20 MB report, numbered
// output files with their report lines and profile keys, a raw device context
// on a network printer's port, a command.
TEST_F(ScsPrintSession, ItsJobsPrintAsTheSameFilesDo) {
  std::string sReport = dir / "report20M.scs";
  ASSERT_EQ(
      std::system((SCSXT_BIN_DIR "/scsxt-genstream plain 20000000 '" + sReport + "'").c_str()), 0);
  const std::string kJobs = kSource + "/examples/jobs/";
  struct {
    const char *szCase;
    std::vector<std::string> aJobs;
    std::string sProfile; // the VANTOP.INI keys
    std::vector<std::string> aMore;
    bool bCommand; // the printer a command that appends to out.prn
    bool bRaw;     // the jobs on a raw device context of the port LPT2:
  } aCases[] = {
      {"the example jobs", {kJobs + "report132.scs", kJobs + "trn.scs"}, "", {}, false, false},
      {"code page 273", {kJobs + "german273.scs"}, "", {"--codepage", "273"}, false, false},
      {"a 20 MB report", {sReport}, "", {}, false, false},
      {"numbered files",
       {kJobs + "trn.scs", kJobs + "report132.scs", kJobs + "trn.scs"},
       "FilePrint=1\r\nAutoIncFile=1\r\nDefaultFile=P:\\OUT\\JOB0001.PRN\r\n"
       "ReportFile=P:\\OUT\\REPORT.TXT\r\n",
       {"--drive", "P=DIR"},
       false,
       false},
      {"a raw device context",
       {kJobs + "trn.scs", kJobs + "report132.scs"},
       "UseRaw=1\r\nOn=LPT2:\r\n",
       {},
       false,
       true},
      {"a command", {kJobs + "trn.scs", kJobs + "report132.scs"}, "", {}, true, false},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCase);
    std::string aDirs[2] = {dir / "files", dir / "session"};
    std::vector<std::string> aMore[2];
    RawPort aPorts[2];
    for (int i = 0; i < 2; i++) {
      std::filesystem::create_directories(aDirs[i] + "/OUT");
      writeFile(aDirs[i] + "/WIN.INI", "[VANTO!]\r\nDirectory=" + aDirs[i] +
                                           "/\r\n[ports]\r\nLPT2:=socket://127.0.0.1:" +
                                           std::to_string(aPorts[i].port()) + "\r\n");
      writeFile(aDirs[i] + "/VANTOP.INI", "[WinDos]\r\nInit=49\r\n" + c.sProfile);
      aMore[i] = {"--windir", aDirs[i], "--printer",
                  (c.bCommand ? "|cat >>" : "") + aDirs[i] + "/out.prn"};
      for (std::string sArg : c.aMore)
        aMore[i].push_back(sArg == "P=DIR" ? "P=" + aDirs[i] : sArg);
    }
    std::vector<std::string> aFiles = {"--no-tty"};
    aFiles.insert(aFiles.end(), aMore[0].begin(), aMore[0].end());
    aFiles.insert(aFiles.end(), c.aJobs.begin(), c.aJobs.end());
    auto r = testing_support::runProgram("scsprint", aFiles);
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    Tn3270eServer server({[&](Conversation &conv) {
      uint16_t uSeq = 1;
      if (!conv.negotiate({}) || !conv.bind() || !conv.awaitResponse(0))
        return;
      for (const std::string &sJob : c.aJobs)
        if (!sendJob(conv, readFile(sJob), uSeq))
          return;
      conv.close();
    }});
    std::vector<std::string> aArgs = aMore[1];
    aArgs.insert(aArgs.end(), {"--host", at(server, "PRT1")});
    Session session(dir, aArgs);
    EXPECT_EQ(session.exitStatus(60000), 0) << session.err(); // the server hangs up at the end
    EXPECT_NE(session.err().find("PRT1: the server closed the connection between jobs\n"),
              std::string::npos)
        << session.err();
    EXPECT_TRUE(server.connection(0).failures().empty())
        << testing::PrintToString(server.connection(0).failures());
    EXPECT_NE(c.bRaw ? aPorts[0].bytes()
                     : readFile(aDirs[0] + (c.sProfile.empty() ? "/out.prn" : "/OUT/JOB0003.PRN")),
              "");
    EXPECT_TRUE(aPorts[1].bytes() == aPorts[0].bytes());
    for (const char *szFile : {"/out.prn", "/OUT/JOB0001.PRN", "/OUT/JOB0002.PRN",
                               "/OUT/JOB0003.PRN", "/OUT/JOB0004.PRN", "/VANTOP.INI"}) {
      SCOPED_TRACE(szFile);
      EXPECT_TRUE(readFile(aDirs[1] + szFile) == readFile(aDirs[0] + szFile));
    }
    // The report lines differ in their times alone.
    std::string aReports[2] = {readFile(aDirs[0] + "/OUT/REPORT.TXT"),
                               readFile(aDirs[1] + "/OUT/REPORT.TXT")};
    EXPECT_EQ(std::count(aReports[0].begin(), aReports[0].end(), '\n'),
              std::count(aReports[1].begin(), aReports[1].end(), '\n'));
    std::filesystem::remove_all(aDirs[0]);
    std::filesystem::remove_all(aDirs[1]);
  }
}

// A positive answer means the bytes have left for the printer: a printer
// that stalls holds it back, and one that gives up gets the host a negative
// one.
TEST_F(ScsPrintSession, AStalledPrinterGetsTheHostNoPositiveAnswer) {
  std::atomic<bool> bHeldBack{false};
  ts::Response r;
  Tn3270eServer server({[&](Conversation &c) {
    if (!c.negotiate({}) || !c.bind() || !c.awaitResponse(0))
      return;
    std::string sLines;
    while (sLines.size() < (1 << 20))
      sLines += std::string(99, '\xC1') + "\x15";
    c.scs(sLines, ts::kAlwaysResponse, 1);
    bHeldBack = c.expectNoResponse(1, 1000);
    c.awaitResponse(1, 10000, &r);
    c.close();
  }});
  // The command reads nothing for two seconds, then ends without reading.
  std::vector<std::string> aArgs = args(at(server, "PRT1"));
  aArgs[3] = "|sleep 2";
  Session session(dir, aArgs);
  EXPECT_EQ(session.exitStatus(), 1) << session.err();
  EXPECT_TRUE(bHeldBack);
  EXPECT_EQ(r.bFlag, ts::kNegativeResponse);
  EXPECT_EQ(r.sData, "\x01"s); // INTERVENTION-REQUIRED
  EXPECT_NE(session.err().find("PRT1 job 1: |sleep 2: the command stopped reading"),
            std::string::npos)
      << session.err();
}

// A stop in the middle of a job cuts it short: it ends as its end would, is
// said with the bytes it had, and is not printed.
TEST_F(ScsPrintSession, AStopInTheMiddleOfAJobCutsItShort) {
  Tn3270eServer server({[](Conversation &c) {
    if (c.negotiate({}) && c.bind() && c.awaitResponse(0) &&
        c.scs(kHello, ts::kAlwaysResponse, 1) && c.awaitResponse(1))
      c.pause(10000);
  }});
  Session session(dir, args(at(server, "PRT1")));
  ts::Response r;
  ASSERT_TRUE(server.connection(0).waitForResponse(1, r, 10000)) << session.err();
  session.signal(SIGTERM);
  EXPECT_EQ(session.exitStatus(), 1) << session.err();
  std::string sErr = session.err();
  EXPECT_EQ(sErr.substr(0, sErr.find(';')), "PRT1 job 1: cut short by SIGTERM") << sErr;
  EXPECT_NE(sErr.find("; 6 bytes received,"), std::string::npos) << sErr;
  EXPECT_EQ(std::count(sErr.begin(), sErr.end(), '\n'), 1) << sErr;
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
}

// SIGUSR1 ends the current job now, and the session goes on.
TEST_F(ScsPrintSession, Sigusr1EndsTheJobAndTheSessionGoesOn) {
  std::atomic<bool> bSignalled{false};
  Tn3270eServer server({[&](Conversation &c) {
    if (!c.negotiate({}) || !c.bind() || !c.awaitResponse(0) ||
        !c.scs(ebcdic("ONE") + "\x15", ts::kAlwaysResponse, 1) || !c.awaitResponse(1))
      return;
    for (int i = 0; i < 500 && !bSignalled; i++)
      c.pause(10);
    c.pause(200);
    c.scs(ebcdic("TWO") + "\x15", ts::kAlwaysResponse, 2) && c.printEoj(ts::kAlwaysResponse, 3) &&
        c.awaitResponse(3);
    c.close();
  }});
  Session session(dir, args(at(server, "PRT1"), {"--once"}));
  ts::Response r;
  ASSERT_TRUE(server.connection(0).waitForResponse(1, r, 10000)) << session.err();
  session.signal(SIGUSR1);
  bSignalled = true;
  EXPECT_EQ(session.exitStatus(), 0) << session.err();
  EXPECT_EQ(readFile(dir / "out.prn"), "IONE\r\nX");
  // --once: the first job printed ends the session; the second never started.
}

// A job's line in the journal, its time stamps ISO 8601's local time.
const std::string kTime =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}";
const std::regex kJobLine("(PRT1 job [0-9]): ([^;]+); ([0-9]+) bytes received, ([0-9]+) pages?, "
                          "([0-9]+) bytes sent to (.*); (" +
                          kTime + ") to (" + kTime + ")");

// The fields of a line of the job log.
std::vector<std::string> fields(const std::string &sLine) {
  std::vector<std::string> aFields;
  std::istringstream in(sLine);
  for (std::string sField; std::getline(in, sField, '\t');)
    aFields.push_back(sField);
  if (sLine.ends_with('\t'))
    aFields.emplace_back();
  return aFields;
}

// Every job has its line when it ends, however it ends, in the journal and
// in the job log: one that printed, one whose destination failed, one that a
// stop cut short.
TEST_F(ScsPrintSession, EveryJobHasItsLineInTheJournalAndTheJobLog) {
  const std::string sPrinter = "|cat >>" + dir / "out.prn" + " && test ! -e " + dir / "fail";
  Tn3270eServer server({[&](Conversation &c) {
    if (!c.negotiate({}) || !oneJob(c))
      return;
    writeFile(dir / "fail", "");
    if (c.scs(kHello, ts::kNoResponse, 2) && c.printEoj(ts::kAlwaysResponse, 3) &&
        c.awaitResponse(3) && c.scs(kHello, ts::kAlwaysResponse, 4) && c.awaitResponse(4))
      c.pause(10000);
  }});
  std::vector<std::string> aArgs = args(at(server, "PRT1"), {"--job-log", dir / "jobs.log"});
  aArgs[3] = sPrinter;
  Session session(dir, aArgs);
  ts::Response r;
  ASSERT_TRUE(server.connection(0).waitForResponse(4, r, 10000)) << session.err();
  session.signal(SIGTERM);
  EXPECT_EQ(session.exitStatus(), 1) << session.err();

  const std::string sFailed = sPrinter + ": the command exited with status 1";
  struct {
    std::string sOutcome; // in the journal
    std::string sLogged;  // in the log: the outcome, and the reason
    std::string sReason;
  } aJobs[] = {
      {"printed", "printed", ""},
      {"not printed (" + sFailed + ")", "not printed", sFailed},
      {"cut short by SIGTERM", "cut short", "SIGTERM"},
  };
  std::vector<std::string> aJobLines;
  std::istringstream err(session.err());
  for (std::string sLine; std::getline(err, sLine);)
    if (sLine.starts_with("PRT1 job "))
      aJobLines.push_back(sLine);
  ASSERT_EQ(aJobLines.size(), 3u) << session.err();
  std::istringstream log(readFile(dir / "jobs.log"));
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(aJobLines[i], m, kJobLine)) << aJobLines[i];
    EXPECT_EQ(m[1], "PRT1 job " + std::to_string(i + 1));
    EXPECT_EQ(m[2], aJobs[i].sOutcome);
    // "HELLO" and NL from the host; the profile's Init and Exit around it
    EXPECT_EQ(m[3], "6");
    EXPECT_EQ(m[4], "1");
    EXPECT_EQ(m[5], "9");
    EXPECT_EQ(m[6], sPrinter);
    std::string sLine;
    ASSERT_TRUE(std::getline(log, sLine));
    EXPECT_EQ(fields(sLine),
              (std::vector<std::string>{"PRT1", std::to_string(i + 1), m[7], m[8], "6", "1", "9",
                                        sPrinter, aJobs[i].sLogged, aJobs[i].sReason}));
  }
  std::string sMore;
  EXPECT_FALSE(std::getline(log, sMore)) << sMore;
}

// --check negotiates as the session would and ends the connection before any
// record: the host's BIND gets no answer, the printer's port not a byte. An
// absent printer, an unusable profile and an absent host are each a line of
// their own, with the reason, and exit status 1.
TEST_F(ScsPrintSession, ACheckNegotiatesAndAsksForNoJob) {
  Tn3270eServer server({[](Conversation &c) {
    if (c.negotiate({}) && c.bind())
      c.expectClose();
  }});
  RawPort printer;
  std::string sPrinter = "socket://127.0.0.1:" + std::to_string(printer.port());
  uint16_t uAbsent = 0;
  close(ts::listenOnLoopback(uAbsent)); // a port that nobody listens on
  std::string sAbsent = "127.0.0.1:" + std::to_string(uAbsent);
  const std::string sNegotiated = "host: 127.0.0.1:" + std::to_string(server.port()) +
                                  ", TN3270E: negotiated\nLU asked for: PRT1\nLU given: PRT1\n"
                                  "agreed: functions bind-image data-stream-ctl responses "
                                  "scs-ctl-codes\n";
  const std::string sProfile = "profile: " + dir / "VANTOP.INI" + "\n";
  const std::string sCanPrint = "printer: " + sPrinter + ": can take a job\n";
  struct {
    const char *szCase;
    std::string sHost, sPrinter, sWinIni; // empty: the fixture's
    int iExit;
    std::string sOut;
  } aCases[] = {
      {"all well", at(server, "PRT1"), sPrinter, "", 0, sNegotiated + sProfile + sCanPrint},
      {"no printer", at(server, "PRT1"), "socket://" + sAbsent, "", 1,
       sNegotiated + sProfile + "printer: socket://" + sAbsent +
           ": cannot connect: Connection refused\n"},
      {"no profile", at(server, "PRT1"), sPrinter, "[VANTO!]\r\nDirectory=" + dir.path() + "\r\n",
       1,
       sNegotiated + "profile: " + dir / "WIN.INI" +
           " line 2: \"Directory\" has no closing "
           "backslash, so the profile is \"" +
           dir.path() +
           "VANTOP.INI\", which is not there: "
           "every job would print without it\n" +
           sCanPrint},
      {"no host", "PRT1@" + sAbsent, sPrinter, "", 1,
       "host: " + sAbsent + ", TN3270E: cannot connect to " + sAbsent +
           ": Connection refused\nLU asked for: PRT1\n" + sProfile + sCanPrint},
  };
  size_t nConnections = 0;
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCase);
    writeFile(dir / "WIN.INI",
              c.sWinIni.empty() ? "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n" : c.sWinIni);
    std::vector<std::string> aArgs = args(c.sHost, {"--check"});
    aArgs[3] = c.sPrinter;
    ts::RunResult r = ts::runProgram("scsprint", aArgs);
    EXPECT_EQ(r.iExit, c.iExit) << r.sErr;
    EXPECT_EQ(r.sOut, c.sOut);
    EXPECT_EQ(r.sErr, "");
    if (c.sHost.find(sAbsent) != std::string::npos)
      continue;
    ts::Connection &conn = server.connection(nConnections++);
    EXPECT_TRUE(conn.waitUntilDone(5000));
    EXPECT_TRUE(conn.responses().empty()); // the BIND was never answered
    // The printer may be gone before the BIND goes out; nothing else fails.
    std::vector<std::string> aFailures = conn.failures();
    std::erase(aFailures, "record BIND-IMAGE seq 0 not sent (connection gone)");
    EXPECT_TRUE(aFailures.empty()) << testing::PrintToString(aFailures);
  }
  EXPECT_EQ(printer.bytes(), "");
}

// A check of an IBM i's device ends at the startup response: the spooled
// file the host sends after it is not taken.
TEST_F(ScsPrintSession, Tn5250ACheckEndsAtTheStartupResponse) {
  Tn3270eServer server({[](Conversation &conv) {
    ts::Tn5250eHost host(conv);
    if (host.negotiate() && host.startup("I902"))
      host.spooledFile(kHello, 7, false);
    conv.expectClose();
  }});
  ts::RunResult r = ts::runProgram("scsprint", args(at(server, "PRT01"), {"--tn5250", "--check"}));
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  std::string sFirstLines = r.sOut.substr(0, r.sOut.find("profile:"));
  EXPECT_EQ(sFirstLines.substr(0, sFirstLines.find("agreed: startup response I902 (")),
            "host: 127.0.0.1:" + std::to_string(server.port()) +
                ", TN5250E: negotiated\ndevice asked for: PRT01\ndevice given: PRT01\n")
      << r.sOut;
  EXPECT_NE(sFirstLines.find("agreed: startup response I902 ("), std::string::npos) << r.sOut;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.prn"));
}

// Many sessions at once, one LU each, each with jobs of its own: every job
// whole, none mixed, none lost, and each one's line whole in the job log that
// they share.
TEST_F(ScsPrintSession, FiftySessionsAtOnce) {
  constexpr int kSessions = 50, kJobs = 20;
  Tn3270eServer server({[](Conversation &c) {
    if (!c.negotiate({}) || !c.bind() || !c.awaitResponse(0))
      return;
    std::string sLu = c.lu();
    for (int j = 0; j < kJobs; j++) {
      uint16_t uSeq = static_cast<uint16_t>(2 * j + 1);
      if (!c.scs(ebcdic(sLu + " JOB " + std::to_string(j)) + "\x15", ts::kAlwaysResponse, uSeq) ||
          !c.awaitResponse(uSeq) || !c.printEoj(ts::kAlwaysResponse, uSeq + 1) ||
          !c.awaitResponse(uSeq + 1))
        return;
    }
    c.close();
  }});
  std::vector<std::unique_ptr<Session>> aSessions;
  for (int i = 0; i < kSessions; i++)
    aSessions.push_back(std::make_unique<Session>(
        dir, std::vector<std::string>{
                 "--windir", dir.path(), "--printer", dir / ("out" + std::to_string(i) + ".prn"),
                 "--host", at(server, "P" + std::to_string(i)), "--job-log", dir / "jobs.log"}));
  for (int i = 0; i < kSessions; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(aSessions[i]->exitStatus(60000), 0); // each server hangs up at its end
    std::string sExpected;
    for (int j = 0; j < kJobs; j++)
      sExpected += "IP" + std::to_string(i) + " JOB " + std::to_string(j) + "\r\nX";
    EXPECT_EQ(readFile(dir / ("out" + std::to_string(i) + ".prn")), sExpected);
  }
  std::map<std::string, int> mapJobs; // LU: the jobs' numbers, added up
  std::istringstream log(readFile(dir / "jobs.log"));
  for (std::string sLine; std::getline(log, sLine);) {
    std::vector<std::string> aFields = fields(sLine);
    ASSERT_EQ(aFields.size(), 10u) << sLine;
    EXPECT_EQ(aFields[8], "printed") << sLine;
    mapJobs[aFields[0]] += std::stoi(aFields[1]);
  }
  EXPECT_EQ(mapJobs.size(), size_t{kSessions});
  for (const auto &[sLu, nSum] : mapJobs)
    EXPECT_EQ(nSum, kJobs * (kJobs + 1) / 2) << sLu;
}

// An LU type 3 BIND: 24 x 80, both sizes.
std::string lu3BindRu() {
  std::string s = ts::lu1BindRu();
  s[14] = '\x03';
  s.replace(20, 5, "\x18\x50\x18\x50\x7F"s);
  return s;
}

// A job of the 3270 data stream as a host sends it (an empty Write opens
// it, pages are Writes that print and end in EM), and the same text in SCS.
const std::vector<std::string> kLu3Job = {
    "\xF1\xC3"s, "\xF1\xC8"s + ebcdic("PAGE 1") + "\x15"s + ebcdic("LINE 2") + "\x19"s,
    "\xF1\xC8\x0C"s + ebcdic("PAGE 2") + "\x19"s};
const std::string kLu3JobInScs =
    ebcdic("PAGE 1") + "\x15"s + ebcdic("LINE 2") + "\x15\x0C"s + ebcdic("PAGE 2") + "\x15"s;
const std::string kQuery = "\xF3\x00\x05\x01\xFF\x02"s;

// LU3 jobs leave at the destination what the same text in SCS does, through
// the example PCL profile: in TN3270E's 3270-DATA records and in plain
// TN3270, where AO ends the job. The query is answered in both, after the
// positive answer or the printer's status.
TEST_F(ScsPrintSession, Lu3JobsPrintAsTheSameTextInScsDoes) {
  writeFile(dir / "VANTOP.INI", readFile(kSource + "/examples/pcl/VANTOP.INI"));
  writeFile(dir / "job.scs", kLu3JobInScs);
  auto r = testing_support::runProgram("scsprint", {"--no-tty", "--windir", dir.path(), "--printer",
                                                    dir / "expected.prn", dir / "job.scs"});
  ASSERT_EQ(r.iExit, 0) << r.sErr;
  std::string sExpected = readFile(dir / "expected.prn");
  ASSERT_TRUE(sExpected.starts_with("\x1B"
                                    "E\x1B(19U"s))
      << sExpected;
  ASSERT_NE(sExpected.find("PAGE 1\r\nLINE 2\r\n\x0CPAGE 2\r\n"), std::string::npos) << sExpected;
  const std::string kOk = "\x01\x6C\xD9\x02\x00"s;
  for (bool bPlain : {false, true}) {
    SCOPED_TRACE(bPlain ? "plain TN3270" : "TN3270E");
    std::filesystem::remove(dir / "out.prn");
    std::string sReply, sStatus;
    Tn3270eServer server({[&](Conversation &c) {
      if (bPlain) {
        if (c.negotiatePlain() != "IBM-3287-1@PRT1" || !c.plainRecord(kQuery))
          return;
        sStatus = c.nextPlainRecord();
        sReply = c.nextPlainRecord();
        for (const std::string &sRecord : kLu3Job)
          if (!c.plainRecord(sRecord) || c.nextPlainRecord() != kOk)
            return;
        c.sendRaw("\xFF\xF5"s); // AO
      } else {
        if (!c.negotiate({}) || !c.bind(ts::kAlwaysResponse, 0, lu3BindRu()) ||
            !c.awaitResponse(0) || !c.data3270(kQuery, ts::kAlwaysResponse, 1) ||
            !c.awaitResponse(1))
          return;
        for (uint16_t i = 0; i < kLu3Job.size(); i++)
          if (!c.data3270(kLu3Job[i], ts::kAlwaysResponse, static_cast<uint16_t>(2 + i)) ||
              !c.awaitResponse(static_cast<uint16_t>(2 + i)))
            return;
        c.printEoj(ts::kAlwaysResponse, 9) && c.awaitResponse(9);
      }
      c.pause(200);
      c.close();
    }});
    std::vector<std::string> aMore = {"--once"};
    if (bPlain)
      aMore.push_back("--tn3270");
    Session session(dir, args(at(server, "PRT1"), aMore));
    EXPECT_EQ(session.exitStatus(), 0) << session.err();
    EXPECT_TRUE(readFile(dir / "out.prn") == sExpected)
        << testing::PrintToString(readFile(dir / "out.prn"));
    EXPECT_TRUE(server.connection(0).failures().empty())
        << testing::PrintToString(server.connection(0).failures());
    if (bPlain) {
      EXPECT_EQ(sStatus, kOk);
    } else {
      std::vector<ts::ClientEvent> aEvents = server.connection(0).events();
      size_t iReply = 0, iAnswer = 0;
      for (size_t i = 0; i < aEvents.size(); i++) {
        const ts::Record &rec = aEvents[i].record;
        if (aEvents[i].eKind == ts::ClientEvent::kRecord && rec.bDataType == ts::kType3270Data) {
          iReply = i;
          sReply = rec.sData;
        }
        if (aEvents[i].eKind == ts::ClientEvent::kRecord && rec.bDataType == ts::kTypeResponse &&
            rec.uSeq == 1 && iAnswer == 0)
          iAnswer = i;
      }
      EXPECT_LT(iAnswer, iReply); // the positive answer first
    }
    EXPECT_TRUE(sReply.starts_with("\x88\x00\x09\x81\x80"s)) << testing::PrintToString(sReply);
  }
}

// Plain TN3270 has no PRINT-EOJ: a job ends after --eoj-timeout without data,
// and when the connection is lost.
TEST_F(ScsPrintSession, APlainTn3270JobEndsAtTheTimeoutAndWithTheConnection) {
  Tn3270eServer server({[](Conversation &c) {
    if (c.negotiatePlain().empty() || !c.plainRecord("\xF1\xC8"s + kHello) ||
        c.nextPlainRecord().empty())
      return;
    c.pause(1600); // the job-end timeout: 1 s
    c.plainRecord("\xF1\xC8"s + ebcdic("TWO") + "\x15"s) && !c.nextPlainRecord().empty();
    c.close();
  }});
  Session session(dir, args(at(server), {"--tn3270", "--eoj-timeout", "1"}));
  EXPECT_EQ(session.exitStatus(), 1) << session.err(); // the lost connection
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nXITWO\r\nX");
  EXPECT_NE(
      session.err().find("127.0.0.1 job 2: the server closed the connection; the job ends here"),
      std::string::npos)
      << session.err();
}

// ---- TN5250E ----------------------------------------------------------------------

using ts::PrinterAnswer;
using ts::Tn5250eHost;

// scsprint --scs5250 of the files, as an IBM i's session reads its spooled
// files: its printer's bytes.
std::string printedFromFiles(const TempDir &dir, const std::vector<std::string> &aFiles) {
  std::vector<std::string> aArgs = {"--no-tty", "--scs5250", "--windir",
                                    dir.path(), "--printer", dir / "files.prn"};
  aArgs.insert(aArgs.end(), aFiles.begin(), aFiles.end());
  auto r = testing_support::runProgram("scsprint", aArgs);
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  return readFile(dir / "files.prn");
}

const std::vector<std::string> kExampleJobs = {kSource + "/examples/jobs/ibmi-report.scs",
                                               kSource + "/examples/jobs/report132.scs",
                                               kSource + "/examples/jobs/trn.scs"};

// Three spooled files in one session, in records of 7 bytes cut anywhere
// and at functions' ends, print as one scsprint of the three files does; the
// host checks every answer on the way.
TEST_F(ScsPrintSession, Tn5250SpooledFilesPrintAsTheSameFilesDo) {
  std::string sExpected = printedFromFiles(dir, kExampleJobs);
  for (bool bAligned : {false, true}) {
    SCOPED_TRACE(bAligned ? "aligned" : "cut every 7 bytes");
    std::filesystem::remove(dir / "out.prn");
    std::string sDevice;
    Tn3270eServer server({[&](Conversation &c) {
      Tn5250eHost host(c);
      if (!host.negotiate() || !host.startup("I902"))
        return;
      sDevice = host.device();
      for (const std::string &sJob : kExampleJobs)
        if (!host.spooledFile(readFile(sJob), 7, bAligned))
          return;
      c.close();
      c.expectClose();
    }});
    Session session(dir, args(at(server, "prt01"), {"--tn5250"}));
    EXPECT_EQ(session.exitStatus(), 0) << session.err(); // the host hangs up at the end
    EXPECT_TRUE(server.connection(0).failures().empty())
        << testing::PrintToString(server.connection(0).failures());
    EXPECT_EQ(sDevice, "PRT01");
    EXPECT_TRUE(readFile(dir / "out.prn") == sExpected)
        << ts::diffDump(sExpected, readFile(dir / "out.prn"));
    EXPECT_NE(session.err().find("PRT01: printing as device PRT01 (I902: the session started); "
                                 "waiting for spooled files"),
              std::string::npos)
        << session.err();
  }
}

// Every startup code: a success prints, a refusal ends the session with
// its reason and code, the printer closing without a record.
TEST_F(ScsPrintSession, Tn5250EachStartupCodePrintsOrSaysWhy) {
  struct {
    const char *szCode;
    const char *szSaid;
  } aCases[] = {
      {"I901", "(I901: the virtual device has less function than the source device)"},
      {"I906", "(I906: an automatic sign-on was asked for but is not allowed)"},
      {"2702", "PRT01: the host refused device PRT01: the device description was not found (2702)"},
      {"8930", "the message queue does not exist (--msgq) (8930)"},
      {"8936", "the host demands a sign-on, which this printer does not send (8936)"},
      {"8937", "the automatic sign-on was rejected (8937)"},
      {"8940", "create the device first"},
      {"9999", "an unknown response code (9999); the response was 004912A09000"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCode);
    std::filesystem::remove(dir / "out.prn");
    bool bSuccess = c.szCode[0] == 'I';
    Tn3270eServer server({[&](Conversation &conv) {
      Tn5250eHost host(conv);
      if (host.negotiate() && host.startup(c.szCode) && bSuccess)
        host.spooledFile(kHello, 7, false);
      conv.pause(200);
      conv.close();
    }});
    Session session(dir, args(at(server, "PRT01"), {"--tn5250", "--once", "--reconnect"}));
    EXPECT_EQ(session.exitStatus(), bSuccess ? 0 : 1) << session.err();
    EXPECT_EQ(server.connections(), 1u); // none of these is tried again
    EXPECT_TRUE(server.connection(0).failures().empty())
        << testing::PrintToString(server.connection(0).failures());
    EXPECT_NE(session.err().find(c.szSaid), std::string::npos) << session.err();
    EXPECT_EQ(bSuccess ? readFile(dir / "out.prn") : "", bSuccess ? "IHELLO\r\nX" : "");
  }
}

// A device in use (8902) is followed by the next name on a new connection,
// after the back-off and without --reconnect; a name collision by the next
// name at once. Printing follows either way.
TEST_F(ScsPrintSession, Tn5250ADeviceInUseIsFollowedByTheNextName) {
  for (bool bCollision : {false, true}) {
    SCOPED_TRACE(bCollision ? "a collision" : "8902");
    std::filesystem::remove(dir / "out.prn");
    std::vector<std::string> aDevices;
    std::mutex mutex;
    Tn3270eServer server({[&](Conversation &c) {
      Tn5250eHost host(c);
      ts::Tn5250eNegotiation how;
      if (bCollision)
        how.aTaken = {"PRT01"};
      bool bInUse = !bCollision && aDevices.empty();
      if (!host.negotiate(how))
        return;
      {
        std::lock_guard<std::mutex> lock(mutex);
        aDevices.push_back(host.device());
      }
      if (host.startup(bInUse ? "8902" : "I902") && !bInUse)
        host.spooledFile(kHello, 7, false);
      c.close();
    }});
    Session session(dir, args(at(server, "PRT01,PRT02"), {"--tn5250", "--once"}));
    EXPECT_EQ(session.exitStatus(), 0) << session.err();
    EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
    EXPECT_EQ(aDevices, (bCollision ? std::vector<std::string>{"PRT02"}
                                    : std::vector<std::string>{"PRT01", "PRT02"}));
    for (size_t i = 0; i < server.connections(); i++)
      EXPECT_TRUE(server.connection(i).failures().empty())
          << testing::PrintToString(server.connection(i).failures());
    if (!bCollision) {
      EXPECT_NE(session.err().find("PRT01: the host refused device PRT01: the device is not "
                                   "available: another session or job has it (8902); next PRT02"),
                std::string::npos)
          << session.err();
    }
  }
}

// Records that come a few bytes at a time, and cut at every function's
// end; a timing mark and an IAC NOP inside records, timing marks between
// jobs; clear print buffers, which gets no answer; a host that asks for
// everything at once.
TEST_F(ScsPrintSession, Tn5250RecordsArriveAnyHowWithCommandsInside) {
  std::string sJob = readFile(kExampleJobs[0]);
  std::string sExpected = printedFromFiles(dir, {kExampleJobs[0], kExampleJobs[0]});
  std::vector<size_t> aEnds = ts::scsFunctionEnds(sJob);
  std::atomic<int> nMarks{0};
  Tn3270eServer server({[&](Conversation &c) {
    Tn5250eHost host(c);
    ts::Tn5250eNegotiation how;
    how.bBurst = true;
    if (!host.negotiate(how) || !host.startup("I902"))
      return;
    nMarks += c.probeTimingMark() == ts::kWill;
    // The first job's records whole, each sent in writes of 3 bytes, with a
    // timing mark and a NOP inside the first.
    ts::Split everyThree;
    for (size_t i = 3; i < 200; i += 3)
      everyThree.aOffsets.push_back(i);
    auto inside = [&] {
      nMarks += c.probeTimingMark() == ts::kWill;
      return c.sendRaw("\xFF\xF1"s);
    };
    size_t iHalf = aEnds[aEnds.size() / 2];
    if (host.print(sJob.substr(0, iHalf), 0x10, everyThree, 0, inside) !=
            PrinterAnswer::PrintComplete ||
        !host.clearPrintBuffers() ||
        host.print(sJob.substr(iHalf), 0x00, everyThree) != PrinterAnswer::PrintComplete ||
        !host.endOfSpooledFile(ts::Split::everyByte()))
      return;
    nMarks += c.probeTimingMark() == ts::kWill;
    // The second: a record per function.
    if (!host.spooledFile(sJob, 1, true))
      return;
    nMarks += c.probeTimingMark() == ts::kWill;
    c.close();
  }});
  Session session(dir, args(at(server, "PRT01"), {"--tn5250"}));
  EXPECT_EQ(session.exitStatus(60000), 0) << session.err();
  EXPECT_TRUE(server.connection(0).failures().empty())
      << testing::PrintToString(server.connection(0).failures());
  EXPECT_EQ(nMarks, 4);
  EXPECT_TRUE(readFile(dir / "out.prn") == sExpected)
      << ts::diffDump(sExpected, readFile(dir / "out.prn"));
  EXPECT_NE(session.err().find("PRT01 job 1: the host cleared the print buffers"),
            std::string::npos)
      << session.err();
}

// A job the printer cannot take (its output file's directory is missing)
// gets intervention required, then printer ready; the record the host sends
// again, once the directory is there, starts the job afresh in a new
// document.
TEST_F(ScsPrintSession, Tn5250AFailedJobIsAnInterventionAndTheRecordSentAgainPrints) {
  writeFile(dir / "VANTOP.INI",
            "[WinDos]\r\nInit=49\r\nExit=58\r\nFilePrint=1\r\nDefaultFile=P:\\OUT\\JOB.PRN\r\n");
  Tn3270eServer server({[&](Conversation &c) {
    Tn5250eHost host(c);
    if (!host.negotiate() || !host.startup("I902"))
      return;
    host.beforeResend([&] { std::filesystem::create_directory(dir / "OUT"); });
    if (host.print(kHello, 0x10, {}, 1) == PrinterAnswer::PrintComplete)
      host.endOfSpooledFile();
    c.close();
  }});
  Session session(dir,
                  args(at(server, "PRT01"), {"--tn5250", "--once", "--drive", "P=" + dir.path()}));
  EXPECT_EQ(session.exitStatus(), 1) << session.err(); // the first job was not printed
  EXPECT_TRUE(server.connection(0).failures().empty())
      << testing::PrintToString(server.connection(0).failures());
  EXPECT_EQ(readFile(dir / "OUT/JOB.PRN"), "HELLO\r\n"); // a file's job: its text alone
  EXPECT_NE(session.err().find("PRT01 job 1: the printer did not take the job: what it printed of "
                               "the job so far is lost"),
            std::string::npos)
      << session.err();
}

// TLS from the first byte, on the certificate the test makes.
TEST_F(ScsPrintSession, Tn5250OverTls) {
  ts::TestCertificates certs;
  ASSERT_TRUE(ts::makeTestCertificates(dir.path(), "localhost", certs));
  Tn3270eServer server({[](Conversation &c) {
                         Tn5250eHost host(c);
                         if (host.negotiate() && host.startup("I902"))
                           host.spooledFile(kHello, 7, false);
                         c.pause(200);
                         c.close();
                       }},
                       {false, certs.sCertFile, certs.sKeyFile});
  Session session(dir, args("PRT01@localhost:" + std::to_string(server.port()),
                            {"--tn5250", "--tls", "--cafile", certs.sCaFile, "--once"}));
  EXPECT_EQ(session.exitStatus(), 0) << session.err();
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
  EXPECT_TRUE(server.connection(0).failures().empty())
      << testing::PrintToString(server.connection(0).failures());
}

} // namespace
