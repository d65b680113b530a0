// testhooks.h - switches that only tests throw.
#pragma once

namespace win16::test {

// The nth GlobalAlloc from now (1: the very next) fails; 0 fails none.
void FailGlobalAllocAt(unsigned n);

// How many global blocks are in use: a leak shows here.
unsigned GlobalBlocksInUse();

// Every parsed profile is forgotten: the next read parses its file again,
// even one rewritten with the same size within the same second.
void ForgetProfiles();

// How long socket:// destinations try to connect (30 s unless set) and wait
// for the printer to close after a job (also 30 s), in milliseconds.
void SetSocketTimeouts(unsigned uConnectMs, unsigned uCloseMs, unsigned uStallMs = 300000);

} // namespace win16::test
