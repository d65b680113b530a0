// tls.cpp - the TLS context and the TLS stream over a socket.
//
// OpenSSL reads and writes memory buffers here, not the socket: the stream
// moves the bytes between them and the socket itself, so that the bytes read
// before the handshake (those after START_TLS's FOLLOWS) go in first, nothing
// waits on the socket without the stop descriptor, and a send to a closed
// connection raises no SIGPIPE.
#include "tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace host {

namespace {

// The reason of the first error OpenSSL queued, in its words.
std::string tlsError() {
  unsigned long ulError = ERR_get_error();
  ERR_clear_error();
  if (ulError == 0)
    return "no reason given";
  const char *szReason = ERR_reason_error_string(ulError);
  if (szReason)
    return szReason;
  char aText[256];
  ERR_error_string_n(ulError, aText, sizeof aText);
  return aText;
}

bool isAddress(const std::string &sHost) {
  in6_addr addr;
  return inet_pton(AF_INET, sHost.c_str(), &addr) == 1 ||
         inet_pton(AF_INET6, sHost.c_str(), &addr) == 1;
}

// The passphrase of an encrypted key, held only while the key is read.
struct KeySecret {
  std::string sPassphrase;
  bool bGiven = false;
  bool bAsked = false;
};

int givePassphrase(char *lpBuf, int cbBuf, int, void *lpUser) {
  auto *lpSecret = static_cast<KeySecret *>(lpUser);
  if (!lpSecret) // no key is being read
    return -1;
  lpSecret->bAsked = true;
  size_t cb = lpSecret->sPassphrase.size();
  if (!lpSecret->bGiven || cb > static_cast<size_t>(cbBuf))
    return -1;
  std::memcpy(lpBuf, lpSecret->sPassphrase.data(), cb);
  return static_cast<int>(cb);
}

// The first line of the file, without its line end.
bool readPassphrase(const std::string &sFile, KeySecret &secret, std::string &sError) {
  std::ifstream in(sFile);
  secret.sPassphrase.reserve(1024); // one buffer, wiped at the end
  if (!in || !std::getline(in, secret.sPassphrase)) {
    sError = "--key-passphrase-file " + sFile +
             ": cannot read: " + (in.eof() ? "the file is empty" : std::strerror(errno));
    return false;
  }
  if (!secret.sPassphrase.empty() && secret.sPassphrase.back() == '\r')
    secret.sPassphrase.pop_back();
  secret.bGiven = true;
  return true;
}

class TlsStream : public Stream {
public:
  TlsStream(int fd, int fdStop, SSL *lpSsl) : m_fd(fd), m_fdStop(fdStop), m_lpSsl(lpSsl) {}
  ~TlsStream() override;

  ssize_t read(uint8_t *lpBytes, size_t cb, std::string &sWhy) override;
  bool write(std::string &sOut, std::string &sWhy) override;
  bool hasBuffered() const override { return m_bBuffered; }

  bool handshake(Clock::time_point tDeadline, std::string &sWhy);
  // Bytes from the server into OpenSSL.
  void take(const uint8_t *lpBytes, size_t cb);

private:
  bool flush(std::string &sWhy);
  ssize_t pull(std::string &sWhy);
  bool speaksTls() const;
  std::string handshakeFailure();

