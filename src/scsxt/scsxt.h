// scsxt.h - the state of the printer extension and the routines that share it.
//
// The whole state is this one set of process-wide variables: settings read
// from the profile at load, the page position of the current job, and the few
// flags that carry a decision from one event to the next. Widths are exact:
// 8-bit positions wrap at 256 and 16-bit counts at 65536 where they are
// computed with, and every such wrap is written as a cast.
#pragma once

#include "scscodes.h"
#include "win16.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- the variables -----------------------------------------------------------------

// Each variable once: X(type, name, value at load), with what it holds. main.cpp
// defines them from this list, and whatever must treat the whole state alike
// (the tests' and fuzzers' copy of it) walks the same list, so that a variable
// added here is in both. The override strings close the list.
// clang-format off
#define SCSXT_STATE(X)                                                                             \
  /* ---- library and job control */                                                               \
  X(uint16_t, hLib, 0)         /* instance handle, kept by LibMain for the dialog */               \
  X(int16_t, bLeaveIt, 0)      /* 0: the current job is declined (all events but job start) */     \
  X(int16_t, bDirty, 0)        /* text went out on this page since job start or the last FF */     \
  X(uint16_t, uModCmd, 0)      /* "UseCmd": the override strings replace the built-in handling */  \
  /* ---- page position and format */                                                              \
  X(uint8_t, cCol, 0)          /* 0-based column of the next byte, margin columns included */      \
  X(uint8_t, cRow, 0)          /* 0-based line on the page */                                      \
  X(uint8_t, cLeftSpace, 0)    /* left margin in blank columns (0 to 254) */                       \
  X(int16_t, bSendSpace, 0)    /* the margin's blanks are owed before the next text */             \
  X(uint16_t, uMPL, 132)       /* columns a line holds, 1 to 255 ("Col", set horizontal format) */ \
  X(uint16_t, uMPP, 72)        /* lines a page holds, 1 to 255 ("Row", set vertical format) */     \
  X(uint16_t, uMPLAtLoad, 132) /* line length read at load: what a length of 0 goes back to */     \
  X(uint16_t, uMPPAtLoad, 72)  /* page length read at load, likewise */                            \
  X(uint8_t[132], cHtabs, {})  /* horizontal stops, 1-based, in the order received; 0: none */     \
  X(uint8_t[100], cVtabs, {})  /* vertical stops, 1-based, in the order received; 0: none */       \
  X(uint8_t, cAttribute, 0)    /* highlight last switched on: 0, 0xF2 bold, 0xF4 underline */      \
  /* ---- output selection and devices */                                                          \
  X(uint16_t, outputdev, 0)    /* "FilePrint": only 1 sends the jobs to the output file */         \
  X(uint16_t, uFF_AtEnd, 0)    /* "FF_End": end the page at job end (printer only) */              \
  X(uint16_t, uRaw, 0)         /* "UseRaw": print on a device context of our own */                \
  X(char[10], szRawPort, {})   /* "On": the port of that device context */                         \
  X(tagOwn[26], OwnDCs, {})    /* raw device contexts by emulator device context */                \
  X(uint8_t[2], szTemp, {})    /* the one or two bytes of a control's output or a line end */      \
  /* ---- text conversion */                                                                       \
  X(uint16_t, uOEM, 0)         /* "UseOEM": text from the Windows to the OEM character set */      \
  X(uint16_t, uEBCDIC, 0)      /* "UseEBCDIC": no OEM conversion, whatever uOEM holds */           \
  X(uint16_t, uModTab, 0)      /* "UseModTable": text through szTable */                           \
  X(uint8_t[256], szTable, {}) /* entry b replaces text byte b */                                  \
  X(char[48], cHighByteTab, SCSXT_ROW_KEYS) /* the row keys of "PrtXLAT", */                       \
                                            /* split in place when read */                         \
  /* ---- escape bypass */                                                                         \
  X(uint8_t, cBypassChar, 0)   /* lead character of in-band hex escapes; 0: off */                 \
  X(uint8_t[3], szByPass, {})  /* the sequence being collected */                                  \
  X(uint8_t, bActCount, 0)     /* bytes of it collected so far: 0, 1 or 2 */                       \
  /* ---- print to file */                                                                         \
  X(char[129], szPath, {})     /* output file path, at most 127 characters */                      \
  X(int16_t, hPFile, 0)        /* output file (at job end the report file too); -1: open failed */ \
  X(int16_t, bFileOpen, 0)     /* output file open: from a good OpenFilePrint to its close */      \
  X(uint16_t, AutoIncFile, 0)  /* "AutoIncFile": numbered file names */                            \
  X(char[128], szReport, {})   /* "ReportFile": report file path; empty: no report */              \
  X(char[129], szFileName, {}) /* file-name part of the path, numbered mode */                     \
  X(char[129], szFileNo, {})   /* its digit run */                                                 \
  X(char *, lpStartNo, {})     /* first digit of the run inside szFileName */                      \
  /* ---- profile */                                                                               \
  X(char[137], szAll, {})      /* full path of the profile file */                                 \
  X(char[10], szTopic, "WinDos") /* "WinDos": the section of every setting */                      \
  /* ---- escape strings: a count byte, then that many bytes */                                    \
  X(uint8_t[60], cInitSeq, {}) X(uint8_t[60], cExit, {})                                           \
  X(uint8_t[30], cBoldOn, {}) X(uint8_t[30], cBoldOff, {})                                         \
  X(uint8_t[30], cUnderOn, {}) X(uint8_t[30], cUnderOff, {})                                       \
  X(uint8_t[30], c3LPI, {}) X(uint8_t[30], c4LPI, {})                                              \
  X(uint8_t[30], c6LPI, {}) X(uint8_t[30], c8LPI, {})                                              \
  X(uint8_t[30], c10CPI, {}) X(uint8_t[30], c12CPI, {})                                            \
  X(uint8_t[30], c15CPI, {}) X(uint8_t[30], c16CPI, {})                                            \
  /* ---- override strings, by code (below) */                                                     \
  SCSXT_OVERRIDES(SCSXT_OVERRIDE_STATE, X)


