// file.cpp - the output file channel: OpenFilePrint at job start and
// CloseFilePrint at job end, in plain mode (every job appended to one file) and
// in numbered mode (a fresh file per job, whose number advances afterwards,
// with a report line and the names written back to the profile).
#include "scsxt.h"

#include <cstring>

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The file-name part begins after the last backslash, slash or colon: paths
// may be written the DOS way or the POSIX way.
char *fileNamePart(char *lpPathText) {
  char *lp = lpPathText + lstrlen(lpPathText);
  while (lp > lpPathText && lp[-1] != '\\' && lp[-1] != '/' && lp[-1] != ':')
    lp--;
  return lp;
}

// An existing file is kept and written behind its end; a missing one is made.
HFILE openForAppending(LPCSTR lpName) {
  OFSTRUCT of;
  if (OpenFile(lpName, &of, OF_EXIST) == HFILE_ERROR)
    return OpenFile(lpName, &of, OF_CREATE);
  return OpenFile(lpName, &of, OF_WRITE);
}

// The run is a decimal counter of its own width: 0099 becomes 0100, 99 wraps
// to 00, and a run of any length carries as far as it needs.
void advanceFileNumber() {
  size_t n = std::strlen(szFileNo);
  for (size_t i = n; i-- > 0;) {
    if (szFileNo[i] != '9') {
      szFileNo[i]++;
      break;
    }
    szFileNo[i] = '0';
  }
  std::memcpy(lpStartNo, szFileNo, n);
}

} // namespace

// Finds the digit run of the file-name part, for the next name.
void takeFileNumber(char *lpPathText) {
  std::memset(szFileNo, 0, sizeof szFileNo);
  lstrcpy(szFileName, fileNamePart(lpPathText));
  lpStartNo = szFileName;
  while (*lpStartNo != '\0' && !isDigit(*lpStartNo))
    lpStartNo++;
  for (size_t i = 0; isDigit(lpStartNo[i]); i++)
    szFileNo[i] = lpStartNo[i];
}

void advanceFileName() {
  advanceFileNumber();
  *fileNamePart(lpPath) = '\0';
  lstrcat(lpPath, szFileName);
}

namespace {

// Path, five blanks, the time of the job end, CR LF.
void buildReportLine(char *szOutput) {
  char szTmpTime[30] = {};
  TIME_T tNow;
  w16_time(&tNow);
  if (TM *lpTm = w16_localtime(&tNow))
    wsprintf(szTmpTime, "%s", w16_asctime(lpTm));
  wsprintf(szOutput, "%s%s%s", lpPath, "     ", szTmpTime);
  int16_t iLen = lstrlen(szOutput);
  wsprintf(szOutput + iLen - 1, "%s", "\r\n"); // CR LF in place of the time's line feed
}

void writeReportLine(const char *szOutput) {
  hPFile = openForAppending(szReport);
  if (hPFile == HFILE_ERROR)
    return; // the line is lost; the names are still written
  WriteFilePrint(reinterpret_cast<const uint8_t *>(szOutput),
                 static_cast<uint16_t>(lstrlen(szOutput)));
  _lclose(hPFile);
}

void finishNumberedJob() {
  char szOutput[200] = {};
  buildReportLine(szOutput);
  WritePrivateProfileString(szTopic, "LastPrintOut", lpPath, szAll);
  if (szReport[0] != '\0')
    writeReportLine(szOutput);
  advanceFileName();
  WritePrivateProfileString(szTopic, "DefaultFile", lpPath, szAll);
}

} // namespace

// The name is taken afresh when another process has printed numbered jobs
// since this one last read or wrote the profile.
bool HoldNumberedName() {
  BOOL bHeld = LockPrivateProfile(szAll);
  char szShared[sizeof szPath] = {};
  if (bHeld == 2)
    GetPrivateProfileString(szTopic, "DefaultFile", "", szShared, 128, szAll);
  if (szShared[0] != '\0')
    lstrcpy(lpPath, szShared);
  return bHeld != 0;
}

void ReleaseNumberedName() {
  UnlockPrivateProfile(szAll);
}

int16_t OpenFilePrint(char *lpPathText) {
  if (AutoIncFile == 0) {
    hPFile = openForAppending(lpPathText);
  } else {
    takeFileNumber(lpPathText);
    OFSTRUCT of;
    hPFile = OpenFile(lpPathText, &of, OF_CREATE); // each numbered job writes its file afresh
  }
  bFileOpen = hPFile != HFILE_ERROR ? 1 : 0;
  return bFileOpen;
}

// Only a file that is open is closed: a second job end between jobs neither
// logs a job nor skips a number.
void CloseFilePrint() {
  if (bFileOpen == 0)
    return;
  _lclose(hPFile);
  if (AutoIncFile != 0) {
    finishNumberedJob(); // the report line goes out while the flag still allows writes
    ReleaseNumberedName();
  }
  bFileOpen = 0;
}
