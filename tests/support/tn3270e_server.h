// tn3270e_server.h - a scripted TN3270E host on loopback, for the tests of
// printer clients: it negotiates as a host does (or refuses to), sends
// records, BINDs, UNBINDs and job ends, waits for responses, falls silent,
// hangs up, and records everything the client sent, decoded.
//
// A test gives one script per connection, in the order the connections come
// (the last script serves every further one; without any, a connection
// only records), and reads what each client sent:
//
//   Tn3270eServer server({[](Conversation &c) {
//     c.negotiate({});                       // DO TN3270E ... FUNCTIONS IS
//     c.bind();                              // BIND-IMAGE, ALWAYS-RESPONSE, seq 0
//     c.scs(ebcdic("HELLO") + "\x15", kAlwaysResponse, 1);
//     c.awaitResponse(1);
//     c.printEoj(kAlwaysResponse, 2);
//     c.awaitResponse(2);
//     c.close();
//   }});
//   ... start the client on server.port() ...
//   Connection &conn = server.connection(0);
//   Response r;
//   ASSERT_TRUE(conn.waitForResponse(1, r, 5000));
//   EXPECT_TRUE(conn.failures().empty());
//
// Each script runs in a thread of its own; a second thread per connection
// reads and decodes the client's bytes the whole time (unless the script
// stops it) and answers option requests at once, so the client is never kept
// waiting by a script that sleeps. Every wait has a timeout: a step that does
// not come about in time is recorded in failures() and the step returns
// false, so the script can give up. Telnet options follow the Q method of
// RFC 1143: the server asks only for the options it uses and refuses all
// others, so no exchange can loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace testing_support {

// Telnet commands and the options the server knows.
constexpr uint8_t kIac = 0xFF, kDont = 0xFE, kDo = 0xFD, kWont = 0xFC, kWill = 0xFB, kSb = 0xFA,
                  kSe = 0xF0, kEor = 0xEF;
constexpr uint8_t kOptBinary = 0x00, kOptTimingMark = 0x06, kOptTerminalType = 0x18, kOptEor = 0x19,
                  kOptNewEnviron = 0x27, kOptTn3270e = 0x28;

// TN3270E sub-negotiation codes.
constexpr uint8_t kTnAssociate = 0x00, kTnConnect = 0x01, kTnDeviceType = 0x02, kTnFunctions = 0x03,
                  kTnIs = 0x04, kTnReason = 0x05, kTnReject = 0x06, kTnRequest = 0x07,
                  kTnSend = 0x08;
// DEVICE-TYPE REJECT reasons.
constexpr uint8_t kReasonConnPartner = 0x00, kReasonDeviceInUse = 0x01, kReasonInvAssociate = 0x02,
                  kReasonInvName = 0x03, kReasonInvDeviceType = 0x04, kReasonUnsupportedReq = 0x07;
// FUNCTIONS.
constexpr uint8_t kFnBindImage = 0x00, kFnDataStreamCtl = 0x01, kFnResponses = 0x02,
                  kFnScsCtlCodes = 0x03, kFnSysreq = 0x04;

// Header DATA-TYPEs.
constexpr uint8_t kType3270Data = 0x00, kTypeScsData = 0x01, kTypeResponse = 0x02,
                  kTypeBindImage = 0x03, kTypeUnbind = 0x04, kTypeRequest = 0x06,
                  kTypePrintEoj = 0x08;
// RESPONSE-FLAG on the host's records, and on the client's responses.
constexpr uint8_t kNoResponse = 0x00, kErrorResponse = 0x01, kAlwaysResponse = 0x02;
constexpr uint8_t kPositiveResponse = 0x00, kNegativeResponse = 0x01;

// A TN3270E record: the 5-byte header and the data, FF not doubled.
struct Record {
  uint8_t bDataType = kTypeScsData;
  uint8_t bRequestFlag = 0;
  uint8_t bResponseFlag = kNoResponse;
  uint16_t uSeq = 0;
  std::string sData;
};

// A RESPONSE record from the client (data type 02).
struct Response {
  uint16_t uSeq = 0;
  uint8_t bFlag = 0; // kPositiveResponse or kNegativeResponse
  std::string sData; // 00 DEVICE-END, or the negative reason (00, 01, 02, 03)
  size_t iEvent = 0; // its place in events()
};

