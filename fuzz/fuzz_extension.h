// fuzz_extension.h - a Windows directory and a profile for the extension, and
// the emulator's device context it prints on, in the scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

constexpr uint16_t kEmulatorDC = 1;

// The extension as loaded on a profile named sName whose VANTOP.INI holds the
// given text, beside a WIN.INI whose "Directory" is P:\NAME\ and whose port
// LPT1: is a file there. The first time a text is used under its name, the
// files are written and LibMain reads them; the state after that load is kept
// and put back for each later input on the same text, which costs no reading.
void useProfile(const std::string &sName, const void *lpText, size_t cb);

// A document started on the emulator's device context (which writes nowhere).
void beginInput();
// The job ended if it is still open, the document ended, the module unloaded;
// the files the input created removed and the profile's bytes put back, so
// that the next input finds what this one found.
void endInput();

} // namespace fuzz
