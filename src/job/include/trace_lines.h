// trace_lines.h - the lines that the job core and the printer sessions add to
// the trace: a hook event as a line of an event script (cut from a trace,
// such lines replay the same calls), and the session's own steps.
#pragma once

#include "win16.h"

#include <cstdint>
#include <string>

namespace host {

// "start dc=H", "end dc=H", "text dc=H "..."" or "code dc=H C count=N B ...",
// always with its count. lpData holds the bytes in the hook's layout (text in
// code page 1252).
std::string eventLine(HDC hDC, uint16_t uCode, uint16_t uCount, const uint8_t *lpData);

// "session STEP": a step of a printer session or of its 3270 buffer.
void traceSessionLine(const std::string &sStep);

// "0F": how the records' bytes are named in messages and the trace.
std::string hexByte(uint8_t b);
std::string hexWord(uint16_t u); // "12A0", its high byte first

} // namespace host
