// tls.h - TLS on a printer session's connection (OpenSSL): the settings, the
// context made from them once a session (what is trusted, the client's
// certificate), and the handshake that puts a TLS stream over a connected
// socket, from its first byte or after telnet's START_TLS.
//
// The server's certificate is verified unless --insecure says not to: against
// the system's store or --cafile/--capath, and for the host's name or the
// --accept-hostname. No passphrase leaves the context.
#pragma once

#include "session.h"
#include "stream.h"

#include <memory>
#include <string>

struct ssl_ctx_st;

namespace host {

// Where a handshake takes place: the socket, the name connected to, the
// bytes of the server's TLS that were read already, and how long it may take.
struct TlsPeer {
  int fd = -1;
  std::string sHost;
  std::string sEarly;
  Clock::time_point tDeadline;
  int fdStop = -1;
};

class TlsContext {
public:
  TlsContext() = default;
  ~TlsContext();
  TlsContext(const TlsContext &) = delete;
  TlsContext &operator=(const TlsContext &) = delete;

  // False with sError, which names the option whose file cannot be used.
  bool create(const TlsSettings &settings, std::string &sError);

  // The stream once the handshake is done, else null with sWhy (empty when
  // the program is to stop). A certificate that is refused names the reason.
  std::unique_ptr<Stream> handshake(const TlsPeer &peer, std::string &sWhy) const;

private:
  bool trust(const TlsSettings &settings, std::string &sError);
  bool useClientCertificate(const TlsSettings &settings, std::string &sError);

  ssl_ctx_st *m_lpCtx = nullptr;
  std::string m_sAcceptHostname;
  bool m_bInsecure = false;
};

} // namespace host
