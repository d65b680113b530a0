// A printer session's TN3270E and TN5250E links and job logic, fed the
// server's bytes without a socket: what goes back to the server, and what
// reaches the printer.
#include "loopback.h"
#include "printer_session.h"
#include "run.h"
#include "session_options.h"
#include "tempdir.h"
#include "tn5250e_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using Log = std::vector<std::string>;

class Recorder : public host::JobReport, public host::SessionReport {
public:
  void jobDeclined(const std::string &sJob, const std::string &) override {
    log.push_back("declined " + sJob);
  }
  void profileUnusable(const host::ProfileLocation &location) override {
    log.push_back("no profile: " + host::profileProblem(location));
  }
  void destinationFailed(const std::string &sError) override { log.push_back("failed " + sError); }
  void jobMessage(win16::host::MessageKind, const std::string &sJob,
                  const std::string &sText) override {
    log.push_back(sJob + ": " + sText);
  }
  void platformMessage(win16::host::MessageKind, const std::string &sText) override {
    log.push_back("platform " + sText);
  }
  void sessionMessage(win16::host::MessageKind, const std::string &sText) override {
    log.push_back(sText);
  }
  Log log;
};

// What a server says, in bytes.
const std::string kDoTn3270e = "\xFF\xFD\x28"s;
const std::string kSendDeviceType = "\xFF\xFA\x28\x08\x02\xFF\xF0"s;
std::string deviceTypeIs(const std::string &sLu) {
  return "\xFF\xFA\x28\x02\x04IBM-3287-1\x01"s + sLu + "\xFF\xF0"s;
}
std::string reject(uint8_t uReason) {
  return "\xFF\xFA\x28\x02\x06\x05"s + static_cast<char>(uReason) + "\xFF\xF0"s;
}
std::string functions(uint8_t uVerb, const std::string &sList) {
  return "\xFF\xFA\x28\x03"s + static_cast<char>(uVerb) + sList + "\xFF\xF0"s;
}
const std::string kAllWanted = "\x00\x02\x03"s; // BIND-IMAGE, RESPONSES, SCS-CTL-CODES

// A record: the header and the data, FF doubled, IAC EOR.
std::string record(uint8_t uType, uint8_t uResponse, uint16_t uSeq, const std::string &sData) {
  std::string sRaw = {static_cast<char>(uType), 0, static_cast<char>(uResponse),
                      static_cast<char>(uSeq >> 8), static_cast<char>(uSeq & 0xFF)};
  sRaw += sData;
  std::string s;
  for (char c : sRaw)
    s += c == '\xFF' ? "\xFF\xFF"s : std::string(1, c);
  return s + "\xFF\xEF"s;
}
std::string positive(uint16_t uSeq) {
  return record(0x02, 0x00, uSeq, "\x00"s);
}
std::string negative(uint16_t uSeq, uint8_t uCode) {
  return record(0x02, 0x01, uSeq, std::string(1, static_cast<char>(uCode)));
}
const std::string kErrorCleared = "\x06\x00\x00\x00\x00\xFF\xEF"s;

const std::string kBind = record(0x03, 0x02, 0, "\x31\x01\x03\x03\xB1\x90\x30\x80"s);
const std::string kHello = "\xC8\xC5\xD3\xD3\xD6\x15"s; // HELLO NL in code page 037

class Session : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n");
    win16::host::SetWindowsDir(dir.path());
  }
  void start(host::Tn3270eSettings settings = {}, const std::string &sPrinter = "") {
    openEngine(sPrinter);
    lpSession = host::makeTn3270eLink(*lpJobs, std::move(settings));
    lpSession->connected();
  }
  void openEngine(const std::string &sPrinter) {
    host::JobSettings settings;
    settings.sPrinter = sPrinter.empty() ? dir / "out.prn" : sPrinter;
    settings.sTraceFile = sTraceFile;
    std::string sError;
    ASSERT_TRUE(engine.configure(settings, sError)) << sError;
    ASSERT_TRUE(engine.open(sError)) << sError;
    lpJobs = std::make_unique<host::PrinterSession>(engine, report, "host");
  }
  // Feeds the server's bytes; what went back.
  std::string serve(const std::string &sBytes) {
    lpSession->feed(reinterpret_cast<const uint8_t *>(sBytes.data()), sBytes.size());
    std::string sOut = lpSession->pending();
    lpSession->pending().clear();
    return sOut;
  }
  void negotiate(const std::string &sFunctions = kAllWanted) {
    serve(kDoTn3270e + kSendDeviceType + deviceTypeIs("PRT9"));
    serve(functions(0x04, sFunctions));
    ASSERT_TRUE(lpSession->isReady()) << lpSession->failure();
  }
  TempDir dir;
  std::string sTraceFile; // where start() has the trace go, if anywhere
  Recorder report;
  host::JobEngine engine{report};
  std::unique_ptr<host::PrinterSession> lpJobs;
  std::unique_ptr<host::HostLink> lpSession;
};

