// gdi.cpp - GDI device contexts over sinks: the emulator's, which the host
// opens under a number of its own choosing (1 to 0xFFF); the extension's own,
// which CreateDC opens on the "RAW" driver under numbers from 0x1000 up, on the
// destination that WIN.INI's "ports" section gives the port; and Escape,
// StartDoc, EndDoc and DeleteDC on them.
//
// PASSTHROUGH hands the record's data bytes, as many as the count argument
// says, to the sink unchanged; NEWFRAME ends the page with a form feed, since
// every destination here takes the printer's own bytes.
//
// The extension never looks at a result, so the platform itself says on
// standard error what went wrong with a context that CreateDC made: once per
// document, naming the destination. The host reports its own (DCError).
#include "charset.h"
#include "destination.h"
#include "host.h"
#include "le.h"
#include "path.h"
#include "report.h"
#include "sink.h"
#include "trace.h"
#include "win16.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

using win16::gdi::Sink;

constexpr int16_t SP_ERROR = -1;
constexpr HDC kFirstPlatformDC = 0x1000; // below: the host's numbers

struct DC {
  std::unique_ptr<Sink> lpSink;
  bool bCreated = false;  // made by CreateDC, for the extension
  bool bReported = false; // this document's failure is on standard error
};

std::unordered_map<HDC, DC> s_mapDC;
unsigned s_nFailCreateDC = 0; // CreateDC calls still to fail, for the replay tool

// The context of the last lookup: a job prints on one context, record after
// record. Elements of the map stay where they are until erased.
HDC s_hLastDC = 0;
DC *s_lpLastDC = nullptr;
// Its sink for the print path, which traces nothing; while tracing is on, or
// with no context, a sink that never has room, so that the path tests the
// room alone.
const std::unique_ptr<Sink> s_lpNoRoom = win16::gdi::makeTraceOnlySink();
Sink *s_lpLastSink = s_lpNoRoom.get();

void setLastSink() {
  s_lpLastSink =
      s_lpLastDC && !win16::trace::g_lpTrace ? s_lpLastDC->lpSink.get() : s_lpNoRoom.get();
}

[[gnu::noinline]] DC *lookUpDC(HDC hDC) {
  auto it = s_mapDC.find(hDC);
  if (it == s_mapDC.end())
    return nullptr;
  s_hLastDC = hDC;
  s_lpLastDC = &it->second;
  setLastSink();
  return s_lpLastDC;
}

inline DC *dcOf(HDC hDC) {
  return hDC == s_hLastDC && s_lpLastDC ? s_lpLastDC : lookUpDC(hDC);
}

Sink *sinkOf(HDC hDC) {
  DC *lpDC = dcOf(hDC);
  return lpDC ? lpDC->lpSink.get() : nullptr;
}

[[gnu::noinline, gnu::cold]] void reportFailure(DC &dc) {
  if (dc.bCreated && !dc.bReported && !dc.lpSink->error().empty()) {
    win16::reportMessage(win16::host::MessageKind::Error, dc.lpSink->error());
    dc.bReported = true;
  }
}

bool checked(DC &dc, bool bOk) {
  if (!bOk)
    reportFailure(dc);
  return bOk;
}

// Kept out of line: the print path pays only the test of the trace sink.
[[gnu::noinline, gnu::cold]] void tracePassThrough(HDC hDC, uint16_t uCount,
                                                   const uint8_t *lpRecord) {
  std::string s = "escape dc=" + std::to_string(hDC) + " passthrough n=" + std::to_string(uCount);
  if (lpRecord) {
    win16::trace::appendHex(s, lpRecord + 2, uCount);
    unsigned uWCount = win16::le16(lpRecord);
    if (uWCount != uCount)
      s += " wcount=" + std::to_string(uWCount);
  }
  win16::trace::emit(s);
}

[[gnu::noinline]] int16_t passThroughChecked(HDC hDC, int16_t nCount, const void *lpInData) {
  auto uCount = static_cast<uint16_t>(nCount);
  auto lpRecord = static_cast<const uint8_t *>(lpInData);
  WIN16_TRACE(tracePassThrough(hDC, uCount, lpRecord));
  DC *lpDC = dcOf(hDC);
  if (!lpDC || !lpRecord || !checked(*lpDC, lpDC->lpSink->put(lpRecord + 2, uCount)))
    return SP_ERROR;
  return nCount;
}

// The print path's common case makes no call: tracing off (s_lpLastSink has
// no room then), the context of the record before, and bytes that fit in the
// room its sink has open.
int16_t passThrough(HDC hDC, int16_t nCount, const void *lpInData) {
  auto uCount = static_cast<uint16_t>(nCount);
  auto lpRecord = static_cast<const uint8_t *>(lpInData);
  Sink *lpSink = s_lpLastSink;
  if (hDC != s_hLastDC || !lpRecord || !lpSink->fits(uCount)) [[unlikely]]
    return passThroughChecked(hDC, nCount, lpInData);
  lpSink->put(lpRecord + 2, uCount);
  return nCount;
}

