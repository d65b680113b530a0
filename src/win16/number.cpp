// number.cpp - the one reader of the numbers a user writes, whoever wrote them.
#include "host.h"

#include <charconv>

namespace win16::host {

// from_chars into an unsigned type already refuses blanks and both signs, and
// says when the digits overflow; the bounds are the caller's.
bool ReadNumber(std::string_view sv, unsigned uMin, unsigned uMax, unsigned &uValue, int iBase) {
  unsigned u = 0;
  auto [lpEnd, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), u, iBase);
  if (sv.empty() || ec != std::errc() || lpEnd != sv.data() + sv.size() || u < uMin || u > uMax)
    return false;
  uValue = u;
  return true;
}

} // namespace win16::host
