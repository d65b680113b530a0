// print.cpp - the output primitives: every byte for a printer leaves through
// vfPrintBuffer as one PASSTHROUGH record, every byte for the output file
// through WriteFilePrint as one append; nothing is buffered between calls.
#include "scsxt.h"

#include <bit>
#include <cstddef>
#include <cstring>

static_assert(offsetof(tagPass, bData) == 2, "the record has no gap");
static_assert(std::endian::native == std::endian::little, "wCount is stored little-endian");

void vfPrintBuffer(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  if (uLen == 0)
    return;
  // The size is formed in 32 bits: a record of 65535 bytes still has room.
  HGLOBAL hData = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(uLen) + 2);
  if (hData == 0)
    return; // no block: these bytes are dropped
  auto pfData = static_cast<tagPass *>(GlobalLock(hData));
  if (pfData) {
    std::memcpy(pfData->bData, lpData, uLen);
    pfData->wCount = uLen;
    Escape(hDC, PASSTHROUGH, static_cast<int16_t>(uLen), pfData, nullptr);
    GlobalUnlock(hData);
  }
  GlobalFree(hData);
}

// Bytes that arrive while no output file is open (between jobs) are dropped:
// hPFile then names a file that is closed, or the report file.
void WriteFilePrint(const uint8_t *lpData, uint16_t uLen) {
  if (bFileOpen == 0)
    return;
  _lseek(hPFile, 0, 2);
  _lwrite(hPFile, reinterpret_cast<LPCSTR>(lpData), uLen);
}

void sendBytes(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  if (outputdev == 1)
    WriteFilePrint(lpData, uLen);
  else
    vfPrintBuffer(hDC, lpData, uLen);
}

// The count byte itself is never sent.
void send_ESC(HDC hDC, const uint8_t *cpfEsc) {
  uint8_t bLen = cpfEsc[0];
  if (bLen != 0)
    sendBytes(hDC, cpfEsc + 1, bLen);
}

void sendXTR(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  vfPrintBuffer(hDC, lpData, uLen);
}

// All the margin's blanks in one record; the margin never reaches a file. The
// buffer holds the widest margin that set horizontal format can give (254).
void sendLeftMg(HDC hDC) {
  if (outputdev == 1)
    return;
  uint8_t szSpace[255];
  std::memset(szSpace, ' ', cLeftSpace);
  vfPrintBuffer(hDC, szSpace, cLeftSpace);
}