TEST_F(Session, ThePrinterAsksForTheLuItWasToldOf) {
  struct {
    host::Tn3270eSettings wish;
    std::string sRequest;
  } aCases[] = {
      {{}, "\xFF\xFA\x28\x02\x07IBM-3287-1\xFF\xF0"s},
      {{{"PRT1", "PRT2"}, ""}, "\xFF\xFA\x28\x02\x07IBM-3287-1\x01PRT1\xFF\xF0"s},
      {{{}, "TERM7"}, "\xFF\xFA\x28\x02\x07IBM-3287-1\x00TERM7\xFF\xF0"s},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.sRequest);
    start(c.wish);
    EXPECT_EQ(serve(kDoTn3270e + kSendDeviceType), "\xFF\xFB\x28"s + c.sRequest);
    EXPECT_EQ(serve(deviceTypeIs("PRT5")),
              "\xFF\xFA\x28\x03\x07\x00\x01\x02\x03\xFF\xF0"s); // FUNCTIONS REQUEST
    EXPECT_EQ(lpJobs->label(), "PRT5");                         // the server's word is the LU
    engine.close();
  }
}

TEST_F(Session, ARejectedLuIsFollowedByTheNextAndTheLastRejectSaysWhy) {
  start({{"PRT1", "PRT2"}, ""});
  serve(kDoTn3270e + kSendDeviceType);
  EXPECT_EQ(serve(reject(0x01)), "\xFF\xFA\x28\x02\x07IBM-3287-1\x01PRT2\xFF\xF0"s);
  EXPECT_EQ(lpSession->failure(), "");
  serve(reject(0x01));
  EXPECT_EQ(lpSession->failure(), "the server says the LU PRT2 is in use");
}

