// trace_lines.cpp - hook events as event script lines, and the sessions'
// lines.
#include "trace_lines.h"

#include "host.h"
#include "scscodes.h"

#include <cstdio>

namespace host {

namespace {

// The bytes that a script string cannot hold as they are: the controls, and
// the five that code page 1252 leaves undefined, which would come back from
// UTF-8 as C1 controls only by the platform's convention.
bool needsHexEscape(uint8_t b) {
  return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

void appendScriptString(std::string &s, const uint8_t *lpText, uint16_t cb) {
  s += '"';
  for (uint16_t i = 0; i < cb; i++) {
    uint8_t b = lpText[i];
    switch (b) {
    case '\\':
      s += "\\\\";
      break;
    case '"':
      s += "\\\"";
      break;
    case '\n':
      s += "\\n";
      break;
    case '\r':
      s += "\\r";
      break;
    case '\t':
      s += "\\t";
      break;
    default:
      if (needsHexEscape(b))
        win16::trace::appendHexEscape(s, b);
      else
        win16::charset::appendUtf8(s, win16::charset::cp1252ToUnicode(b));
    }
  }
  s += '"';
}

// The parameter bytes of a code event: its count of them, one fewer for the
// two-byte codes, whose count takes in their length byte.
uint16_t parameterBytes(uint16_t uCode, uint16_t uCount) {
  if (isTwoByteCode(uCode))
    return uCount == 0 ? 0 : static_cast<uint16_t>(uCount - 1);
  return uCount;
}

} // namespace

std::string eventLine(HDC hDC, uint16_t uCode, uint16_t uCount, const uint8_t *lpData) {
  std::string sDC = " dc=" + std::to_string(hDC);
  if (uCode == SCS_JOBSTART)
    return "start" + sDC;
  if (uCode == SCS_JOBEND)
    return "end" + sDC;
  std::string s;
  if (uCode == SCS_TEXT) {
    s = "text" + sDC + " ";
    appendScriptString(s, lpData, uCount);
    return s;
  }
  char szCode[8];
  std::snprintf(szCode, sizeof szCode, "%02X", unsigned{uCode});
  s = "code" + sDC + " " + szCode + " count=" + std::to_string(uCount);
  win16::trace::appendHex(s, lpData, parameterBytes(uCode, uCount));
  return s;
}

void traceSessionLine(const std::string &sStep) {
  win16::host::TraceLine("session " + sStep);
}

std::string hexByte(uint8_t b) {
  const char *szDigits = "0123456789ABCDEF";
  return {szDigits[b >> 4], szDigits[b & 0x0F]};
}

std::string hexWord(uint16_t u) {
  return hexByte(static_cast<uint8_t>(u >> 8)) + hexByte(static_cast<uint8_t>(u & 0xFF));
}

} // namespace host
