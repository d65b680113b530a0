// win16.h - the Windows 3.1 functions that the printer extension and the host
// programs call, with the widths of the original interface.
//
// Every function here is part of the emulated interface: its arguments and
// results keep the 16-bit widths that the original KERNEL, GDI and USER gave
// them (a WORD is 16 bits, an HFILE a signed 16-bit number), so that code written
// for them computes exactly as it did there. The host side has its own calls in
// host.h; nothing here reaches POSIX directly.
#pragma once

#include <cstdint>

// What the platform library exports: everything else in it is its own.
#define WIN16_API __attribute__((visibility("default")))

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;
using HFILE = int16_t;
using HDC = uint16_t;
using HGLOBAL = uint16_t;
using HINSTANCE = uint16_t;
using HWND = uint16_t;
using LPSTR = char *;
using LPCSTR = const char *;
using FARPROC = void (*)();

// ---- KERNEL: global memory ------------------------------------------------

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

WIN16_API HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes); // 0 when no block can be had
WIN16_API void *GlobalLock(HGLOBAL hMem);                  // null for a handle that is not in use
WIN16_API BOOL GlobalUnlock(HGLOBAL hMem);
WIN16_API HGLOBAL GlobalFree(HGLOBAL hMem); // 0 when freed, the handle when it was not in use

// ---- KERNEL: strings ------------------------------------------------------

WIN16_API int16_t lstrlen(LPCSTR lpString);
WIN16_API LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc);
WIN16_API LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc);

// ---- USER: formatting -----------------------------------------------------

// Formats %s, %c, %d, %u, %x, %X and %ld, %lu, %lx, %lX (the l forms take a
// 32-bit argument), with an optional '-', '0' and width, and %%. Returns the
// number of characters stored, the terminator not counted.
WIN16_API int16_t wsprintf(LPSTR lpOut, LPCSTR lpFormat, ...);

// ---- USER: character sets -------------------------------------------------

// Code page 1252 case: a-z, à-þ but ÷, š œ ž ÿ upper-cased; all else stays.
WIN16_API LPSTR AnsiUpper(LPSTR lpString); // in place, up to the terminator
// uLength bytes in place; returns uLength.
WIN16_API UINT AnsiUpperBuff(LPSTR lpString, UINT uLength);
WIN16_API BOOL IsCharAlpha(char cChar); // a letter of code page 1252

// ---- KEYBOARD: character sets ---------------------------------------------

// nLength bytes from code page 1252 to the OEM code page (437, or 850: see
// host.h), best fits where that page lacks a character; lpOemStr, an output,
// may be lpAnsiStr itself.
WIN16_API void AnsiToOemBuff(LPCSTR lpAnsiStr, LPSTR lpOemStr, UINT nLength);

// ---- USER: message boxes --------------------------------------------------

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr int16_t IDOK = 1;

WIN16_API int16_t MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType); // IDOK

// ---- USER: dialogs --------------------------------------------------------

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr int16_t IDCANCEL = 2;

// A dialog procedure: non-zero when it handled the message.
using DLGPROC = BOOL (*)(HWND hDlg, UINT uMsg, WORD wParam, LONG lParam);

// A resource named by its number, as the original's MAKEINTRESOURCE makes it.
inline LPCSTR MAKEINTRESOURCE(WORD wId) {
  return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(wId));
}

// Runs the dialog of a template among hInst's resources modally: sends
// WM_INITDIALOG, then a WM_COMMAND (the control's id in wParam) for every
// click and key that stands for one, and returns the value given to EndDialog;
// -1 when the dialog cannot be shown (no terminal and no scripted answer, a
// terminal too small, no such template).
WIN16_API int16_t DialogBox(HINSTANCE hInst, LPCSTR lpTemplate, HWND hWndParent,
                            DLGPROC lpDialogFunc);
WIN16_API void EndDialog(HWND hDlg, int16_t nResult);
WIN16_API HWND GetDlgItem(HWND hDlg, int16_t nIDDlgItem);
WIN16_API HWND SetFocus(HWND hWnd); // returns the window that had the focus
WIN16_API void CheckDlgButton(HWND hDlg, int16_t nIDButton, UINT uCheck);
// At most nMaxCount - 1 characters of the control's text and a terminator
// into lpString (an output); returns the count copied.
WIN16_API int16_t GetDlgItemText(HWND hDlg, int16_t nIDDlgItem, LPSTR lpString, int16_t nMaxCount);

// ---- C runtime: time --------------------------------------------------------