// The server's proposal is taken when it is part of ours, answered with the
// common part otherwise; an agreement to more than was asked, or one without
// SCS, ends TN3270E with WONT TN3270E and, without --tn3270, the session.
TEST_F(Session, TheFunctionsAreAgreedOnlyToWhatBothWant) {
  struct {
    std::string sFromServer;
    std::string sAnswer;
    const char *szFailure; // null: ready
  } aCases[] = {
      {functions(0x04, kAllWanted), "", nullptr},
      {functions(0x07, "\x00\x03"s), functions(0x04, "\x00\x03"s), nullptr},
      {functions(0x07, "\x00\x02\x03\x04"s), functions(0x07, kAllWanted), ""},
      {functions(0x04, "\x00\x02\x03\x04"s), "\xFF\xFC\x28"s,
       "functions that were not asked for (sysreq)"},
      {functions(0x04, "\x00\x02"s), "\xFF\xFC\x28"s, "does not agree to SCS-CTL-CODES"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(testing::PrintToString(c.sFromServer));
    start();
    serve(kDoTn3270e + kSendDeviceType + deviceTypeIs("PRT9"));
    EXPECT_EQ(serve(c.sFromServer), c.sAnswer);
    if (!c.szFailure)
      EXPECT_TRUE(lpSession->isReady()) << lpSession->failure();
    else if (*c.szFailure)
      EXPECT_NE(lpSession->failure().find(c.szFailure), std::string::npos) << lpSession->failure();
    else
      EXPECT_FALSE(lpSession->isReady());
    engine.close();
  }
}

// With --tn3270 the refused functions are followed by plain TN3270.
TEST_F(Session, RefusedFunctionsFallBackToPlainTn3270WhereAllowed) {
  host::Tn3270eSettings wish;
  wish.bPlain = true;
  start(wish);
  serve(kDoTn3270e + kSendDeviceType + deviceTypeIs("PRT9"));
  EXPECT_EQ(serve(functions(0x04, "\x00\x02"s)), "\xFF\xFC\x28"s);
  EXPECT_EQ(lpSession->failure(), "");
  serve("\xFF\xFE\x28"s // the server's DONT TN3270E, then plain TN3270
        "\xFF\xFD\x18\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x19\xFF\xFB\x19"s);
  EXPECT_TRUE(lpSession->isReady()) << lpSession->failure();
}

TEST_F(Session, AServerWithoutTn3270eIsAFailure) {
  start();
  serve("\xFF\xFD\x18"s); // DO TERMINAL-TYPE: plain TN3270
  EXPECT_NE(lpSession->failure().find("does not offer TN3270E"), std::string::npos);
}

// The positive answer goes out once the record's bytes have left for the
// printer, not before; the sequence number's FF goes doubled.
TEST_F(Session, AJobPrintsAndEachAnswerComesOnceItsBytesHaveLeft) {
  start();
  negotiate();
  EXPECT_EQ(serve(kBind), positive(0));
  EXPECT_EQ(serve(record(0x01, 0x02, 0x00FF, kHello)), positive(0x00FF));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\n");
  EXPECT_EQ(serve(record(0x01, 0x01, 2, kHello) + record(0x01, 0x00, 3, kHello)), "");
  EXPECT_EQ(serve(record(0x08, 0x02, 4, "")), positive(4));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nHELLO\r\nHELLO\r\nX");
  EXPECT_EQ(lpJobs->jobsPrinted(), 1u);
  // Job ends without data make no job; UNBIND ends a job as PRINT-EOJ does.
  serve(record(0x08, 0x00, 0, "") + record(0x01, 0x00, 5, kHello) + record(0x04, 0x00, 0, "\x01"s));
  serve(record(0x04, 0x00, 0, "\x01"s) + record(0x08, 0x00, 0, ""));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nHELLO\r\nHELLO\r\nXIHELLO\r\nX");
  EXPECT_EQ(lpJobs->jobsPrinted(), 2u);
  EXPECT_EQ(report.log, Log{});
}

// A printer's raw port with a small window that takes nothing until it is
// told to read; then it reads the job to its end and closes.
class SlowPrinter {
public:
  SlowPrinter() {
    m_fd = testing_support::listenOnLoopback(m_uPort);
    int cbWindow = 4096;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &cbWindow, sizeof cbWindow);
    m_thread = std::thread([this] {
      int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      while (!bRead && !bStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      char aBuf[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, aBuf, sizeof aBuf)) > 0;)
        sJob.append(aBuf, static_cast<size_t>(n));
      linger l{1, 0}; // the close resets the connection
      if (fd >= 0 && bReset)
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      if (fd >= 0)
        close(fd);
    });
  }
  ~SlowPrinter() {
    bStop = true;
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  std::string destination() const { return "socket://127.0.0.1:" + std::to_string(m_uPort); }
  std::atomic<bool> bRead{false}, bStop{false};
  std::atomic<bool> bReset{false}; // at the job's end, instead of closing
  std::string sJob;                // once the thread is done

private:
  int m_fd = -1;
  uint16_t m_uPort = 0;
  std::thread m_thread;
};