// One thing the client sent, in the order it came.
struct ClientEvent {
  enum Kind {
    kOption,         // bCode: WILL/WONT/DO/DONT, bOption: the option
    kSubnegotiation, // bOption: the option, sData: the bytes after it up to IAC SE
    kCommand,        // any other IAC command (NOP, AO ...), in bCode
    kRecord,         // TN3270E: record holds header and data
    kPlainRecord,    // before or without TN3270E: sData is the whole record
    kMalformed,      // a TN3270E record shorter than its header, or IAC x inside an SB
    kClosed,         // the client closed its side, or the connection broke
  };
  Kind eKind = kClosed;
  uint8_t bCode = 0;
  uint8_t bOption = 0;
  std::string sData;
  Record record;
};

// A readable line for an event ("WILL TN3270E", "SB TN3270E DEVICE-TYPE
// REQUEST IBM-3287-1 CONNECT PRT1", "RECORD RESPONSE 00 00 seq 1: 00"), for
// test messages and for comparing whole exchanges.
std::string describe(const ClientEvent &ev);

// How the server plays the TN3270E negotiation. (A host that never offers
// TN3270E is a script that does not call negotiate(): silence, or
// negotiatePlain().)
struct Negotiation {
  enum Functions {
    kAgree,          // FUNCTIONS IS with the client's list
    kCounterPropose, // FUNCTIONS REQUEST aFunctions, then wait for the client's IS
    kAddFunction,    // FUNCTIONS IS with the client's list plus aFunctions: a protocol error
  };
  bool bRefuse = false; // take the offer back: answer WILL TN3270E with DONT, and stop
  std::string sLu;      // the LU in DEVICE-TYPE IS; empty: the one asked, else "PRT0"
  std::map<std::string, uint8_t> mapReject; // REQUEST CONNECT of these names: REJECT reason
  std::string sAssociatePartner;            // ASSOCIATE gets this LU; empty: REJECT UNSUPPORTED-REQ
  Functions eFunctions = kAgree;
  std::vector<uint8_t> aFunctions;
};

// Where a record or sendRaw is cut into separate writes: at the given offsets
// (into the bytes as they travel, doubled FF included), or after every byte.
struct Split {
  std::vector<size_t> aOffsets;
  bool bEveryByte = false;
  static Split everyByte() { return {{}, true}; }
};

// An LU1 BIND RU: non-negotiable, LU type 1 (SCS), RUs of 256 bytes both
// ways, every SCS control allowed, the given secondary LU name.
std::string lu1BindRu(const std::string &sLu = "PRT0");
// ASCII text in EBCDIC (code page 037).
std::string ebcdic(const std::string &sAscii);

class Connection;

// What a script calls. Every step that waits returns false (and records a
// failure) when its wait ran out or the connection is gone.
class Conversation {
public:
  explicit Conversation(Connection &conn) : m_conn(conn) {}

  // DO TN3270E through FUNCTIONS as `how` says; true when the functions were
  // agreed (kAddFunction: when the client refused them by leaving TN3270E).
  bool negotiate(const Negotiation &how, int iMs = 5000);
  // Plain TN3270 instead: TERMINAL-TYPE (SEND, the client's IS), EOR and
  // BINARY both ways; the terminal type the client gave, empty on failure.
  std::string negotiatePlain(int iMs = 5000);
  // DONT TN3270E, then waits for the client's WONT TN3270E.
  bool leaveTn3270e(int iMs = 5000);
  // DO TIMING-MARK; the client's answer (kWill or kWont), 0 when none came.
  uint8_t probeTimingMark(int iMs = 5000);
  // The functions agreed by the last negotiate().
  const std::vector<uint8_t> &functions() const { return m_aFunctions; }
  // The LU the last negotiate() connected.
  const std::string &lu() const { return m_sLu; }

