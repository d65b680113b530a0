// telnet.cpp - the telnet parser and the Q method of option negotiation.
#include "telnet.h"

#include <cstring>

namespace host::telnet {

size_t Telnet::feed(const uint8_t *lpBytes, size_t cb) {
  if (m_tls == Tls::Follows)
    return 0;
  const uint8_t *lpEnd = lpBytes + cb;
  for (const uint8_t *lp = lpBytes; lp < lpEnd; lp++) {
    uint8_t b = *lp;
    switch (m_parse) {
    case Parse::Data: {
      // The data up to the next IAC go out in one piece.
      const uint8_t *lpRun = lp;
      auto lpIac =
          static_cast<const uint8_t *>(std::memchr(lp, kIac, static_cast<size_t>(lpEnd - lp)));
      lp = lpIac ? lpIac : lpEnd;
      if (lp > lpRun)
        m_events.onData(lpRun, static_cast<size_t>(lp - lpRun));
      if (lp == lpEnd)
        return cb;
      m_parse = Parse::Iac;
      break;
    }
    case Parse::Iac:
      command(b);
      break;
    case Parse::Verb:
      m_parse = Parse::Data;
      negotiate(m_uVerb, b);
      break;
    case Parse::Sb:
      if (b == kIac)
        m_parse = Parse::SbIac;
      else
        subnegotiationByte(b);
      break;
    case Parse::SbIac:
      if (b == kIac) {
        m_parse = Parse::Sb;
        subnegotiationByte(b);
      } else if (b == kSe) {
        m_parse = Parse::Data;
        if (endSubnegotiation())
          return static_cast<size_t>(lp + 1 - lpBytes);
      } else { // not a subnegotiation's end: the SB is dropped, the byte is a command
        command(b);
      }
      break;
    }
  }
  return cb;
}

// True when it was the server's FOLLOWS to our START_TLS: TLS follows.
bool Telnet::endSubnegotiation() {
  if (m_sub != Sub::Gathering || m_sSub.empty())
    return false;
  m_events.onSubnegotiation(static_cast<uint8_t>(m_sSub[0]),
                            reinterpret_cast<const uint8_t *>(m_sSub.data()) + 1,
                            m_sSub.size() - 1);
  const std::string sFollows = {static_cast<char>(kOptStartTls), static_cast<char>(kTlsFollows)};
  if (m_sSub != sFollows || !isOn(Side::Us, kOptStartTls) || m_tls != Tls::None)
    return false;
  m_tls = Tls::Follows;
  return true;
}

void Telnet::command(uint8_t b) {
  m_parse = Parse::Data;
  switch (b) {
  case kIac:
    m_events.onData(&b, 1);
    break;
  case kEor:
    m_events.onEndOfRecord();
    break;
  case kWill:
  case kWont:
  case kDo:
  case kDont:
    m_uVerb = b;
    m_parse = Parse::Verb;
    break;
  case kSb:
    m_sSub.clear();
    m_sub = Sub::Gathering;
    m_parse = Parse::Sb;
    break;
  default:
    m_events.onCommand(b);
    break;
  }
}

// A subnegotiation of an option that is off at both sides is none of the
// session's business, however long: it is passed over unread. Only those of
// the options in use are gathered, up to the cap.
void Telnet::subnegotiationByte(uint8_t b) {
  if (m_sub != Sub::Gathering)
    return;
  if (m_sSub.empty() && !isOn(Side::Us, b) && !isOn(Side::Him, b)) {
    m_sub = Sub::Skipped;
    return;
  }
  if (m_sSub.size() > kMaxSubnegotiation) {
    m_sub = Sub::TooLong;
    m_sSub.clear();
    m_events.onProtocolError("a subnegotiation longer than " + std::to_string(kMaxSubnegotiation) +
                             " bytes");
    return;
  }
  m_sSub += static_cast<char>(b);
}

// TIMING-MARK is a question, not a state: every DO is answered WILL (the
// mark: all before it has been processed), every WILL refused.
void Telnet::negotiate(uint8_t uVerb, uint8_t uOption) {
  if (uOption == kOptTimingMark) {
    if (uVerb == kDo)
      sendVerb(Side::Us, uOption, true);
    else if (uVerb == kWill)
      sendVerb(Side::Him, uOption, false);
    return;
  }
  Side side = uVerb == kDo || uVerb == kDont ? Side::Us : Side::Him;
  bool bStartTlsBefore = isOn(Side::Us, kOptStartTls);
  received(side, uOption, uVerb == kWill || uVerb == kDo);
  // Our FOLLOWS right behind our WILL: a server may wait for it before it
  // sends its own, after which the handshake starts.
  if (!bStartTlsBefore && isOn(Side::Us, kOptStartTls) && m_tls == Tls::None)
    sendSubnegotiation(kOptStartTls, &kTlsFollows, 1);
}

// RFC 1143, section 7: the reply to WILL/DO (bOn) or WONT/DONT about one side.
void Telnet::received(Side side, uint8_t uOption, bool bOn) {
  Option &o = option(side, uOption);
  if (bOn) {
    switch (o.state) {
    case State::No:
      if (m_events.accepts(side, uOption)) {
        set(side, uOption, State::Yes);
        sendVerb(side, uOption, true);
      } else {
        sendVerb(side, uOption, false);
      }
      break;
    case State::Yes:
      break;
    case State::WantNo: // an answer to our refusal that agrees: he broke the protocol
      set(side, uOption, o.bOpposite ? State::Yes : State::No);
      o.bOpposite = false;
      break;
    case State::WantYes:
      if (o.bOpposite) {
        o.state = State::WantNo;
        o.bOpposite = false;
        sendVerb(side, uOption, false);
      } else {
        set(side, uOption, State::Yes);
      }
      break;
    }
    return;
  }
  switch (o.state) {
  case State::No:
    break;
  case State::Yes:
    set(side, uOption, State::No);
    sendVerb(side, uOption, false);
    break;
  case State::WantNo:
    if (o.bOpposite) {
      o.state = State::WantYes;
      o.bOpposite = false;
      sendVerb(side, uOption, true);
    } else {
      set(side, uOption, State::No);
    }
    break;
  case State::WantYes:
    o.bOpposite = false;
    set(side, uOption, State::No);
    break;
  }
}

void Telnet::request(Side side, uint8_t uOption, bool bOn) {
  Option &o = option(side, uOption);
  State want = bOn ? State::WantYes : State::WantNo;
  State against = bOn ? State::WantNo : State::WantYes;
  if (o.state == (bOn ? State::No : State::Yes)) {
    set(side, uOption, want); // off from the moment it is asked to be
    sendVerb(side, uOption, bOn);
  } else if (o.state == want) {
    o.bOpposite = false;
  } else if (o.state == against) {
    o.bOpposite = true;
  }
}

void Telnet::set(Side side, uint8_t uOption, State state) {
  Option &o = option(side, uOption);
  bool bWasOn = o.state == State::Yes;
  o.state = state;
  if (bWasOn != (state == State::Yes))
    m_events.onOptionChanged(side, uOption, state == State::Yes);
}

void Telnet::sendVerb(Side side, uint8_t uOption, bool bOn) {
  uint8_t uVerb = side == Side::Us ? (bOn ? kWill : kWont) : (bOn ? kDo : kDont);
  m_sOut += static_cast<char>(kIac);
  m_sOut += static_cast<char>(uVerb);
  m_sOut += static_cast<char>(uOption);
}

void Telnet::appendDoubled(const uint8_t *lpBytes, size_t cb) {
  for (size_t i = 0; i < cb; i++) {
    if (lpBytes[i] == kIac)
      m_sOut += static_cast<char>(kIac);
    m_sOut += static_cast<char>(lpBytes[i]);
  }
}

void Telnet::sendRecord(const uint8_t *lpBytes, size_t cb) {
  appendDoubled(lpBytes, cb);
  m_sOut += static_cast<char>(kIac);
  m_sOut += static_cast<char>(kEor);
}

void Telnet::sendSubnegotiation(uint8_t uOption, const uint8_t *lpBytes, size_t cb) {
  m_sOut += static_cast<char>(kIac);
  m_sOut += static_cast<char>(kSb);
  appendDoubled(&uOption, 1);
  appendDoubled(lpBytes, cb);
  m_sOut += static_cast<char>(kIac);
  m_sOut += static_cast<char>(kSe);
}

void appendEnvironVariable(std::string &s, uint8_t uKind, const std::string &sName,
                           const std::string &sValue) {
  auto appendEscaped = [&s](const std::string &sText) {
    for (char c : sText) {
      if (static_cast<uint8_t>(c) <= kEnvUserVar)
        s += static_cast<char>(kEnvEsc);
      s += c;
    }
  };
  s += static_cast<char>(uKind);
  appendEscaped(sName);
  s += static_cast<char>(kEnvValue);
  appendEscaped(sValue);
}

void Telnet::reset() {
  m_aOptions = {};
  m_parse = Parse::Data;
  m_sSub.clear();
  m_sub = Sub::Gathering;
  m_tls = Tls::None;
  m_sOut.clear();
}

} // namespace host::telnet
