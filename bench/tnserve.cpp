// tnserve.cpp - scsxt-tnserve: a loopback TN3270E server that sends a stream
// file to a printer LU as one print job, as fast as the printer takes it; or
// with --tn5250 an IBM i's TN5250E server that sends it as one spooled file.
//
//   scsxt-tnserve [--ru BYTES] [--every N] [--tn5250] FILE
//   scsxt-tnserve --printer
//
// Listens on 127.0.0.1 on a free port, prints the port on standard output and
// serves one connection after the other until it is stopped. Each connection:
// DO TN3270E; SEND DEVICE-TYPE; the printer's DEVICE-TYPE REQUEST is answered
// IS IBM-3287-1 CONNECT the LU it asked for, its FUNCTIONS REQUEST with IS of
// the same list; then a BIND-IMAGE, the file as SCS-DATA records of BYTES
// bytes (4096 unless given), every FF doubled and IAC EOR after each, and a
// PRINT-EOJ. Where responses were agreed, every Nth record (64 unless given)
// and the PRINT-EOJ ask ALWAYS-RESPONSE, and the next record waits for the
// answer, as a host paces itself on them; the others ask NO-RESPONSE. After
// the PRINT-EOJ the connection is closed. Anything else the printer sends is
// read and dropped.
//
// With --tn5250: DO NEW-ENVIRON, then its SEND once the printer is willing;
// DO TERMINAL-TYPE and its SEND, EOR and BINARY both ways once its variables
// came; the startup response I902; the file as print records of BYTES bytes
// of SCS each (at most 65519), each sent once the last one's print complete
// came, as an IBM i's writer paces itself; then the null print record and
// its answer.
//
// With --printer it is a network printer's raw port instead, for a session's
// socket:// destination: each connection is read to its end as fast as it
// comes, the bytes dropped, and closed.
#include <algorithm>
#include <arpa/inet.h>
#include <arpa/telnet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace {

// The TN3270E option (the telnet commands are <arpa/telnet.h>'s) and its
// subnegotiation codes.
constexpr uint8_t kOptTn3270e = 0x28;
enum : uint8_t { kConnect = 0x01, kDeviceType = 0x02, kFunctions = 0x03 };
enum : uint8_t { kIs = 0x04, kRequest = 0x07, kSend = 0x08 };
// Data types, response flags and functions of the 5-byte record header.
enum : uint8_t { kScsData = 0x01, kResponse = 0x02, kBindImage = 0x03, kPrintEoj = 0x08 };
enum : uint8_t { kNoResponse = 0x00, kAlwaysResponse = 0x02 };
enum : uint8_t { kFnBindImage = 0x00, kFnResponses = 0x02 };

constexpr char kDevice[] = "IBM-3287-1";
// TN5250E: the options, the 5250 record header of a print record.
constexpr uint8_t kOptNewEnviron = 0x27, kOptTerminalType = 0x18;
constexpr size_t kMaxPrintData = 0xFFFF - 16;
constexpr size_t kOutBuffer = 64 * 1024;

struct Settings {
  size_t cbRu = 4096;
  unsigned long uEvery = 64;
  bool bTn5250 = false;
  bool bPrinter = false;
  const char *szFile = nullptr;
};

// The RU size as a BIND codes it: m x 2^e, with m from 8 to 15 in the high
// nibble and e in the low one; the smallest such size that holds cb.
uint8_t ruSizeCode(size_t cb) {
  unsigned uExp = 0;
  while ((15u << uExp) < cb && uExp < 15)
    uExp++;
  unsigned uMantissa = static_cast<unsigned>((cb + (1u << uExp) - 1) >> uExp);
  return static_cast<uint8_t>(std::max(uMantissa, 8u) << 4 | uExp);
}

// An LU type 1 (SCS) BIND: FM and TS profiles 3, every SCS control allowed,
// no names.
std::string bindImage(size_t cbRu) {
  const uint8_t aBind[28] = {
      0x31, 0x01, 0x03, 0x03, 0xB1, 0x90, 0x30, 0x80, 0x00, 0x00, 0x85, ruSizeCode(cbRu),
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFB};
  return std::string(reinterpret_cast<const char *>(aBind), sizeof aBind);
}

class Connection {
public:
  // The connection is closed with its end.
  Connection(int fd, const Settings &settings)
      : m_fd(fd), m_lpOut(fdopen(fd, "w")), m_settings(settings) {
    setvbuf(m_lpOut, nullptr, _IOFBF, kOutBuffer);
  }
  ~Connection() { std::fclose(m_lpOut); }