[[gnu::noinline]] int16_t newFrame(HDC hDC) {
  WIN16_TRACE(win16::trace::emit("escape dc=" + std::to_string(hDC) + " newframe"));
  static const uint8_t kFormFeed = 0x0C;
  DC *lpDC = dcOf(hDC);
  return lpDC && checked(*lpDC, lpDC->lpSink->write(&kFormFeed, 1)) ? 1 : SP_ERROR;
}

int16_t startDoc(HDC hDC, const std::string &sDocName) {
  DC *lpDC = dcOf(hDC);
  if (!lpDC)
    return SP_ERROR;
  lpDC->bReported = false;
  return checked(*lpDC, lpDC->lpSink->startDoc(sDocName)) ? 1 : SP_ERROR;
}

int16_t endDoc(HDC hDC) {
  DC *lpDC = dcOf(hDC);
  return lpDC && checked(*lpDC, lpDC->lpSink->endDoc()) ? 1 : SP_ERROR;
}

// A context goes with its document complete: nothing written is lost.
void closeDC(HDC hDC) {
  endDoc(hDC);
  s_mapDC.erase(hDC);
  if (hDC == s_hLastDC) {
    s_lpLastDC = nullptr;
    setLastSink();
  }
}

// Why hDC cannot become a host's context; empty when it can.
std::string hostHandleProblem(HDC hDC) {
  if (hDC < 1 || hDC > 0xFFF)
    return "device context " + std::to_string(hDC) + " is not between 1 and 4095";
  if (s_mapDC.contains(hDC))
    return "device context " + std::to_string(hDC) + " is already open";
  return {};
}

bool isRawDriver(LPCSTR lpszDriver) {
  if (!lpszDriver)
    return false;
  std::string s = lpszDriver;
  AnsiUpper(s.data());
  return s == "RAW";
}

// A preview's file or directory, and its log, are the extension's paths too.
bool resolvePreview(win16::gdi::Destination &dest, std::string &sError) {
  win16::gdi::PreviewOptions &options = dest.preview;
  std::string sPath;
  bool bDirectory = options.sPath.back() == '/';
  if (!win16::path::resolve(options.sPath.c_str(), sPath, sError))
    return false;
  options.sPath = bDirectory && sPath.back() != '/' ? sPath + "/" : sPath;
  if (options.sLog.empty())
    return true;
  std::string sLog = options.sLog;
  return win16::path::resolve(sLog.c_str(), options.sLog, sError);
}

// The port's destination, opened; null with the reason in sError. Paths are
// the extension's: code page 1252, drives, backslashes, "~/".
std::unique_ptr<Sink> openPort(LPCSTR lpszDriver, LPCSTR lpszOutput, std::string &sError) {
  if (!isRawDriver(lpszDriver)) {
    sError = "no such printer driver (there is only \"RAW\")";
    return nullptr;
  }
  char szDest[1024];
  if (!lpszOutput ||
      GetProfileString("ports", lpszOutput, "", szDest, static_cast<int16_t>(sizeof szDest)) == 0) {
    sError = "the port has no destination in the \"ports\" section of WIN.INI";
    return nullptr;
  }
  win16::gdi::Destination dest;
  if (!win16::gdi::parseDestination(szDest, dest, sError))
    return nullptr;
  // A profile is data, and data never runs a program: only the host's own
  // settings may name a command.
  if (dest.kind == win16::gdi::Destination::Kind::Command) {
    sError = "a port of WIN.INI cannot name a command";
    return nullptr;
  }
  if (dest.kind == win16::gdi::Destination::Kind::Path) {
    std::string sPath;
    if (!win16::path::resolve(dest.sTarget.c_str(), sPath, sError))
      return nullptr;
    dest.sTarget = sPath;
  }
  if (dest.kind == win16::gdi::Destination::Kind::Preview && !resolvePreview(dest, sError))
    return nullptr;
  return win16::gdi::openDestination(dest, false, sError);
}

HDC freeHandle() {
  for (unsigned u = kFirstPlatformDC; u <= 0xFFFF; u++)
    if (!s_mapDC.contains(static_cast<HDC>(u)))
      return static_cast<HDC>(u);
  return 0;
}

HDC createDC(LPCSTR lpszDriver, LPCSTR lpszOutput) {
  if (s_nFailCreateDC > 0) {
    s_nFailCreateDC--;
    return 0;
  }
  std::string sError;
  std::unique_ptr<Sink> lpSink = openPort(lpszDriver, lpszOutput, sError);
  HDC hDC = lpSink ? freeHandle() : 0;
  if (lpSink && hDC == 0)
    sError = "every device context handle is in use";
  if (hDC == 0) {
    win16::reportMessage(win16::host::MessageKind::Error,
                         std::string("CreateDC: driver \"") + (lpszDriver ? lpszDriver : "") +
                             "\", port \"" + (lpszOutput ? lpszOutput : "") + "\": " + sError);
    return 0;
  }
  s_mapDC.emplace(hDC, DC{std::move(lpSink), true});
  return hDC;
}

} // namespace