  bool sendRecord(const Record &rec, const Split &split = {});
  bool bind(uint8_t bResponseFlag = kAlwaysResponse, uint16_t uSeq = 0,
            const std::string &sRu = lu1BindRu());
  bool scs(const std::string &sData, uint8_t bResponseFlag, uint16_t uSeq, const Split &split = {});
  bool printEoj(uint8_t bResponseFlag = kAlwaysResponse, uint16_t uSeq = 0);
  // A 3270-DATA record (TN3270E), and a record of plain TN3270 (no header).
  bool data3270(const std::string &sData, uint8_t bResponseFlag, uint16_t uSeq);
  bool plainRecord(const std::string &sData);
  // The client's next record of plain TN3270 (its printer status, say),
  // after those this asked for before; empty when none came within iMs (a
  // failure unless bMayNotCome).
  std::string nextPlainRecord(int iMs = 5000, bool bMayNotCome = false);
  bool unbind(uint8_t bReason = 0x01, uint8_t bResponseFlag = kAlwaysResponse, uint16_t uSeq = 0);
  // Any bytes as they are: telnet commands, broken records.
  bool sendRaw(const std::string &sBytes, const Split &split = {});
  // Until the client closes its side; false when it sends a record first or
  // does not close within iMs.
  bool expectClose(int iMs = 5000);

  // The client's response to the last record sent with uSeq.
  bool awaitResponse(uint16_t uSeq, int iMs = 5000, Response *lpResponse = nullptr);
  // True when no response to the last record sent with uSeq came within iMs.
  bool expectNoResponse(uint16_t uSeq, int iMs);

  void pause(int iMs); // silence; ends early when the server is going away
  void stopReading();  // the client's bytes stay in the socket until resumeReading
  void resumeReading();
  void close(); // FIN; the client's bytes are still read until it closes
  void reset(); // RST

  // The steps that other protocols over telnet build on (tn5250e_host.h).
  // Asks for an option on or off; true when the client agreed.
  bool ask(bool bHim, uint8_t bOption, bool bOn, int iMs);
  // Asks for several at once, then waits for every answer; true when the
  // client agreed to all.
  bool askAll(const std::vector<std::pair<bool, uint8_t>> &aOptions, int iMs);
  bool expectSubnegotiation(uint8_t bOption, int iMs, std::string &sBody);
  bool sendSubnegotiation(uint8_t bOption, const std::string &sBody);
  void fail(const std::string &sWhat); // a violation of the protocol, among failures()

private:
  // The client's next WILL/WONT (bHim) or DO/DONT about bOption, in bGot.
  bool expectOption(uint8_t bOption, bool bHim, int iMs, uint8_t &bGot);
  // The next SB TN3270E, which must begin with bWhat bCommand.
  bool expectTn3270e(uint8_t bWhat, uint8_t bCommand, int iMs, std::string &sBody);
  bool answerDeviceType(const Negotiation &how, int iMs);
  bool agreeFunctions(const Negotiation &how, int iMs);
  Connection &m_conn;
  size_t m_iNext = 0;      // where the next expectOption or expectSubnegotiation looks first
  size_t m_iNextPlain = 0; // where nextPlainRecord looks first
  std::vector<uint8_t> m_aFunctions;
  std::string m_sLu;
};

using Script = std::function<void(Conversation &)>;

// One accepted connection: its script's thread, its reader's thread, what
// the client sent.
class Connection {
public:
  Connection(int fd, Script script, ssl_ctx_st *lpTls);
  ~Connection(); // shuts the socket down and joins both threads
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  std::vector<ClientEvent> events();
  std::vector<std::string> transcript(); // describe() of every event
  std::vector<Response> responses();
  std::vector<std::string> failures(); // the script steps that did not come about
  // The client's response to seq uSeq (the last record sent with it, or any
  // when none was sent with it yet).
  bool waitForResponse(uint16_t uSeq, Response &r, int iMs);
  // Until the client has closed or the connection broke.
  bool waitUntilClosed(int iMs);
  // Until the script has returned.
  bool waitUntilDone(int iMs);

private:
  friend class Conversation;
  using Lock = std::unique_lock<std::mutex>;
  // Waits until pred(event) holds for an event at or after iFrom; its index.
  bool waitForEvent(size_t iFrom, const std::function<bool(const ClientEvent &)> &pred, int iMs,
                    size_t &iFound);
  void noteFailure(const std::string &sWhat);
  bool handshake();
  ssize_t receiveSome(char *lpBuf, size_t cb);
  ssize_t sendSome(const char *lpBuf, size_t cb);
  bool write(const std::string &sBytes, const Split &split);
  bool writeLocked(const std::string &sBytes);
  void read();
  void parse(uint8_t b);
  void append(uint8_t b);
  void endRecord();
  void endSubnegotiation();
  void receiveOption(uint8_t bVerb, uint8_t bOption);
  void sendOption(uint8_t bVerb, uint8_t bOption);
  void askOption(bool bHim, uint8_t bOption, bool bOn);
  bool tn3270e();
  void push(ClientEvent ev);
  void wake();

