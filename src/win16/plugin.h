// plugin.h - destinations that live in libraries of their own beside this
// one (libwin16-cups.so, libwin16-pdf.so), so that what they pull in (libcups,
// cairo and fontconfig) is loaded only by a run that prints there. Each is
// loaded once, when it is first needed, and kept to the end of the process:
// its sinks' code lives in it.
#pragma once

#include <string>

namespace win16::gdi {

// The entry point szSymbol of szLibrary, from the directory this library was
// loaded from (without one, the name alone, which the dynamic linker looks
// for); null with sError ("SZWHAT is not available: why").
void *pluginEntry(const char *szLibrary, const char *szSymbol, const char *szWhat,
                  std::string &sError);

} // namespace win16::gdi
