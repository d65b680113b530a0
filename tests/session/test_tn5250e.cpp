// The TN5250E layer of a printer session and its link to the printer
// session, fed an IBM i's bytes without a socket: the negotiation and the
// device's variables, the startup response and its codes, the records'
// headers and the answers; then spooled files into jobs, and what the host
// is told of each record.
#include "printer_session.h"
#include "run.h"
#include "session_options.h"
#include "tempdir.h"
#include "tn5250e.h"
#include "tn5250e_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace std::string_literals;
using host::HostLink;
using host::tn5250e::Answer;
using host::tn5250e::Protocol;
using host::tn5250e::Record;

namespace {

using Log = std::vector<std::string>;

class Recorder : public host::tn5250e::Events {
public:
  void onStarted(const std::string &sDevice, const std::string &sCode,
                 const std::string &) override {
    log.push_back("started " + sDevice + " " + sCode);
  }
  void onRecord(const Record &rec) override {
    log.push_back("record " + std::to_string(rec.uFlags) + " " + std::to_string(rec.uOpcode) + " " +
                  std::string(reinterpret_cast<const char *>(rec.lpData), rec.cbData) +
                  (host::tn5250e::endsSpooledFile(rec) ? " end" : ""));
  }
  void onBroken(const std::string &sWhat) override { log.push_back("broken " + sWhat); }
  void onFailed(const std::string &sWhy, HostLink::Failure kind) override {
    log.push_back("failed " + std::to_string(static_cast<int>(kind)) + " " + sWhy);
  }
  void onStep(const std::string &) override {}
  Log log;
};

using testing_support::printRecord5250;
using testing_support::record5250;
std::string startup(const std::string &sCode) {
  return testing_support::startupResponse5250(sCode, "PRT01");
}
const std::string kI902 = "I902";
const std::string kDoAll =
    "\xFF\xFD\x27\xFF\xFD\x18\xFF\xFD\x19\xFF\xFB\x19\xFF\xFD\x00\xFF\xFB\x00"s;

class Tn5250e : public ::testing::Test {
protected:
  void start(std::vector<std::string> aDevices = {"PRT01"}) {
    host::Tn5250eSettings wish;
    wish.aDevices = std::move(aDevices);
    start(wish);
  }
  void start(host::Tn5250eSettings wish) {
    lpProtocol = std::make_unique<Protocol>(recorder, std::move(wish));
    lpProtocol->reset();
  }
  std::string serve(const std::string &sBytes) {
    lpProtocol->feed(reinterpret_cast<const uint8_t *>(sBytes.data()), sBytes.size());
    std::string sOut = lpProtocol->pending();
    lpProtocol->pending().clear();
    return sOut;
  }
  void ready() {
    serve(kDoAll + startup(kI902));
    ASSERT_TRUE(lpProtocol->isReady()) << testing::PrintToString(recorder.log);
    recorder.log.clear();
  }
  Recorder recorder;
  std::unique_ptr<Protocol> lpProtocol;
};

// The host's requests in a burst, its SEND with a seed of every byte that
// could confuse a list's reader, and every variable as a USERVAR, escaped.
TEST_F(Tn5250e, ThePrinterNegotiatesAsA3812AndSendsItsVariables) {
  host::Tn5250eSettings wish;
  wish.aDevices = {"PRT01"};
  wish.sMsgQueue = "MY\x01Q";
  wish.sMsgLibrary = "PRTLIB";
  wish.cForms = 'A';
  wish.sTransformModel = "*HP4";
  start(wish);
  EXPECT_EQ(serve(kDoAll),
            "\xFF\xFB\x27\xFF\xFB\x18\xFF\xFB\x19\xFF\xFD\x19\xFF\xFB\x00\xFF\xFD\x00"s);
  EXPECT_EQ(serve("\xFF\xFA\x18\x01\xFF\xF0"s), "\xFF\xFA\x18\x00IBM-3812-1\xFF\xF0"s);
  const std::string kSeed = "\x00\x01\x02\x03\xFF\xFF\x03\x00"s; // FF doubled: 8 bytes
  EXPECT_EQ(serve("\xFF\xFA\x27\x01\x03IBMRSEED"s + kSeed + "\x00\x03\xFF\xF0"s),
            "\xFF\xFA\x27\x00"
            "\x03"
            "DEVNAME\x01PRT01"
            "\x03"
            "IBMMSGQNAME\x01MY\x02\x01Q"
            "\x03"
            "IBMMSGQLIB\x01PRTLIB"
            "\x03"
            "IBMFONT\x01"
            "11"
            "\x03"
            "IBMFORMFEED\x01"
            "A"
            "\x03"
            "IBMTRANSFORM\x01"
            "1"
            "\x03"
            "IBMMFRTYPMDL\x01*HP4"
            "\xFF\xF0"s);
  // Options a printer does not use are refused, a timing mark answered.
  EXPECT_EQ(serve("\xFF\xFD\x03\xFF\xFB\x27\xFF\xFD\x06"s),
            "\xFF\xFC\x03\xFF\xFE\x27\xFF\xFB\x06"s);
  EXPECT_FALSE(lpProtocol->isReady());
}

// Every code of the startup response: the successes start printing with the
// device the host named; the rest end the connection, said with the code,
// and say whether trying again can help.
TEST_F(Tn5250e, EachStartupCodeStartsPrintingOrSaysWhatIsWrong) {
  struct {
    const char *szCode;
    const char *szLog;
  } aCases[] = {
      {"I902", "started PRT01 I902"},
      {"I901", "started PRT01 I901"},
      {"I906", "started PRT01 I906"},
      {"8902", "failed 1 the host refused device PRT01: the device is not available: another "
               "session or job has it (8902)"},
      {"8901", "failed 1 the host refused device PRT01: the device is not varied on (8901)"},
      {"8930", "failed 2 the host refused device PRT01: the message queue does not exist (--msgq) "
               "(8930)"},
      {"8936", "failed 2 the host refused device PRT01: a security failure: the host demands a "
               "sign-on, which this printer does not send (8936)"},
      {"2702", "failed 2 the host refused device PRT01: the device description was not found "
               "(2702)"},
      {"1234", "failed 2 the host refused device PRT01: an unknown response code (1234); the "
               "response was 004912A09000"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCode);
    start();
    serve(kDoAll);
    EXPECT_EQ(serve(startup(c.szCode)), "");
    ASSERT_EQ(recorder.log.size(), 1u);
    EXPECT_TRUE(recorder.log[0].starts_with(c.szLog)) << recorder.log[0];
    EXPECT_EQ(lpProtocol->isReady(), c.szCode[0] == 'I');
    recorder.log.clear();
  }
}

// 8902 goes on with the next name on the next connection, and round the
// list; a collision asks for the next name at once, and with none left
// ends the connection for a later try.
TEST_F(Tn5250e, ADeviceInUseIsFollowedByTheNextName) {
  start({"PRT01", "PRT02"});
  serve(kDoAll + startup("8902"));
  EXPECT_EQ(recorder.log.back(),
            "failed 1 the host refused device PRT01: the device is not available: another "
            "session or job has it (8902); next PRT02");
  lpProtocol->reset();
  EXPECT_EQ(lpProtocol->device(), "PRT02");
  const std::string kSendAll = "\xFF\xFA\x27\x01\x00\x03\xFF\xF0"s;
  const std::string kSendDevname = "\xFF\xFA\x27\x01\x03"
                                   "DEVNAME\xFF\xF0"s;
  serve(kDoAll);
  EXPECT_TRUE(serve(kSendAll).starts_with("\xFF\xFA\x27\x00\x03"
                                          "DEVNAME\x01PRT02\x03"s));
  EXPECT_EQ(serve(kSendDevname), "\xFF\xFA\x27\x00\x03"
                                 "DEVNAME\x01PRT01\xFF\xF0"s);
  EXPECT_EQ(serve(kSendDevname), "");
  EXPECT_EQ(recorder.log.back(), "failed 1 the host says the device name PRT01 is taken, and no "
                                 "other name is left to offer");
}

// A record that breaks the layout is said with where, and dropped; the
// null print record is told apart from a one-byte record by its flags.
TEST_F(Tn5250e, RecordsAreCheckedAndTheNullRecordIsKnownByItsFlags) {
  start();
  ready();
  serve(printRecord5250(0x18, "\x0C"s) + printRecord5250(0x08, "\x00"s) +
        printRecord5250(0x08, "") + printRecord5250(0x10, "\xFF"s));
  serve("\x00\x05\x12\xA0\x01\xFF\xEF"s + record5250("\x12\xA0\x01\x01\x0A\x18\x00\x01"s) +
        record5250("\x12\xA1\x01\x01\x04\x00\x00\x01"s) +
        "\x00\x20\x12\xA0\x01\x01\x04\x00\x00\x01\xFF\xEF"s);
  EXPECT_EQ(recorder.log,
            (Log{"record 24 1 \x0C", "record 8 1 "s + '\0' + " end", "record 8 1  end",
                 "record 16 1 \xFF", "broken a record of 5 bytes, shorter than a 5250 header,",
                 "broken byte 6 of a record of 10 bytes: a variable header of 10 bytes,",
                 "broken byte 2 of a record: record type 12A1, not 12A0,",
                 "broken byte 0 of a record: its length says 32 bytes, but 10 came,"}));
}

// A display's screen instead of a startup response is the wrong session
// kind for good; any other first record ends the connection.
TEST_F(Tn5250e, AFirstRecordThatIsNoStartupResponseEndsTheConnection) {
  start();
  serve(kDoAll + record5250("\x12\xA0\x00\x00\x04\x00\x00\x03\x04\x00"s));
  EXPECT_EQ(recorder.log, Log{"failed 2 the host started a display session, not a printer's: it "
                              "does not take IBM-3812-1 as a printer"});
  EXPECT_EQ(serve(printRecord5250(0x18, "A")), "");
}

TEST_F(Tn5250e, TheAnswersHaveTheirLayouts) {
  start();
  ready();
  struct {
    Answer answer;
    std::string sBytes;
  } aCases[] = {
      {Answer::PrintComplete, "\x00\x0A\x12\xA0\x01\x02\x04\x00\x00\x01\xFF\xEF"s},
      {Answer::Intervention,
       "\x00\x0F\x12\xA0\x01\x02\x09\x40\x00\x01\xC9\x00\x03\x02\x51\xFF\xEF"s},
      {Answer::Ready, "\x00\x0F\x12\xA0\x01\x02\x09\x20\x00\x01\xC9\x00\x00\x00\x02\xFF\xEF"s},
      {Answer::Invalid, "\x00\x0E\x12\xA0\x01\x02\x08\x80\x00\x01\x08\x11\x02\x28\xFF\xEF"s},
  };
  for (const auto &c : aCases) {
    lpProtocol->answer(c.answer);
    EXPECT_EQ(serve(""), c.sBytes) << host::tn5250e::answerName(c.answer);
  }
}

// ---- the options ----------------------------------------------------------------

// What an operator sets reaches the device's variables; names are checked
// and upper-cased before any connection; TN3270E's options are refused.
TEST(Tn5250Options, AreCheckedBeforeConnecting) {
  struct {
    std::vector<std::pair<const char *, const char *>> aOptions;
    const char *szError; // empty: taken
  } aCases[] = {
      {{{"--msgq", "prtlib/prtq"},
        {"--font", "12"},
        {"--forms", "autocut"},
        {"--host-transform", "*hp4"},
        {"--host", "prt01,Prt_2@ibmi"}},
       ""},
      {{{"--host", "1PRT@ibmi"}},
       "--host: \"1PRT\" is no device name: 1 to 10 letters, digits, $, #, @ or _, not a digit "
       "first"},
      {{{"--host", "PRINTER0001@ibmi"}}, "is no device name"},
      {{{"--host", "PRT-1@ibmi"}}, "is no device name"},
      {{{"--msgq", "A/B/C"}}, "--msgq takes [LIB/]QUEUE"},
      {{{"--forms", "sheets"}}, "--forms takes continuous, cut or autocut"},
      {{{"--font", "0"}}, "--font takes a font ID from 1 to 65535"},
      {{{"--host-transform", "*HP 4"}}, "--host-transform takes a printer model"},
      {{{"--starttls", ""}}, "--starttls goes with TN3270E, not with --tn5250"},
      {{{"--tn3270", ""}}, "--tn3270 goes with TN3270E, not with --tn5250"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szError);
    host::SessionSettings config;
    config.sHost = "ibmi";
    std::vector<host::Option> aOptions = host::sessionOptions(config);
    std::string sError;
    bool bTaken = true;
    for (const auto &[szName, szValue] : c.aOptions)
      for (host::Option &option : aOptions)
        if (option.sName == szName && bTaken)
          bTaken = std::string(szName) == "--host" ? (config.sHost = szValue, true)
                                                   : option.take(szValue, sError);
    config.bTn5250 = true;
    bTaken = bTaken && host::completeSessionSettings(config, sError);
    EXPECT_EQ(bTaken, *c.szError == '\0') << sError;
    EXPECT_NE(sError.find(c.szError), std::string::npos) << sError;
    if (!bTaken)
      continue;
    const host::Tn5250eSettings &wish = config.tn5250e;
    EXPECT_EQ(wish.aDevices, (std::vector<std::string>{"PRT01", "PRT_2"}));
    EXPECT_EQ(wish.sMsgLibrary + "/" + wish.sMsgQueue, "PRTLIB/PRTQ");
    EXPECT_EQ(wish.sFont + wish.cForms + wish.sTransformModel, "12A*HP4");
    EXPECT_EQ(config.connection.sHost, "ibmi");
  }
}

} // namespace
