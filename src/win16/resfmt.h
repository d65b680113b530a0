// resfmt.h - the layout of a module's resources, as the resource compiler
// writes them into the section ".scsxt.rc" of the module file and the loader
// reads them back.
//
// The section is a run of records, each: the type (16 bits), the number (16
// bits), the size of the data (32 bits), all little-endian, then the data.
#pragma once

#include <cstdint>

namespace win16::res {

constexpr const char *kSection = ".scsxt.rc";
constexpr uint16_t kTypeDescription = 0xFFFF; // the module description text, number 0
constexpr uint16_t kTypeDialog = 5;           // a dialog template

constexpr uint32_t kHeaderSize = 8;

} // namespace win16::res
