// telnet.h - the telnet layer of a printer session: the server's bytes parsed
// into record data, ends of record, commands and subnegotiations, however the
// reads cut them; options negotiated without loops (the Q method of RFC 1143);
// what goes back to the server with every data byte FF doubled; the point
// where TLS takes over the connection after START_TLS.
//
// No I/O: bytes go in through feed() and come out of pending(), so the layer
// is tested, and fuzzed, without a socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host::telnet {

// Commands and options, as RFC 854 and the option RFCs number them.
enum : uint8_t {
  kEor = 0xEF,
  kSe = 0xF0,
  kNop = 0xF1,
  kAo = 0xF5,
  kSb = 0xFA,
  kWill = 0xFB,
  kWont = 0xFC,
  kDo = 0xFD,
  kDont = 0xFE,
  kIac = 0xFF,
};
enum : uint8_t {
  kOptBinary = 0x00,
  kOptSga = 0x03,
  kOptTimingMark = 0x06,
  kOptTerminalType = 0x18,
  kOptEor = 0x19,
  kOptNewEnviron = 0x27,
  kOptTn3270e = 0x28,
  kOptStartTls = 0x2E,
};
inline constexpr uint8_t kTlsFollows = 0x01; // START_TLS's one subnegotiation

// NEW-ENVIRON (RFC 1572): what a subnegotiation is, then the codes of its list.
enum : uint8_t { kEnvIs = 0x00, kEnvSend = 0x01, kEnvInfo = 0x02 };
enum : uint8_t { kEnvVar = 0x00, kEnvValue = 0x01, kEnvEsc = 0x02, kEnvUserVar = 0x03 };

// A variable of a NEW-ENVIRON list, uKind (kEnvVar or kEnvUserVar) NAME
// VALUE value, onto s: the list's own codes inside the name and the value
// escaped (FF is doubled where the subnegotiation is sent).
void appendEnvironVariable(std::string &s, uint8_t uKind, const std::string &sName,
                           const std::string &sValue);

// Who an option is about: us (WILL/WONT from us, DO/DONT from the server) or
// the server (the other way round).
enum class Side : uint8_t { Us, Him };

class Events {
public:
  // Bytes of the record being received, FF undoubled; a record's bytes may
  // come in several calls.
  virtual void onData(const uint8_t *lpBytes, size_t cb) = 0;
  virtual void onEndOfRecord() = 0;
  virtual void onSubnegotiation(uint8_t uOption, const uint8_t *lpBytes, size_t cb) = 0;
  // A command that is neither negotiation nor framing: AO, NOP, ... A command
  // inside a record does not end it.
  virtual void onCommand(uint8_t uCommand) = 0;
  // Whether the option may be on at that side; asked when the server proposes it.
  virtual bool accepts(Side side, uint8_t uOption) = 0;
  virtual void onOptionChanged(Side side, uint8_t uOption, bool bOn) = 0;
  // The server broke the protocol beyond repair (a subnegotiation too long).
  virtual void onProtocolError(const std::string &sWhat) = 0;

protected:
  ~Events() = default;
};

class Telnet {
public:
  // The longest subnegotiation taken of an option in use; a longer one is a
  // protocol error. One of an option that is off is passed over unread.
  static constexpr size_t kMaxSubnegotiation = 4096;

  // Where TLS is on the connection: not there; to start with the byte after
  // the server's FOLLOWS, none of which the layer takes; on, under it.
  enum class Tls : uint8_t { None, Follows, On };

  explicit Telnet(Events &events) : m_events(events) {}

  // The count of bytes taken: all of them, unless the server's FOLLOWS came
  // among them, after which the rest are TLS's.
  size_t feed(const uint8_t *lpBytes, size_t cb);

  // What is to go to the server, in order; the owner sends it and clears it.
  std::string &pending() { return m_sOut; }
  void sendRecord(const uint8_t *lpBytes, size_t cb); // IAC EOR after it
  void sendSubnegotiation(uint8_t uOption, const uint8_t *lpBytes, size_t cb);

  // Asks for the option to be on or off at that side, unless it is already
  // so or a request is under way.
  void request(Side side, uint8_t uOption, bool bOn);
  bool isOn(Side side, uint8_t uOption) const { return option(side, uOption).state == State::Yes; }

  // Once START_TLS is on at our side, our FOLLOWS goes out behind our WILL;
  // the server's FOLLOWS makes it Tls::Follows until the owner has TLS on.
  Tls tls() const { return m_tls; }
  void tlsOn() { m_tls = Tls::On; }

  // A new connection: every option off, nothing pending.
  void reset();

private:
  enum class State : uint8_t { No, Yes, WantNo, WantYes };
  struct Option {
    State state = State::No;
    bool bOpposite = false; // a request the other way is queued
  };
  enum class Parse : uint8_t { Data, Iac, Verb, Sb, SbIac };
  enum class Sub : uint8_t { Gathering, Skipped, TooLong }; // the subnegotiation being read

  Option &option(Side side, uint8_t uOption) { return m_aOptions[side == Side::Us][uOption]; }
  const Option &option(Side side, uint8_t uOption) const {
    return m_aOptions[side == Side::Us][uOption];
  }
  void command(uint8_t b);
  void negotiate(uint8_t uVerb, uint8_t uOption);
  void received(Side side, uint8_t uOption, bool bOn);
  void sendVerb(Side side, uint8_t uOption, bool bOn);
  void set(Side side, uint8_t uOption, State state);
  void appendDoubled(const uint8_t *lpBytes, size_t cb);
  void subnegotiationByte(uint8_t b);
  bool endSubnegotiation();

  Events &m_events;
  std::array<std::array<Option, 256>, 2> m_aOptions{};
  Parse m_parse = Parse::Data;
  uint8_t m_uVerb = 0;
  std::string m_sSub; // the subnegotiation being gathered, its option first
  Sub m_sub = Sub::Gathering;
  Tls m_tls = Tls::None;
  std::string m_sOut;
};

} // namespace host::telnet
