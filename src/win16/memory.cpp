// memory.cpp - KERNEL global memory: movable blocks behind 16-bit handles.
//
// A handle is an index into the block table plus one, so 0 is never a handle.
// Freed slots are reused, most recent first, which keeps GlobalAlloc and
// GlobalFree constant-time on the print path (one pair per PASSTHROUGH record).
#include "testhooks.h"
#include "win16.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Block {
  std::unique_ptr<uint8_t[]> lpData; // null: the slot is free
  uint16_t uLocks = 0;
};

std::vector<Block> s_aBlocks;
std::vector<HGLOBAL> s_aFree;
unsigned s_nFailAt = 0;

Block *blockOf(HGLOBAL hMem) {
  if (hMem == 0 || hMem > s_aBlocks.size())
    return nullptr;
  Block &blk = s_aBlocks[hMem - 1u];
  return blk.lpData ? &blk : nullptr;
}

} // namespace

/* GlobalAlloc (KERNEL.15) */
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  if (s_nFailAt != 0 && --s_nFailAt == 0)
    return 0;
  HGLOBAL hMem;
  if (!s_aFree.empty()) {
    hMem = s_aFree.back();
    s_aFree.pop_back();
  } else if (s_aBlocks.size() < 0xFFFF) {
    s_aBlocks.emplace_back();
    hMem = static_cast<HGLOBAL>(s_aBlocks.size());
  } else {
    return 0;
  }
  size_t cb = dwBytes ? dwBytes : 1;
  Block &blk = s_aBlocks[hMem - 1u];
  blk.lpData.reset((uFlags & GMEM_ZEROINIT) ? new (std::nothrow) uint8_t[cb]()
                                            : new (std::nothrow) uint8_t[cb]);
  if (!blk.lpData) {
    s_aFree.push_back(hMem);
    return 0;
  }
  blk.uLocks = 0;
  return hMem;
}

/* GlobalLock (KERNEL.18) */
void *GlobalLock(HGLOBAL hMem) {
  Block *lpBlk = blockOf(hMem);
  if (!lpBlk)
    return nullptr;
  lpBlk->uLocks++;
  return lpBlk->lpData.get();
}

/* GlobalUnlock (KERNEL.19): non-zero while the block is still locked */
BOOL GlobalUnlock(HGLOBAL hMem) {
  Block *lpBlk = blockOf(hMem);
  if (!lpBlk || lpBlk->uLocks == 0)
    return 0;
  return --lpBlk->uLocks != 0;
}

/* GlobalFree (KERNEL.17) */
HGLOBAL GlobalFree(HGLOBAL hMem) {
  Block *lpBlk = blockOf(hMem);
  if (!lpBlk)
    return hMem;
  lpBlk->lpData.reset();
  lpBlk->uLocks = 0;
  s_aFree.push_back(hMem);
  return 0;
}

namespace win16::test {

void FailGlobalAllocAt(unsigned n) {
  s_nFailAt = n;
}

unsigned GlobalBlocksInUse() {
  unsigned n = 0;
  for (const Block &blk : s_aBlocks)
    n += blk.lpData ? 1 : 0;
  return n;
}

} // namespace win16::test
