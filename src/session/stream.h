// stream.h - the bytes of a printer session's connection, read and written
// the same way over a plain socket and over TLS. The waits on the socket and
// the sends are the platform's network layer (win16::net in host.h): each
// ends at a deadline or when the program is to stop.
#pragma once

#include "host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace host {

using win16::net::Clock;

// What read() and receive() answer when the server has closed the connection
// in order; -1 is a connection lost.
inline constexpr ssize_t kClosed = -2;

class Stream {
public:
  virtual ~Stream() = default;
  // Once the socket is readable, or while hasBuffered(): the count of bytes
  // read; 0 when none are there yet; kClosed or -1 when the connection has
  // ended, sWhy saying why.
  virtual ssize_t read(uint8_t *lpBytes, size_t cb, std::string &sWhy) = 0;
  // All of sOut to the server, then sOut emptied; false with sWhy.
  virtual bool write(std::string &sOut, std::string &sWhy) = 0;
  // Whether read() may have bytes that the socket no longer shows (TLS took
  // them off it already): the socket is then not polled before reading.
  virtual bool hasBuffered() const { return false; }
};

// The socket's bytes as they are; the socket stays the caller's to close.
// A send gives up once fdStop is readable.
std::unique_ptr<Stream> plainStream(int fd, int fdStop);

// The bytes the socket has now, without waiting: their count, 0 for none
// yet, kClosed or -1 with sWhy when the connection has ended.
ssize_t receive(int fd, uint8_t *lpBytes, size_t cb, std::string &sWhy);
// Everything of sOut on the socket, however many sends it takes, then sOut
// emptied; false with sWhy, also once fdStop is readable.
bool sendAll(int fd, int fdStop, std::string &sOut, std::string &sWhy);

} // namespace host
