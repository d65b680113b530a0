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

#include <cstdint>

// ---- library and job control ---------------------------------------------------

extern uint16_t hLib;    // instance handle, kept by LibMain for the dialog
extern int16_t bLeaveIt; // 0: the current job is declined (every event but job start)
extern int16_t bDirty;   // text went out on this page since job start or the last FF
extern uint16_t uModCmd; // "UseCmd": the override strings replace the built-in handling

// ---- page position and format ----------------------------------------------------

extern uint8_t cCol;        // 0-based column of the next byte, the margin's columns included
extern uint8_t cRow;        // 0-based line on the page
extern uint8_t cLeftSpace;  // left margin in blank columns (0 to 254)
extern int16_t bSendSpace;  // the margin's blanks are owed before the next text
extern uint16_t uMPL;       // line length in columns, 1 to 255 ("Col", set horizontal format)
extern uint16_t uMPP;       // page length in lines, 1 to 255 ("Row", set vertical format)
extern uint16_t uMPLAtLoad; // the line length read at load: what a length of 0 goes back to
extern uint16_t uMPPAtLoad; // the page length read at load, likewise
extern uint8_t cHtabs[132]; // horizontal stops, 1-based, in the order received; 0: none
extern uint8_t cVtabs[100]; // vertical stops, 1-based, in the order received; 0: none
extern uint8_t cAttribute;  // highlight last switched on: 0, 0xF2 bold, 0xF4 underline

// ---- output selection and devices -------------------------------------------------

struct tagOwn {
  uint16_t VANTO; // the emulator's device context; 0: the entry is free
  uint16_t OWN;   // the raw device context opened for it
};

extern uint16_t outputdev; // "FilePrint": only 1 sends the jobs to the output file
extern uint16_t uFF_AtEnd; // "FF_End": end the page at job end (printer only)
extern uint16_t uRaw;      // "UseRaw": print on a device context of our own
extern char szRawPort[10]; // "On": the port of that device context
extern tagOwn OwnDCs[26];  // raw device contexts by emulator device context
extern uint8_t szTemp[2];  // the one or two bytes of a control's output or a line end

// ---- text conversion --------------------------------------------------------------

extern uint16_t uOEM;         // "UseOEM": text from the Windows to the OEM character set
extern uint16_t uEBCDIC;      // "UseEBCDIC": no OEM conversion, whatever uOEM holds
extern uint16_t uModTab;      // "UseModTable": text through szTable
extern uint8_t szTable[256];  // entry b replaces text byte b
extern char cHighByteTab[48]; // the row keys of "PrtXLAT", split in place when read

// ---- escape bypass ----------------------------------------------------------------

extern uint8_t cBypassChar; // lead character of in-band hex escapes; 0: off
extern uint8_t szByPass[3]; // the sequence being collected
extern uint8_t bActCount;   // bytes of it collected so far: 0, 1 or 2

// ---- print to file ----------------------------------------------------------------

extern char szPath[129];     // output file path, at most 127 characters
extern char *const lpPath;   // the one way to szPath
extern int16_t hPFile;       // the output file (at job end also the report file); -1: open failed
extern int16_t bFileOpen;    // an output file is open: from a good OpenFilePrint to its close
extern uint16_t AutoIncFile; // "AutoIncFile": numbered file names
extern char szReport[128];   // "ReportFile": report file path; empty: no report
extern char szFileName[129]; // file-name part of the path, numbered mode
extern char szFileNo[129];   // its digit run
extern char *lpStartNo;      // first digit of the run inside szFileName

// ---- profile ----------------------------------------------------------------------

extern char szAll[137];  // full path of the profile file
extern char szTopic[10]; // "WinDos": the section of every setting

// ---- escape strings: a count byte, then that many bytes ------------------------------

extern uint8_t cInitSeq[60], cExit[60];
extern uint8_t cBoldOn[30], cBoldOff[30], cUnderOn[30], cUnderOff[30];
extern uint8_t c3LPI[30], c4LPI[30], c6LPI[30], c8LPI[30];
extern uint8_t c10CPI[30], c12CPI[30], c15CPI[30], c16CPI[30];

// The override strings, one per control code, in the order the profile is read:
// the one-byte codes 0x03 to 0x3F, with the four two-byte codes where 0x2B stands.
// clang-format off
#define SCSXT_OVERRIDES(X)                                                                    \
  X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(0A) X(0B) X(0C) X(0D) X(0E) X(0F)             \
  X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(1A) X(1B) X(1C) X(1D) X(1E) \
  X(1F) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(2A)                   \
  X(2BC1) X(2BC2) X(2BC6) X(2BD2)                                                           \
  X(2C) X(2D) X(2E) X(2F) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(3A) \
  X(3B) X(3C) X(3D) X(3E) X(3F)
// clang-format on

#define SCSXT_DECLARE_OVERRIDE(n) extern uint8_t cSCS##n[30];
SCSXT_OVERRIDES(SCSXT_DECLARE_OVERRIDE)
#undef SCSXT_DECLARE_OVERRIDE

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

void vfInitRead();
void ReadStringCmd(LPCSTR lpTopic, LPCSTR lpItem, LPSTR lpBuffer, uint16_t uMax, LPCSTR lpAll,
                   uint8_t *lpArray, uint16_t uMaxArray);
void convertStrgHex(uint8_t *lpDestination, LPSTR lpSource, uint16_t iLength);
int16_t ReadStringTable(uint8_t *lpTable, LPSTR lpBuffer, LPCSTR lpAll);
int16_t RemoveAndStoreUnwanted(LPSTR lpTemp, uint8_t *lpTable, uint16_t uLen);

// ---- output file (file.cpp) and its dialog (dlg.cpp) -----------------------------------

int16_t OpenFilePrint(char *lpPathText); // 1 when the output file is open
void CloseFilePrint();
// A numbered job holds the profile from its start to its end: other processes
// print numbered jobs on it too.
void HoldNumberedName();
void ReleaseNumberedName();
extern "C" BOOL bFilename(HWND hDlg, UINT uMsg, WORD wParam, LONG lParam);

// ---- output primitives (print.cpp) --------------------------------------------------

struct tagPass {
  uint16_t wCount; // data bytes that follow, little-endian
  uint8_t bData[]; // the bytes for the printer
};

void vfPrintBuffer(HDC hDC, const uint8_t *lpData, uint16_t uLen);
void WriteFilePrint(const uint8_t *lpData, uint16_t uLen);
void send_ESC(HDC hDC, const uint8_t *cpfEsc);
void sendXTR(HDC hDC, const uint8_t *lpData, uint16_t uLen);
void sendLeftMg(HDC hDC);

// To the output file in file mode, else to the printer: one call, one piece.
void sendBytes(HDC hDC, const uint8_t *lpData, uint16_t uLen);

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