// The runtime's time functions, through the platform so that a host can fix
// the clock (the replay tool's "time" line). Named with a leading w16 so as not
// to hide the C library's own.
using TIME_T = int64_t; // wide enough for dates after 2038

struct TM {
  int16_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};

WIN16_API TIME_T w16_time(TIME_T *lpTime);
WIN16_API TM *w16_localtime(const TIME_T *lpTime);
// "Www Mmm DD hh:mm:ss YYYY\n": the day with a leading zero, 26 bytes with
// the terminator.
WIN16_API char *w16_asctime(const TM *lpTm);
WIN16_API int32_t w16_atol(LPCSTR lpString);

// ---- KERNEL: files --------------------------------------------------------

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  UINT nErrCode;
  BYTE reserved[4];
  char szPathName[128];
};

constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_EXIST = 0x4000;
constexpr HFILE HFILE_ERROR = -1;

WIN16_API HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT *lpReOpenBuff, UINT uStyle);
WIN16_API UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
WIN16_API HFILE _lclose(HFILE hFile);
WIN16_API LONG _lseek(HFILE hFile, LONG lOffset, int16_t nOrigin);

// ---- KERNEL: profiles -----------------------------------------------------

// GetProfileString reads WIN.INI in the Windows directory, the others the file
// named (a path like any other: drive letters, backslashes, any case). The
// string reads copy at most nSize - 1 characters and a terminator into
// lpReturnedString (an output; nothing behind the terminator is touched) and
// return the count copied; a missing key, section or file gives the default,
// less its trailing blanks and one pair of quotes (null: ""). A null key lists
// the section's key names instead, a null section the file's section names:
// each name ended by a NUL and the list by one more, cut to nSize - 2
// characters and two NULs when it does not fit.
WIN16_API int16_t GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                   LPSTR lpReturnedString, int16_t nSize);
WIN16_API int16_t GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, int16_t nSize, LPCSTR lpFileName);
// The value read as atoi reads it, in 16 bits; 0 for an empty value, nDefault
// for a missing key or file (and for a null section or key).
WIN16_API UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int16_t nDefault,
                                    LPCSTR lpFileName);
// Sets the key to lpString, changing only that line or adding it; a null
// lpString removes the key, a null lpKeyName the whole section. 0 for a null
// section, a line end in any string, a directory that is not there, or a
// failure of the system; the file is then as it was.
WIN16_API BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                         LPCSTR lpFileName);

// ---- this platform's own: profiles that several processes share ---------------

// The original platform ran one extension at a time; here several processes
// may print on one profile. LockPrivateProfile holds the profile's lock for
// the caller until UnlockPrivateProfile (a second lock of a held profile
// changes nothing); every write of another process waits for it meanwhile,
// and every write of the profile takes it for its own length. 1 when it is
// held (or no lock can be had there: the caller goes on as one process
// alone), 2 when it is held and the file is not the one this process last
// read or wrote (another process changed it), 0 when another process held it
// for longer than the host lets a job wait (see host.h). Neither call is
// traced.
WIN16_API BOOL LockPrivateProfile(LPCSTR lpFileName);
WIN16_API void UnlockPrivateProfile(LPCSTR lpFileName);

// ---- GDI: device contexts -------------------------------------------------

constexpr int16_t NEWFRAME = 1;
constexpr int16_t PASSTHROUGH = 19;

struct DOCINFO {
  int16_t cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
};

// A device context on the printer driver lpszDriver (only "RAW", whose one
// device passes PASSTHROUGH data to its port unchanged) for the port
// lpszOutput ("LPT1:"), whose destination WIN.INI's "ports" section names.
// 0 when there is no such driver, the port is not listed or its destination
// cannot be opened; one line on standard error then says why. lpInitData is
// not used. Handles count from 0x1000 up.
WIN16_API HDC CreateDC(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput,
                       const void *lpInitData);
// Releases a context that CreateDC made, completing its document first; 0
// for any other handle.
WIN16_API BOOL DeleteDC(HDC hDC);
WIN16_API int16_t Escape(HDC hDC, int16_t nEscape, int16_t nCount, const void *lpInData,
                         void *lpOutData);
WIN16_API int16_t StartDoc(HDC hDC, const DOCINFO *lpDocInfo);
WIN16_API int16_t EndDoc(HDC hDC);

// ---- KERNEL: modules ------------------------------------------------------

// A result below 32 is an error number, as on the original platform.
WIN16_API HINSTANCE LoadLibrary(LPCSTR lpLibFileName);
WIN16_API FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR lpProcName);
WIN16_API void FreeLibrary(HINSTANCE hModule);
