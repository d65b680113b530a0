// memory.cpp - KERNEL global memory: movable blocks behind 16-bit handles.
//
// A handle is an index into the block table plus one, so 0 is never a handle.
// Freed slots are reused, most recent first, and keep their storage: the print
// path takes and frees one block per PASSTHROUGH record, and this way a record
// costs no trip to the system allocator once the first one is made.
#include "testhooks.h"
#include "win16.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A power of two in size, so that finding a handle's block needs no division.
struct alignas(32) Block {
  std::unique_ptr<uint8_t[]> lpData; // kept when the block is freed
  size_t cbCapacity = 0;
  uint16_t uLocks = 0;
  bool bInUse = false;
  HGLOBAL hNextFree = 0; // while free: the slot freed before it
};

std::vector<Block> s_aBlocks;
HGLOBAL s_hFree = 0; // the slot freed last; 0: none
unsigned s_nFailAt = 0;

Block *blockOf(HGLOBAL hMem) {
  size_t i = hMem - 1u; // 0 wraps to the largest index
  if (i >= s_aBlocks.size() || !s_aBlocks[i].bInUse)
    return nullptr;
  return &s_aBlocks[i];
}

void pushFree(HGLOBAL hMem) {
  s_aBlocks[hMem - 1u].hNextFree = s_hFree;
  s_hFree = hMem;
}

// A slot never used before, put on the free list; 0 when none is left.
[[gnu::noinline]] HGLOBAL newSlot() {
  if (s_aBlocks.size() >= 0xFFFF)
    return 0;
  s_aBlocks.emplace_back();
  auto hMem = static_cast<HGLOBAL>(s_aBlocks.size());
  pushFree(hMem);
  return hMem;
}

[[gnu::noinline]] bool grow(Block &blk, size_t cb) {
  blk.lpData.reset(new (std::nothrow) uint8_t[cb]);
  blk.cbCapacity = blk.lpData ? cb : 0;
  return blk.lpData != nullptr;
}

HGLOBAL take(HGLOBAL hMem, UINT uFlags, size_t cb) {
  Block &blk = s_aBlocks[hMem - 1u];
  s_hFree = blk.hNextFree;
  blk.uLocks = 0;
  blk.bInUse = true;
  if (uFlags & GMEM_ZEROINIT)
    std::memset(blk.lpData.get(), 0, cb);
  return hMem;
}

// A new slot, new storage, or a failure the tests asked for.
[[gnu::noinline]] HGLOBAL allocSlow(UINT uFlags, size_t cb) {
  if (s_nFailAt != 0 && --s_nFailAt == 0)
    return 0;
  if (s_hFree == 0 && newSlot() == 0)
    return 0;
  if (s_aBlocks[s_hFree - 1u].cbCapacity < cb && !grow(s_aBlocks[s_hFree - 1u], cb))
    return 0; // the slot stays free
  return take(s_hFree, uFlags, cb);
}

} // namespace

// The block freed last is taken again, with its storage when that is large
// enough: one record after another costs no trip to the system allocator.
/* GlobalAlloc (KERNEL.15) */
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  size_t cb = dwBytes ? dwBytes : 1;
  HGLOBAL hMem = s_hFree;
  if (s_nFailAt != 0 || hMem == 0 || s_aBlocks[hMem - 1u].cbCapacity < cb)
    return allocSlow(uFlags, cb);
  return take(hMem, uFlags, cb);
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
  lpBlk->bInUse = false;
  lpBlk->uLocks = 0;
  pushFree(hMem);
  return 0;
}

namespace win16::test {

void FailGlobalAllocAt(unsigned n) {
  s_nFailAt = n;
}

unsigned GlobalBlocksInUse() {
  unsigned n = 0;
  for (const Block &blk : s_aBlocks)
    n += blk.bInUse ? 1 : 0;
  return n;
}

} // namespace win16::test