  // RFC 1143's state of one option on one side.
  enum OptionState : uint8_t { kNo, kYes, kWantNo, kWantYes };
  struct Option {
    OptionState eState = kNo;
    bool bOpposite = false; // the queue bit: ask the other way once this request ends
  };
  // The telnet parser's states.
  enum ParseState : uint8_t { kData, kAfterIac, kAfterVerb, kInSb, kSbAfterIac };

  int m_fd;
  ssl_st *m_lpSsl = nullptr; // TLS on the socket, when the server has a certificate
  int m_fdWake;              // eventfd: the reader stops waiting on the socket
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::mutex m_writeMutex; // one writer at a time; with TLS, one user of m_lpSsl
  std::vector<ClientEvent> m_aEvents;
  std::vector<std::string> m_aFailures;
  std::map<uint16_t, size_t> m_mapSent; // seq -> events() size when last sent with it
  Option m_aHim[256], m_aUs[256];
  bool m_aAcceptHim[256] = {}, m_aAcceptUs[256] = {}; // what the server agrees to
  int m_cTimingMarks = 0;                             // DO TIMING-MARK probes not yet answered
  ParseState m_eParse = kData;
  uint8_t m_bVerb = 0;
  std::string m_sRecord, m_sSb;
  std::atomic<bool> m_bStopping = false; // the connection is being destroyed
  std::atomic<bool> m_bClosed = false;   // the socket is closed: no more reads or writes
  bool m_bReady = false;                 // TLS, when asked for, is set up: the script may start
  bool m_bPaused = false;                // stopReading(): the reader leaves the socket alone
  bool m_bReset = false;                 // reset(): the reader closes the socket with RST
  bool m_bDone = false;                  // the script has returned
  std::thread m_reader, m_script;
};

// A certificate authority and a server certificate made for one test, in
// PEM files.
struct TestCertificates {
  std::string sCaFile;   // the authority's certificate, for the client to trust
  std::string sCertFile; // the server's, signed by the authority
  std::string sKeyFile;  // the server's private key
};
// Makes them in sDir with the openssl program: the server's certificate
// names sHostName (and 127.0.0.1); false when openssl failed.
bool makeTestCertificates(const std::string &sDir, const std::string &sHostName,
                          TestCertificates &certs);

struct ServerOptions {
  bool bIpv6 = false; // listen on ::1 too, on the same port
  // TLS from the first byte with this certificate, when given: a client
  // that does not verify it ends as a kClosed event naming the failure, and
  // its script does not run.
  std::string sCertFile, sKeyFile;
  uint16_t uPort = 0; // the port to listen on (one that a client tried before); 0: a free one
};

// A listening socket on 127.0.0.1 (and ::1) on a free port, accepting in a
// thread of its own.
class Tn3270eServer {
public:
  explicit Tn3270eServer(std::vector<Script> aScripts, const ServerOptions &options = {});
  ~Tn3270eServer();
  Tn3270eServer(const Tn3270eServer &) = delete;
  Tn3270eServer &operator=(const Tn3270eServer &) = delete;

  uint16_t port() const { return m_uPort; }
  size_t connections();
  // The i-th connection (from 0); waits up to iMs for it to come. Throws
  // std::out_of_range when it did not.
  Connection &connection(size_t i, int iMs = 5000);

private:
  void accept();
  std::vector<Script> m_aScripts;
  ssl_ctx_st *m_lpTls = nullptr;
  uint16_t m_uPort = 0;
  int m_fdListen = -1, m_fdListen6 = -1, m_fdWake = -1;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::unique_ptr<Connection>> m_aConnections;
  std::thread m_acceptor;
};

} // namespace testing_support
