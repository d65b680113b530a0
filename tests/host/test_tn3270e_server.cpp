// The tests' TN3270E host, driven by a raw client of bytes written here and
// by pr3287, a printer client of its own: the standard negotiation and its
// variants, a busy LU, options refused, FF doubled in headers, responses
// recorded with their sequence numbers, and a whole job printed, over TLS
// too.
#include "run.h"
#include "tempdir.h"
#include "tn3270e_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A client that sends and expects exact bytes.
class RawClient {
public:
  explicit RawClient(uint16_t uPort) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uPort);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  }
  ~RawClient() { close(m_fd); }
  void send(const std::string &s) {
    EXPECT_EQ(::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
  }
  // The next cb bytes, or fewer when they did not come within 5 s.
  std::string receive(size_t cb) {
    std::string s;
    char c;
    pollfd p{m_fd, POLLIN, 0};
    while (s.size() < cb && poll(&p, 1, 5000) == 1 && recv(m_fd, &c, 1, 0) == 1)
      s += c;
    return s;
  }
  void finish() { shutdown(m_fd, SHUT_WR); }
  // How the stream ended: 0 after an orderly close, else the error.
  int end() {
    char c;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
      return -1;
    return recv(m_fd, &c, 1, 0) == 0 ? 0 : errno;
  }
  // Sends sOut and checks that exactly sIn comes back.
  void exchange(const std::string &sOut, const std::string &sIn) {
    send(sOut);
    std::string sGot = receive(sIn.size());
    EXPECT_EQ(sGot, sIn) << diffDump(sIn, sGot);
  }

private:
  int m_fd;
};

using namespace std::string_literals;

// pr3287's data stream trace, for failure messages.
std::string trace(const TempDir &dir) {
  std::string s;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("x3trc"))
      s += readFile(entry.path());
  return s;
}

const std::string kDoTn3270e = "\xFF\xFD\x28"s;
const std::string kWillTn3270e = "\xFF\xFB\x28"s;
const std::string kSendDeviceType = "\xFF\xFA\x28\x08\x02\xFF\xF0"s;
std::string deviceTypeRequest(const std::string &sLu) {
  return "\xFF\xFA\x28\x02\x07IBM-3287-1\x01"s + sLu + "\xFF\xF0"s;
}
std::string deviceTypeIs(const std::string &sLu) {
  return "\xFF\xFA\x28\x02\x04IBM-3287-1\x01"s + sLu + "\xFF\xF0"s;
}
const std::string kFunctionsRequest = "\xFF\xFA\x28\x03\x07\x00\x02\x03\xFF\xF0"s;
const std::string kFunctionsIs = "\xFF\xFA\x28\x03\x04\x00\x02\x03\xFF\xF0"s;

TEST(Tn3270eServer, StandardNegotiationThenARecordWithFfInItsSeqDoubled) {
  Tn3270eServer server({[](Conversation &c) {
    if (c.negotiate({}))
      c.scs("\xC1\xFF"s, kAlwaysResponse, 0x01FF, Split::everyByte());
  }});
  RawClient client(server.port());
  EXPECT_EQ(client.receive(3), kDoTn3270e);
  client.exchange(kWillTn3270e, kSendDeviceType);
  client.exchange(deviceTypeRequest("PRT1"), deviceTypeIs("PRT1"));
  client.exchange(kFunctionsRequest, kFunctionsIs);
  EXPECT_EQ(client.receive(11), "\x01\x00\x02\x01\xFF\xFF\xC1\xFF\xFF\xFF\xEF"s);
  // A positive response, split inside the doubled FF of its seq.
  client.send("\x02\x00\x00\x01\xFF"s);
  client.send("\xFF\x00\xFF\xEF"s);

  Connection &conn = server.connection(0);
  Response r;
  ASSERT_TRUE(conn.waitForResponse(0x01FF, r, 5000));
  EXPECT_EQ(r.bFlag, kPositiveResponse);
  EXPECT_EQ(r.sData, "\x00"s);
  EXPECT_EQ(conn.transcript(), (std::vector<std::string>{
                                   "WILL TN3270E",
                                   "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1 CONNECT PRT1",
                                   "SB TN3270E FUNCTIONS REQUEST 00 02 03",
                                   "RECORD RESPONSE 00 00 seq 511: 00",
                               }));
  EXPECT_TRUE(conn.failures().empty());
}

