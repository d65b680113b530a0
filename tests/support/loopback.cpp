#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

int listenOnLoopback(uint16_t &uPort, int iBacklog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int iOn = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uPort);
  socklen_t cb = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), cb) != 0 || listen(fd, iBacklog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &cb) != 0) {
    close(fd);
    return -1;
  }
  uPort = ntohs(addr.sin_port);
  return fd;
}

} // namespace testing_support
