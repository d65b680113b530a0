// memory.cpp - KERNEL global memory: movable blocks behind 16-bit handles.
//
// A handle is its slot's index, and slot 0 is never used, so 0 is never a
// handle. The tables have a slot for every handle there can be and never
// move: finding a block's field is one scaled index, and the slots never
// used take no memory. Freed slots are reused, most recent first, and keep their storage:
// the print path takes and frees one block per PASSTHROUGH record, and this
// way a record costs no trip to the system allocator once the first one is
// made.
#include "testhooks.h"
#include "win16.h"

#include <array>
#include <cstring>
#include <new>

namespace {

// Storage is never smaller than this, so that a small block is zeroed by a
// copy of fixed size.
constexpr size_t kSmallBlock = 32;
constexpr size_t kSlots = 0x10000; // slot 0, where handle 0 falls, is never used

// The slots' fields, each in a table of its own, the tables side by side: one
// base address reaches them all, and a handle indexes each with a scale.
// A slot's state is 0 when it is free, else 1 and the block's locks, so that
// a lock tests and counts in one place. Its storage stays with the slot for
// the life of the process.
struct Slots {
  std::array<uint32_t, kSlots> auState;
  std::array<uint8_t *, kSlots> alpData;
  std::array<size_t, kSlots> acbCapacity;
  std::array<HGLOBAL, kSlots> ahNextFree; // while free: the slot freed before it
};
Slots s_slots;
unsigned s_nSlots = 0;  // slots used so far
HGLOBAL s_hFree = 0;    // the slot freed last; 0: none
unsigned s_nFailAt = 0; // for the tests: the Nth allocation from now fails

constexpr uint32_t kFree = 0;
constexpr uint32_t kUnlocked = 1;

void pushFree(HGLOBAL hMem) {
  s_slots.ahNextFree[hMem] = s_hFree;
  s_hFree = hMem;
}

// A slot never used before, put on the free list; 0 when none is left.
HGLOBAL newSlot() {
  if (s_nSlots >= kSlots - 1)
    return 0;
  auto hMem = static_cast<HGLOBAL>(++s_nSlots);
  pushFree(hMem);
  return hMem;
}

bool grow(HGLOBAL hMem, size_t cb) {
  delete[] s_slots.alpData[hMem];
  cb = cb < kSmallBlock ? kSmallBlock : cb;
  s_slots.alpData[hMem] = new (std::nothrow) uint8_t[cb];
  s_slots.acbCapacity[hMem] = s_slots.alpData[hMem] ? cb : 0;
  return s_slots.alpData[hMem] != nullptr;
}

[[gnu::noinline]] HGLOBAL zeroed(uint8_t *lpData, HGLOBAL hMem, size_t cb) {
  std::memset(lpData, 0, cb);
  return hMem;
}

// The first cb bytes, kWidth to twice that many, by two zeroings of fixed size
// that overlap in the middle: a record of a line's text needs no call.
template <size_t kWidth> HGLOBAL zeroedEnds(uint8_t *lpData, HGLOBAL hMem, size_t cb) {
  std::memset(lpData, 0, kWidth);
  std::memset(lpData + cb - kWidth, 0, kWidth);
  return hMem;
}

HGLOBAL take(HGLOBAL hMem, UINT uFlags, size_t cb) {
  s_hFree = s_slots.ahNextFree[hMem];
  s_slots.auState[hMem] = kUnlocked;
  if (!(uFlags & GMEM_ZEROINIT))
    return hMem;
  uint8_t *lpData = s_slots.alpData[hMem];
  if (cb <= kSmallBlock) {
    std::memset(lpData, 0, kSmallBlock);
    return hMem;
  }
  if (cb <= 2 * kSmallBlock)
    return zeroedEnds<kSmallBlock>(lpData, hMem, cb);
  if (cb <= 4 * kSmallBlock)
    return zeroedEnds<2 * kSmallBlock>(lpData, hMem, cb);
  return zeroed(lpData, hMem, cb);
}

// A new slot, new storage, or a failure the tests asked for.
[[gnu::noinline]] HGLOBAL allocSlow(UINT uFlags, size_t cb) {
  if (s_nFailAt != 0 && --s_nFailAt == 0)
    return 0;
  if (s_hFree == 0 && newSlot() == 0)
    return 0;
  if (s_slots.acbCapacity[s_hFree] < cb && !grow(s_hFree, cb))
    return 0; // the slot stays free
  return take(s_hFree, uFlags, cb);
}

} // namespace

// The block freed last is taken again, with its storage when that is large
// enough: one record after another costs no trip to the system allocator.
/* GlobalAlloc (KERNEL.15) */
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  size_t cb = dwBytes; // a block of 0 bytes has storage too: kSmallBlock
  HGLOBAL hMem = s_hFree;
  // Slot 0, where no free slot falls, has no storage; a block of 0 bytes
  // (cb - 1 wraps) is left to the slow path too.
  if (s_nFailAt != 0 || s_slots.acbCapacity[hMem] <= cb - 1)
    return allocSlow(uFlags, cb);
  return take(hMem, uFlags, cb);
}

/* GlobalLock (KERNEL.18) */
void *GlobalLock(HGLOBAL hMem) {
  uint32_t &uState = s_slots.auState[hMem];
  if (uState == kFree) [[unlikely]]
    return nullptr;
  uState++;
  return s_slots.alpData[hMem];
}

/* GlobalUnlock (KERNEL.19): non-zero while the block is still locked */
BOOL GlobalUnlock(HGLOBAL hMem) {
  uint32_t &uState = s_slots.auState[hMem];
  uState -= uState > kUnlocked ? 1 : 0; // a free block has no locks either
  return uState > kUnlocked;
}

/* GlobalFree (KERNEL.17) */
HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (s_slots.auState[hMem] == kFree) [[unlikely]]
    return hMem;
  s_slots.auState[hMem] = kFree;
  pushFree(hMem);
  return 0;
}

namespace win16::test {

void FailGlobalAllocAt(unsigned n) {
  s_nFailAt = n;
}

unsigned GlobalBlocksInUse() {
  unsigned n = 0;
  for (unsigned i = 1; i <= s_nSlots; i++)
    n += s_slots.auState[i] != kFree ? 1 : 0;
  return n;
}

} // namespace win16::test