// A positive answer waits until the printer's TCP has acknowledged the
// record's bytes, however long; the session says so while it waits, and the
// answer follows once the printer reads.
TEST_F(Session, AnAnswerWaitsUntilThePrinterHasTakenTheRecord) {
  SlowPrinter printer;
  start({}, printer.destination());
  lpJobs->setStallTimes(std::chrono::milliseconds(50), std::chrono::seconds(60));
  negotiate();
  EXPECT_EQ(serve(kBind), positive(0));
  std::string sBig;
  for (int i = 0; i < 4000; i++)
    sBig += kHello;
  EXPECT_EQ(serve(record(0x01, 0x02, 1, sBig)), ""); // held
  EXPECT_TRUE(lpJobs->answersOwed());
  for (int i = 0; i < 40 && report.log.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lpJobs->pump();
  }
  ASSERT_FALSE(report.log.empty());
  EXPECT_EQ(
      report.log[0].rfind("PRT9: printer " + printer.destination() + " has taken nothing for ", 0),
      0u)
      << report.log[0];
  EXPECT_EQ(lpSession->pending(), "");
  printer.bRead = true;
  for (int i = 0; i < 1000 && lpJobs->answersOwed(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lpJobs->pump();
  }
  EXPECT_EQ(lpSession->pending(), positive(1));
  lpSession->pending().clear();
  EXPECT_EQ(serve(record(0x08, 0x02, 2, "")), positive(2));
  engine.close();
  EXPECT_EQ(printer.sJob.size(), 1 + 4000 * 7 + 1u); // the job whole, with its strings
}

// The end of a job that the printer did not take (it reset the connection)
// is a negative answer to the host's end of job.
TEST_F(Session, AnEndOfJobThatFailsIsANegativeAnswer) {
  SlowPrinter printer;
  printer.bRead = true;
  printer.bReset = true;
  start({}, printer.destination());
  negotiate();
  serve(kBind);
  EXPECT_EQ(serve(record(0x01, 0x02, 1, kHello)), positive(1));
  EXPECT_EQ(serve(record(0x08, 0x02, 2, "")), negative(2, 0x01) + kErrorCleared);
  EXPECT_EQ(lpJobs->jobsPrinted(), 0u);
  engine.close();
}

// A printer that never reads gives the answers up as not printed at last;
// once it takes bytes again, the host hears the condition is over.
TEST_F(Session, AStalledPrinterIsANegativeAnswerAndItsReturnIsTold) {
  SlowPrinter printer;
  start({}, printer.destination());
  lpJobs->setStallTimes(std::chrono::milliseconds(0), std::chrono::milliseconds(50));
  negotiate();
  serve(kBind);
  std::string sBig;
  for (int i = 0; i < 4000; i++)
    sBig += kHello;
  EXPECT_EQ(serve(record(0x01, 0x02, 1, sBig)), "");
  for (int i = 0; i < 100 && lpJobs->answersOwed(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lpJobs->pump();
  }
  EXPECT_EQ(lpSession->pending(), negative(1, 0x01)); // INTERVENTION-REQUIRED
  lpSession->pending().clear();
  printer.bRead = true;
  EXPECT_EQ(serve(record(0x01, 0x02, 2, kHello)), "");
  for (int i = 0; i < 1000 && lpSession->pending().empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lpJobs->pump();
  }
  EXPECT_EQ(lpSession->pending().substr(0, kErrorCleared.size()), kErrorCleared);
  engine.close();
}

// A function cut by a record's end decodes as if whole.
TEST_F(Session, AFunctionSplitAcrossRecordsPrintsAsWhole) {
  // SHF (2B C1 ...), TRN with an FF among its bytes, text.
  const std::string sJob = "\x2B\xC1\x02\x50\x35\x03A\xFF\x1B"s + kHello;
  start();
  negotiate();
  serve(kBind + record(0x01, 0x00, 1, sJob) + record(0x08, 0x00, 0, ""));
  std::string sWhole = readFile(dir / "out.prn");
  for (size_t iCut = 1; iCut < sJob.size(); iCut++) {
    SCOPED_TRACE(iCut);
    std::filesystem::remove(dir / "out.prn");
    serve(record(0x01, 0x00, 1, sJob.substr(0, iCut)) + record(0x01, 0x00, 2, sJob.substr(iCut)) +
          record(0x08, 0x00, 0, ""));
    EXPECT_EQ(readFile(dir / "out.prn"), sWhole);
  }
}

// The host keeps a job the printer could not take: a negative answer, and
// ERR-COND-CLEARED once the job that failed is over.
TEST_F(Session, AFailedDestinationIsANegativeAnswerUntilTheJobIsOver) {
  start({}, "/dev/full");
  negotiate();
  serve(kBind);
  EXPECT_EQ(serve(record(0x01, 0x02, 1, kHello)), negative(1, 0x01));
  EXPECT_EQ(serve(record(0x01, 0x01, 2, kHello)), negative(2, 0x01));
  EXPECT_EQ(serve(record(0x08, 0x02, 3, "")), negative(3, 0x01) + kErrorCleared);
  EXPECT_EQ(report.log[0], "failed /dev/full: write failed: No space left on device");
}

TEST_F(Session, RecordsThatAreNotScsAreNotPrintedAndRefusedWhereAnAnswerIsAsked) {
  start();
  negotiate();
  serve(kBind);
  EXPECT_EQ(serve(record(0x00, 0x02, 7, "\xF1\xC3"s) + record(0x05, 0x01, 8, "hello") +
                  record(0x05, 0x00, 9, "hello")),
            negative(7, 0x00) + negative(8, 0x00));
  EXPECT_EQ(report.log, (Log{"PRT9: a record of 3270-data is not printed: DATA-STREAM-CTL was "
                             "not agreed",
                             "PRT9: a record of nvt-data is not printed: this printer takes SCS",
                             "PRT9: a record of nvt-data is not printed: this printer takes SCS"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.prn"));
}

// Leaving TN3270E ends the job; the next negotiation starts afresh. A record
// shorter than its header is said and dropped.
TEST_F(Session, LeavingTn3270eEndsTheJobAndANewNegotiationFollows) {
  start({{"PRT1"}, ""});
  negotiate();
  serve(kBind + record(0x01, 0x00, 1, kHello) + "\x01\x00\xFF\xEF"s);
  EXPECT_EQ(serve("\xFF\xFE\x28"s), "\xFF\xFC\x28"s); // DONT: WONT
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
  EXPECT_FALSE(lpSession->isReady());
  EXPECT_EQ(serve(kDoTn3270e + kSendDeviceType),
            "\xFF\xFB\x28\xFF\xFA\x28\x02\x07IBM-3287-1\x01PRT1\xFF\xF0"s);
  EXPECT_EQ(report.log, Log{"PRT9: a record of 2 bytes, shorter than its header, is dropped"});
}

// Nothing the host sends is lost: data before a BIND print, with a warning.
TEST_F(Session, DataBeforeABindArePrinted) {
  start();
  negotiate();
  serve(record(0x01, 0x00, 1, kHello) + record(0x08, 0x00, 0, ""));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
  EXPECT_EQ(report.log, Log{"PRT9 job 1: data before a BIND; printed all the same"});
}

// ---- the 3270 data stream ---------------------------------------------------------

const std::string kWithDsc = "\x00\x01\x02\x03"s; // and DATA-STREAM-CTL
// Write, WCC C8 (start printing, unformatted), HELLO NL WORLD EM.
const std::string kWriteHello = "\xF1\xC8"s + kHello + "\xE6\xD6\xD9\xD3\xC4\x19"s;
const std::string kQuery = "\xF3\x00\x05\x01\xFF\x02"s;

// The pattern of a real host: an empty Write opens the job, pages follow as
// Writes that print and end in EM, PRINT-EOJ ends it; each answer comes once
// the bytes have left.
TEST_F(Session, AHostsLu3JobPrintsPageByPageAsOneJob) {
  start();
  negotiate(kWithDsc);
  EXPECT_EQ(serve(kBind), positive(0));
  EXPECT_EQ(serve(record(0x00, 0x02, 1, "\xF1\xC3"s)), positive(1));
  EXPECT_EQ(serve(record(0x00, 0x02, 2, kWriteHello)), positive(2));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nWORLD\r\n");
  EXPECT_EQ(serve(record(0x00, 0x02, 3, "\xF1\xC8\x0C"s + kHello + "\x19"s)), positive(3));
  EXPECT_EQ(serve(record(0x08, 0x02, 4, "")), positive(4));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nWORLD\r\n\x0CHELLO\r\nX");
  EXPECT_EQ(lpJobs->jobsPrinted(), 1u);
  // What a Write without start-print leaves prints at the job's end.
  serve(record(0x00, 0x00, 5, "\xF1\xC3"s + kHello) + record(0x08, 0x00, 6, ""));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nWORLD\r\n\x0CHELLO\r\nXIHELLO\r\nX");
  EXPECT_EQ(report.log, Log{});
}

// A query is answered with the replies after the positive answer, and opens
// no job; a read is refused; a malformed record is said and refused, and its
// job goes on.
TEST_F(Session, A3270RecordIsAnsweredAsAPrinterAnswers) {
  start();
  negotiate(kWithDsc);
  serve(kBind);
  std::string sReply = serve(record(0x00, 0x02, 1, kQuery));
  ASSERT_TRUE(sReply.starts_with(positive(1) + "\x00\x00\x00\x00\x00\x88\x00\x09\x81\x80"s))
      << testing::PrintToString(sReply);
  EXPECT_TRUE(sReply.ends_with("\xFF\xEF"s));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.prn"));
  EXPECT_EQ(serve(record(0x00, 0x01, 2, "\xF2"s)), negative(2, 0x00));
  EXPECT_EQ(serve(record(0x00, 0x02, 3, "\xF1\xC3"s + kHello + "\x11\x3F\xFF"s + kHello)),
            negative(3, 0x02));
  EXPECT_EQ(serve(record(0x00, 0x02, 4, kWriteHello) + record(0x08, 0x00, 0, "")), positive(4));
  // The next Write goes on where the cut one stopped.
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nHELLO\r\nWORLD\r\nX");
  EXPECT_EQ(lpJobs->jobsPrinted(), 1u);
  EXPECT_EQ(report.log,
            (Log{"PRT9: byte 0 of a 3270 record: the read command F2, which a printer does not "
                 "answer; the rest is dropped",
                 "PRT9 job 1: byte 8 of a 3270 record: the address 16383 lies beyond the buffer of "
                 "1920 positions; the rest is dropped"}));
}

// A destination that fails is the host's to hear of, in 3270 records as in
// SCS: INTERVENTION-REQUIRED, and ERR-COND-CLEARED once the job is over.
TEST_F(Session, AFailedDestinationOfA3270JobIsANegativeAnswer) {
  start({}, "/dev/full");
  negotiate(kWithDsc);
  serve(kBind);
  EXPECT_EQ(serve(record(0x00, 0x02, 1, kWriteHello)), negative(1, 0x01));
  // A query is answered all the same, its reply under the printer's own
  // sequence number 0, the ERR-COND-CLEARED under the next.
  std::string sQuery = serve(record(0x00, 0x02, 2, kQuery));
  EXPECT_TRUE(sQuery.starts_with(negative(2, 0x01) + "\x00\x00\x00\x00\x00\x88"s))
      << testing::PrintToString(sQuery);
  EXPECT_EQ(serve(record(0x08, 0x02, 3, "")), negative(3, 0x01) + "\x06\x00\x00\x00\x01\xFF\xEF"s);
}

// A record beyond what is kept of one prints what was kept, and is refused.
TEST_F(Session, ARecordTooLongToKeepIsCutAndRefused) {
  start();
  negotiate(kWithDsc);
  serve(kBind);
  std::string sLong = "\xF1\xC3"s + std::string((1 << 20) + 10, '\xC1');
  EXPECT_EQ(serve(record(0x00, 0x02, 1, sLong)), negative(1, 0x02));
  EXPECT_EQ(report.log,
            Log{"PRT9 job 1: a 3270 record longer than 1048576 bytes: the rest is dropped"});
  serve(record(0x08, 0x00, 0, ""));
  // The buffer's 1,920 positions in lines of 132; each full line gets the
  // extension's wrap at its line length, 132 here, before its NL.
  std::string sExpected = "I";
  for (int i = 0; i < 14; i++)
    sExpected += std::string(132, 'A') + "\r\n\r\n";
  EXPECT_EQ(readFile(dir / "out.prn"), sExpected + std::string(72, 'A') + "\r\nX");
}

// The BIND's presentation space is the buffer's size.
TEST_F(Session, TheBindSizesTheBuffer) {
  start();
  negotiate(kWithDsc);
  std::string sBind = "\x31\x01\x03\x03\xB1\xB0\x30\x80\x00\x87\x85\xC7\x87\x00\x03"s +
                      std::string(5, '\0') + "\x02\x28\x02\x28\x7F"s; // 2 x 40
  serve(record(0x03, 0x00, 0, sBind));
  EXPECT_EQ(serve(record(0x00, 0x02, 1, "\xF1\xC8\x11\x00\x50"s)), negative(1, 0x02));
  EXPECT_EQ(serve(record(0x00, 0x02, 2, "\xF1\xC8\x11\x00\x4F"s + kHello)), positive(2));
}

// Plain TN3270 with --tn3270: the terminal type asks for the LU, every
// record is 3270 data stream with the printer's status after it, AO ends
// the job.
TEST_F(Session, PlainTn3270PrintsEveryRecordAndAoEndsTheJob) {
  host::Tn3270eSettings wish{{"PRT1"}, ""};
  wish.bPlain = true;
  start(wish);
  EXPECT_EQ(serve("\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0"s),
            "\xFF\xFB\x18\xFF\xFA\x18\x00IBM-3287-1@PRT1\xFF\xF0"s);
  EXPECT_EQ(serve("\xFF\xFD\x19\xFF\xFB\x19\xFF\xFD\x00\xFF\xFB\x00"s),
            "\xFF\xFB\x19\xFF\xFD\x19\xFF\xFB\x00\xFF\xFD\x00"s);
  ASSERT_TRUE(lpSession->isReady()) << lpSession->failure();
  const std::string kOk = "\x01\x6C\xD9\x02\x00\xFF\xEF"s;
  EXPECT_EQ(serve("\xF1\xC3\xFF\xEF"s + kWriteHello + "\xFF\xEF"s), kOk + kOk);
  EXPECT_EQ(serve("\xFF\xF5"s), ""); // AO
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nWORLD\r\nX");
  EXPECT_EQ(serve("\xF2\xFF\xEF"s), "\x01\x6C\xD9\x04\x20\xFF\xEF"s); // a read: rejected
  EXPECT_EQ(serve("\xF3\x00\x05\x01\xFF\xFF\x02\xFF\xEF"s).substr(0, 9), kOk + "\x88\x00"s);
  EXPECT_EQ(lpJobs->label(), "PRT1");
  EXPECT_EQ(lpJobs->jobsPrinted(), 1u);
}

// The trace shows a 3270 record's command, WCC and orders among the
// session's lines, before the events they printed.
TEST_F(Session, TheTraceShowsA3270RecordsCommandWccAndOrders) {
  sTraceFile = dir / "trace.txt";
  start();
  negotiate(kWithDsc);
  serve(record(0x00, 0x00, 1, "\xF5\xC8\x11\x00\x50"s + kHello));
  engine.close();
  std::vector<std::string> aLines;
  std::istringstream in(readFile(sTraceFile));
  for (std::string sLine; std::getline(in, sLine);)
    if (sLine.starts_with("session record") || sLine.starts_with("session 3270") ||
        sLine.find("text dc=1") != std::string::npos || sLine.find("count=0") != std::string::npos)
      aLines.push_back(sLine);
  EXPECT_EQ(aLines, (std::vector<std::string>{
                        "session record 3270-data request=00 response=00 seq=1",
                        "session record end length=11",
                        "session 3270 erase/write",
                        "session 3270 wcc C8",
                        "session 3270 order SBA 00 50 (address 80)",
                        "session 3270 print unformatted",
                        "event 2: text dc=1 \"HELLO\"",
                        "event 3: code dc=1 15 count=0",
                    }));
}

// The options of 3270 printing reach the settings; --mpp keeps to a 3287's
// range, --tn3270 to a session.
TEST(Lu3Options, TakeTheirValuesWithinTheirBounds) {
  host::SessionSettings config;
  std::vector<host::Option> aOptions = host::sessionOptions(config);
  auto take = [&](const std::string &sName, const std::string &sValue) {
    std::string sError;
    for (host::Option &option : aOptions)
      if (option.sName == sName)
        return option.take(sValue, sError);
    return false;
  };
  for (const char *szWrong : {"39", "257", "80x", "", " +80", "+80", " 80"})
    EXPECT_FALSE(take("--mpp", szWrong)) << szWrong;
  EXPECT_TRUE(take("--mpp", "256") && take("--blank-lines", "") && take("--ff-anywhere", "") &&
              take("--tn3270", ""));
  EXPECT_EQ(config.buffer.uMpp, 256);
  EXPECT_TRUE(config.buffer.bBlankLines && config.buffer.bFfAnywhere && config.tn3270e.bPlain);
  std::string sError;
  EXPECT_FALSE(host::completeSessionSettings(config, sError));
  EXPECT_EQ(sError, "--tn3270 goes with --host");
}

using testing_support::printRecord5250;
using testing_support::record5250;

// ---- TN5250E: spooled files into jobs ---------------------------------------------

const std::string kComplete = "\x00\x0A\x12\xA0\x01\x02\x04\x00\x00\x01\xFF\xEF"s;
const std::string kIntervention =
    "\x00\x0F\x12\xA0\x01\x02\x09\x40\x00\x01\xC9\x00\x03\x02\x51\xFF\xEF"s;
const std::string kReady = "\x00\x0F\x12\xA0\x01\x02\x09\x20\x00\x01\xC9\x00\x00\x00\x02\xFF\xEF"s;
const std::string kInvalid = "\x00\x0E\x12\xA0\x01\x02\x08\x80\x00\x01\x08\x11\x02\x28\xFF\xEF"s;
const std::string kDoAll =
    "\xFF\xFD\x27\xFF\xFD\x18\xFF\xFD\x19\xFF\xFB\x19\xFF\xFD\x00\xFF\xFB\x00"s;
const std::string kNull = printRecord5250(0x08, "\x00"s);

// An IBM i's session: negotiated, the device PRT01 given.
class Link : public Session {
protected:
  void start(const std::string &sPrinter = "") {
    host::Tn5250eSettings settings;
    settings.aDevices = {"PRT01"};
    openEngine(sPrinter);
    lpSession = host::makeTn5250eLink(*lpJobs, std::move(settings));
    lpSession->connected();
    serve(kDoAll + testing_support::startupResponse5250("I902", "PRT01"));
    ASSERT_TRUE(lpSession->isReady()) << lpSession->failure();
    report.log.clear();
  }
};

// A spooled file is one job from its first record with data to the null
// record, whose answer follows the job's end; a one-byte record and an
// empty one end nothing.
TEST_F(Link, ASpooledFileIsOneJobUpToTheNullRecord) {
  start();
  EXPECT_EQ(serve(printRecord5250(0x10, "")), kComplete);
  EXPECT_FALSE(lpJobs->inJob());
  EXPECT_EQ(serve(printRecord5250(0x10, kHello)), kComplete);
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\n"); // the bytes left before the answer
  EXPECT_EQ(serve(printRecord5250(0x00, "\x0C"s) + printRecord5250(0x08, kHello)),
            kComplete + kComplete);
  EXPECT_TRUE(lpJobs->inJob());
  EXPECT_EQ(serve(kNull), kComplete);
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\n\x0CHELLO\r\nX");
  EXPECT_EQ(serve(printRecord5250(0x18, kHello) + printRecord5250(0x08, "")),
            kComplete + kComplete);
  EXPECT_EQ(lpJobs->jobsPrinted(), 2u);
  EXPECT_EQ(report.log, Log{});
}

// A destination that fails: intervention required, the job ends there, and
// printer ready; the host's record sent again starts a new document, which
// fails again, until the session gives up on the connection.
TEST_F(Link, AFailedDestinationIsAnInterventionThenPrinterReady) {
  start("/dev/full");
  EXPECT_EQ(serve(printRecord5250(0x10, kHello)), kIntervention + kReady);
  EXPECT_FALSE(lpJobs->inJob());
  EXPECT_EQ(
      report.log,
      (Log{"failed /dev/full: write failed: No space left on device",
           "PRT01 job 1: the printer did not take the job: what it printed of the job so far "
           "is lost; the job goes on in a new document with the record the host sends again"}));
  for (int i = 2; i < 5; i++)
    EXPECT_EQ(serve(printRecord5250(0x10, kHello)), kIntervention + kReady) << i;
  EXPECT_EQ(lpSession->failure(), "");
  EXPECT_EQ(serve(printRecord5250(0x10, kHello)), kIntervention);
  EXPECT_EQ(lpSession->failure(), "the printer failed 5 times in a row on the same spooled file");
}

// Clear print buffers is said and not answered; a record of another opcode,
// or one that breaks the layout, is refused and the job goes on.
TEST_F(Link, ClearPrintBuffersGetsNoAnswerAndAnUnknownOpcodeIsRefused) {
  sTraceFile = dir / "trace.txt";
  start();
  EXPECT_EQ(serve(printRecord5250(0x10, kHello)), kComplete);
  EXPECT_EQ(serve(record5250("\x12\xA0\x01\x01\x0A\x00\x00\x02"s + std::string(6, '\0')) +
                  record5250("\x12\xA0\x01\x02\x04\x00\x00\x02"s)),
            "");
  EXPECT_EQ(serve(record5250("\x12\xA0\x01\x01\x0A\x00\x00\x03"s + std::string(6, '\0')) +
                  record5250("\x12\xA0\x01")),
            kInvalid + kInvalid);
  EXPECT_EQ(serve(kNull), kComplete);
  EXPECT_EQ(
      report.log,
      (Log{"PRT01 job 1: the host cleared the print buffers; every record answered had left "
           "for the printer already",
           "PRT01 job 1: the host cleared the print buffers; every record answered had left "
           "for the printer already",
           "PRT01 job 1: byte 9 of a record: opcode 03 of flow 0101, which a printer does not "
           "take, is dropped",
           "PRT01 job 1: a record of 5 bytes, shorter than a 5250 header, is dropped"}));
  EXPECT_EQ(readFile(dir / "out.prn"), "IHELLO\r\nX");
  engine.close();
  std::vector<std::string> aLines;
  std::istringstream in(readFile(sTraceFile));
  for (std::string sLine; std::getline(in, sLine);)
    if (sLine.starts_with("session 5250 record") || sLine.starts_with("session 5250 answer"))
      aLines.push_back(sLine);
  EXPECT_EQ(aLines, (std::vector<std::string>{
                        "session 5250 record flags=10 opcode=01 length=22",
                        "session 5250 answer print-complete",
                        "session 5250 record flags=00 opcode=02 length=16",
                        "session 5250 record flags=00 opcode=02 length=10",
                        "session 5250 record flags=00 opcode=03 length=16",
                        "session 5250 answer invalid-print-command",
                        "session 5250 answer invalid-print-command",
                        "session 5250 record flags=08 opcode=01 length=17",
                        "session 5250 answer print-complete",
                    }));
}

// A function cut by a record's end decodes as if whole.
TEST_F(Link, AFunctionSplitAcrossRecordsPrintsAsWhole) {
  // SHF (2B C1 ...), TRN with an FF among its bytes, text.
  const std::string sJob = "\x2B\xC1\x02\x50\x35\x03"
                           "A\xFF\x1B"s +
                           kHello;
  start();
  serve(printRecord5250(0x18, sJob) + kNull);
  std::string sWhole = readFile(dir / "out.prn");
  for (size_t iCut = 1; iCut < sJob.size(); iCut++) {
    SCOPED_TRACE(iCut);
    std::filesystem::remove(dir / "out.prn");
    serve(printRecord5250(0x10, sJob.substr(0, iCut)) + printRecord5250(0x00, sJob.substr(iCut)) +
          kNull);
    EXPECT_EQ(readFile(dir / "out.prn"), sWhole);
  }
}

} // namespace
