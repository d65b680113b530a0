// plugin.cpp - the libraries of the destinations that have their own.
#include "plugin.h"

#include "config.h"

#include <dlfcn.h>
#include <map>

namespace win16::gdi {

void *pluginEntry(const char *szLibrary, const char *szSymbol, const char *szWhat,
                  std::string &sError) {
  static std::map<std::string, void *> s_mapEntries; // by library, once found
  auto it = s_mapEntries.find(szLibrary);
  if (it != s_mapEntries.end())
    return it->second;
  std::string sPath = config::libraryDir() + szLibrary;
  void *lpHandle = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  void *lpEntry = lpHandle ? dlsym(lpHandle, szSymbol) : nullptr;
  if (!lpEntry) {
    const char *szWhy = dlerror();
    sError = std::string(szWhat) + " is not available: " + (szWhy ? std::string(szWhy) : sPath);
    if (lpHandle)
      dlclose(lpHandle);
    return nullptr;
  }
  s_mapEntries.emplace(szLibrary, lpEntry);
  return lpEntry;
}

} // namespace win16::gdi
