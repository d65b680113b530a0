// fuzz_extension.h - a Windows directory and a profile for the extension, and
// the emulator's device context it prints on, in the scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

constexpr uint16_t kEmulatorDC = 1;

// A directory with a WIN.INI whose "Directory" is P:\NAME\ and whose port
// LPT1: is a file there; VANTOP.INI holds the given text.
void useProfile(const std::string &sName, const void *lpText, size_t cb);

// Output files of earlier inputs removed, the extension loaded, a document
// started on the emulator's device context (which writes nowhere).
void beginInput();
// The job ended if it is still open, the document ended, the module unloaded.
void endInput();

} // namespace fuzz
