// trace.h - the call trace: one line for every call of the emulated interface
// that a printer, a file or a person could notice, printed when the call returns.
//
// Off (no sink), a call pays one test of g_lpTrace; the line is only built
// inside WIN16_TRACE, so its arguments cost nothing then.
#pragma once

#include "host.h" // appendHex, appendHexEscape

#include <cstddef>
#include <cstdio>
#include <string>

namespace win16::trace {

// Where the lines go; null while tracing is off. The library's own: a test of
// it costs no look-up.
[[gnu::visibility("hidden")]] extern FILE *g_lpTrace;

void emit(const std::string &sLine); // the line and a line feed

// Appends the bytes in double quotes: backslash and quote escaped, every byte
// below 0x20 and from 0x7F up as \xNN, so that a trace holds no raw control byte.
void appendQuoted(std::string &s, const char *lpBytes, size_t cb);
void appendQuoted(std::string &s, const char *sz);

} // namespace win16::trace

#define WIN16_TRACE(stmt)                                                                          \
  do {                                                                                             \
    if (win16::trace::g_lpTrace) {                                                                 \
      stmt;                                                                                        \
    }                                                                                              \
  } while (0)
