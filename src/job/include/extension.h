// extension.h - the printer extension as the host programs drive it: the
// module loaded through the platform's loader, and its hook.
#pragma once

#include "scsxt_api.h"

#include <cstdint>
#include <string>

namespace host {

class Extension {
public:
  static constexpr const char *kModuleName = "SCSXT";

  Extension() = default;
  ~Extension() { unload(); }
  Extension(const Extension &) = delete;
  Extension &operator=(const Extension &) = delete;

  // LoadLibrary: the module's LibMain runs and reads the profile. False, with
  // sError saying why, when the module cannot be loaded or has no hook.
  bool load(std::string &sError);
  // FreeLibrary (WEP): the next load starts from the module's data image again.
  void unload();
  bool isLoaded() const { return m_pfnHook != nullptr; }

  // The module description from the module file's resources, in UTF-8,
  // without loading the module. False, with sError, when there is no module.
  static bool description(std::string &sDescription, std::string &sError);

  int16_t hook(HDC hDC, uint16_t uCode, uint16_t uCount, uint8_t *lpData) const {
    return m_pfnHook(hDC, uCode, uCount, lpData);
  }
  // The hook call between its trace lines: "event N: LINE" and "result R".
  int16_t tracedHook(int iEvent, const std::string &sLine, HDC hDC, uint16_t uCode, uint16_t uCount,
                     uint8_t *lpData) const;

private:
  HINSTANCE m_hLib = 0;
  SCSHookProc m_pfnHook = nullptr;
};

} // namespace host