// The override strings, one per control code, in the order the profile is read:
// the one-byte codes 0x03 to 0x3F, with the four two-byte codes where 0x2B stands.
// F(A, code) for each.
#define SCSXT_OVERRIDES(F, A)                                                                      \
  F(A, 03) F(A, 04) F(A, 05) F(A, 06) F(A, 07) F(A, 08) F(A, 09) F(A, 0A) F(A, 0B) F(A, 0C)       \
  F(A, 0D) F(A, 0E) F(A, 0F) F(A, 10) F(A, 11) F(A, 12) F(A, 13) F(A, 14) F(A, 15) F(A, 16)       \
  F(A, 17) F(A, 18) F(A, 19) F(A, 1A) F(A, 1B) F(A, 1C) F(A, 1D) F(A, 1E) F(A, 1F) F(A, 20)       \
  F(A, 21) F(A, 22) F(A, 23) F(A, 24) F(A, 25) F(A, 26) F(A, 27) F(A, 28) F(A, 29) F(A, 2A)       \
  F(A, 2BC1) F(A, 2BC2) F(A, 2BC6) F(A, 2BD2)                                                      \
  F(A, 2C) F(A, 2D) F(A, 2E) F(A, 2F) F(A, 30) F(A, 31) F(A, 32) F(A, 33) F(A, 34) F(A, 35)       \
  F(A, 36) F(A, 37) F(A, 38) F(A, 39) F(A, 3A) F(A, 3B) F(A, 3C) F(A, 3D) F(A, 3E) F(A, 3F)
// clang-format on

