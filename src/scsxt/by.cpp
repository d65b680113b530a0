// by.cpp - the escape bypass: host text that carries printer bytes as a lead
// character and two hex digits. Every piece goes out in the text's own order,
// and a sequence may be split over text runs, so its state lives in globals.
#include "scsxt.h"

#include <cstring>

namespace {

// b is a hex digit, already upper-cased.
uint8_t hexValue(uint8_t b) {
  return static_cast<uint8_t>(b >= 'A' ? b - 0x37 : b - 0x30);
}

// Plain text is sent straight from the caller's buffer. A stretch before or
// between sequences may be empty and then makes no call at all (a file write
// of 0 bytes would cut the file where it stands).
void sendPlainRun(HDC hDC, const uint8_t *lpData, uint16_t iStart, uint16_t iEnd) {
  if (iEnd > iStart)
    sendBytes(hDC, lpData + iStart, static_cast<uint16_t>(iEnd - iStart));
}

// A sequence that is not lead character and two hex digits is no escape: its
// bytes go out as they came in.
void sendSequence(HDC hDC) {
  uint16_t uch = getEscape(szByPass + 1);
  if ((uch >> 8) != 0) {
    sendBytes(hDC, szByPass, 3);
    return;
  }
  auto bch = static_cast<uint8_t>(uch & 0xFF);
  sendBytes(hDC, &bch, 1);
}

void endSequence() {
  bActCount = 0;
  std::memset(szByPass, 0, sizeof szByPass);
}

} // namespace

// The characters are upper-cased as copies: a sequence that is sent unchanged
// keeps its case.
uint16_t getEscape(const uint8_t *lpData) {
  uint8_t bHigh = lpData[0];
  uint8_t bLow = lpData[1];
  AnsiUpperBuff(reinterpret_cast<LPSTR>(&bHigh), 1);
  AnsiUpperBuff(reinterpret_cast<LPSTR>(&bLow), 1);
  uint8_t bIndicator = 1;
  if (isHexDigit(static_cast<char>(bHigh)) && isHexDigit(static_cast<char>(bLow))) {
    bHigh = static_cast<uint8_t>(hexValue(bHigh) << 4 | hexValue(bLow));
    bIndicator = 0;
  }
  return static_cast<uint16_t>(bIndicator * 256 + bHigh);
}

// The byte that completes a sequence is never looked at again, so a lead
// character inside an invalid sequence goes out with it and starts nothing.
void convertByPass(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  uint16_t iStart = 0; // where the pending plain run begins
  for (uint16_t i = 0; i < uLen; i++) {
    uint8_t b = lpData[i];
    if (bActCount == 0) {
      if (b != cBypassChar)
        continue;
      sendPlainRun(hDC, lpData, iStart, i);
      szByPass[0] = b;
      bActCount = 1;
    } else if (bActCount == 1) {
      szByPass[1] = b;
      bActCount = 2;
      if (b == cBypassChar) { // a doubled lead character stands for itself
        sendBytes(hDC, szByPass, 1);
        endSequence();
      }
    } else {
      szByPass[2] = b;
      sendSequence(hDC);
      endSequence();
    }
    iStart = static_cast<uint16_t>(i + 1);
  }
  sendPlainRun(hDC, lpData, iStart, uLen);
}
