// eventline.h - a hook event written as a line of an event script, for the
// trace of scsprint: cut from a trace, such lines replay the same calls.
#pragma once

#include "win16.h"

#include <cstdint>
#include <string>

namespace host {

// "start dc=H", "end dc=H", "text dc=H "..."" or "code dc=H C count=N B ...",
// always with its count. lpData holds the bytes in the hook's layout (text in
// code page 1252).
std::string eventLine(HDC hDC, uint16_t uCode, uint16_t uCount, const uint8_t *lpData);

} // namespace host
