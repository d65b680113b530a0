// loader.h - what the loader gives the rest of the platform: the resources of
// a module that LoadLibrary loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace win16::res {

// The data of the record of that type and number among the resources of a
// module that LoadLibrary loaded (hModule); empty when there is none. The
// bytes stay valid until the module is freed.
std::optional<std::span<const uint8_t>> findResource(uint16_t hModule, uint16_t uType,
                                                     uint16_t uId);

} // namespace win16::res
