// testhooks.h - switches that only tests throw.
#pragma once

namespace win16::test {

// The nth GlobalAlloc from now (1: the very next) fails; 0 fails none.
void FailGlobalAllocAt(unsigned n);

// How many global blocks are in use: a leak shows here.
unsigned GlobalBlocksInUse();

} // namespace win16::test
