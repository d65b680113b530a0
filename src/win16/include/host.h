// host.h - the calls that only the host side makes: settings, the emulator's
// own device context, tracing, what a loaded module says of itself, the replay
// tool's switches, and the text conversions and the network layer the host
// shares with the platform.
//
// These are not part of the emulated interface and are never traced.
#pragma once

#include "win16.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win16::host {

// ---- settings ---------------------------------------------------------------

WIN16_API void SetWindowsDir(const std::string &sDir);
// The WIN.INI that GetProfileString reads, in UTF-8: in the Windows directory,
// its name matched as in any other path, as spelled where there is none.
WIN16_API std::string WinIniPath();
// Where temporary files go: $TMPDIR, else /tmp.
WIN16_API std::string TemporaryDirectory();
WIN16_API bool MapDrive(const std::string &sSpec, std::string &sError); // "X=DIR"
WIN16_API void SetModulePath(const std::string &sPath);
// The OEM code page of AnsiToOemBuff: 437 or 850, false with sError for any
// other. Without this call SCSXT_OEMCP decides (a bad value: a warning, 437).
WIN16_API bool SetOemCodePage(int iCodePage, std::string &sError);

// A descriptor that becomes readable when the program is to stop (a signal's
// self-pipe): from then on every wait of the platform (a connect, a send, a
// printer's end of the job, the file dialog) ends at once and fails, saying
// "stopped". Files on disk are still written: a job's end is still recorded.
WIN16_API void SetStopFd(int fd);

// How long a numbered job waits for a profile that a job of another process
// holds (LockPrivateProfile), in seconds; 0, the default: as long as it takes.
// A printer session bounds it, so that its host gets an answer.
WIN16_API void SetProfileLockWait(unsigned uSeconds);

// With bSpool, each document on a cups: destination goes to a temporary file
// first, and its job is created and sent whole at the document's end: a CUPS
// server drops a job whose data pause for longer than its timeout, and a host
// session may pause within a job for as long as it likes. Off unless set, so
// that printing files streams each job. A destination keeps the setting it
// was opened with: call this before opening any.
WIN16_API void SetCupsSpoolWhole(bool bSpool);

// ---- numbers ----------------------------------------------------------------------

// A number as a user writes one in an option, a destination's options, a
// configuration line or a script: digits only (decimal, or hexadecimal with
// iBase 16), no blank, no sign, leading zeros allowed. False unless the whole
// of sv is such a number from uMin to uMax, both included; uValue is then set.
WIN16_API bool ReadNumber(std::string_view sv, unsigned uMin, unsigned uMax, unsigned &uValue,
                          int iBase = 10);

// ---- paths and profiles ---------------------------------------------------------

// The directory that drive cDrive (A to Z) stands for: --drive, else
// SCSXT_DRIVE_X; nothing when it is not mapped.
WIN16_API std::optional<std::string> DriveDirectory(char cDrive);

// The POSIX path that a path of the emulated interface (code page 1252) names,
// as OpenFile and the profile functions find it; false with sError when it
// names none.
WIN16_API bool ResolvePath(LPCSTR lpPath, std::string &sPosix, std::string &sError);

// A section header or key line of a profile file, as the profile functions
// read it. Names are spelled as in the file; a lookup matches them without
// regard to case, and only the first section and the first key of a name
// are ever found.
struct ProfileLine {
  unsigned uLine = 0;       // from 1
  unsigned uHeaderLine = 0; // the header of the section it is in; 0 before the first
  std::string sSection;     // that section's name
  std::string sKey;         // empty for a header
  std::string sValue;       // the value as a read gives it, of any length
};

// Every header and key line of the profile lpFileName in file order, parsed
// and cached as the profile functions do; false with sError when the file
// cannot be read.
WIN16_API bool ListProfile(LPCSTR lpFileName, std::vector<ProfileLine> &aLines,
                           std::string &sError);

// ---- character sets ---------------------------------------------------------------

// What each single byte of code page szFrom becomes in szTo through the
// system's converter (iconv's names for both): indexed by the byte, empty
// where the converter has no answer for that byte alone. Nothing when the
// converter does not know one of the pages.
using ByteConversions = std::array<std::string, 256>;
WIN16_API std::optional<ByteConversions> ConvertEachByte(const char *szFrom, const char *szTo);

// ---- the emulator's device context ---------------------------------------------

// Opens hDC (1 to 0xFFF) as the emulator's device context on a destination:
// "-" for standard output, "socket://HOST:PORT" for a network printer's raw
// port, "cups:QUEUE" for a raw job on a CUPS queue, "|COMMAND" for a command
// that /bin/sh -c runs for each document with bytes and that reads it on its
// standard input (the document fails when the command stops reading or exits
// with a status other than 0; EndDoc waits for it), or a path: a character
// device is written as it is, below /dev only what is there is a destination,
// anything else is a file that each document appends to. With bEmptyFile a
// path that names a regular file is emptied when the first document starts;
// no other destination is touched. False with sError when the handle is taken
// or out of range, or the destination is unusable; sError then begins with
// sDest. Each document is one job at the destination.
WIN16_API bool OpenEmulatorDC(HDC hDC, const std::string &sDest, bool bEmptyFile,
                              std::string &sError);
