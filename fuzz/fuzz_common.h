// fuzz_common.h - what the fuzz targets share: a scratch directory of the
// process's own, system calls that cannot write outside it or reach the
// network, and the extension loaded afresh for each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Created once per process, on a RAM-backed file system where there is one;
// removed when the process ends. Opens for writing and renames outside it fail,
// connects always fail, and nothing uses the terminal.
const std::string &scratchDir();

// Replaces the file at sPath as a whole (a new file renamed over it), so the
// profile cache never takes it for the file it replaced.
void replaceFile(const std::string &sPath, const void *lpData, size_t cb);

// The extension's state as at load, then LibMain: the profile is read.
void loadExtension();

// Takes bytes from the front of an input.
struct Input {
  const uint8_t *lp;
  size_t cb;

  uint8_t byte() { return cb > 0 ? (cb--, *lp++) : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  size_t take(size_t cbWant) {
    size_t n = cbWant < cb ? cbWant : cb;
    lp += n;
    cb -= n;
    return n;
  }
};

} // namespace fuzz
