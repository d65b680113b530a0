// gdi.cpp - GDI device contexts over sinks: the emulator's, which the host
// opens under a number of its own choosing (1 to 0xFFF), and Escape, StartDoc
// and EndDoc on them.
//
// PASSTHROUGH hands the record's data bytes, as many as the count argument
// says, to the sink unchanged; NEWFRAME ends the page with a form feed, since
// every destination here takes the printer's own bytes.
#include "host.h"
#include "sink.h"
#include "trace.h"
#include "win16.h"

#include <cstring>
#include <unordered_map>

namespace {

using win16::gdi::Sink;

constexpr int16_t SP_ERROR = -1;

struct DC {
  std::unique_ptr<Sink> lpSink;
};

std::unordered_map<HDC, DC> s_mapDC;

Sink *sinkOf(HDC hDC) {
  auto it = s_mapDC.find(hDC);
  return it == s_mapDC.end() ? nullptr : it->second.lpSink.get();
}

int16_t passThrough(HDC hDC, int16_t nCount, const void *lpInData) {
  auto uCount = static_cast<uint16_t>(nCount);
  auto lpRecord = static_cast<const uint8_t *>(lpInData);
  WIN16_TRACE({
    std::string s = "escape dc=" + std::to_string(hDC) + " passthrough n=" + std::to_string(uCount);
    if (lpRecord) {
      win16::trace::appendHex(s, lpRecord + 2, uCount);
      unsigned uWCount = lpRecord[0] | lpRecord[1] << 8;
      if (uWCount != uCount)
        s += " wcount=" + std::to_string(uWCount);
    }
    win16::trace::emit(s);
  });
  Sink *lpSink = sinkOf(hDC);
  if (!lpSink || !lpRecord || !lpSink->write(lpRecord + 2, uCount))
    return SP_ERROR;
  return nCount;
}

int16_t newFrame(HDC hDC) {
  WIN16_TRACE(win16::trace::emit("escape dc=" + std::to_string(hDC) + " newframe"));
  static const uint8_t kFormFeed = 0x0C;
  Sink *lpSink = sinkOf(hDC);
  return lpSink && lpSink->write(&kFormFeed, 1) ? 1 : SP_ERROR;
}

int16_t startDoc(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink && lpSink->startDoc() ? 1 : SP_ERROR;
}

int16_t endDoc(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink && lpSink->endDoc() ? 1 : SP_ERROR;
}

bool addDC(HDC hDC, std::unique_ptr<Sink> lpSink, std::string &sError) {
  if (hDC < 1 || hDC > 0xFFF) {
    sError = "device context " + std::to_string(hDC) + " is not between 1 and 4095";
    return false;
  }
  if (!lpSink)
    return false;
  if (!s_mapDC.emplace(hDC, DC{std::move(lpSink)}).second) {
    sError = "device context " + std::to_string(hDC) + " is already open";
    return false;
  }
  return true;
}

} // namespace

/* Escape (GDI.38): PASSTHROUGH and NEWFRAME */
int16_t Escape(HDC hDC, int16_t nEscape, int16_t nCount, const void *lpInData, void *) {
  switch (nEscape) {
  case PASSTHROUGH:
    return passThrough(hDC, nCount, lpInData);
  case NEWFRAME:
    return newFrame(hDC);
  default:
    return 0; // not implemented, as the original answers for an escape it lacks
  }
}

/* StartDoc (GDI.377) */
int16_t StartDoc(HDC hDC, const DOCINFO *lpDocInfo) {
  WIN16_TRACE({
    std::string s = "startdoc dc=" + std::to_string(hDC) + " ";
    win16::trace::appendQuoted(s,
                               lpDocInfo && lpDocInfo->lpszDocName ? lpDocInfo->lpszDocName : "");
    win16::trace::emit(s);
  });
  return startDoc(hDC);
}

/* EndDoc (GDI.378) */
int16_t EndDoc(HDC hDC) {
  WIN16_TRACE(win16::trace::emit("enddoc dc=" + std::to_string(hDC)));
  return endDoc(hDC);
}

namespace win16::host {

bool OpenEmulatorDC(HDC hDC, const std::string &sDest, std::string &sError) {
  if (sDest == "-")
    return addDC(hDC, gdi::makeStdoutSink(), sError);
  return addDC(hDC, gdi::makePathSink(sDest, sError), sError);
}

bool OpenTraceOnlyDC(HDC hDC, std::string &sError) {
  return addDC(hDC, gdi::makeTraceOnlySink(), sError);
}

bool IsDCOpen(HDC hDC) {
  return sinkOf(hDC) != nullptr;
}
bool HostStartDoc(HDC hDC, const char *) {
  return startDoc(hDC) > 0;
}
bool HostEndDoc(HDC hDC) {
  return endDoc(hDC) > 0;
}
void CloseEmulatorDC(HDC hDC) {
  s_mapDC.erase(hDC);
}

std::string DCError(HDC hDC) {
  Sink *lpSink = sinkOf(hDC);
  return lpSink ? lpSink->error() : std::string();
}

void SetTrace(FILE *lpSink) {
  trace::g_lpTrace = lpSink;
}
void TraceLine(const std::string &sLine) {
  WIN16_TRACE(trace::emit(sLine));
}

} // namespace win16::host
