// cups_loader.cpp - the CUPS sink, loaded with the first cups: destination.
//
// libcups brings many libraries with it (TLS, Kerberos, D-Bus and more), and
// loading them would cost every run of a program milliseconds; most runs
// print to a file, a device or a socket. So the CUPS sink is a library of its
// own beside this one (plugin.h).
//
// Where the host asks for it (SetCupsSpoolWhole, for a host session), each
// cups: document is spooled whole before its job is made (sink_spool.cpp says
// why); otherwise it streams.
#include "host.h"
#include "plugin.h"
#include "sink.h"

namespace win16::gdi {

namespace {

bool s_bSpoolWhole = false; // SetCupsSpoolWhole

using CupsSinkProc = Sink *(*)(const char *, bool);
using CupsCheckProc = bool (*)(const char *, std::string &);

} // namespace

bool checkCupsQueue(const std::string &sQueue, std::string &sError) {
  auto pfnCheck = reinterpret_cast<CupsCheckProc>(
      pluginEntry("libwin16-cups.so", "win16CupsCheckQueue", "CUPS printing", sError));
  return pfnCheck && pfnCheck(sQueue.c_str(), sError);
}

std::unique_ptr<Sink> makeCupsSink(const std::string &sQueue, std::string &sError, bool bPdf) {
  auto pfnMake = reinterpret_cast<CupsSinkProc>(
      pluginEntry("libwin16-cups.so", "win16CupsSink", "CUPS printing", sError));
  if (!pfnMake)
    return nullptr;
  std::unique_ptr<Sink> lpSink(pfnMake(sQueue.c_str(), bPdf));
  return s_bSpoolWhole ? makeSpoolSink(std::move(lpSink)) : std::move(lpSink);
}

} // namespace win16::gdi

void win16::host::SetCupsSpoolWhole(bool bSpool) {
  gdi::s_bSpoolWhole = bSpool;
}