  int m_fd;
  int m_fdStop; // readable once the program is to stop: no wait or send goes on
  SSL *m_lpSsl;
  bool m_bUp = false;       // the handshake is done and no error has ended the connection
  bool m_bBuffered = false; // the last read had bytes: there may be more
  int m_iFirstByte = -1;    // the server's first byte, once one came
};

// The server is told that no more comes, if it still listens.
TlsStream::~TlsStream() {
  if (m_bUp && SSL_shutdown(m_lpSsl) >= 0) {
    BIO *lpOut = SSL_get_wbio(m_lpSsl);
    std::string sOut(BIO_ctrl_pending(lpOut), '\0');
    if (BIO_read(lpOut, sOut.data(), static_cast<int>(sOut.size())) > 0)
      (void)!send(m_fd, sOut.data(), sOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  SSL_free(m_lpSsl);
}

// What OpenSSL wrote (records, alerts) goes to the socket.
bool TlsStream::flush(std::string &sWhy) {
  BIO *lpOut = SSL_get_wbio(m_lpSsl);
  size_t cb = BIO_ctrl_pending(lpOut);
  if (cb == 0)
    return true;
  std::string sOut(cb, '\0');
  BIO_read(lpOut, sOut.data(), static_cast<int>(cb));
  return sendAll(m_fd, m_fdStop, sOut, sWhy);
}

// What the socket has goes to OpenSSL.
ssize_t TlsStream::pull(std::string &sWhy) {
  uint8_t aBuf[17 * 1024]; // a whole record
  ssize_t cb = receive(m_fd, aBuf, sizeof aBuf, sWhy);
  if (cb > 0)
    take(aBuf, static_cast<size_t>(cb));
  return cb;
}

void TlsStream::take(const uint8_t *lpBytes, size_t cb) {
  if (cb > 0 && m_iFirstByte < 0)
    m_iFirstByte = lpBytes[0];
  BIO_write(SSL_get_rbio(m_lpSsl), lpBytes, static_cast<int>(cb));
}

// A TLS server's first byte opens a record: its content type, 20 to 24 (the
// cipher change, alert, handshake, application data, heartbeat). A telnet server in the
// clear sends its IAC DO and waits, too few bytes for OpenSSL to refuse: the
// handshake would wait for the connect timeout.
bool TlsStream::speaksTls() const {
  return m_iFirstByte < 0 || (m_iFirstByte >= 20 && m_iFirstByte <= 24);
}

bool TlsStream::handshake(Clock::time_point tDeadline, std::string &sWhy) {
  for (;;) {
    ERR_clear_error();
    int iOk = SSL_do_handshake(m_lpSsl);
    int iError = SSL_get_error(m_lpSsl, iOk);
    if (!flush(sWhy))
      return false;
    if (iOk == 1) {
      // The server's first bytes may have come with its last handshake message.
      m_bUp = m_bBuffered = true;
      return true;
    }
    if (iError != SSL_ERROR_WANT_READ) {
      sWhy = handshakeFailure();
      return false;
    }
    if (!speaksTls()) {
      sWhy = m_iFirstByte == 0xFF
                 ? "the server does not speak TLS on this port: it answered in telnet, in the "
                   "clear (--starttls, or its TLS port)"
                 : "the server does not speak TLS on this port: its first bytes are no TLS "
                   "record's";
      return false;
    }
    if (!win16::net::awaitReady(m_fd, POLLIN, m_fdStop, tDeadline)) {
      sWhy = errno == ECANCELED ? ""
                                : "the server did not complete the TLS handshake in time "
                                  "(--connect-timeout)";
      return false;
    }
    if (pull(sWhy) < 0) {
      sWhy += " during the TLS handshake";
      return false;
    }
  }
}

std::string TlsStream::handshakeFailure() {
  long lVerified = SSL_get_verify_result(m_lpSsl);
  if ((SSL_get_verify_mode(m_lpSsl) & SSL_VERIFY_PEER) && lVerified != X509_V_OK) {
    ERR_clear_error();
    return std::string("the server's certificate is not accepted: ") +
           X509_verify_cert_error_string(lVerified);
  }
  return "the TLS handshake failed: " + tlsError();
}

ssize_t TlsStream::read(uint8_t *lpBytes, size_t cb, std::string &sWhy) {
  for (bool bPulled = false;;) {
    size_t cbRead = 0;
    ERR_clear_error();
    int iOk = SSL_read_ex(m_lpSsl, lpBytes, cb, &cbRead);
    int iError = iOk ? SSL_ERROR_NONE : SSL_get_error(m_lpSsl, iOk);
    if (!flush(sWhy))
      return -1;
    m_bBuffered = iOk == 1;
    if (iOk == 1)
      return static_cast<ssize_t>(cbRead);
    if (iError == SSL_ERROR_WANT_READ) {
      if (bPulled)
        return 0;
      bPulled = true;
      if (ssize_t cbPulled = pull(sWhy); cbPulled <= 0)
        return cbPulled;
      continue;
    }
    m_bUp = false;
    if (iError == SSL_ERROR_ZERO_RETURN) {
      sWhy = "the server closed the connection";
      return kClosed;
    }
    sWhy = "the connection was lost: " + tlsError();
    return -1;
  }
}

bool TlsStream::write(std::string &sOut, std::string &sWhy) {
  if (!sOut.empty()) {
    size_t cbWritten = 0;
    ERR_clear_error();
    if (SSL_write_ex(m_lpSsl, sOut.data(), sOut.size(), &cbWritten) != 1) {
      m_bUp = false;
      sWhy = "the connection was lost: " + tlsError();
      return false;
    }
    sOut.clear();
  }
  return flush(sWhy);
}

} // namespace

TlsContext::~TlsContext() {
  SSL_CTX_free(m_lpCtx);
}

bool TlsContext::create(const TlsSettings &settings, std::string &sError) {
  m_lpCtx = SSL_CTX_new(TLS_client_method());
  if (!m_lpCtx) {
    sError = "TLS cannot be used: " + tlsError();
    return false;
  }
  SSL_CTX_set_min_proto_version(m_lpCtx, TLS1_2_VERSION);
  // A memory buffer takes every write whole; a renegotiation would need a
  // read in the middle of one.
  SSL_CTX_set_options(m_lpCtx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(m_lpCtx, settings.bInsecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  m_sAcceptHostname = settings.sAcceptHostname;
  m_bInsecure = settings.bInsecure;
  return (settings.bInsecure || trust(settings, sError)) &&
         (settings.sCertFile.empty() || useClientCertificate(settings, sError));
}

bool TlsContext::trust(const TlsSettings &settings, std::string &sError) {
  if (settings.sCaFile.empty() && settings.sCaPath.empty()) {
    if (SSL_CTX_set_default_verify_paths(m_lpCtx) == 1)
      return true;
    sError = "the system's trusted certificates cannot be read: " + tlsError();
    return false;
  }
  if (!settings.sCaFile.empty() &&
      SSL_CTX_load_verify_file(m_lpCtx, settings.sCaFile.c_str()) != 1) {
    sError = "--cafile " + settings.sCaFile + ": cannot be used: " + tlsError();
    return false;
  }
  if (!settings.sCaPath.empty() &&
      (!std::filesystem::is_directory(settings.sCaPath) ||
       SSL_CTX_load_verify_dir(m_lpCtx, settings.sCaPath.c_str()) != 1)) {
    ERR_clear_error();
    sError = "--capath " + settings.sCaPath + ": not a directory";
    return false;
  }
  return true;
}

bool TlsContext::useClientCertificate(const TlsSettings &settings, std::string &sError) {
  KeySecret secret;
  if (!settings.sKeyPassphraseFile.empty() &&
      !readPassphrase(settings.sKeyPassphraseFile, secret, sError))
    return false;
  SSL_CTX_set_default_passwd_cb(m_lpCtx, givePassphrase);
  SSL_CTX_set_default_passwd_cb_userdata(m_lpCtx, &secret);
  bool bKeyApart = !settings.sKeyFile.empty();
  const std::string &sKeyFile = bKeyApart ? settings.sKeyFile : settings.sCertFile;
  if (SSL_CTX_use_certificate_chain_file(m_lpCtx, settings.sCertFile.c_str()) != 1) {
    sError = "--cert " + settings.sCertFile + ": cannot be used: " + tlsError();
  } else if (SSL_CTX_use_PrivateKey_file(m_lpCtx, sKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    sError = (bKeyApart ? "--key " : "--cert ") + sKeyFile +
             ": the key cannot be used: " + tlsError() +
             (secret.bAsked && !secret.bGiven ? " (--key-passphrase-file FILE gives the "
                                                "passphrase of an encrypted key)"
                                              : "");
  } else if (SSL_CTX_check_private_key(m_lpCtx) != 1) {
    ERR_clear_error();
    sError =
        (bKeyApart ? "--key " : "--cert ") + sKeyFile + ": the key is not the certificate's key";
  }
  SSL_CTX_set_default_passwd_cb_userdata(m_lpCtx, nullptr);
  OPENSSL_cleanse(secret.sPassphrase.data(), secret.sPassphrase.size());
  return sError.empty();
}

std::unique_ptr<Stream> TlsContext::handshake(const TlsPeer &peer, std::string &sWhy) const {
  SSL *lpSsl = SSL_new(m_lpCtx);
  BIO *lpIn = BIO_new(BIO_s_mem()), *lpOut = BIO_new(BIO_s_mem());
  if (!lpSsl || !lpIn || !lpOut) {
    SSL_free(lpSsl);
    BIO_free(lpIn);
    BIO_free(lpOut);
    sWhy = "TLS cannot be used: " + tlsError();
    return nullptr;
  }
  SSL_set_bio(lpSsl, lpIn, lpOut);
  SSL_set_connect_state(lpSsl);
  auto lpStream = std::make_unique<TlsStream>(peer.fd, peer.fdStop, lpSsl);
  const std::string &sName = m_sAcceptHostname.empty() ? peer.sHost : m_sAcceptHostname;
  bool bAddress = isAddress(sName);
  if (!bAddress)
    SSL_set_tlsext_host_name(lpSsl, sName.c_str());
  if (!m_bInsecure) {
    SSL_set_hostflags(lpSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (bAddress)
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(lpSsl), sName.c_str());
    else
      SSL_set1_host(lpSsl, sName.c_str());
  }
  lpStream->take(reinterpret_cast<const uint8_t *>(peer.sEarly.data()), peer.sEarly.size());
  if (!lpStream->handshake(peer.tDeadline, sWhy))
    return nullptr;
  return lpStream;
}

} // namespace host