TEST(Tn3270eServer, BusyLuRejectedThenTheNextConnectedAndUnusedOptionsRefused) {
  Negotiation how;
  how.mapReject = {{"PRT1", kReasonDeviceInUse}};
  Tn3270eServer server({[how](Conversation &c) { c.negotiate(how); }});
  RawClient client(server.port());
  EXPECT_EQ(client.receive(3), kDoTn3270e);
  // NAWS offered, ECHO asked for: both refused once, and not again.
  client.exchange("\xFF\xFB\x1F\xFF\xFD\x01"s, "\xFF\xFE\x1F\xFF\xFC\x01"s);
  client.exchange(kWillTn3270e, kSendDeviceType);
  client.exchange(deviceTypeRequest("PRT1"), "\xFF\xFA\x28\x02\x06\x05\x01\xFF\xF0"s);
  client.exchange(deviceTypeRequest("PRT2"), deviceTypeIs("PRT2"));
  client.exchange(kFunctionsRequest, kFunctionsIs);
  client.send("\xFF\xFC\x1F"s); // WONT NAWS: already off, so no answer
  client.exchange("\xFF\xFC\x28"s, "\xFF\xFE\x28"s);

  Connection &conn = server.connection(0);
  ASSERT_TRUE(conn.waitUntilDone(5000));
  EXPECT_TRUE(conn.failures().empty());
  std::vector<std::string> aTranscript = conn.transcript();
  EXPECT_EQ(aTranscript.at(3), "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1 CONNECT PRT1");
  EXPECT_EQ(aTranscript.at(4), "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1 CONNECT PRT2");
}

TEST(Tn3270eServer, CounterProposalTimingMarkRenegotiationAndReset) {
  Tn3270eServer server({[](Conversation &c) {
    Negotiation how;
    how.eFunctions = Negotiation::kCounterPropose;
    how.aFunctions = {kFnBindImage, kFnScsCtlCodes};
    c.negotiate(how) && (c.probeTimingMark() == kWill) && c.leaveTn3270e() && c.negotiate({});
    c.reset();
  }});
  RawClient client(server.port());
  EXPECT_EQ(client.receive(3), kDoTn3270e);
  client.exchange(kWillTn3270e, kSendDeviceType);
  client.exchange("\xFF\xFA\x28\x02\x07IBM-3287-1\xFF\xF0"s, deviceTypeIs("PRT0"));
  client.exchange(kFunctionsRequest, "\xFF\xFA\x28\x03\x07\x00\x03\xFF\xF0"s);
  client.exchange("\xFF\xFA\x28\x03\x04\x00\x03\xFF\xF0"s, "\xFF\xFD\x06"s);
  client.exchange("\xFF\xFB\x06"s, "\xFF\xFE\x28"s);
  client.exchange("\xFF\xFC\x28"s, kDoTn3270e);
  client.exchange(kWillTn3270e, kSendDeviceType);
  client.exchange(deviceTypeRequest("PRT1"), deviceTypeIs("PRT1"));
  client.send(kFunctionsRequest);
  EXPECT_EQ(client.receive(kFunctionsIs.size()), kFunctionsIs);
  EXPECT_EQ(client.end(), ECONNRESET);

  Connection &conn = server.connection(0);
  ASSERT_TRUE(conn.waitUntilClosed(5000));
  EXPECT_TRUE(conn.failures().empty()) << ::testing::PrintToString(conn.failures());
  EXPECT_EQ(conn.transcript(), (std::vector<std::string>{
                                   "WILL TN3270E",
                                   "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1",
                                   "SB TN3270E FUNCTIONS REQUEST 00 02 03",
                                   "SB TN3270E FUNCTIONS IS 00 03",
                                   "WILL TIMING-MARK",
                                   "WONT TN3270E",
                                   "WILL TN3270E",
                                   "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1 CONNECT PRT1",
                                   "SB TN3270E FUNCTIONS REQUEST 00 02 03",
                               }));
}

