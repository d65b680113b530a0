// host.h - the calls that only the host side makes: settings, the emulator's
// own device context, tracing, and what a loaded module says of itself.
//
// These are not part of the emulated interface and are never traced.
#pragma once

#include "win16.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace win16::host {

// ---- settings ---------------------------------------------------------------

void SetWindowsDir(const std::string &sDir);
bool MapDrive(const std::string &sSpec, std::string &sError); // "X=DIR"
void SetModulePath(const std::string &sPath);
// The OEM code page of AnsiToOemBuff: 437 or 850, false with sError for any
// other. Without this call SCSXT_OEMCP decides (a bad value: a warning, 437).
bool SetOemCodePage(int iCodePage, std::string &sError);

// ---- character sets ---------------------------------------------------------------

// What each single byte of code page szFrom becomes in szTo through the
// system's converter (iconv's names for both): indexed by the byte, empty
// where the converter has no answer for that byte alone. Nothing when the
// converter does not know one of the pages.
using ByteConversions = std::array<std::string, 256>;
std::optional<ByteConversions> ConvertEachByte(const char *szFrom, const char *szTo);

// ---- the emulator's device context ---------------------------------------------

// Opens hDC (1 to 0xFFF) as the emulator's device context on a destination:
// "-" for standard output, "socket://HOST:PORT" for a network printer's raw
// port, "cups:QUEUE" for a raw job on a CUPS queue, or a path: a character
// device is written as it is, anything else is a file that each document
// appends to. False with sError when the handle is taken or out of range, or
// the destination is unusable. Each document is one job at the destination.
bool OpenEmulatorDC(HDC hDC, const std::string &sDest, std::string &sError);

// Opens hDC as an emulator device context whose bytes go nowhere: the replay
// tool's, whose trace shows them.
bool OpenTraceOnlyDC(HDC hDC, std::string &sError);

bool IsDCOpen(HDC hDC);

// Document calls of the host itself, untraced.
bool HostStartDoc(HDC hDC, const char *szName);
bool HostEndDoc(HDC hDC);
void CloseEmulatorDC(HDC hDC);

// The first failure of the current document at the destination behind hDC,
// empty while there is none. The host reports it; the platform reports only
// the failures of the contexts that CreateDC made.
std::string DCError(HDC hDC);

// How many of the files that OpenFile opened have failed a write, a cut or
// their close so far (each was reported once on standard error, naming it).
// The extension never learns of it; the host fails the job.
unsigned FailedFiles();

// The next CreateDC fails (returns 0) as if its port could not be opened, and
// says nothing; each call queues one more failure.
void FailNextCreateDC();

// ---- dialogs ----------------------------------------------------------------------

// A scripted answer for the next DialogBox, which then drives the same dialog
// manager as a person at the terminal would: nClicks clicks on the check box
// (id 1002), then the path (code page 1252) into the edit field (id 1000) and
// OK; for EmptyThenOk first OK with the field empty; for Cancel the clicks,
// then Cancel; Fail makes that DialogBox fail with -1 at once. A dialog
// that has not ended (EndDialog) when its answer is spent gives -1 as well.
struct DialogAnswer {
  enum Kind { Ok, EmptyThenOk, Cancel, Fail };
  Kind kind = Ok;
  std::string sPath;
  unsigned nClicks = 0;
};

void QueueDialogAnswer(const DialogAnswer &answer);
size_t PendingDialogAnswers();

// Whether DialogBox and MessageBox may use the terminal (/dev/tty); off for
// --no-tty and in the replay tool.
void SetTerminalAllowed(bool bAllowed);

// ---- time -------------------------------------------------------------------------

// From now on the runtime's time functions report this local time, and the
// clock stands still. The year in full, the month from 1.
void FixClock(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);

// ---- tracing ----------------------------------------------------------------------

void SetTrace(FILE *lpSink); // null switches the trace off
void TraceLine(const std::string &sLine);

// ---- modules ----------------------------------------------------------------------

// The description in the resources of the module file that LoadLibrary would
// load, read from the file alone: the module's LIBMAIN does not run, so no
// profile is needed. False, with sError saying why, when there is no such
// file; an empty description when the file has none.
bool ModuleFileDescription(LPCSTR lpName, std::string &sDescription, std::string &sError);
// Why the last LoadLibrary failed, for the host's message.
std::string LastLoadError();

} // namespace win16::host