#define SCSXT_OVERRIDE_STATE(X, n) X(uint8_t[30], cSCS##n, {})
// The sixteen row keys of the table section, ready to be split at the bars.
#define SCSXT_ROW_KEYS "00|10|20|30|40|50|60|70|80|90|A0|B0|C0|D0|E0|F0"

struct tagOwn {
  uint16_t VANTO; // the emulator's device context; 0: the entry is free
  uint16_t OWN;   // the raw device context opened for it
};

#define SCSXT_DECLARE_STATE(type, name, value) extern std::type_identity_t<type> name;
SCSXT_STATE(SCSXT_DECLARE_STATE)
#undef SCSXT_DECLARE_STATE

extern char *const lpPath; // the one way to szPath

// The override strings in profile order, with their keys ("SCS05", "SCS2BC1").
struct tagOverride {
  uint16_t uCode;
  const char *szKey;
  uint8_t *lpString;
};
extern const tagOverride aOverrides[64];

// The override string of a control code; null for a code that has none.
uint8_t *overrideString(uint16_t uCode);

// ---- exported routines (main.cpp) ---------------------------------------------------

extern "C" {
int16_t SCSHook(HDC hDCPrint, uint16_t uSCSCode, uint16_t uCount, uint8_t *lpData);
int16_t LibMain(HINSTANCE hInst, WORD wDataSeg, WORD cbHeap, LPSTR lpCmd);
int16_t WEP(int16_t iExit);
}

void reset_Values();

// ---- profile reading (print.cpp) -------------------------------------------------------

// How a key of "WinDos" is read, and what it fills.
enum tagKeyKind : uint8_t {
  kEscapeKey,    // hex text into the escape string lpBytes of uSize bytes (ReadStringCmd)
  kOverrideKey,  // likewise, read only while "UseCmd" is on
  kLengthKey,    // a number into lpNumber whose low 8 bits count; 0 or missing: uSize
  kNumberKey,    // a number into lpNumber; missing: 0
  kTableKey,     // a number into lpNumber that, when not 0, reads "PrtXLAT" (ReadStringTable)
                 // and is set to 0 when the table is not valid
  kCharacterKey, // the first character of a text read with size uSize into lpBytes; empty: 0
  kTextKey,      // a text read with size uSize into lpText; missing: szDefault
};

struct tagProfileKey {
  const char *szKey;
  uint8_t uKind;
  uint8_t *lpBytes = nullptr;
  uint16_t *lpNumber = nullptr;
  char *lpText = nullptr;
  uint16_t uSize = 0;
  const char *szDefault = nullptr;
};

// Every key of "WinDos" in the order vfInitRead reads it, the override keys
// in aOverrides's order.
constexpr size_t kProfileKeys = 92;
extern const tagProfileKey aProfileKeys[kProfileKeys];

void vfInitRead();
void ReadStringCmd(LPCSTR lpTopic, LPCSTR lpItem, LPSTR lpBuffer, uint16_t uMax, LPCSTR lpAll,
                   uint8_t *lpArray, uint16_t uMaxArray);
void convertStrgHex(uint8_t *lpDestination, LPSTR lpSource, uint16_t iLength);
bool isHexDigit(char c); // 0-9 and A-F: the reader takes no lower-case digit
int16_t ReadStringTable(uint8_t *lpTable, LPSTR lpBuffer, LPCSTR lpAll);
int16_t RemoveAndStoreUnwanted(LPSTR lpTemp, uint8_t *lpTable, uint16_t uLen);

// ---- output file (file.cpp) and its dialog (dlg.cpp) -----------------------------------

int16_t OpenFilePrint(char *lpPathText); // 1 when the output file is open
void CloseFilePrint();
// Numbered mode: the digit run of the path's file-name part into szFileNo, the
// name into szFileName; then, after the job, lpPath names the next file.
void takeFileNumber(char *lpPathText);
void advanceFileName();
// A numbered job holds the profile from its start to its end: other processes
// print numbered jobs on it too. False when another process held it for
// longer than the host lets a job wait: the job is declined.
bool HoldNumberedName();
void ReleaseNumberedName();
extern "C" BOOL bFilename(HWND hDlg, UINT uMsg, WORD wParam, LONG lParam);

