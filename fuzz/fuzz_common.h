// fuzz_common.h - what the fuzz targets share: a scratch directory of the
// process's own, system calls that cannot write outside it or reach the
// network, the extension loaded afresh, and the check that an input run twice
// leaves the same trace.
#pragma once

#include "scsdecode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// Created once per process, on a RAM-backed file system where there is one;
// removed when the process ends. Opens for writing and renames outside it fail,
// connects always fail, and nothing uses the terminal.
const std::string &scratchDir();

// Writes the file at sPath with these bytes and no others, and makes the
// platform forget every profile it parsed, so that the next read sees them.
void writeFile(const std::string &sPath, const void *lpData, size_t cb);

// Whether the platform opened sPath for writing or renamed a file onto it
// since the last removeCreatedFiles.
bool wasWritten(const std::string &sPath);
// Removes the files that the platform created (or renamed into place) since
// the last call: an output file left by one input would change the next.
void removeCreatedFiles();

// The extension's state as at load, then LibMain: the profile is read.
void loadExtension();

// Runs one input; with SCSXT_FUZZ_TWICE=1 in the environment, runs it twice
// with the trace on and stops the process when the two traces differ: each
// input must find the state that the one before it found.
void runInput(void (*pfnRun)(const uint8_t *lpData, size_t cb), const uint8_t *lpData, size_t cb);

// The decoder's switches from a byte of an input: bits 0-2 literal controls,
// all D2, ATRN as TRN; bits 3-4 the host code page (37, 273, 500 or 1140).
host::DecoderSettings decoderOptions(uint8_t bSwitches);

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

// A protocol's layers fed an input whole and in the pieces its first byte
// seeds (run(bSwitches, uSeed, lpBytes, cb), uSeed 0: whole): what they
// tell must be the same, or the process stops.
template <typename Run> int sameWholeAndInPieces(const uint8_t *lpData, size_t cb, Run run) {
  if (cb < 1)
    return 0;
  if (run(lpData[0], 0u, lpData + 1, cb - 1) != run(lpData[0], lpData[0] | 1u, lpData + 1, cb - 1))
    std::abort();
  return 0;
}

} // namespace fuzz
