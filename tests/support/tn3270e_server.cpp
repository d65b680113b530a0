// tn3270e_server.cpp - the scripted TN3270E host: names and encodings first,
// then the client's bytes (parser, options), the connection's waits and
// writes, the script's steps, and the listener.
#include "tn3270e_server.h"

#include "loopback.h"
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr int kWriteTimeoutMs = 5000;
constexpr int kSplitGapMs = 5; // between the writes of a split, so that each goes out alone
constexpr size_t kMaxSb = 4096;
const std::string kDeviceType = "IBM-3287-1";

std::string hex(const std::string &s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string sOut;
  for (unsigned char c : s) {
    if (!sOut.empty())
      sOut += ' ';
    sOut += kDigits[c >> 4];
    sOut += kDigits[c & 15];
  }
  return sOut;
}

std::string hexByte(uint8_t b) {
  return hex(std::string(1, static_cast<char>(b)));
}

std::string bytes(std::initializer_list<uint8_t> a) {
  return std::string(a.begin(), a.end());
}

using Names = std::initializer_list<std::pair<uint8_t, const char *>>;

std::string nameOf(uint8_t b, Names aNames, const std::string &sUnknown) {
  for (const auto &[bCode, szName] : aNames)
    if (bCode == b)
      return szName;
  return sUnknown;
}

std::string optionName(uint8_t bOption) {
  return nameOf(bOption,
                {{kOptBinary, "BINARY"},
                 {kOptTimingMark, "TIMING-MARK"},
                 {kOptTerminalType, "TERMINAL-TYPE"},
                 {kOptEor, "EOR"},
                 {kOptNewEnviron, "NEW-ENVIRON"},
                 {kOptTn3270e, "TN3270E"}},
                hexByte(bOption));
}

std::string verbName(uint8_t bVerb) {
  return nameOf(bVerb, {{kWill, "WILL"}, {kWont, "WONT"}, {kDo, "DO"}, {kDont, "DONT"}},
                "IAC " + hexByte(bVerb));
}

std::string dataTypeName(uint8_t bType) {
  static const char *const kNames[] = {"3270-DATA", "SCS-DATA", "RESPONSE", "BIND-IMAGE",
                                       "UNBIND",    "NVT-DATA", "REQUEST",  "SSCP-LU-DATA",
                                       "PRINT-EOJ", "BID"};
  if (bType < std::size(kNames))
    return kNames[bType];
  return "TYPE " + hexByte(bType);
}

// Where the device type of a DEVICE-TYPE REQUEST or IS ends: at its CONNECT
// or ASSOCIATE, or npos.
size_t endOfDeviceType(const std::string &s) {
  return s.find_first_of(
      std::string{static_cast<char>(kTnAssociate), static_cast<char>(kTnConnect)}, 2);
}

// "DEVICE-TYPE REQUEST IBM-3287-1 CONNECT PRT1", "FUNCTIONS IS 00 02 03".
std::string describeTn3270e(const std::string &s) {
  static const char *const kCommands[] = {"ASSOCIATE", "CONNECT", "DEVICE-TYPE", "FUNCTIONS", "IS",
                                          "REASON",    "REJECT",  "REQUEST",     "SEND"};
  auto name = [&](size_t i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    return b < std::size(kCommands) ? std::string(kCommands[b]) : hex(s.substr(i, 1));
  };
  std::string sOut;
  for (size_t i = 0; i < s.size() && i < 2; i++)
    sOut += (i ? " " : "") + name(i);
  if (s.size() <= 2)
    return sOut;
  if (s[0] == kTnFunctions || (s[1] == kTnReject))
    return sOut + " " + (s[1] == kTnReject ? name(2) + " " + hex(s.substr(3)) : hex(s.substr(2)));
  size_t iEnd = endOfDeviceType(s);
  sOut += " " + s.substr(2, iEnd - 2);
  if (iEnd != std::string::npos)
    sOut += " " + name(iEnd) + " " + s.substr(iEnd + 1);
  return sOut;
}

std::string doubled(const std::string &s) {
  std::string sOut;
  for (char c : s) {
    sOut += c;
    if (static_cast<uint8_t>(c) == kIac)
      sOut += c;
  }
  return sOut;
}

std::string subnegotiation(uint8_t bOption, const std::string &sBody) {
  return bytes({kIac, kSb, bOption}) + doubled(sBody) + bytes({kIac, kSe});
}

std::string tn3270eSb(const std::string &sBody) {
  return subnegotiation(kOptTn3270e, sBody);
}

std::string header(const Record &rec) {
  return bytes({rec.bDataType, rec.bRequestFlag, rec.bResponseFlag,
                static_cast<uint8_t>(rec.uSeq >> 8), static_cast<uint8_t>(rec.uSeq)});
}

ssize_t tlsResult(ssl_st *lpSsl, int iResult) {
  if (iResult > 0)
    return iResult;
  switch (SSL_get_error(lpSsl, iResult)) {
  case SSL_ERROR_ZERO_RETURN:
    return 0;
  case SSL_ERROR_WANT_READ:
  case SSL_ERROR_WANT_WRITE:
    errno = EAGAIN;
    return -1;
  default:
    ERR_clear_error();
    errno = ECONNRESET;
    return -1;
  }
}

