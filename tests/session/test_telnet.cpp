// The telnet layer of a printer session: records, commands and
// subnegotiations however the reads cut them, and option negotiation that
// never loops.
#include "telnet.h"

#include <gtest/gtest.h>

namespace {

using host::telnet::Side;
using host::telnet::Telnet;

// Every event as a line.
class Recorder : public host::telnet::Events {
public:
  void onData(const uint8_t *lp, size_t cb) override {
    if (log.empty() || log.back().rfind("data ", 0) != 0)
      log.push_back("data ");
    log.back().append(reinterpret_cast<const char *>(lp), cb);
  }
  void onEndOfRecord() override { log.push_back("eor"); }
  void onSubnegotiation(uint8_t uOption, const uint8_t *lp, size_t cb) override {
    log.push_back("sb " + std::to_string(uOption) + " " +
                  std::string(reinterpret_cast<const char *>(lp), cb));
  }
  void onCommand(uint8_t uCommand) override {
    log.push_back("command " + std::to_string(uCommand));
  }
  bool accepts(Side side, uint8_t uOption) override {
    return side == Side::Us && (uOption == host::telnet::kOptTn3270e ||
                                (bStartTls && uOption == host::telnet::kOptStartTls));
  }
  void onOptionChanged(Side side, uint8_t uOption, bool bOn) override {
    log.push_back(std::string(side == Side::Us ? "us " : "him ") + std::to_string(uOption) +
                  (bOn ? " on" : " off"));
  }
  void onProtocolError(const std::string &sWhat) override { log.push_back("error " + sWhat); }
  std::vector<std::string> log;
  bool bStartTls = false;
};

std::vector<std::string> feedSplit(const std::string &sBytes, size_t iCut) {
  Recorder recorder;
  Telnet telnet(recorder);
  auto lp = reinterpret_cast<const uint8_t *>(sBytes.data());
  telnet.feed(lp, iCut);
  telnet.feed(lp + iCut, sBytes.size() - iCut);
  return recorder.log;
}

TEST(Telnet, AStreamMeansTheSameHoweverTheReadsCutIt) {
  // A record with a doubled FF and a NOP inside, a subnegotiation with a
  // doubled FF, a second record.
  const std::string sStream("\xFF\xFD\x28"
                            "AB\xFF\xFF"
                            "C\xFF\xF1"
                            "D\xFF\xEF\xFF\xFA\x28x\xFF\xFFy\xFF\xF0"
                            "E\xFF\xEF",
                            25);
  const std::vector<std::string> aExpected = {"us 40 on",
                                              "data AB\xFF"
                                              "C",
                                              "command 241",
                                              "data D",
                                              "eor",
                                              "sb 40 x\xFFy",
                                              "data E",
                                              "eor"};
  for (size_t iCut = 0; iCut <= sStream.size(); iCut++) {
    SCOPED_TRACE(iCut);
    // Data before and after a cut are two calls; the recorder joins them.
    EXPECT_EQ(feedSplit(sStream, iCut), aExpected);
  }
}

TEST(Telnet, NothingAfterTheServersFollowsIsTakenHoweverTheReadsCutIt) {
  using namespace std::string_literals;
  const std::string sFollows = "\xFF\xFA\x2E\x01\xFF\xF0"s;
  const std::string sStream = "\xFF\xFD\x2E"s + sFollows + "\x16\x03\x01\xFF\xFF"s;
  const size_t cbTelnet = sStream.size() - 5; // what follows is TLS's
  for (bool bStartTls : {true, false}) {
    for (size_t iCut = 0; iCut <= sStream.size(); iCut++) {
      SCOPED_TRACE(std::to_string(bStartTls) + " " + std::to_string(iCut));
      Recorder recorder;
      recorder.bStartTls = bStartTls;
      Telnet telnet(recorder);
      auto lp = reinterpret_cast<const uint8_t *>(sStream.data());
      size_t cbTaken = telnet.feed(lp, iCut);
      cbTaken += telnet.feed(lp + cbTaken, sStream.size() - cbTaken);
      if (bStartTls) {
        // Our WILL with our FOLLOWS behind it; the server's FOLLOWS ends the telnet bytes.
        EXPECT_EQ(telnet.pending(), "\xFF\xFB\x2E"s + sFollows);
        EXPECT_EQ(cbTaken, cbTelnet);
        EXPECT_EQ(telnet.tls(), Telnet::Tls::Follows);
        EXPECT_EQ(recorder.log.back(), "sb 46 \x01"s);
      } else {
        // Refused: a FOLLOWS is just a subnegotiation, and the rest data.
        EXPECT_EQ(telnet.pending(), "\xFF\xFC\x2E"s);
        EXPECT_EQ(cbTaken, sStream.size());
        EXPECT_EQ(telnet.tls(), Telnet::Tls::None);
        EXPECT_EQ(recorder.log.back(), "data \x16\x03\x01\xFF"s);
      }
    }
  }
}

TEST(Telnet, NegotiationAnswersOnlyWhatChangesAndRefusesTheRest) {
  struct {
    std::string sIn;
    std::string sOut;
  } aCases[] = {
      {"\xFF\xFD\x28", "\xFF\xFB\x28"},                         // DO TN3270E: WILL
      {"\xFF\xFD\x28\xFF\xFD\x28", "\xFF\xFB\x28"},             // a second DO changes nothing
      {"\xFF\xFD\x1F\xFF\xFD\x1F", "\xFF\xFC\x1F\xFF\xFC\x1F"}, // DO NAWS: WONT, each time
      {"\xFF\xFB\x01", "\xFF\xFE\x01"},                         // WILL ECHO: DONT
      {"\xFF\xFC\x01", ""},                                     // WONT of what is off
      {"\xFF\xFD\x28\xFF\xFE\x28", "\xFF\xFB\x28\xFF\xFC\x28"}, // DONT after DO: WONT
      // TIMING-MARK is a question: every DO gets its WILL.
      {"\xFF\xFD\x06\xFF\xFD\x06", "\xFF\xFB\x06\xFF\xFB\x06"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(testing::PrintToString(c.sIn));
    Recorder recorder;
    Telnet telnet(recorder);
    telnet.feed(reinterpret_cast<const uint8_t *>(c.sIn.data()), c.sIn.size());
    EXPECT_EQ(telnet.pending(), c.sOut);
  }
}

TEST(Telnet, OurOwnRequestIsAnsweredWithoutALoop) {
  Recorder recorder;
  Telnet telnet(recorder);
  telnet.request(Side::Us, host::telnet::kOptTn3270e, true);
  telnet.request(Side::Us, host::telnet::kOptTn3270e, true); // already asked
  EXPECT_EQ(telnet.pending(), "\xFF\xFB\x28");
  telnet.pending().clear();
  const std::string sAgree("\xFF\xFD\x28");
  telnet.feed(reinterpret_cast<const uint8_t *>(sAgree.data()), sAgree.size());
  EXPECT_EQ(telnet.pending(), ""); // the agreement needs no answer
  EXPECT_TRUE(telnet.isOn(Side::Us, host::telnet::kOptTn3270e));
}

// Too long for an option in use is an error; for one that is off, nothing:
// it is passed over, and the record after it comes whole.
TEST(Telnet, ASubnegotiationTooLongIsAnErrorOnlyForAnOptionInUse) {
  using namespace std::string_literals;
  const std::string sLong = std::string(Telnet::kMaxSubnegotiation + 10, 'x') + "\xFF\xF0"s;
  const std::string sRecord = "A\xFF\xEF"s;
  Recorder recorder;
  Telnet telnet(recorder);
  std::string s = "\xFF\xFA\x27"s + sLong + sRecord + "\xFF\xFD\x28\xFF\xFA\x28"s + sLong +
                  sRecord; // NEW-ENVIRON, off; then TN3270E, on
  telnet.feed(reinterpret_cast<const uint8_t *>(s.data()), s.size());
  ASSERT_EQ(recorder.log.size(), 6u);
  EXPECT_EQ(recorder.log[0], "data A");
  EXPECT_EQ(recorder.log[2], "us 40 on");
  EXPECT_EQ(recorder.log[3].rfind("error a subnegotiation longer than", 0), 0u);
  EXPECT_EQ(recorder.log[4], "data A");
}

TEST(Telnet, WhatGoesOutHasEveryFFDoubled) {
  Recorder recorder;
  Telnet telnet(recorder);
  const uint8_t aRecord[] = {0x02, 0x00, 0x00, 0x00, 0xFF, 0x00};
  telnet.sendRecord(aRecord, sizeof aRecord);
  const uint8_t aSub[] = {0x03, 0xFF};
  telnet.sendSubnegotiation(0x28, aSub, sizeof aSub);
  EXPECT_EQ(telnet.pending(), std::string("\x02\x00\x00\x00\xFF\xFF\x00\xFF\xEF"
                                          "\xFF\xFA\x28\x03\xFF\xFF\xFF\xF0",
                                          17));
}

} // namespace
