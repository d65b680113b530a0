// stream.cpp - the plain socket's stream and the socket calls every stream
// makes.
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace host {

namespace {

class PlainStream : public Stream {
public:
  explicit PlainStream(int fd) : m_fd(fd) {}
  ssize_t read(uint8_t *lpBytes, size_t cb, std::string &sWhy) override {
    return receive(m_fd, lpBytes, cb, sWhy);
  }
  bool write(std::string &sOut, std::string &sWhy) override { return sendAll(m_fd, sOut, sWhy); }

private:
  int m_fd;
};

std::string lost() {
  return std::string("the connection was lost: ") + std::strerror(errno);
}

} // namespace

std::unique_ptr<Stream> plainStream(int fd) {
  return std::make_unique<PlainStream>(fd);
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

bool sendAll(int fd, std::string &sOut, std::string &sWhy) {
  size_t iDone = 0;
  while (iDone < sOut.size()) {
    ssize_t cb = send(fd, sOut.data() + iDone, sOut.size() - iDone, MSG_NOSIGNAL);
    if (cb < 0 && errno == EINTR)
      continue;
    if (cb <= 0) {
      sWhy = lost();
      return false;
    }
    iDone += static_cast<size_t>(cb);
  }
  sOut.clear();
  return true;
}

int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 1 << 30));
}

Wait awaitSocket(int fd, short uEvents, int fdStop, Clock::time_point tDeadline) {
  pollfd aFds[2] = {{fd, uEvents, 0}, {fdStop, POLLIN, 0}};
  int n;
  while ((n = poll(aFds, 2, msUntil(tDeadline))) < 0 && errno == EINTR)
    ;
  if (n == 0)
    return Wait::TimedOut;
  return aFds[1].revents ? Wait::Stopped : Wait::Ready;
}

} // namespace host