// OpenSSL writes to the socket with write(): a client gone must be EPIPE in
// the thread that wrote, not the end of the test. The signal stays pending
// in that thread, which never takes it.
void blockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace

std::string describe(const ClientEvent &ev) {
  switch (ev.eKind) {
  case ClientEvent::kOption:
    return verbName(ev.bCode) + " " + optionName(ev.bOption);
  case ClientEvent::kSubnegotiation:
    if (ev.bOption == kOptTn3270e)
      return "SB TN3270E " + describeTn3270e(ev.sData);
    if (ev.bOption == kOptTerminalType && !ev.sData.empty() && ev.sData[0] == 0)
      return "SB TERMINAL-TYPE IS " + ev.sData.substr(1);
    return "SB " + optionName(ev.bOption) + ": " + hex(ev.sData);
  case ClientEvent::kCommand:
    return verbName(ev.bCode);
  case ClientEvent::kRecord: {
    const Record &r = ev.record;
    std::string s = "RECORD " + dataTypeName(r.bDataType) + " " + hex(header(r).substr(1, 2)) +
                    " seq " + std::to_string(r.uSeq);
    return r.sData.empty() ? s : s + ": " + hex(r.sData);
  }
  case ClientEvent::kPlainRecord:
    return "PLAIN RECORD: " + hex(ev.sData);
  case ClientEvent::kMalformed:
    return "MALFORMED: " + hex(ev.sData);
  case ClientEvent::kClosed:
    return ev.sData.empty() ? "CLOSED" : "CLOSED: " + ev.sData;
  }
  return "";
}

std::string ebcdic(const std::string &sAscii) {
  iconv_t cd = iconv_open("IBM037", "ASCII");
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("no ASCII to code page 037 conversion");
  std::string sOut(sAscii.size(), '\0');
  char *lpIn = const_cast<char *>(sAscii.data()), *lpOut = sOut.data();
  size_t cbIn = sAscii.size(), cbOut = sOut.size();
  iconv(cd, &lpIn, &cbIn, &lpOut, &cbOut);
  iconv_close(cd);
  return sOut;
}

std::string lu1BindRu(const std::string &sLu) {
  const std::string sPlu = "HOSTAPPL";
  std::string s =
      bytes({0x31, 0x01, 0x03, 0x03, 0xB1, 0x90, 0x30, 0x80, // FM, TS, protocols
             0x00, 0x01, 0x85, 0x85, 0x00, 0x01,             // pacing, 256-byte RUs
             0x01,                                           // LU type 1
             0x00, 0x00, 0x00, 0xFB, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x00}); // PS usage (18: every SCS control), no cryptography
  s += static_cast<char>(sPlu.size()) + ebcdic(sPlu);
  s += bytes({0x00, 0x00}); // no user data, no correlation
  return s + static_cast<char>(sLu.size()) + ebcdic(sLu);
}

// ---------------------------------------------------------------------------
// The client's bytes: the telnet parser, run by the reader under m_mutex.

void Connection::push(ClientEvent ev) {
  m_aEvents.push_back(std::move(ev));
  m_cv.notify_all();
}

bool Connection::tn3270e() {
  return m_aHim[kOptTn3270e].eState == kYes;
}

// A byte of the record, or of the SB (bounded), as the state says.
void Connection::append(uint8_t b) {
  std::string &s = m_eParse == kInSb ? m_sSb : m_sRecord;
  if (m_eParse != kInSb || s.size() < kMaxSb)
    s += static_cast<char>(b);
}

void Connection::parse(uint8_t b) {
  switch (m_eParse) {
  case kData:
  case kInSb:
    if (b == kIac)
      m_eParse = m_eParse == kData ? kAfterIac : kSbAfterIac;
    else
      append(b);
    break;
  case kAfterIac:
    m_eParse = kData;
    if (b == kIac)
      append(b);
    else if (b == kEor)
      endRecord();
    else if (b >= kWill && b <= kDont) {
      m_bVerb = b;
      m_eParse = kAfterVerb;
    } else if (b == kSb) {
      m_sSb.clear();
      m_eParse = kInSb;
    } else
      push({ClientEvent::kCommand, b, 0, "", {}});
    break;
  case kAfterVerb:
    m_eParse = kData;
    receiveOption(m_bVerb, b);
    break;
  case kSbAfterIac:
    m_eParse = kInSb;
    if (b == kIac)
      append(b);
    else if (b == kSe) {
      m_eParse = kData;
      endSubnegotiation();
    } else {
      // The SB is broken off; the byte is taken as the command it names.
      push({ClientEvent::kMalformed, 0, 0, bytes({kIac, kSb}) + m_sSb + bytes({kIac, b}), {}});
      m_eParse = kAfterIac;
      parse(b);
    }
    break;
  }
}

