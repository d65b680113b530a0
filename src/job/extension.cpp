// extension.cpp - loading the extension module and calling its hook.
#include "extension.h"

#include "host.h"

namespace host {

bool Extension::load(std::string &sError) {
  m_hLib = LoadLibrary(kModuleName);
  if (m_hLib < 32) {
    sError = win16::host::LastLoadError();
    return false;
  }
  m_pfnHook = reinterpret_cast<SCSHookProc>(GetProcAddress(m_hLib, "SCSHOOK"));
  if (!m_pfnHook) {
    sError = "the module has no SCSHOOK";
    FreeLibrary(m_hLib);
    return false;
  }
  return true;
}

void Extension::unload() {
  if (m_pfnHook)
    FreeLibrary(m_hLib);
  m_pfnHook = nullptr;
}

bool Extension::description(std::string &sDescription, std::string &sError) {
  if (!win16::host::ModuleFileDescription(kModuleName, sDescription, sError))
    return false;
  sDescription = win16::charset::cp1252ToUtf8(sDescription);
  return true;
}

int16_t Extension::tracedHook(int iEvent, const std::string &sLine, HDC hDC, uint16_t uCode,
                              uint16_t uCount, uint8_t *lpData) const {
  win16::host::TraceLine("event " + std::to_string(iEvent) + ": " + sLine);
  int16_t iResult = hook(hDC, uCode, uCount, lpData);
  win16::host::TraceLine("result " + std::to_string(iResult));
  return iResult;
}

} // namespace host