/* CreateDC (GDI.53): only the "RAW" driver, on a port of WIN.INI's "ports" */
HDC CreateDC(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput, const void *) {
  HDC hDC = createDC(lpszDriver, lpszOutput);
  WIN16_TRACE({
    std::string s = "createdc ";
    win16::trace::appendQuoted(s, lpszDriver ? lpszDriver : "");
    s += " ";
    win16::trace::appendQuoted(s, lpszDevice ? lpszDevice : "");
    s += " ";
    win16::trace::appendQuoted(s, lpszOutput ? lpszOutput : "");
    win16::trace::emit(s + " -> " + std::to_string(hDC));
  });
  return hDC;
}

/* DeleteDC (GDI.68): the host's own contexts are the host's to close */
BOOL DeleteDC(HDC hDC) {
  WIN16_TRACE(win16::trace::emit("deletedc dc=" + std::to_string(hDC)));
  DC *lpDC = dcOf(hDC);
  if (!lpDC || !lpDC->bCreated)
    return 0;
  closeDC(hDC);
  return 1;
}

/* Escape (GDI.38): PASSTHROUGH and NEWFRAME */
int16_t Escape(HDC hDC, int16_t nEscape, int16_t nCount, const void *lpInData, void *) {
  if (nEscape == PASSTHROUGH)
    return passThrough(hDC, nCount, lpInData);
  if (nEscape == NEWFRAME)
    return newFrame(hDC);
  return 0; // not implemented, as the original answers for an escape it lacks
}

/* StartDoc (GDI.377) */
int16_t StartDoc(HDC hDC, const DOCINFO *lpDocInfo) {
  WIN16_TRACE({
    std::string s = "startdoc dc=" + std::to_string(hDC) + " ";
    win16::trace::appendQuoted(s,
                               lpDocInfo && lpDocInfo->lpszDocName ? lpDocInfo->lpszDocName : "");
    win16::trace::emit(s);
  });
  return startDoc(hDC, lpDocInfo && lpDocInfo->lpszDocName
                           ? win16::charset::cp1252ToUtf8(lpDocInfo->lpszDocName)
                           : std::string());
}

/* EndDoc (GDI.378) */
int16_t EndDoc(HDC hDC) {
  WIN16_TRACE(win16::trace::emit("enddoc dc=" + std::to_string(hDC)));
  return endDoc(hDC);
}

namespace win16::host {

bool OpenEmulatorDC(HDC hDC, const std::string &sDest, bool bEmptyFile, std::string &sError) {
  sError = hostHandleProblem(hDC);
  if (!sError.empty()) {
    sError = sDest + ": " + sError;
    return false;
  }
  gdi::Destination dest;
  if (!gdi::parseDestination(sDest, dest, sError))
    return false;
  std::unique_ptr<Sink> lpSink = gdi::openDestination(dest, bEmptyFile, sError);
  if (!lpSink)
    return false;
  s_mapDC.emplace(hDC, DC{std::move(lpSink)});
  return true;
}

bool CheckDestinationText(const std::string &sDest, std::string &sError) {
  gdi::Destination dest;
  return gdi::parseDestination(sDest, dest, sError);
}

bool OpenTraceOnlyDC(HDC hDC, std::string &sError) {
  sError = hostHandleProblem(hDC);
  if (!sError.empty())
    return false;
  s_mapDC.emplace(hDC, DC{gdi::makeTraceOnlySink()});
  return true;
}

bool IsDCOpen(HDC hDC) {
  return sinkOf(hDC) != nullptr;
}
bool HostStartDoc(HDC hDC, const char *szName) {
  return startDoc(hDC, szName ? szName : "") > 0;
}
bool HostEndDoc(HDC hDC) {
  return endDoc(hDC) > 0;
}
void HostAbortDoc(HDC hDC) {
  if (Sink *lpSink = sinkOf(hDC))
    lpSink->abortDoc();
}
void CloseEmulatorDC(HDC hDC) {
  closeDC(hDC);
}

void FailNextCreateDC() {
  s_nFailCreateDC++;
}

std::string DCError(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink ? lpSink->error() : std::string();
}

bool HandOnDC(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink && lpSink->handOn();
}

uint64_t DCBytesSent(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink ? lpSink->sent() : 0;
}

std::optional<uint64_t> DCBytesTaken(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink ? lpSink->taken() : std::nullopt;
}

void SetTrace(FILE *lpSink) {
  trace::g_lpTrace = lpSink;
  setLastSink();
}
void TraceLine(const std::string &sLine) {
  WIN16_TRACE(trace::emit(sLine));
}

} // namespace win16::host