void Connection::endRecord() {
  std::string s = std::move(m_sRecord);
  m_sRecord.clear();
  if (!tn3270e()) {
    push({ClientEvent::kPlainRecord, 0, 0, s, {}});
    return;
  }
  if (s.size() < 5) {
    push({ClientEvent::kMalformed, 0, 0, s, {}});
    return;
  }
  Record rec{static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]),
             static_cast<uint16_t>(static_cast<uint8_t>(s[3]) << 8 | static_cast<uint8_t>(s[4])),
             s.substr(5)};
  push({ClientEvent::kRecord, 0, 0, "", rec});
}

void Connection::endSubnegotiation() {
  if (m_sSb.empty()) {
    push({ClientEvent::kMalformed, 0, 0, bytes({kIac, kSb, kIac, kSe}), {}});
    return;
  }
  push({ClientEvent::kSubnegotiation, 0, static_cast<uint8_t>(m_sSb[0]), m_sSb.substr(1), {}});
}

// RFC 1143: WILL/WONT speak of the client's side ("him"), DO/DONT of ours.
void Connection::receiveOption(uint8_t bVerb, uint8_t bOption) {
  push({ClientEvent::kOption, bVerb, bOption, "", {}});
  bool bHim = bVerb == kWill || bVerb == kWont;
  bool bOn = bVerb == kWill || bVerb == kDo;
  uint8_t bAgree = bHim ? kDo : kWill, bRefuse = bHim ? kDont : kWont;
  if (bHim && bOption == kOptTimingMark && m_cTimingMarks > 0) {
    m_cTimingMarks--; // the answer to a probe: no state is kept
    return;
  }
  Option &o = bHim ? m_aHim[bOption] : m_aUs[bOption];
  bool bAccept = bHim ? m_aAcceptHim[bOption] : m_aAcceptUs[bOption];
  if (o.eState == (bOn ? kWantYes : kWantNo)) { // the answer to our request
    o.eState = o.bOpposite ? (bOn ? kWantNo : kWantYes) : (bOn ? kYes : kNo);
    if (o.bOpposite)
      sendOption(bOn ? bRefuse : bAgree, bOption); // the change of mind queued meanwhile
    o.bOpposite = false;
  } else if (o.eState == (bOn ? kWantNo : kWantYes)) { // an answer against it
    o.eState = bOn && o.bOpposite ? kYes : kNo;        // (to a DONT, a WILL breaks protocol)
    o.bOpposite = false;
  } else if (o.eState == (bOn ? kNo : kYes)) { // the client's own request
    bool bAgreed = !bOn || bAccept;
    if (bAgreed)
      o.eState = bOn ? kYes : kNo;
    sendOption(bOn && bAgreed ? bAgree : bRefuse, bOption);
  } // else it is so already: no answer
}

// Asks for an option to be switched on or off (the server's own request).
void Connection::askOption(bool bHim, uint8_t bOption, bool bOn) {
  Option &o = bHim ? m_aHim[bOption] : m_aUs[bOption];
  (bHim ? m_aAcceptHim : m_aAcceptUs)[bOption] = bOn;
  OptionState eFrom = bOn ? kNo : kYes, ePending = bOn ? kWantNo : kWantYes;
  if (o.eState == eFrom) {
    o.eState = bOn ? kWantYes : kWantNo;
    sendOption(bHim ? (bOn ? kDo : kDont) : (bOn ? kWill : kWont), bOption);
  } else if (o.eState == ePending)
    o.bOpposite = true;
  else if (o.eState != (bOn ? kYes : kNo))
    o.bOpposite = false; // already asking for it: a queued change of mind is dropped
}

void Connection::sendOption(uint8_t bVerb, uint8_t bOption) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  writeLocked(bytes({kIac, bVerb, bOption}));
}

// ---------------------------------------------------------------------------
// The connection: its reader, its writes, its waits.

Connection::Connection(int fd, Script script, ssl_ctx_st *lpTls) : m_fd(fd) {
  m_fdWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int iOn = 1;
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof iOn);
  if (lpTls) {
    m_lpSsl = SSL_new(lpTls);
    SSL_set_fd(m_lpSsl, m_fd);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  for (uint8_t bOption : {kOptTn3270e, kOptTerminalType, kOptEor, kOptBinary})
    m_aAcceptHim[bOption] = true;
  for (uint8_t bOption : {kOptEor, kOptBinary})
    m_aAcceptUs[bOption] = true;
  m_reader = std::thread([this] {
    blockSigpipe();
    read();
  });
  m_script = std::thread([this, script] {
    blockSigpipe();
    Lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_bReady || m_bClosed; });
    if (m_bReady && script) {
      lock.unlock();
      Conversation conv(*this);
      script(conv);
      lock.lock();
    }
    m_bDone = true;
    m_cv.notify_all();
  });
}

Connection::~Connection() {
  {
    Lock lock(m_mutex);
    m_bStopping = true;
    m_cv.notify_all();
  }
  wake();
  m_reader.join();
  m_script.join();
  ::close(m_fdWake);
}

void Connection::wake() {
  uint64_t n = 1;
  (void)!::write(m_fdWake, &n, sizeof n);
}