TEST(Tn3270eServer, FunctionsWithOneNotAskedForLeaveTn3270eWhenTheClientRefuses) {
  Negotiation how;
  how.eFunctions = Negotiation::kAddFunction;
  how.aFunctions = {0x05};
  Tn3270eServer server({[how](Conversation &c) { c.negotiate(how); }});
  RawClient client(server.port());
  EXPECT_EQ(client.receive(3), kDoTn3270e);
  client.exchange(kWillTn3270e, kSendDeviceType);
  client.exchange(deviceTypeRequest("PRT1"), deviceTypeIs("PRT1"));
  client.exchange(kFunctionsRequest, "\xFF\xFA\x28\x03\x04\x00\x02\x03\x05\xFF\xF0"s);
  client.exchange("\xFF\xFC\x28"s, "\xFF\xFE\x28"s);
  ASSERT_TRUE(server.connection(0).waitUntilDone(5000));
  EXPECT_TRUE(server.connection(0).failures().empty());
}

// No TN3270E: TERMINAL-TYPE, then EOR and BINARY both ways; records have no
// header then.
TEST(Tn3270eServer, PlainTn3270NegotiationAndRecords) {
  Tn3270eServer server({[](Conversation &c) {
    if (c.negotiatePlain() == "IBM-3287-1@PRT1")
      c.sendRaw("\xF1\xC3\xC1\xFF\xEF"s);
  }});
  RawClient client(server.port());
  EXPECT_EQ(client.receive(3), "\xFF\xFD\x18"s);
  client.exchange("\xFF\xFB\x18"s, "\xFF\xFA\x18\x01\xFF\xF0"s);
  client.exchange("\xFF\xFA\x18\x00IBM-3287-1@PRT1\xFF\xF0"s,
                  "\xFF\xFD\x19\xFF\xFB\x19\xFF\xFD\x00\xFF\xFB\x00"s);
  client.exchange("\xFF\xFB\x19\xFF\xFD\x19\xFF\xFB\x00\xFF\xFD\x00"s, "\xF1\xC3\xC1\xFF\xEF"s);
  client.send("\x01\x6C\xD9\x02\x00\xFF\xEF"s); // device end, as RFC 1646 has it

  Connection &conn = server.connection(0);
  ASSERT_TRUE(conn.waitUntilDone(5000));
  EXPECT_TRUE(conn.failures().empty()) << ::testing::PrintToString(conn.failures());
  client.finish();
  ASSERT_TRUE(conn.waitUntilClosed(5000));
  std::vector<ClientEvent> aEvents = conn.events();
  ASSERT_EQ(aEvents.size(), 8u) << ::testing::PrintToString(conn.transcript());
  EXPECT_EQ(describe(aEvents[1]), "SB TERMINAL-TYPE IS IBM-3287-1@PRT1");
  EXPECT_EQ(aEvents[6].eKind, ClientEvent::kPlainRecord);
  EXPECT_EQ(aEvents[6].sData, "\x01\x6C\xD9\x02\x00"s);
}

// One SCS job of two lines, then PRINT-EOJ: BIND, a line that asks for no
// response, a line in three writes and the job's end, each of the last two
// answered before the next goes out.
void printTwoLines(Conversation &c) {
  c.negotiate({}) && c.bind(kAlwaysResponse, 0) && c.awaitResponse(0) &&
      c.scs(ebcdic("FIRST LINE") + "\x15", kNoResponse, 1) &&
      c.scs(ebcdic("SECOND LINE") + "\x15", kAlwaysResponse, 2, {{3, 9}}) && c.awaitResponse(2) &&
      c.printEoj(kAlwaysResponse, 3) && c.awaitResponse(3);
  c.close();
}

// pr3287 on TARGET ([L:]LU@HOST:PORT), printing into dir/out, with its
// data stream trace in dir.
RunResult runPr3287(const TempDir &dir, std::vector<std::string> aArgs,
                    const std::string &sTarget) {
  aArgs.insert(aArgs.begin(), {"20", "/usr/bin/pr3287", "-trace", "-tracedir", dir.path(),
                               "-command", "cat >>" + (dir / "out")});
  aArgs.push_back(sTarget);
  return runProgram("/usr/bin/timeout", aArgs);
}

// What printTwoLines must have brought about.
void expectTwoLinesPrinted(Connection &conn, const TempDir &dir, const RunResult &run) {
  ASSERT_TRUE(conn.waitUntilDone(5000));
  EXPECT_TRUE(conn.failures().empty()) << ::testing::PrintToString(conn.failures());
  EXPECT_EQ(readFile(dir / "out"), "FIRST LINE\nSECOND LINE\n") << run.sErr << trace(dir);
  std::vector<Response> aResponses = conn.responses();
  ASSERT_EQ(aResponses.size(), 3u) << ::testing::PrintToString(conn.transcript());
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(aResponses[i].uSeq, (std::array<uint16_t, 3>{0, 2, 3}[i]));
    EXPECT_EQ(aResponses[i].bFlag, kPositiveResponse);
    EXPECT_EQ(aResponses[i].sData, "\x00"s); // DEVICE-END
  }
}