  // False when the printer went away or broke off the negotiation.
  bool serve(FILE *lpFile);

private:
  bool negotiate();
  bool sendJob(FILE *lpFile);
  bool negotiate5250();
  bool sendSpooledFile(FILE *lpFile);
  void putPrintRecord(uint8_t uFlags, std::string_view sData);
  bool awaitAnswer(uint16_t uSeq);
  bool waitFor(const std::function<bool()> &fnDone);
  void parse(uint8_t b);
  void onSubnegotiation();
  void onRecord();
  void putRaw(std::initializer_list<uint8_t> aBytes);
  void putDoubled(const uint8_t *lpBytes, size_t cb);
  void putRecord(uint8_t uType, uint8_t uResponse, uint16_t uSeq, std::string_view sData);
  void putSubnegotiation(const std::string &sBody);
  bool agreed(uint8_t uFunction) const;

  enum class State { Text, Iac, Option };

  int m_fd;
  FILE *m_lpOut; // what goes to the printer, sent when full and before a wait
  const Settings &m_settings;
  State m_state = State::Text;
  uint8_t m_uVerb = 0;
  std::string m_sRecord, m_sSb;
  std::string *m_lpText = &m_sRecord; // the record, or the subnegotiation inside IAC SB
  bool m_bWilling = false, m_bRefused = false, m_bReady = false;
  bool m_bEnvironIs = false, m_bTerminalType = false; // TN5250E: the printer's answers came
  unsigned long m_nAnswers = 0;                       // print completes
  std::string m_sFunctions;
  int m_iAnswered = -1; // the SEQ-NUMBER of the last response
};

bool Connection::serve(FILE *lpFile) {
  if (m_settings.bTn5250)
    return negotiate5250() && sendSpooledFile(lpFile) && std::fflush(m_lpOut) == 0;
  putRaw({IAC, DO, kOptTn3270e});
  return negotiate() && sendJob(lpFile) && std::fflush(m_lpOut) == 0;
}

bool Connection::negotiate() {
  if (!waitFor([this] { return m_bWilling || m_bRefused; }) || m_bRefused)
    return false;
  putSubnegotiation({char(kSend), char(kDeviceType)});
  return waitFor([this] { return m_bReady; });
}

bool Connection::sendJob(FILE *lpFile) {
  bool bAnswers = agreed(kFnResponses);
  if (agreed(kFnBindImage))
    putRecord(kBindImage, kNoResponse, 0, bindImage(m_settings.cbRu));
  std::string sRu(m_settings.cbRu, '\0');
  uint16_t uSeq = 0;
  unsigned long nRecords = 0;
  while (size_t cb = std::fread(sRu.data(), 1, sRu.size(), lpFile)) {
    uSeq = (uSeq + 1) & 0x7FFF;
    bool bAsk = bAnswers && ++nRecords % m_settings.uEvery == 0;
    putRecord(kScsData, bAsk ? kAlwaysResponse : kNoResponse, uSeq,
              std::string_view(sRu).substr(0, cb));
    if ((bAsk && !awaitAnswer(uSeq)) || std::ferror(m_lpOut))
      return false;
  }
  uSeq = (uSeq + 1) & 0x7FFF;
  putRecord(kPrintEoj, bAnswers ? kAlwaysResponse : kNoResponse, uSeq, "");
  return !bAnswers || awaitAnswer(uSeq);
}

bool Connection::negotiate5250() {
  putRaw({IAC, DO, kOptNewEnviron});
  if (!waitFor([this] { return m_bWilling || m_bRefused; }) || m_bRefused)
    return false;
  putRaw({IAC, SB, kOptNewEnviron, 0x01, 0x00, 0x03, IAC, SE, IAC, DO, kOptTerminalType});
  putRaw({IAC, SB, kOptTerminalType, 0x01, IAC, SE});
  if (!waitFor([this] { return m_bEnvironIs && m_bTerminalType; }))
    return false;
  putRaw({IAC, DO, EOR, IAC, WILL, EOR, IAC, DO, TELOPT_BINARY, IAC, WILL, TELOPT_BINARY});
  static const uint8_t kStartup[] = {
      0x00, 0x49, 0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06, 0x00, 0x20, 0xC0, 0x00,
      0x3D, 0x00, 0x00, 0xC9, 0xF9, 0xF0, 0xF2, 0xC9, 0xC2, 0xD4, 0xC9, 0x40, 0x40,
      0x40, 0x40, 0xD7, 0xD9, 0xE3, 0xF0, 0xF1, 0x40, 0x40, 0x40, 0x40, 0x40}; // I902, IBMI, PRT01
  std::string sStartup(reinterpret_cast<const char *>(kStartup), sizeof kStartup);
  sStartup.resize(0x49, '\0');
  putDoubled(reinterpret_cast<const uint8_t *>(sStartup.data()), sStartup.size());
  putRaw({IAC, EOR});
  return true;
}

