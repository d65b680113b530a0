// le.h - little-endian numbers in byte buffers: the module's resource
// records, a passthrough record's count, UTF-32LE characters.
#pragma once

#include <cstdint>

namespace win16 {

inline uint16_t le16(const uint8_t *lp) {
  return static_cast<uint16_t>(lp[0] | lp[1] << 8);
}

inline uint32_t le32(const uint8_t *lp) {
  return uint32_t{lp[0]} | uint32_t{lp[1]} << 8 | uint32_t{lp[2]} << 16 | uint32_t{lp[3]} << 24;
}

} // namespace win16