// False with sError, which begins with sDest, when sDest is no destination
// that OpenEmulatorDC could read (a bad port, an option it does not know):
// a mistake of the caller's, found before anything is opened.
WIN16_API bool CheckDestinationText(const std::string &sDest, std::string &sError);

// Whether a destination of OpenEmulatorDC's could take a job now, without
// sending it anything: a socket's printer takes a connection (closed at once),
// a CUPS queue is there and accepts jobs, a command's first word is a program
// on PATH (or, with a '/', an executable file), a file or a device can be
// written (a new file: its directory), a preview's directory can be written.
// False with sError, which begins with sDest, when it could not.
WIN16_API bool CheckDestination(const std::string &sDest, std::string &sError);

// Opens hDC as an emulator device context whose bytes go nowhere: the replay
// tool's, whose trace shows them.
WIN16_API bool OpenTraceOnlyDC(HDC hDC, std::string &sError);

WIN16_API bool IsDCOpen(HDC hDC);

// Document calls of the host itself, untraced. HostAbortDoc ends a document
// that was cut short: a CUPS job is cancelled (a spooled one is never made),
// so that no half job prints; every other destination keeps what it was sent.
WIN16_API bool HostStartDoc(HDC hDC, const char *szName);
WIN16_API bool HostEndDoc(HDC hDC);
WIN16_API void HostAbortDoc(HDC hDC);
WIN16_API void CloseEmulatorDC(HDC hDC);

// The first failure of the current document at the destination behind hDC,
// empty while there is none; it begins with the destination's text. The host
// reports it; the platform reports only the failures of the contexts that
// CreateDC made.
WIN16_API std::string DCError(HDC hDC);

// To hand on, the word the platform, the job engine and the sessions use for
// it alike: to send what the sink behind hDC buffers to its destination now
// (written to the file, device or pipe, sent on the socket, spooled for
// CUPS), instead of when its buffer fills or the document ends. False when
// the destination has failed (DCError says why).
WIN16_API bool HandOnDC(HDC hDC);

// How many bytes of the current document have left the sink behind hDC:
// written to the file, device or pipe, sent on the socket, spooled for CUPS.
WIN16_API uint64_t DCBytesSent(HDC hDC);

// How many of them the destination has taken: on a network printer, those
// its TCP has acknowledged (what the printer has sent back is read and
// dropped on the way); elsewhere, every byte sent. Nothing when that is not
// known to be so: the document has failed (a reset among the reasons), the
// socket holds an error, or the count cannot be had. A printer that never
// reads still acknowledges up to its receive window.
WIN16_API std::optional<uint64_t> DCBytesTaken(HDC hDC);

// How many of the files that OpenFile opened have failed a write, a cut or
// their close so far (each was reported once on standard error, naming it).
// The extension never learns of it; the host fails the job.
WIN16_API unsigned FailedFiles();

// The last OpenFile that could not open or make its file (the answer -1 to
// OF_EXIST is not a failure), for the host's message when the extension then
// declines the job. uNumber counts such failures from the start: a host that
// kept the number knows whether one has happened since; 0 while none has.
struct OpenFailure {
  unsigned uNumber = 0;
  std::string sName;   // as the caller spelled it, in UTF-8
  std::string sPath;   // the file it named; empty when the name named none
  std::string sReason; // the system's text, or why the name named no file
};

WIN16_API OpenFailure LastOpenFailure();

// ---- messages ---------------------------------------------------------------------

// What the platform says on its own, at the moment it happens: a write of a
// file that failed, a port that cannot be opened, a message box without a
// terminal ("CAPTION: TEXT"), a warning. The text is UTF-8, without a line end.
enum class MessageKind { Error, Warning, Box };

class MessageHandler {
public:
  virtual void platformMessage(MessageKind kind, const std::string &sText) = 0;

protected:
  ~MessageHandler() = default;
};

// Every message goes to lpHandler from now on; null sends them to standard
// error again, as WriteMessage writes them.
WIN16_API void SetMessageHandler(MessageHandler *lpHandler);
// A message on standard error: "scsxt: TEXT", "scsxt: warning: TEXT", a box's
// text as it stands.
WIN16_API void WriteMessage(MessageKind kind, const std::string &sText);

// ---- dialogs ----------------------------------------------------------------------

// Whether DialogBox and MessageBox may use the terminal (/dev/tty); off for
// --no-tty and in the replay tool.
WIN16_API void SetTerminalAllowed(bool bAllowed);

// ---- tracing ----------------------------------------------------------------------

WIN16_API void SetTrace(FILE *lpSink); // null switches the trace off
WIN16_API void TraceLine(const std::string &sLine);

// ---- modules ----------------------------------------------------------------------

