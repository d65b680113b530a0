// hook_calls.h - the hook called as the emulator calls it, and the trace line
// of the bytes it sends.
#pragma once

#include "win16.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// The event with its parameters at the very end of their block, so that the
// sanitizers catch a read beyond them (even when there are none: a block of 0
// bytes may still have one). uCount is the count the emulator passes.
int16_t hookEvent(uint16_t uCode, uint16_t uCount, const Bytes &aData, HDC hDC = 1);

// A job start; the emulator passes no parameters with it.
int16_t hookJobStart(HDC hDC = 1);

// A code whose count is the number of its parameter bytes.
int16_t hookCode(uint16_t uCode, const Bytes &aData = {}, HDC hDC = 1);

// A text run, placed like every event's parameters.
int16_t hookText(std::string_view s, HDC hDC = 1);

// A counted string of the extension's state (an override, a sequence): the
// count byte, then the bytes.
void setString(uint8_t *lpString, const Bytes &a);

// " 41 42 ...": the bytes in hex, as a trace line lists them.
std::string hexBytes(std::string_view s);

// "escape dc=1 passthrough n=K B ...": the trace line of the bytes sent.
std::string passthrough(const Bytes &a);
std::string passthrough(std::string_view s);
std::string passthrough(size_t n, uint8_t b);

} // namespace testing_support
