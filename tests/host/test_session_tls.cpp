// scsprint's printer sessions over TLS, against a listener of the test's own
// that plays a TN3270E server: the certificates are made at run time, TLS
// comes from the first byte or through START_TLS, and the checks refuse a
// server whose certificate does not fit.
#include "loopback.h"
#include "run.h"
#include "session_options.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// ---- certificates ---------------------------------------------------------------------

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
}

void addExtension(X509 *lpCert, X509 *lpIssuer, int iNid, const std::string &sValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, lpIssuer, lpCert, nullptr, nullptr, 0);
  X509_EXTENSION *lpExt = X509V3_EXT_conf_nid(nullptr, &ctx, iNid, sValue.c_str());
  X509_add_ext(lpCert, lpExt, -1);
  X509_EXTENSION_free(lpExt);
}

// A certificate for sName signed by the issuer; a CA's own without one.
Cert newCert(EVP_PKEY *lpKey, const std::string &sName, X509 *lpIssuer = nullptr,
             EVP_PKEY *lpIssuerKey = nullptr) {
  static long s_lSerial = 1;
  Cert cert(X509_new(), X509_free);
  X509 *lpCert = cert.get();
  X509_set_version(lpCert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(lpCert), s_lSerial++);
  X509_gmtime_adj(X509_getm_notBefore(lpCert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(lpCert), 24 * 3600);
  X509_set_pubkey(lpCert, lpKey);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(lpCert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(sName.c_str()), -1, -1, 0);
  X509 *lpSigner = lpIssuer ? lpIssuer : lpCert;
  X509_set_issuer_name(lpCert, X509_get_subject_name(lpSigner));
  if (lpIssuer) {
    addExtension(lpCert, lpSigner, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(lpCert, lpSigner, NID_subject_alt_name, "DNS:" + sName);
  } else {
    addExtension(lpCert, lpSigner, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(lpCert, lpSigner, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  X509_sign(lpCert, lpIssuerKey ? lpIssuerKey : lpKey, EVP_sha256());
  return cert;
}

void writeCert(const std::string &sPath, X509 *lpCert) {
  BIO *lpOut = BIO_new_file(sPath.c_str(), "w");
  PEM_write_bio_X509(lpOut, lpCert);
  BIO_free(lpOut);
}

// Encrypted with the passphrase, when there is one.
void writeKey(const std::string &sPath, EVP_PKEY *lpKey, const std::string &sPassphrase = "") {
  BIO *lpOut = BIO_new_file(sPath.c_str(), "w");
  std::string s = sPassphrase;
  PEM_write_bio_PrivateKey(lpOut, lpKey, s.empty() ? nullptr : EVP_aes_256_cbc(),
                           reinterpret_cast<unsigned char *>(s.data()), static_cast<int>(s.size()),
                           nullptr, nullptr);
  BIO_free(lpOut);
}

// A server's context with its certificate for sName; bClientCert: it asks
// for the client's, which the CA must have signed.
using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
Context serverContext(X509 *lpCa, EVP_PKEY *lpCaKey, const std::string &sName,
                      bool bClientCert = false) {
  Context ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  Key key = newKey();
  Cert cert = newCert(key.get(), sName, lpCa, lpCaKey);
  SSL_CTX_use_certificate(ctx.get(), cert.get());
  SSL_CTX_use_PrivateKey(ctx.get(), key.get());
  if (bClientCert) {
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), lpCa);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return ctx;
}

// ---- the server -------------------------------------------------------------------------

const std::string kDoStartTls = "\xFF\xFD\x2E"s;
const std::string kStartTlsFollows = "\xFF\xFA\x2E\x01\xFF\xF0"s;

// A record: the header, the data (no FF in either), IAC EOR.
std::string record(uint8_t uType, uint16_t uSeq, const std::string &sData) {
  return std::string{static_cast<char>(uType), 0, 0, static_cast<char>(uSeq >> 8),
                     static_cast<char>(uSeq & 0xFF)} +
         sData + "\xFF\xEF"s;
}

// What the server does before TN3270E: TLS at once, START_TLS first, neither.
enum class Offer { Tls, StartTls, Plain };

// One connection: the printer negotiation for PRT1, one job of HELLO NL
// ended by PRINT-EOJ, then it waits until the printer closes. result() says
// "done", or the step it could not take.
class Server {
public:
  Server(SSL_CTX *lpCtx, Offer offer) : m_lpCtx(lpCtx), m_offer(offer) {
    m_fdListen = testing_support::listenOnLoopback(m_uPort);
    m_thread = std::thread([this] { m_sResult = serve(); });
  }
  ~Server() {
    if (m_thread.joinable())
      m_thread.join();
    SSL_free(m_lpSsl);
    close(m_fd);
    close(m_fdListen);
  }
  std::string host() const { return "PRT1@localhost:" + std::to_string(m_uPort); }
  const std::string &result() {
    m_thread.join();
    return m_sResult;
  }

private:
  std::string serve();
  bool send(const std::string &s) {
    return m_lpSsl
               ? SSL_write(m_lpSsl, s.data(), static_cast<int>(s.size())) > 0
               : ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  ssize_t receive(char *lp, size_t cb) {
    return m_lpSsl ? SSL_read(m_lpSsl, lp, static_cast<int>(cb)) : recv(m_fd, lp, cb, 0);
  }
  // Reads until the printer has sent s; what came before it is dropped.
  bool expect(const std::string &s) {
    char aBuf[4096];
    size_t i;
    while ((i = m_sIn.find(s)) == std::string::npos) {
      ssize_t cb = receive(aBuf, sizeof aBuf);
      if (cb <= 0)
        return false;
      m_sIn.append(aBuf, static_cast<size_t>(cb));
    }
    m_sIn.erase(0, i + s.size());
    return true;
  }

  SSL_CTX *m_lpCtx;
  Offer m_offer;
  uint16_t m_uPort = 0;
  int m_fdListen = -1;
  int m_fd = -1;
  SSL *m_lpSsl = nullptr;
  std::string m_sIn;
  std::string m_sResult;
  std::thread m_thread;
};

std::string Server::serve() {
  pollfd pfd{m_fdListen, POLLIN, 0};
  if (poll(&pfd, 1, 20000) != 1 || (m_fd = accept(m_fdListen, nullptr, nullptr)) < 0)
    return "no connection";
  timeval tv{10, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (m_offer == Offer::StartTls) {
    // The printer's FOLLOWS comes with its WILL; nothing in the clear after it.
    if (!send(kDoStartTls) || !expect("\xFF\xFB\x2E"s + kStartTlsFollows) || !m_sIn.empty() ||
        !send(kStartTlsFollows))
      return "no START_TLS";
  }
  if (m_offer != Offer::Plain) {
    m_lpSsl = SSL_new(m_lpCtx);
    SSL_set_fd(m_lpSsl, m_fd);
    if (SSL_accept(m_lpSsl) != 1)
      return "no handshake";
  }
  if (!send("\xFF\xFD\x28"s) || !expect("\xFF\xFB\x28"s))
    return "no WILL TN3270E";
  if (!send("\xFF\xFA\x28\x08\x02\xFF\xF0"s) || !expect("IBM-3287-1\x01PRT1\xFF\xF0"s))
    return "no device type";
  if (!send("\xFF\xFA\x28\x02\x04IBM-3287-1\x01PRT1\xFF\xF0"s) ||
      !expect("\xFF\xFA\x28\x03\x07\x00\x01\x02\x03\xFF\xF0"s))
    return "no functions";
  if (!send("\xFF\xFA\x28\x03\x04\x00\x02\x03\xFF\xF0"s +
            record(0x03, 0, "\x31\x01\x03\x03\xB1\x90\x30\x80"s) +
            record(0x01, 1, "\xC8\xC5\xD3\xD3\xD6\x15"s) + record(0x08, 2, "")))
    return "no job";
  char c;
  while (receive(&c, 1) > 0)
    ;
  return "done";
}

// ---- the tests ----------------------------------------------------------------------

const char kPrinted[] = "IHELLO\r\nX"; // the profile's strings around the job

class TlsSession : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(dir / "WIN.INI", "[VANTO!]\r\nDirectory=" + dir.path() + "/\r\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\r\nInit=49\r\nExit=58\r\n");
    writeCert(dir / "ca.pem", ca.get());
    writeCert(dir / "other-ca.pem", otherCa.get());
    // A directory of trusted certificates, each under its subject's hash.
    char szHashed[16];
    std::snprintf(szHashed, sizeof szHashed, "%08lx.0", X509_subject_name_hash(ca.get()));
    std::filesystem::create_directory(dir / "certs");
    writeCert(dir / "certs/" + szHashed, ca.get());
  }
  // scsprint for the one job, the certificates checked against ca.pem
  // unless the arguments say otherwise.
  RunResult scsprint(const std::string &sHost, std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), {"--no-tty", "--windir", dir.path(), "--host", sHost, "--once",
                                 "--connect-timeout", "10", "--printer", dir / "out.prn"});
    std::filesystem::remove(dir / "out.prn");
    return testing_support::runProgram("scsprint", aArgs);
  }
  std::string printed() const { return readFile(dir / "out.prn"); }

  TempDir dir;
  Key caKey = newKey(), otherCaKey = newKey();
  Cert ca = newCert(caKey.get(), "Printers' CA");
  Cert otherCa = newCert(otherCaKey.get(), "Someone else's CA");
};

TEST_F(TlsSession, AJobPrintsOverTlsAndACertificateThatDoesNotFitIsRefused) {
  struct {
    const char *szServerName;
    std::vector<std::string> aArgs;
    const char *szError; // the message of a refused server; null: the job prints
  } aCases[] = {
      {"localhost", {"--cafile", dir / "ca.pem"}, nullptr},
      {"localhost", {"--capath", dir / "certs"}, nullptr},
      {"wrong.example", {"--cafile", dir / "ca.pem"}, "hostname mismatch"},
      {"wrong.example",
       {"--cafile", dir / "ca.pem", "--accept-hostname", "wrong.example"},
       nullptr},
      {"localhost", {"--cafile", dir / "other-ca.pem"}, "unable to get local issuer certificate"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(std::string(c.szServerName) + " " + c.aArgs[0] + " " + c.aArgs[1]);
    Context ctx = serverContext(ca.get(), caKey.get(), c.szServerName);
    Server server(ctx.get(), Offer::Tls);
    auto r = scsprint(server.host(), [&] {
      std::vector<std::string> a = {"--tls"};
      a.insert(a.end(), c.aArgs.begin(), c.aArgs.end());
      return a;
    }());
    if (!c.szError) {
      EXPECT_EQ(r.iExit, 0) << r.sErr;
      EXPECT_EQ(testing_support::withoutPrintedJobs(r.sErr), "");
      EXPECT_EQ(printed(), kPrinted);
      EXPECT_EQ(server.result(), "done");
      continue;
    }
    // Refused at once, for the reason named, and not tried again.
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "PRT1: the server's certificate is not accepted: "s + c.szError + "\n");
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(server.result(), "no handshake");
  }
}

TEST_F(TlsSession, InsecureChecksNoCertificateAndSaysSo) {
  Context ctx = serverContext(otherCa.get(), otherCaKey.get(), "wrong.example");
  Server server(ctx.get(), Offer::Tls);
  auto r = scsprint(server.host(), {"--tls", "--insecure"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(testing_support::withoutPrintedJobs(r.sErr),
            "PRT1: the server's certificate is not checked (--insecure)\n");
  EXPECT_EQ(printed(), kPrinted);
  EXPECT_EQ(server.result(), "done");
}

TEST_F(TlsSession, AHandshakeThatDoesNotComeEndsAtTheConnectTimeout) {
  uint16_t uPort = 0;
  int fdListen = testing_support::listenOnLoopback(uPort); // connects, and says nothing
  auto r = scsprint("PRT1@127.0.0.1:" + std::to_string(uPort),
                    {"--tls", "--insecure", "--connect-timeout", "1"});
  close(fdListen);
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "PRT1: the server did not complete the TLS handshake in time "
                    "(--connect-timeout)\n");
}

// A plain server sends its telnet DO and waits, too little for a TLS record:
// the handshake fails at that first byte, not at the connect timeout.
TEST_F(TlsSession, TlsAgainstAPlainServerFailsAtItsFirstByte) {
  Server server(nullptr, Offer::Plain);
  auto r = scsprint(server.host(), {"--tls", "--insecure", "--connect-timeout", "60"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "PRT1: the server does not speak TLS on this port: it answered in telnet, in "
                    "the clear (--starttls, or its TLS port)\n");
  EXPECT_EQ(server.result(), "no WILL TN3270E");
}

TEST_F(TlsSession, StartTlsIsNegotiatedAndAServerWithoutItIsRefused) {
  Context ctx = serverContext(ca.get(), caKey.get(), "localhost");
  {
    Server server(ctx.get(), Offer::StartTls);
    auto r = scsprint(server.host(), {"--starttls", "--cafile", dir / "ca.pem"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(testing_support::withoutPrintedJobs(r.sErr), "");
    EXPECT_EQ(printed(), kPrinted);
    EXPECT_EQ(server.result(), "done");
  }
  Server server(ctx.get(), Offer::Plain);
  auto r = scsprint(server.host(), {"--starttls", "--cafile", dir / "ca.pem"});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sErr, "PRT1: the server does not offer START_TLS, which --starttls asks for\n");
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(server.result(), "no WILL TN3270E");
}

TEST_F(TlsSession, AClientCertificateWithAnEncryptedKey) {
  Key key = newKey();
  Cert cert = newCert(key.get(), "printer", ca.get(), caKey.get());
  writeCert(dir / "printer.pem", cert.get());
  writeKey(dir / "printer.key", key.get(), "s3cret words");
  writeFile(dir / "passphrase", "s3cret words\n");
  writeFile(dir / "wrong", "not it\n");
  std::vector<std::string> aArgs = {
      "--tls", "--cafile",         dir / "ca.pem", "--cert", dir / "printer.pem",
      "--key", dir / "printer.key"};
  Context ctx = serverContext(ca.get(), caKey.get(), "localhost", true);
  {
    Server server(ctx.get(), Offer::Tls);
    auto a = aArgs;
    a.insert(a.end(), {"--key-passphrase-file", dir / "passphrase"});
    auto r = scsprint(server.host(), a);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(printed(), kPrinted);
    EXPECT_EQ(server.result(), "done");
  }
  // Without the right passphrase the key is not read, and nothing connects.
  for (const char *szPassphraseFile : {"wrong", ""}) {
    SCOPED_TRACE(szPassphraseFile);
    auto a = aArgs;
    if (*szPassphraseFile)
      a.insert(a.end(), {"--key-passphrase-file", dir / szPassphraseFile});
    auto r = scsprint("PRT1@localhost:1", a);
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr.rfind("PRT1: --key " + dir / "printer.key" + ": the key cannot be used: ", 0),
              0u)
        << r.sErr;
    EXPECT_EQ(r.sErr.find("s3cret"), std::string::npos) << r.sErr;
    EXPECT_EQ(r.sErr.find("not it"), std::string::npos) << r.sErr;
  }
}

TEST(TlsOptions, ThePortIs992AndOptionsThatContradictAreRefused) {
  struct {
    std::vector<std::string> aWords;
    const char *szPort;  // with no error
    const char *szError; // null: none
  } aCases[] = {
      {{"--host", "h", "--tls"}, "992", nullptr},
      {{"--host", "h:2992", "--tls"}, "2992", nullptr},
      {{"--host", "h", "--starttls"}, "23", nullptr},
      {{"--host", "h", "--tls", "--starttls"}, "", "--tls and --starttls exclude each other"},
      {{"--host", "h", "--cafile", "f"}, "", "--cafile goes with --tls or --starttls"},
      {{"--tls"}, "", "--tls goes with --host"},
      {{"--host", "h", "--tls", "--insecure", "--accept-hostname", "n"},
       "",
       "--accept-hostname goes with a certificate that is checked, not with --insecure"},
      {{"--host", "h", "--tls", "--key", "k"}, "", "--key goes with --cert"},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.aWords.back());
    host::SessionSettings config;
    host::CommandLine cl{"scsprint", "", "", host::sessionOptions(config), ""};
    std::vector<std::string> aWords = c.aWords;
    aWords.insert(aWords.begin(), "scsprint");
    std::vector<char *> argv;
    for (std::string &s : aWords)
      argv.push_back(s.data());
    std::vector<std::string> aOperands;
    ASSERT_EQ(host::parseCommandLine(cl, static_cast<int>(argv.size()), argv.data(), aOperands),
              -1);
    std::string sError;
    EXPECT_EQ(host::completeSessionSettings(config, sError), c.szError == nullptr);
    EXPECT_EQ(sError, c.szError ? c.szError : "");
    if (!c.szError) {
      EXPECT_EQ(config.connection.sPort, c.szPort);
    }
  }
}

} // namespace
