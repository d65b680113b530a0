// hook_calls.cpp - the hook called as the emulator calls it.
#include "hook_calls.h"

#include "scsxt.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace testing_support {

int16_t hookEvent(uint16_t uCode, uint16_t uCount, const Bytes &aData, HDC hDC) {
  auto lpBlock = std::make_unique<uint8_t[]>(aData.size() + 1);
  std::copy(aData.begin(), aData.end(), lpBlock.get() + 1);
  return SCSHook(hDC, uCode, uCount, lpBlock.get() + 1);
}

int16_t hookJobStart(HDC hDC) {
  return SCSHook(hDC, SCS_JOBSTART, 0, nullptr);
}

int16_t hookCode(uint16_t uCode, const Bytes &aData, HDC hDC) {
  return hookEvent(uCode, static_cast<uint16_t>(aData.size()), aData, hDC);
}

int16_t hookText(std::string_view s, HDC hDC) {
  return hookEvent(SCS_TEXT, static_cast<uint16_t>(s.size()), Bytes(s.begin(), s.end()), hDC);
}

void setString(uint8_t *lpString, const Bytes &a) {
  lpString[0] = static_cast<uint8_t>(a.size());
  std::copy(a.begin(), a.end(), lpString + 1);
}

std::string hexBytes(std::string_view s) {
  std::string sHex;
  char aHex[4];
  for (unsigned char c : s) {
    std::snprintf(aHex, sizeof aHex, " %02X", c);
    sHex += aHex;
  }
  return sHex;
}

std::string passthrough(std::string_view s) {
  return "escape dc=1 passthrough n=" + std::to_string(s.size()) + hexBytes(s);
}

std::string passthrough(const Bytes &a) {
  return passthrough(std::string_view(reinterpret_cast<const char *>(a.data()), a.size()));
}

std::string passthrough(size_t n, uint8_t b) {
  return passthrough(Bytes(n, b));
}

} // namespace testing_support
