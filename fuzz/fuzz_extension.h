// fuzz_extension.h - the profiles the extension runs on in the fuzz targets,
// each with its Windows directory, and the emulator's device context it
// prints on, all in the scratch directory.
#pragma once

#include "scsdecode.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

constexpr uint16_t kEmulatorDC = 1;

// A few profiles that switch the extension's paths on (printer mode with
// every string, the translation table, numbered files, one output file, the
// file dialog, a raw device context), then the example profiles pcl and escp.
constexpr size_t kProfiles = 8;

// The extension as loaded on profile i: a VANTOP.INI in P:\i\ beside a WIN.INI
// whose "Directory" is that and whose port LPT1: is a file there. The first
// time, LibMain reads them and the state after the load is kept; every later
// time that state is put back, which costs no reading.
void useProfile(size_t iProfile);

// A document started on the emulator's device context (which writes nowhere).
void beginInput();
// The job ended if it is still open, the document ended, the module unloaded;
// the files the input created removed and the profile's bytes put back, so
// that the next input finds what this one found.
void endInput();

// Each event straight into the extension's hook, on the emulator's device
// context; warnings go nowhere.
host::EventSink &hookSink();

} // namespace fuzz