bool Connection::sendSpooledFile(FILE *lpFile) {
  std::string sData(std::min(m_settings.cbRu, kMaxPrintData), '\0');
  unsigned long nRecords = 0;
  while (size_t cb = std::fread(sData.data(), 1, sData.size(), lpFile)) {
    putPrintRecord(nRecords++ == 0 ? 0x10 : 0x00, std::string_view(sData).substr(0, cb));
    if (!waitFor([this, nRecords] { return m_nAnswers == nRecords; }))
      return false;
  }
  putPrintRecord(0x08, std::string_view("\0", 1));
  return waitFor([this, nRecords] { return m_nAnswers == nRecords + 1; });
}

void Connection::putPrintRecord(uint8_t uFlags, std::string_view sData) {
  size_t cb = 16 + sData.size();
  uint8_t aHeader[16] = {uint8_t(cb >> 8), uint8_t(cb), 0x12, 0xA0, 0x01, 0x01, 0x0A,
                         uFlags,           0x00,        0x01};
  putDoubled(aHeader, sizeof aHeader);
  putDoubled(reinterpret_cast<const uint8_t *>(sData.data()), sData.size());
  putRaw({IAC, EOR});
}

bool Connection::awaitAnswer(uint16_t uSeq) {
  return waitFor([this, uSeq] { return m_iAnswered == uSeq; });
}

// Sends what is pending, then reads until fnDone says so; false when the
// printer closed the connection first.
bool Connection::waitFor(const std::function<bool()> &fnDone) {
  uint8_t aBuf[4096];
  while (!fnDone()) {
    if (std::fflush(m_lpOut) != 0)
      return false;
    ssize_t cb = recv(m_fd, aBuf, sizeof aBuf, 0);
    if (cb < 0 && errno == EINTR)
      continue;
    if (cb <= 0)
      return false;
    for (ssize_t i = 0; i < cb; i++)
      parse(aBuf[i]);
  }
  return true;
}

// The printer's bytes, one at a time, however the reads cut them.
void Connection::parse(uint8_t b) {
  State state = m_state;
  m_state = State::Text;
  if (state == State::Text && b != IAC) {
    *m_lpText += char(b);
  } else if (state == State::Text) {
    m_state = State::Iac;
  } else if (state == State::Option) {
    uint8_t uOption = m_settings.bTn5250 ? kOptNewEnviron : kOptTn3270e;
    if (b == uOption && m_uVerb == WILL)
      m_bWilling = true;
    else if (b == uOption && m_uVerb == WONT)
      m_bRefused = true;
  } else if (b == IAC) { // a data byte FF, doubled
    *m_lpText += char(b);
  } else if (b == EOR) {
    onRecord();
  } else if (b == SB) {
    m_lpText = &m_sSb;
  } else if (b == SE) {
    m_lpText = &m_sRecord;
    onSubnegotiation();
    m_sSb.clear();
  } else if (b >= WILL && b <= DONT) {
    m_uVerb = b;
    m_state = State::Option;
  }
}

// DEVICE-TYPE REQUEST IBM-3287-1 [CONNECT|ASSOCIATE name], FUNCTIONS REQUEST list.
void Connection::onSubnegotiation() {
  if (m_settings.bTn5250) {
    m_bEnvironIs = m_bEnvironIs || (m_sSb.size() >= 2 && uint8_t(m_sSb[0]) == kOptNewEnviron);
    m_bTerminalType =
        m_bTerminalType || (m_sSb.size() >= 2 && uint8_t(m_sSb[0]) == kOptTerminalType);
    return;
  }
  if (m_sSb.size() < 3 || uint8_t(m_sSb[0]) != kOptTn3270e || m_sSb[2] != char(kRequest))
    return;
  std::string sArgs = m_sSb.substr(3);
  if (m_sSb[1] == char(kDeviceType)) {
    size_t iName = sArgs.find_first_of(std::string{char(kConnect), '\0'});
    std::string sLu = iName == std::string::npos ? "PRT1" : sArgs.substr(iName + 1);
    putSubnegotiation(std::string{char(kDeviceType), char(kIs)} + kDevice + char(kConnect) + sLu);
  } else if (m_sSb[1] == char(kFunctions)) {
    m_sFunctions = sArgs;
    putSubnegotiation(std::string{char(kFunctions), char(kIs)} + sArgs);
    m_bReady = true;
  }
}

