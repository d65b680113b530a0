// cups_loader.cpp - the CUPS sink, loaded with the first cups: destination.
//
// libcups brings many libraries with it (TLS, Kerberos, D-Bus and more), and
// loading them would cost every run of a program milliseconds; most runs
// print to a file, a device or a socket. So the CUPS sink is a library of its
// own beside this one, loaded once when it is first needed and kept to the
// end of the process (its sinks' code lives in it).
//
// Where the host asks for it (SetCupsSpoolWhole, for a host session), each
// cups: document is spooled whole before its job is made (sink_spool.cpp says
// why); otherwise it streams.
#include "config.h"
#include "host.h"
#include "sink.h"

#include <cstring>
#include <dlfcn.h>

namespace win16::gdi {

namespace {

constexpr const char *kPluginName = "libwin16-cups.so";
bool s_bSpoolWhole = false; // SetCupsSpoolWhole

using CupsSinkProc = Sink *(*)(const char *);

// The plugin's path: in the directory this library was loaded from (without
// one, the name alone, which the dynamic linker looks for).
std::string pluginPath() {
  return config::libraryDir() + kPluginName;
}

CupsSinkProc loadPlugin(std::string &sError) {
  static CupsSinkProc s_pfnMake = nullptr;
  if (s_pfnMake)
    return s_pfnMake;
  std::string sPath = pluginPath();
  void *lpHandle = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lpHandle)
    s_pfnMake = reinterpret_cast<CupsSinkProc>(dlsym(lpHandle, "win16CupsSink"));
  if (!s_pfnMake) {
    const char *szWhy = dlerror();
    sError = "CUPS printing is not available: " + (szWhy ? std::string(szWhy) : sPath);
    if (lpHandle)
      dlclose(lpHandle);
  }
  return s_pfnMake;
}

} // namespace

std::unique_ptr<Sink> makeCupsSink(const std::string &sQueue, std::string &sError) {
  CupsSinkProc pfnMake = loadPlugin(sError);
  if (!pfnMake)
    return nullptr;
  std::unique_ptr<Sink> lpSink(pfnMake(sQueue.c_str()));
  return s_bSpoolWhole ? makeSpoolSink(std::move(lpSink)) : std::move(lpSink);
}

} // namespace win16::gdi

void win16::host::SetCupsSpoolWhole(bool bSpool) {
  gdi::s_bSpoolWhole = bSpool;
}
