// stream.cpp - the plain socket's stream and the socket calls every stream
// makes.
#include "stream.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace host {

namespace {

class PlainStream : public Stream {
public:
  PlainStream(int fd, int fdStop) : m_fd(fd), m_fdStop(fdStop) {}
  ssize_t read(uint8_t *lpBytes, size_t cb, std::string &sWhy) override {
    return receive(m_fd, lpBytes, cb, sWhy);
  }
  bool write(std::string &sOut, std::string &sWhy) override {
    return sendAll(m_fd, m_fdStop, sOut, sWhy);
  }

private:
  int m_fd;
  int m_fdStop;
};

std::string lost() {
  return std::string("the connection was lost: ") + std::strerror(errno);
}

} // namespace

std::unique_ptr<Stream> plainStream(int fd, int fdStop) {
  return std::make_unique<PlainStream>(fd, fdStop);
}

ssize_t receive(int fd, uint8_t *lpBytes, size_t cb, std::string &sWhy) {
  ssize_t cbRead = recv(fd, lpBytes, cb, MSG_DONTWAIT);
  if (cbRead < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return 0;
  if (cbRead == 0) {
    sWhy = "the server closed the connection";
    return kClosed;
  }
  if (cbRead < 0) {
    sWhy = lost();
    return -1;
  }
  return cbRead;
}

bool sendAll(int fd, int fdStop, std::string &sOut, std::string &sWhy) {
  if (!win16::net::sendAll(fd, sOut.data(), sOut.size(), fdStop)) {
    sWhy = lost();
    return false;
  }
  sOut.clear();
  return true;
}

} // namespace host