// TLS from the first byte; gives up after kWriteTimeoutMs.
bool Connection::handshake() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  for (;;) {
    int i = SSL_accept(m_lpSsl);
    if (i == 1)
      return true;
    int iError = SSL_get_error(m_lpSsl, i);
    if ((iError != SSL_ERROR_WANT_READ && iError != SSL_ERROR_WANT_WRITE) || m_bStopping ||
        std::chrono::steady_clock::now() > deadline) {
      char aWhy[256] = "no answer";
      if (unsigned long uError = ERR_get_error())
        ERR_error_string_n(uError, aWhy, sizeof aWhy);
      Lock lock(m_mutex);
      push({ClientEvent::kClosed, 0, 0, std::string("TLS handshake failed: ") + aWhy, {}});
      return false;
    }
    pollfd p{m_fd, static_cast<short>(iError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    poll(&p, 1, 100);
  }
}

// What recv and send do, through TLS when it is on; -1 with EAGAIN when
// TLS needs more bytes first.
ssize_t Connection::receiveSome(char *lpBuf, size_t cb) {
  if (!m_lpSsl)
    return recv(m_fd, lpBuf, cb, MSG_DONTWAIT);
  std::lock_guard<std::mutex> lock(m_writeMutex);
  return tlsResult(m_lpSsl, SSL_read(m_lpSsl, lpBuf, static_cast<int>(cb)));
}

ssize_t Connection::sendSome(const char *lpBuf, size_t cb) {
  if (!m_lpSsl)
    return send(m_fd, lpBuf, cb, MSG_NOSIGNAL | MSG_DONTWAIT);
  return tlsResult(m_lpSsl, SSL_write(m_lpSsl, lpBuf, static_cast<int>(cb)));
}

void Connection::read() {
  if (!m_lpSsl || handshake()) {
    Lock lock(m_mutex);
    m_bReady = true;
    m_cv.notify_all();
  } else
    m_bReset = true; // nothing to say to a client that did not take the certificate
  for (;;) {
    {
      Lock lock(m_mutex);
      m_cv.wait(lock, [&] { return !m_bPaused || m_bStopping || m_bReset; });
      if (m_bStopping || m_bReset)
        break;
    }
    pollfd a[2] = {{m_fd, POLLIN, 0}, {m_fdWake, POLLIN, 0}};
    if (poll(a, 2, -1) < 0 && errno != EINTR)
      break;
    if (a[1].revents) {
      uint64_t n;
      (void)!::read(m_fdWake, &n, sizeof n);
      continue;
    }
    if (!(a[0].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    char aBuf[16384]; // a whole TLS record, so that none waits inside OpenSSL
    ssize_t cb = receiveSome(aBuf, sizeof aBuf);
    if (cb < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (cb <= 0) {
      std::string sWhy = cb < 0 ? std::strerror(errno) : "";
      Lock lock(m_mutex);
      push({ClientEvent::kClosed, 0, 0, sWhy, {}});
      break;
    }
    Lock lock(m_mutex);
    for (ssize_t i = 0; i < cb; i++)
      parse(static_cast<uint8_t>(aBuf[i]));
  }
  Lock lock(m_mutex);
  std::lock_guard<std::mutex> writeLock(m_writeMutex);
  if (m_bReset) {
    linger l{1, 0}; // closing now sends RST
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else if (m_lpSsl)
    SSL_shutdown(m_lpSsl);
  SSL_free(m_lpSsl);
  ::close(m_fd);
  m_bClosed = true;
  m_cv.notify_all();
}

// Everything, or false after kWriteTimeoutMs without progress or when the
// connection is gone. Holds m_writeMutex.
bool Connection::writeLocked(const std::string &sBytes) {
  size_t iDone = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  while (iDone < sBytes.size()) {
    if (m_bClosed || m_bStopping || std::chrono::steady_clock::now() > deadline)
      return false;
    pollfd p{m_fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    ssize_t cb = sendSome(sBytes.data() + iDone, sBytes.size() - iDone);
    if (cb < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (cb < 0)
      return false;
    iDone += static_cast<size_t>(cb);
  }
  return true;
}

bool Connection::write(const std::string &sBytes, const Split &split) {
  std::vector<size_t> aCuts = split.aOffsets;
  if (split.bEveryByte)
    for (size_t i = 1; i < sBytes.size(); i++)
      aCuts.push_back(i);
  std::sort(aCuts.begin(), aCuts.end());
  aCuts.push_back(sBytes.size());
  std::lock_guard<std::mutex> lock(m_writeMutex);
  size_t iFrom = 0;
  for (size_t iCut : aCuts) {
    iCut = std::min(iCut, sBytes.size());
    if (iCut <= iFrom)
      continue;
    if (iFrom > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(kSplitGapMs));
    if (!writeLocked(sBytes.substr(iFrom, iCut - iFrom)))
      return false;
    iFrom = iCut;
  }
  return true;
}

bool Connection::waitForEvent(size_t iFrom, const std::function<bool(const ClientEvent &)> &pred,
                              int iMs, size_t &iFound) {
  Lock lock(m_mutex);
  auto found = [&] {
    for (size_t i = iFrom; i < m_aEvents.size(); i++)
      if (pred(m_aEvents[i])) {
        iFound = i;
        return true;
      }
    return false;
  };
  return m_cv.wait_for(lock, std::chrono::milliseconds(iMs), [&] {
    return found() || m_bClosed || m_bStopping;
  }) && found();
}

void Connection::noteFailure(const std::string &sWhat) {
  Lock lock(m_mutex);
  m_aFailures.push_back(sWhat + (m_bClosed ? " (connection gone)" : ""));
}

static Response responseOf(const ClientEvent &ev, size_t i) {
  return {ev.record.uSeq, ev.record.bResponseFlag, ev.record.sData, i};
}

static bool isResponse(const ClientEvent &ev) {
  return ev.eKind == ClientEvent::kRecord && ev.record.bDataType == kTypeResponse;
}

bool Connection::waitForResponse(uint16_t uSeq, Response &r, int iMs) {
  size_t iFrom = 0, iFound = 0;
  {
    Lock lock(m_mutex);
    auto it = m_mapSent.find(uSeq);
    if (it != m_mapSent.end())
      iFrom = it->second;
  }
  auto pred = [&](const ClientEvent &ev) { return isResponse(ev) && ev.record.uSeq == uSeq; };
  if (!waitForEvent(iFrom, pred, iMs, iFound))
    return false;
  Lock lock(m_mutex);
  r = responseOf(m_aEvents[iFound], iFound);
  return true;
}

bool Connection::waitUntilClosed(int iMs) {
  Lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(iMs), [&] { return m_bClosed.load(); });
}

bool Connection::waitUntilDone(int iMs) {
  Lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(iMs), [&] { return m_bDone; });
}

std::vector<ClientEvent> Connection::events() {
  Lock lock(m_mutex);
  return m_aEvents;
}

std::vector<std::string> Connection::transcript() {
  std::vector<std::string> a;
  for (const ClientEvent &ev : events())
    a.push_back(describe(ev));
  return a;
}

std::vector<Response> Connection::responses() {
  std::vector<Response> a;
  std::vector<ClientEvent> aEvents = events();
  for (size_t i = 0; i < aEvents.size(); i++)
    if (isResponse(aEvents[i]))
      a.push_back(responseOf(aEvents[i], i));
  return a;
}

std::vector<std::string> Connection::failures() {
  Lock lock(m_mutex);
  return m_aFailures;
}

// ---------------------------------------------------------------------------
// The script's steps.

bool Conversation::expectOption(uint8_t bOption, bool bHim, int iMs, uint8_t &bGot) {
  size_t iFound = 0;
  auto pred = [&](const ClientEvent &ev) {
    return ev.eKind == ClientEvent::kOption && ev.bOption == bOption &&
           (bHim ? ev.bCode == kWill || ev.bCode == kWont : ev.bCode == kDo || ev.bCode == kDont);
  };
  if (!m_conn.waitForEvent(m_iNext, pred, iMs, iFound)) {
    m_conn.noteFailure("no answer to " + std::string(bHim ? "DO/DONT " : "WILL/WONT ") +
                       optionName(bOption));
    return false;
  }
  m_iNext = iFound + 1;
  bGot = m_conn.events()[iFound].bCode;
  return true;
}

bool Conversation::expectSubnegotiation(uint8_t bOption, int iMs, std::string &sBody) {
  size_t iFound = 0;
  auto pred = [&](const ClientEvent &ev) {
    return ev.eKind == ClientEvent::kSubnegotiation && ev.bOption == bOption;
  };
  if (!m_conn.waitForEvent(m_iNext, pred, iMs, iFound)) {
    m_conn.noteFailure("no SB " + optionName(bOption));
    return false;
  }
  m_iNext = iFound + 1;
  sBody = m_conn.events()[iFound].sData;
  return true;
}

bool Conversation::askAll(const std::vector<std::pair<bool, uint8_t>> &aOptions, int iMs) {
  {
    Connection::Lock lock(m_conn.m_mutex);
    for (const auto &[bHim, bOption] : aOptions)
      m_conn.askOption(bHim, bOption, true);
  }
  bool bAll = true;
  for (const auto &[bHim, bOption] : aOptions) {
    uint8_t bGot = 0;
    bAll = expectOption(bOption, bHim, iMs, bGot) && bGot == (bHim ? kWill : kDo) && bAll;
  }
  return bAll;
}

bool Conversation::sendSubnegotiation(uint8_t bOption, const std::string &sBody) {
  return m_conn.write(subnegotiation(bOption, sBody), {});
}

void Conversation::fail(const std::string &sWhat) {
  m_conn.noteFailure(sWhat);
}

bool Conversation::expectClose(int iMs) {
  size_t iFound = 0;
  auto pred = [](const ClientEvent &ev) {
    return ev.eKind == ClientEvent::kClosed || ev.eKind == ClientEvent::kPlainRecord;
  };
  if (!m_conn.waitForEvent(m_iNextPlain, pred, iMs, iFound) ||
      m_conn.events()[iFound].eKind != ClientEvent::kClosed) {
    m_conn.noteFailure("the client did not close without a record");
    return false;
  }
  return true;
}

bool Conversation::ask(bool bHim, uint8_t bOption, bool bOn, int iMs) {
  {
    Connection::Lock lock(m_conn.m_mutex);
    m_conn.askOption(bHim, bOption, bOn);
  }
  uint8_t bGot = 0;
  if (!expectOption(bOption, bHim, iMs, bGot))
    return false;
  return bGot == (bHim ? (bOn ? kWill : kWont) : (bOn ? kDo : kDont));
}

bool Conversation::negotiate(const Negotiation &how, int iMs) {
  m_aFunctions.clear();
  m_sLu.clear();
  if (!ask(true, kOptTn3270e, true, iMs))
    return false;
  if (how.bRefuse) {
    ask(true, kOptTn3270e, false, iMs);
    return false;
  }
  return m_conn.write(tn3270eSb(bytes({kTnSend, kTnDeviceType})), {}) &&
         answerDeviceType(how, iMs) && agreeFunctions(how, iMs);
}

bool Conversation::expectTn3270e(uint8_t bWhat, uint8_t bCommand, int iMs, std::string &sBody) {
  if (!expectSubnegotiation(kOptTn3270e, iMs, sBody))
    return false;
  if (sBody.starts_with(bytes({bWhat, bCommand})))
    return true;
  m_conn.noteFailure("expected " + describeTn3270e(bytes({bWhat, bCommand})) + ", got " +
                     describeTn3270e(sBody));
  return false;
}

// Answers DEVICE-TYPE REQUESTs until one is accepted.
bool Conversation::answerDeviceType(const Negotiation &how, int iMs) {
  for (;;) {
    std::string s;
    if (!expectTn3270e(kTnDeviceType, kTnRequest, iMs, s))
      return false;
    size_t iEnd = endOfDeviceType(s);
    std::string sType = s.substr(2, iEnd - 2);
    bool bAssociate = iEnd != std::string::npos && s[iEnd] == kTnAssociate;
    std::string sName = iEnd == std::string::npos ? "" : s.substr(iEnd + 1);
    uint8_t bReason = 0xFF; // none: accepted
    std::string sLu = how.sLu.empty() ? (sName.empty() ? "PRT0" : sName) : how.sLu;
    if (sType != kDeviceType)
      bReason = kReasonInvDeviceType;
    else if (bAssociate && how.sAssociatePartner.empty())
      bReason = kReasonUnsupportedReq;
    else if (bAssociate)
      sLu = how.sAssociatePartner;
    else if (how.mapReject.contains(sName))
      bReason = how.mapReject.at(sName);
    if (bReason != 0xFF) {
      if (!m_conn.write(tn3270eSb(bytes({kTnDeviceType, kTnReject, kTnReason, bReason})), {}))
        return false;
      continue;
    }
    m_sLu = sLu;
    return m_conn.write(
        tn3270eSb(bytes({kTnDeviceType, kTnIs}) + sType + static_cast<char>(kTnConnect) + sLu), {});
  }
}

static std::string functionsSb(uint8_t bCommand, const std::vector<uint8_t> &a) {
  return tn3270eSb(bytes({kTnFunctions, bCommand}) + std::string(a.begin(), a.end()));
}

bool Conversation::agreeFunctions(const Negotiation &how, int iMs) {
  std::string s;
  if (!expectTn3270e(kTnFunctions, kTnRequest, iMs, s))
    return false;
  std::vector<uint8_t> aAsked(s.begin() + 2, s.end());
  switch (how.eFunctions) {
  case Negotiation::kAgree:
    m_aFunctions = aAsked;
    return m_conn.write(functionsSb(kTnIs, aAsked), {});
  case Negotiation::kAddFunction: {
    std::vector<uint8_t> a = aAsked;
    a.insert(a.end(), how.aFunctions.begin(), how.aFunctions.end());
    uint8_t bGot = 0;
    // The client must refuse functions it did not ask for by leaving TN3270E.
    return m_conn.write(functionsSb(kTnIs, a), {}) && expectOption(kOptTn3270e, true, iMs, bGot) &&
           bGot == kWont;
  }
  case Negotiation::kCounterPropose: {
    std::string sList(how.aFunctions.begin(), how.aFunctions.end());
    if (!m_conn.write(functionsSb(kTnRequest, how.aFunctions), {}) ||
        !expectTn3270e(kTnFunctions, kTnIs, iMs, s))
      return false;
    if (s.substr(2) != sList) {
      m_conn.noteFailure("FUNCTIONS IS " + hex(s.substr(2)) + " to a REQUEST of " + hex(sList));
      return false;
    }
    m_aFunctions = how.aFunctions;
    return true;
  }
  }
  return false;
}

std::string Conversation::negotiatePlain(int iMs) {
  std::string s;
  if (!ask(true, kOptTerminalType, true, iMs) ||
      !m_conn.write(subnegotiation(kOptTerminalType, bytes({0x01})), {}) ||
      !expectSubnegotiation(kOptTerminalType, iMs, s) || s.empty() || s[0] != 0x00)
    return "";
  for (uint8_t bOption : {kOptEor, kOptBinary})
    for (bool bHim : {true, false}) {
      Connection::Lock lock(m_conn.m_mutex);
      m_conn.askOption(bHim, bOption, true);
    }
  Connection::Lock lock(m_conn.m_mutex);
  auto on = [&] {
    for (uint8_t bOption : {kOptEor, kOptBinary})
      if (m_conn.m_aHim[bOption].eState != Connection::kYes ||
          m_conn.m_aUs[bOption].eState != Connection::kYes)
        return false;
    return true;
  };
  if (!m_conn.m_cv.wait_for(lock, std::chrono::milliseconds(iMs),
                            [&] { return on() || m_conn.m_bClosed; }) ||
      !on()) {
    m_conn.m_aFailures.push_back("EOR and BINARY not agreed both ways");
    return "";
  }
  return s.substr(1);
}

bool Conversation::leaveTn3270e(int iMs) {
  return ask(true, kOptTn3270e, false, iMs);
}

uint8_t Conversation::probeTimingMark(int iMs) {
  {
    Connection::Lock lock(m_conn.m_mutex);
    m_conn.m_cTimingMarks++;
    m_conn.sendOption(kDo, kOptTimingMark);
  }
  uint8_t bGot = 0;
  return expectOption(kOptTimingMark, true, iMs, bGot) ? bGot : 0;
}

bool Conversation::sendRecord(const Record &rec, const Split &split) {
  {
    Connection::Lock lock(m_conn.m_mutex);
    m_conn.m_mapSent[rec.uSeq] = m_conn.m_aEvents.size();
  }
  if (m_conn.write(doubled(header(rec) + rec.sData) + bytes({kIac, kEor}), split))
    return true;
  m_conn.noteFailure("record " + dataTypeName(rec.bDataType) + " seq " + std::to_string(rec.uSeq) +
                     " not sent");
  return false;
}

bool Conversation::bind(uint8_t bResponseFlag, uint16_t uSeq, const std::string &sRu) {
  return sendRecord({kTypeBindImage, 0, bResponseFlag, uSeq, sRu});
}

bool Conversation::scs(const std::string &sData, uint8_t bResponseFlag, uint16_t uSeq,
                       const Split &split) {
  return sendRecord({kTypeScsData, 0, bResponseFlag, uSeq, sData}, split);
}

bool Conversation::printEoj(uint8_t bResponseFlag, uint16_t uSeq) {
  return sendRecord({kTypePrintEoj, 0, bResponseFlag, uSeq, ""});
}

bool Conversation::data3270(const std::string &sData, uint8_t bResponseFlag, uint16_t uSeq) {
  return sendRecord({kType3270Data, 0, bResponseFlag, uSeq, sData});
}

bool Conversation::plainRecord(const std::string &sData) {
  return m_conn.write(doubled(sData) + bytes({kIac, kEor}), {});
}

std::string Conversation::nextPlainRecord(int iMs, bool bMayNotCome) {
  size_t iFound = 0;
  if (!m_conn.waitForEvent(
          m_iNextPlain, [](const ClientEvent &ev) { return ev.eKind == ClientEvent::kPlainRecord; },
          iMs, iFound)) {
    if (!bMayNotCome)
      m_conn.noteFailure("no plain record");
    return "";
  }
  m_iNextPlain = iFound + 1;
  Connection::Lock lock(m_conn.m_mutex);
  return m_conn.m_aEvents[iFound].sData;
}

bool Conversation::unbind(uint8_t bReason, uint8_t bResponseFlag, uint16_t uSeq) {
  return sendRecord({kTypeUnbind, 0, bResponseFlag, uSeq, std::string(1, bReason)});
}

bool Conversation::sendRaw(const std::string &sBytes, const Split &split) {
  return m_conn.write(sBytes, split);
}

bool Conversation::awaitResponse(uint16_t uSeq, int iMs, Response *lpResponse) {
  Response r;
  if (!m_conn.waitForResponse(uSeq, r, iMs)) {
    m_conn.noteFailure("no response to seq " + std::to_string(uSeq));
    return false;
  }
  if (lpResponse)
    *lpResponse = r;
  return true;
}

bool Conversation::expectNoResponse(uint16_t uSeq, int iMs) {
  Response r;
  if (!m_conn.waitForResponse(uSeq, r, iMs))
    return true;
  m_conn.noteFailure("unexpected response to seq " + std::to_string(uSeq));
  return false;
}

void Conversation::pause(int iMs) {
  Connection::Lock lock(m_conn.m_mutex);
  m_conn.m_cv.wait_for(lock, std::chrono::milliseconds(iMs),
                       [&] { return m_conn.m_bStopping.load(); });
}

void Conversation::stopReading() {
  int cb = 4096; // a small window, so that the client's writes soon push back
  setsockopt(m_conn.m_fd, SOL_SOCKET, SO_RCVBUF, &cb, sizeof cb);
  Connection::Lock lock(m_conn.m_mutex);
  m_conn.m_bPaused = true;
  m_conn.wake();
}

void Conversation::resumeReading() {
  Connection::Lock lock(m_conn.m_mutex);
  m_conn.m_bPaused = false;
  m_conn.m_cv.notify_all();
}

void Conversation::close() {
  std::lock_guard<std::mutex> lock(m_conn.m_writeMutex);
  if (m_conn.m_bClosed)
    return;
  if (m_conn.m_lpSsl)
    SSL_shutdown(m_conn.m_lpSsl); // close_notify
  shutdown(m_conn.m_fd, SHUT_WR);
}

void Conversation::reset() {
  Connection::Lock lock(m_conn.m_mutex);
  m_conn.m_bReset = true;
  m_conn.m_cv.notify_all();
  m_conn.wake();
  m_conn.m_cv.wait(lock, [&] { return m_conn.m_bClosed.load(); });
}

// ---------------------------------------------------------------------------
// Certificates and the listener.

bool makeTestCertificates(const std::string &sDir, const std::string &sHostName,
                          TestCertificates &certs) {
  certs = {sDir + "/ca.pem", sDir + "/server.pem", sDir + "/server.key"};
  const std::vector<std::string> aNewKey = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> aCa = {"req",     "-x509",
                                  "-keyout", sDir + "/ca.key",
                                  "-out",    certs.sCaFile,
                                  "-days",   "2",
                                  "-subj",   "/CN=Test host CA",
                                  "-addext", "basicConstraints=critical,CA:TRUE",
                                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
  std::vector<std::string> aRequest = {
      "req", "-keyout", certs.sKeyFile, "-out", sDir + "/server.csr", "-subj", "/CN=" + sHostName};
  aCa.insert(aCa.end(), aNewKey.begin(), aNewKey.end());
  aRequest.insert(aRequest.end(), aNewKey.begin(), aNewKey.end());
  writeFile(sDir + "/server.ext", "subjectAltName=DNS:" + sHostName + ",IP:127.0.0.1\n");
  return runProgram("/usr/bin/openssl", aCa).iExit == 0 &&
         runProgram("/usr/bin/openssl", aRequest).iExit == 0 &&
         runProgram("/usr/bin/openssl",
                    {"x509", "-req", "-in", sDir + "/server.csr", "-CA", certs.sCaFile, "-CAkey",
                     sDir + "/ca.key", "-set_serial", "1", "-days", "2", "-extfile",
                     sDir + "/server.ext", "-out", certs.sCertFile})
                 .iExit == 0;
}

static int listenOnIpv6Loopback(uint16_t uPort) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int iOn = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &iOn, sizeof iOn);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(uPort);
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Tn3270eServer::Tn3270eServer(std::vector<Script> aScripts, const ServerOptions &options)
    : m_aScripts(std::move(aScripts)) {
  bool bIpv6 = options.bIpv6;
  if (!options.sCertFile.empty()) {
    m_lpTls = SSL_CTX_new(TLS_server_method());
    if (!m_lpTls || SSL_CTX_use_certificate_chain_file(m_lpTls, options.sCertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_lpTls, options.sKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(m_lpTls);
      throw std::runtime_error("the server's certificate or key cannot be used");
    }
  }
  for (int iTry = 0; iTry < 10 && (m_fdListen < 0 || (bIpv6 && m_fdListen6 < 0)); iTry++) {
    if (m_fdListen >= 0)
      ::close(m_fdListen); // its port was taken on ::1: another one
    m_uPort = options.uPort;
    m_fdListen = listenOnLoopback(m_uPort);
    if (bIpv6 && m_fdListen >= 0)
      m_fdListen6 = listenOnIpv6Loopback(m_uPort);
  }
  if (m_fdListen < 0) {
    SSL_CTX_free(m_lpTls);
    throw std::runtime_error("no loopback port to listen on");
  }
  m_fdWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_acceptor = std::thread([this] { accept(); });
}

Tn3270eServer::~Tn3270eServer() {
  uint64_t n = 1;
  (void)!::write(m_fdWake, &n, sizeof n);
  m_acceptor.join();
  m_aConnections.clear();
  for (int fd : {m_fdListen, m_fdListen6, m_fdWake})
    if (fd >= 0)
      ::close(fd);
  SSL_CTX_free(m_lpTls);
}

void Tn3270eServer::accept() {
  for (;;) {
    pollfd a[3] = {{m_fdWake, POLLIN, 0}, {m_fdListen, POLLIN, 0}, {m_fdListen6, POLLIN, 0}};
    if (poll(a, m_fdListen6 >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
      return;
    if (a[0].revents)
      return;
    for (int i = 1; i < 3; i++) {
      if (!(a[i].revents & POLLIN))
        continue;
      int fd = accept4(a[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      std::lock_guard<std::mutex> lock(m_mutex);
      size_t iScript = std::min(m_aConnections.size(), m_aScripts.size() - 1);
      m_aConnections.push_back(std::make_unique<Connection>(
          fd, m_aScripts.empty() ? Script() : m_aScripts[iScript], m_lpTls));
      m_cv.notify_all();
    }
  }
}

size_t Tn3270eServer::connections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_aConnections.size();
}

Connection &Tn3270eServer::connection(size_t i, int iMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(iMs),
                     [&] { return m_aConnections.size() > i; }))
    throw std::out_of_range("no connection " + std::to_string(i));
  return *m_aConnections[i];
}

} // namespace testing_support