void Connection::onRecord() {
  if (m_settings.bTn5250 && m_sRecord.size() >= 10) {
    m_nAnswers++;
    if (m_sRecord[7] != '\0')
      std::fprintf(stderr, "scsxt-tnserve: a negative answer to print record %lu\n", m_nAnswers);
  } else if (m_sRecord.size() >= 5 && m_sRecord[0] == char(kResponse)) {
    m_iAnswered = uint8_t(m_sRecord[3]) << 8 | uint8_t(m_sRecord[4]);
    if (m_sRecord[2] != '\0')
      std::fprintf(stderr, "scsxt-tnserve: a negative response to SEQ-NUMBER %d\n", m_iAnswered);
  }
  m_sRecord.clear();
}

void Connection::putRaw(std::initializer_list<uint8_t> aBytes) {
  std::fwrite(aBytes.begin(), 1, aBytes.size(), m_lpOut);
}

void Connection::putDoubled(const uint8_t *lpBytes, size_t cb) {
  const uint8_t *lpEnd = lpBytes + cb;
  while (lpBytes < lpEnd) {
    auto lpIac = static_cast<const uint8_t *>(
        std::memchr(lpBytes, IAC, static_cast<size_t>(lpEnd - lpBytes)));
    const uint8_t *lpStop = lpIac ? lpIac + 1 : lpEnd;
    std::fwrite(lpBytes, 1, static_cast<size_t>(lpStop - lpBytes), m_lpOut);
    if (lpIac)
      std::fputc(IAC, m_lpOut);
    lpBytes = lpStop;
  }
}

void Connection::putRecord(uint8_t uType, uint8_t uResponse, uint16_t uSeq,
                           std::string_view sData) {
  uint8_t aHeader[5] = {uType, 0, uResponse, uint8_t(uSeq >> 8), uint8_t(uSeq)};
  putDoubled(aHeader, sizeof aHeader);
  putDoubled(reinterpret_cast<const uint8_t *>(sData.data()), sData.size());
  putRaw({IAC, EOR});
}

void Connection::putSubnegotiation(const std::string &sBody) {
  putRaw({IAC, SB, kOptTn3270e});
  putDoubled(reinterpret_cast<const uint8_t *>(sBody.data()), sBody.size());
  putRaw({IAC, SE});
}

bool Connection::agreed(uint8_t uFunction) const {
  return m_sFunctions.find(char(uFunction)) != std::string::npos;
}

bool parseArgs(int argc, char **argv, Settings &settings) {
  for (int i = 1; i < argc; i++) {
    std::string sArg = argv[i];
    if ((sArg == "--ru" || sArg == "--every") && i + 1 < argc) {
      unsigned long u = std::strtoul(argv[++i], nullptr, 10);
      if (u == 0)
        return false;
      (sArg == "--ru" ? settings.cbRu : settings.uEvery) = u;
    } else if (sArg == "--tn5250") {
      settings.bTn5250 = true;
    } else if (sArg == "--printer") {
      settings.bPrinter = true;
    } else if (!settings.szFile && sArg[0] != '-') {
      settings.szFile = argv[i];
    } else {
      return false;
    }
  }
  return (settings.szFile != nullptr) != settings.bPrinter;
}

// The raw port's side of one connection: everything read, nothing kept.
void readToEnd(int fd) {
  static char aBuf[1 << 16];
  while (read(fd, aBuf, sizeof aBuf) > 0) {
  }
}

// A socket listening on 127.0.0.1 on a port the system picks; -1 on failure.
int listenOnLoopback(uint16_t &uPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t cbAddr = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &cbAddr) != 0)
    return -1;
  uPort = ntohs(addr.sin_port);
  return fd;
}

} // namespace

int main(int argc, char **argv) {
  Settings settings;
  if (!parseArgs(argc, argv, settings)) {
    std::fprintf(stderr, "usage: scsxt-tnserve [--ru BYTES] [--every N] [--tn5250] FILE\n"
                         "       scsxt-tnserve --printer\n");
    return 2;
  }
  uint16_t uPort = 0;
  int fdListen = listenOnLoopback(uPort);
  if (fdListen < 0) {
    std::perror("scsxt-tnserve: 127.0.0.1");
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN); // a printer that leaves is a failed write
  std::printf("%u\n", uPort);
  std::fflush(stdout);
  for (;;) {
    int fd = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      std::perror("scsxt-tnserve: accept");
      return 1;
    }
    // A telnet server sends each record at once, not after the printer's ACK
    // of the previous one (Nagle's algorithm), which a delayed ACK holds back.
    int iOn = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof iOn);
    if (settings.bPrinter) {
      readToEnd(fd);
      close(fd);
      continue;
    }
    FILE *lpFile = std::fopen(settings.szFile, "rb");
    if (!lpFile) {
      std::perror(settings.szFile);
      return 1;
    }
    if (!Connection(fd, settings).serve(lpFile))
      std::fprintf(stderr, "scsxt-tnserve: the printer left before the job's end\n");
    std::fclose(lpFile);
  }
}
