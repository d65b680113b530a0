// memory.cpp - KERNEL global memory: movable blocks behind 16-bit handles.
//
// A handle is its slot's index, and slot 0 is never used, so 0 is never a
// handle. The table has a slot for every handle there can be and never
// moves: finding a block is one index and one test, and the slots never used
// take no memory. Freed slots are reused, most recent first, and keep their
// storage: the print path takes and frees one block per PASSTHROUGH record,
// and this way a record costs no trip to the system allocator once the first
// one is made.
#include "testhooks.h"
#include "win16.h"

#include <array>
#include <cstring>
#include <new>

namespace {

// Storage is never smaller than this, so that a small block is zeroed by a
// copy of fixed size.
constexpr size_t kSmallBlock = 32;

// A power of two in size, so that finding a handle's block needs no division.
// The storage of a slot stays with it for the life of the process.
struct alignas(32) Block {
  uint8_t *lpData = nullptr;
  size_t cbCapacity = 0;
  uint16_t uLocks = 0; // 0 whenever the block is free
  bool bInUse = false;
  HGLOBAL hNextFree = 0; // while free: the slot freed before it
};

std::array<Block, 0x10000> s_aBlocks; // slot 0, where handle 0 falls, is never used
unsigned s_nSlots = 0;                // slots used so far
HGLOBAL s_hFree = 0;                  // the slot freed last; 0: none
unsigned s_nFailAt = 0;               // for the tests: the Nth allocation from now fails

void pushFree(Block &blk, HGLOBAL hMem) {
  blk.hNextFree = s_hFree;
  s_hFree = hMem;
}

// A slot never used before, put on the free list; 0 when none is left.
HGLOBAL newSlot() {
  if (s_nSlots >= s_aBlocks.size() - 1)
    return 0;
  auto hMem = static_cast<HGLOBAL>(++s_nSlots);
  pushFree(s_aBlocks[hMem], hMem);
  return hMem;
}

bool grow(Block &blk, size_t cb) {
  delete[] blk.lpData;
  cb = cb < kSmallBlock ? kSmallBlock : cb;
  blk.lpData = new (std::nothrow) uint8_t[cb];
  blk.cbCapacity = blk.lpData ? cb : 0;
  return blk.lpData != nullptr;
}

[[gnu::noinline]] HGLOBAL zeroed(const Block &blk, HGLOBAL hMem, size_t cb) {
  std::memset(blk.lpData, 0, cb);
  return hMem;
}

// The first cb bytes, kWidth to twice that many, by two zeroings of fixed size
// that overlap in the middle: a record of a line's text needs no call.
template <size_t kWidth> HGLOBAL zeroedEnds(const Block &blk, HGLOBAL hMem, size_t cb) {
  std::memset(blk.lpData, 0, kWidth);
  std::memset(blk.lpData + cb - kWidth, 0, kWidth);
  return hMem;
}

HGLOBAL take(Block &blk, HGLOBAL hMem, UINT uFlags, size_t cb) {
  s_hFree = blk.hNextFree;
  blk.bInUse = true;
  if (!(uFlags & GMEM_ZEROINIT))
    return hMem;
  if (cb <= kSmallBlock) {
    std::memset(blk.lpData, 0, kSmallBlock);
    return hMem;
  }
  if (cb <= 2 * kSmallBlock)
    return zeroedEnds<kSmallBlock>(blk, hMem, cb);
  if (cb <= 4 * kSmallBlock)
    return zeroedEnds<2 * kSmallBlock>(blk, hMem, cb);
  return zeroed(blk, hMem, cb);
}

// A new slot, new storage, or a failure the tests asked for.
[[gnu::noinline]] HGLOBAL allocSlow(UINT uFlags, size_t cb) {
  if (s_nFailAt != 0 && --s_nFailAt == 0)
    return 0;
  if (s_hFree == 0 && newSlot() == 0)
    return 0;
  Block &blk = s_aBlocks[s_hFree];
  if (blk.cbCapacity < cb && !grow(blk, cb))
    return 0; // the slot stays free
  return take(blk, s_hFree, uFlags, cb);
}

} // namespace

// The block freed last is taken again, with its storage when that is large
// enough: one record after another costs no trip to the system allocator.
/* GlobalAlloc (KERNEL.15) */
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  size_t cb = dwBytes; // a block of 0 bytes has storage too: kSmallBlock
  HGLOBAL hMem = s_hFree;
  Block &blk = s_aBlocks[hMem];
  if (s_nFailAt != 0 || hMem == 0 || blk.cbCapacity < cb)
    return allocSlow(uFlags, cb);
  return take(blk, hMem, uFlags, cb);
}

/* GlobalLock (KERNEL.18) */
void *GlobalLock(HGLOBAL hMem) {
  Block &blk = s_aBlocks[hMem];
  if (!blk.bInUse)
    return nullptr;
  blk.uLocks++;
  return blk.lpData;
}

/* GlobalUnlock (KERNEL.19): non-zero while the block is still locked */
BOOL GlobalUnlock(HGLOBAL hMem) {
  Block &blk = s_aBlocks[hMem];
  if (blk.uLocks == 0) // a free block has none
    return 0;
  return --blk.uLocks != 0;
}

/* GlobalFree (KERNEL.17) */
HGLOBAL GlobalFree(HGLOBAL hMem) {
  Block &blk = s_aBlocks[hMem];
  if (!blk.bInUse)
    return hMem;
  blk.bInUse = false;
  blk.uLocks = 0;
  pushFree(blk, hMem);
  return 0;
}

namespace win16::test {

void FailGlobalAllocAt(unsigned n) {
  s_nFailAt = n;
}

unsigned GlobalBlocksInUse() {
  unsigned n = 0;
  for (unsigned i = 1; i <= s_nSlots; i++)
    n += s_aBlocks[i].bInUse ? 1 : 0;
  return n;
}

} // namespace win16::test