bool pr3287Installed() {
  return access("/usr/bin/pr3287", X_OK) == 0;
}

TEST(Tn3270eServer, Pr3287PrintsAJob) {
  if (!pr3287Installed())
    GTEST_SKIP() << "pr3287 is not installed";
  TempDir dir;
  Tn3270eServer server({printTwoLines});
  RunResult run = runPr3287(dir, {}, "PRT1@127.0.0.1:" + std::to_string(server.port()));
  expectTwoLinesPrinted(server.connection(0), dir, run);
}

// pr3287's LU list after a busy LU, and its ASSOCIATE with a terminal's
// name: the LU the server picks is the one pr3287 connects.
TEST(Tn3270eServer, Pr3287TakesTheNextLuOrThePartnerOfATerminal) {
  if (!pr3287Installed())
    GTEST_SKIP() << "pr3287 is not installed";
  struct Case {
    std::vector<std::string> aArgs;
    std::string sLus; // before the "@"
    std::vector<std::string> aRequests;
    std::string sConnected;
  };
  const Case kCases[] = {
      {{}, "PRT1,PRT2@", {"CONNECT PRT1", "CONNECT PRT2"}, "PRT2"},
      {{"-assoc", "TERM1"}, "", {"ASSOCIATE TERM1"}, "PRT9"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.sConnected);
    TempDir dir;
    Negotiation how;
    how.mapReject = {{"PRT1", kReasonDeviceInUse}};
    how.sAssociatePartner = "PRT9";
    std::string sConnected;
    Tn3270eServer server({[&](Conversation &conv) {
      if (conv.negotiate(how))
        sConnected = conv.lu();
      conv.close();
    }});
    runPr3287(dir, c.aArgs, c.sLus + "127.0.0.1:" + std::to_string(server.port()));
    Connection &conn = server.connection(0);
    ASSERT_TRUE(conn.waitUntilDone(5000));
    EXPECT_TRUE(conn.failures().empty()) << ::testing::PrintToString(conn.failures());
    EXPECT_EQ(sConnected, c.sConnected);
    const std::string sRequest = "SB TN3270E DEVICE-TYPE REQUEST IBM-3287-1 ";
    std::vector<std::string> aRequests;
    for (const std::string &sLine : conn.transcript())
      if (sLine.starts_with(sRequest))
        aRequests.push_back(sLine.substr(sRequest.size()));
    EXPECT_EQ(aRequests, c.aRequests);
  }
}

// Over TLS, with a certificate for "localhost" that pr3287 verifies against
// the test's own authority; a client that expects another name hangs up in
// the handshake, and the server says why.
TEST(Tn3270eServer, Pr3287PrintsAJobOverTlsAndRefusesAWrongName) {
  if (!pr3287Installed())
    GTEST_SKIP() << "pr3287 is not installed";
  TempDir dir;
  TestCertificates certs;
  ASSERT_TRUE(makeTestCertificates(dir.path(), "localhost", certs));
  ServerOptions options{.bIpv6 = true, .sCertFile = certs.sCertFile, .sKeyFile = certs.sKeyFile};
  Tn3270eServer server({printTwoLines}, options);
  std::string sTarget = "L:PRT1@localhost:" + std::to_string(server.port());
  RunResult run = runPr3287(dir, {"-cafile", certs.sCaFile}, sTarget);
  expectTwoLinesPrinted(server.connection(0), dir, run);

  TempDir dirWrong;
  run = runPr3287(dirWrong, {"-cafile", certs.sCaFile}, sTarget + "=otherhost");
  EXPECT_NE(run.iExit, 0);
  Connection &conn = server.connection(1);
  ASSERT_TRUE(conn.waitUntilDone(5000));
  EXPECT_EQ(readFile(dirWrong / "out"), "");
  std::vector<std::string> aTranscript = conn.transcript();
  ASSERT_EQ(aTranscript.size(), 1u) << ::testing::PrintToString(aTranscript);
  EXPECT_TRUE(aTranscript[0].starts_with("CLOSED: TLS handshake failed")) << aTranscript[0];
}

} // namespace
