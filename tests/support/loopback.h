// loopback.h - a listening TCP socket on 127.0.0.1, a printer's raw port for
// the tests that play the printer.
#pragma once

#include <cstdint>

namespace testing_support {

// Listens on uPort (0: any free port) with the given backlog; the socket, or
// -1. uPort holds the port it listens on.
int listenOnLoopback(uint16_t &uPort, int iBacklog = 8);

} // namespace testing_support