// The description in the resources of the module file that LoadLibrary would
// load, read from the file alone: the module's LIBMAIN does not run, so no
// profile is needed. False, with sError saying why, when there is no such
// file; an empty description when the file has none.
WIN16_API bool ModuleFileDescription(LPCSTR lpName, std::string &sDescription, std::string &sError);
// Why the last LoadLibrary failed, for the host's message.
WIN16_API std::string LastLoadError();

// ---- the replay tool's switches ----------------------------------------------

// What a script sets in place of a person, a printer and a clock: the replay
// tool's lines "dialog", "createdc fails" and "time".

// The next CreateDC fails (returns 0) as if its port could not be opened, and
// says nothing; each call queues one more failure.
WIN16_API void FailNextCreateDC();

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

WIN16_API void QueueDialogAnswer(const DialogAnswer &answer);
WIN16_API size_t PendingDialogAnswers();

// From now on the runtime's time functions report this local time, and the
// clock stands still. The year in full, the month from 1.
WIN16_API void FixClock(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);

} // namespace win16::host

// ---- text -------------------------------------------------------------------------

// Code page 1252, the character set of every text the emulated interface takes,
// against UTF-8, the one that Linux file names and terminals use; the host
// converts the module's texts and the script's as the platform converts paths.
namespace win16::charset {

// The Unicode character of a code page 1252 byte. The five bytes that 1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of
// the same number, as the original platform's own conversion has them.
WIN16_API char32_t cp1252ToUnicode(uint8_t b);

WIN16_API std::string cp1252ToUtf8(std::string_view s);

// UTF-8 into code page 1252. False at the first character that 1252 lacks or
// that is not valid UTF-8; *pcbDone then tells how many input bytes went well.
WIN16_API bool utf8ToCp1252(std::string_view s, std::string &sOut, size_t *pcbDone = nullptr);

WIN16_API void appendUtf8(std::string &s, char32_t ch);

} // namespace win16::charset

// The bytes of a trace line, which the host's own event lines write alike.
namespace win16::trace {

// Appends " XX" for every byte: upper-case hex, each preceded by one space.
WIN16_API void appendHex(std::string &s, const void *lpBytes, size_t cb);

// Appends \xNN: the byte as two upper-case hex digits behind a backslash and x.
WIN16_API void appendHexEscape(std::string &s, unsigned char b);

} // namespace win16::trace

// The network layer of socket:// destinations, which the host's printer
// sessions use too. Its system calls go through the platform's replaceable
// table, so a test can interrupt a connect or shorten a send in either.
namespace win16::net {

using Clock = std::chrono::steady_clock;

// What a user of HOST[:PORT] calls the parts in its messages: "the printer's
// host", and the form it writes the whole in, "socket://HOST:PORT".
struct HostPortNames {
  const char *szHost;
  const char *szForm;
};

// HOST[:PORT] into its parts:
//
//   HOST   a name or an IPv4 address, without '/', '[' or ']'; an IPv6
//          address in brackets, [ADDRESS] or [ADDRESS]:PORT, or bare (more
//          than one colon), which then has no port: its last colon cannot be
//          told from a port's
//   PORT   decimal digits only, without blanks or signs, from 1 to 65535
//
// sPort keeps what it held when the text names no port. False with sError,
// which says what is wrong in names' words (the caller puts the text before it).
WIN16_API bool parseHostPort(std::string_view sText, const HostPortNames &names, std::string &sHost,
                             std::string &sPort, std::string &sError);

// The milliseconds from now until t, for poll(): never negative, at most
// about twelve days.
WIN16_API int msUntil(Clock::time_point t);

// Waits until fd (-1: none, for the time alone) is ready for uEvents (POLLIN,
// POLLOUT), waiting out signals. False at tDeadline (errno ETIMEDOUT), once
// fdStop (-1: none) is readable (ECANCELED: the program is to stop), or with
// the system's errno.
WIN16_API bool awaitReady(int fd, short uEvents, int fdStop, Clock::time_point tDeadline);

// Why connectTo made no connection.
struct ConnectFailure {
  bool bNoAddress = false; // the name has no address, and asking again will not give it one
  bool bStopped = false;   // fdStop became readable
  std::string sWhy;        // the resolver's or the system's word; "stopped"
};

// A connected, blocking TCP socket (close-on-exec) to HOST at PORT (digits):
// each of the name's addresses in turn until one takes the connection, all by
// tDeadline; a connect that a signal interrupts is waited for as one in
// progress. -1 with failure otherwise.
WIN16_API int connectTo(const std::string &sHost, const std::string &sPort,
                        Clock::time_point tDeadline, int fdStop, ConnectFailure &failure);

// Sends all cb bytes, going on after signals and short counts, never raising
// SIGPIPE. False with errno when the peer or the system refuses the rest,
// ECANCELED once fdStop (-1: none) is readable, checked before each send.
WIN16_API bool sendAll(int fd, const void *lpBuf, size_t cb, int fdStop);

} // namespace win16::net