// ---- output primitives (print.cpp) --------------------------------------------------

struct tagPass {
  uint16_t wCount; // data bytes that follow, little-endian
  uint8_t bData[]; // the bytes for the printer
};

void WriteFilePrint(const uint8_t *lpData, uint16_t uLen);
void send_ESC(HDC hDC, const uint8_t *cpfEsc);
void sendXTR(HDC hDC, const uint8_t *lpData, uint16_t uLen);
void sendLeftMg(HDC hDC);

// Every byte for a printer leaves here, as one PASSTHROUGH record in a global
// block of its own. Defined here, so that each caller makes its records in
// place: the text path and the controls make one or more with every event.
inline void vfPrintBuffer(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  if (uLen == 0) [[unlikely]]
    return;
  // The size is formed in 32 bits: a record of 65535 bytes still has room.
  HGLOBAL hData = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(uLen) + 2);
  if (hData == 0) [[unlikely]]
    return; // no block: these bytes are dropped
  auto pfData = static_cast<tagPass *>(GlobalLock(hData));
  if (pfData) [[likely]] {
    std::memcpy(pfData->bData, lpData, uLen);
    pfData->wCount = uLen;
    Escape(hDC, PASSTHROUGH, static_cast<int16_t>(uLen), pfData, nullptr);
    GlobalUnlock(hData);
  }
  GlobalFree(hData);
}

// To the output file in file mode, else to the printer: one call, one piece.
inline void sendBytes(HDC hDC, const uint8_t *lpData, uint16_t uLen) {
  if (outputdev == 1)
    WriteFilePrint(lpData, uLen);
  else
    vfPrintBuffer(hDC, lpData, uLen);
}

// ---- raw device contexts (print.cpp) ------------------------------------------------

// The entry of an emulator device context in OwnDCs; with 0 the first free one.
tagOwn *GetValueDC(HDC hDC);
// At job start: a context of our own on the raw driver with the document
// started, entered in OwnDCs; hDC itself when none could be had.
HDC SetOwnDC(HDC hDC);
// The context to print on for an emulator device context: its own, or hDC
// itself when it has no entry.
HDC GetOwnDC(HDC hDC);
// Ends the document on a raw context, deletes it and frees its entry.
void DeleteOwnDC(HDC hDC);
// Ends, deletes and frees the raw context of an emulator device context, if
// it has one: for a job that is declined, or whose end never came.
void releaseOwnDC(HDC hEmulatorDC);

// ---- format commands (print.cpp) ----------------------------------------------------

// Set horizontal and vertical format: uLen is the SCS length (the length byte
// counts itself), lpData the uLen - 1 parameter bytes behind the length byte.
void setHF(HDC hDC, const uint8_t *lpData, uint16_t uLen);
void setVF(HDC hDC, const uint8_t *lpData, uint16_t uLen);
// To the next stop ahead with bare spaces or line feeds, in one record.
void setHT(HDC hDC);
void setVT(HDC hDC);
// Set character distance and set line density: the SCS length, as above.
void setCD(HDC hDC, const uint8_t *lpData, uint16_t uLen);
void setLD(HDC hDC, const uint8_t *lpData, uint16_t uLen);
// Set attribute has no length byte: count is 2, the data are type and value.
void setSA(HDC hDC, const uint8_t *lpData, uint16_t count);

// ---- escape bypass (by.cpp) ----------------------------------------------------------

// A run of text to the output with every bypass sequence in it turned into its
// byte; a sequence cut off at the run's end is finished by the next run.
void convertByPass(HDC hDC, const uint8_t *lpData, uint16_t uLen);
// Two hex digits to their byte: high byte 0 and the value; high byte 1 when
// either character is not a hex digit.
uint16_t getEscape(const uint8_t *lpData);
