// file.cpp - KERNEL files: OpenFile, _lwrite, _lclose, _lseek.
//
// A file handle is an index into the open-file table plus 5, the first number
// that DOS left to programs, so it is never 0 and never HFILE_ERROR. Every
// failed write is reported once per open file on standard error, naming the
// file; the extension itself never looks at a write's result.
#include "host.h"
#include "path.h"
#include "report.h"
#include "sys.h"
#include "trace.h"
#include "win16.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFirstHandle = 5;

struct OpenedFile {
  int fd = -1;       // -1: the slot is free
  std::string sName; // as the caller spelled it
  bool bReported = false;
};

std::vector<OpenedFile> s_aFiles;
unsigned s_uFailedFiles = 0;                // for the host, which fails the job
win16::host::OpenFailure s_lastOpenFailure; // for the host, which names it

OpenedFile *fileOf(HFILE hFile) {
  int i = hFile - kFirstHandle;
  if (i < 0 || static_cast<size_t>(i) >= s_aFiles.size() || s_aFiles[static_cast<size_t>(i)].fd < 0)
    return nullptr;
  return &s_aFiles[static_cast<size_t>(i)];
}

HFILE addFile(int fd, const char *szName) {
  size_t i = 0;
  while (i < s_aFiles.size() && s_aFiles[i].fd >= 0)
    i++;
  if (i + kFirstHandle > 0x7FFF) {
    win16::sys::g_sys.pfnClose(fd);
    return HFILE_ERROR;
  }
  if (i == s_aFiles.size())
    s_aFiles.emplace_back();
  s_aFiles[i] = {fd, szName, false};
  return static_cast<HFILE>(i + kFirstHandle);
}

const char *styleName(UINT uStyle) {
  return (uStyle & OF_EXIST) ? "exist" : (uStyle & OF_CREATE) ? "create" : "write";
}

// A name that ends in a separator names a directory, never a file: the path
// rules would drop the separator and open the name before it.
bool namesFile(LPCSTR lpFileName) {
  size_t cch = lpFileName ? std::strlen(lpFileName) : 0;
  return cch != 0 && lpFileName[cch - 1] != '\\' && lpFileName[cch - 1] != '/';
}

HFILE openResolved(const std::string &sPath, LPCSTR lpFileName, UINT uStyle) {
  if (uStyle & OF_EXIST) {
    struct stat st;
    return stat(sPath.c_str(), &st) == 0 ? 1 : HFILE_ERROR;
  }
  int fFlags = (uStyle & OF_CREATE) ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
  int fd = win16::sys::g_sys.pfnOpen(sPath.c_str(), fFlags, 0666);
  return fd < 0 ? HFILE_ERROR : addFile(fd, lpFileName);
}

// Kept with the reason as it stands: errno, unless the name named no file.
void noteOpenFailure(LPCSTR lpFileName, const std::string &sPath, const std::string &sError) {
  s_lastOpenFailure.uNumber++;
  s_lastOpenFailure.sName = win16::charset::cp1252ToUtf8(lpFileName ? lpFileName : "");
  s_lastOpenFailure.sPath = sPath;
  s_lastOpenFailure.sReason = sError.empty() ? win16::fileFailure(errno) : sError;
}

void report(OpenedFile &f, const char *szWhat) {
  if (f.bReported)
    return;
  f.bReported = true;
  s_uFailedFiles++;
  win16::reportMessage(win16::host::MessageKind::Error, std::string(szWhat) + " \"" + f.sName +
                                                            "\" failed: " + std::strerror(errno));
}

} // namespace

unsigned win16::host::FailedFiles() {
  return s_uFailedFiles;
}

win16::host::OpenFailure win16::host::LastOpenFailure() {
  return s_lastOpenFailure;
}

/* OpenFile (KERNEL.74): OF_EXIST answers 1 or -1 and leaves nothing open */
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT *lpReOpenBuff, UINT uStyle) {
  std::string sPath, sError;
  HFILE hFile = HFILE_ERROR;
  errno = ENOENT;
  bool bNamed = namesFile(lpFileName) && win16::path::resolve(lpFileName, sPath, sError);
  if (bNamed)
    hFile = openResolved(sPath, lpFileName, uStyle);
  if (lpReOpenBuff) {
    std::memset(lpReOpenBuff, 0, sizeof *lpReOpenBuff);
    lpReOpenBuff->cBytes = sizeof *lpReOpenBuff;
    lpReOpenBuff->nErrCode = hFile == HFILE_ERROR ? static_cast<UINT>(errno) : 0;
    std::snprintf(lpReOpenBuff->szPathName, sizeof lpReOpenBuff->szPathName, "%s",
                  lpFileName ? lpFileName : "");
  }
  if (hFile == HFILE_ERROR && !(uStyle & OF_EXIST))
    noteOpenFailure(lpFileName, bNamed ? sPath : "", sError);
  WIN16_TRACE({
    std::string s = "openfile ";
    win16::trace::appendQuoted(s, lpFileName ? lpFileName : "");
    s += " ";
    s += styleName(uStyle);
    s += " -> " + std::to_string(hFile);
    win16::trace::emit(s);
  });
  return hFile;
}

/* _lwrite (KERNEL.86): a count of 0 cuts the file at the current position */
UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  OpenedFile *lpFile = fileOf(hFile);
  UINT uResult = static_cast<UINT>(HFILE_ERROR);
  if (!lpFile) {
    errno = EBADF;
  } else if (uBytes == 0) {
    off_t pos = win16::sys::g_sys.pfnLseek(lpFile->fd, 0, SEEK_CUR);
    if (pos >= 0 && win16::sys::g_sys.pfnFtruncate(lpFile->fd, pos) == 0)
      uResult = 0;
    else
      report(*lpFile, "cutting");
  } else if (win16::sys::writeAll(lpFile->fd, lpBuffer, uBytes)) {
    uResult = uBytes;
  } else {
    report(*lpFile, "writing to");
  }
  WIN16_TRACE({
    if (uBytes != 0) {
      std::string s = "lwrite f=" + std::to_string(hFile);
      win16::trace::appendHex(s, lpBuffer, uBytes);
      win16::trace::emit(s);
    }
  });
  return uResult;
}

/* _lclose (KERNEL.81) */
HFILE _lclose(HFILE hFile) {
  OpenedFile *lpFile = fileOf(hFile);
  HFILE hResult = HFILE_ERROR;
  if (lpFile) {
    if (win16::sys::g_sys.pfnClose(lpFile->fd) == 0)
      hResult = 0;
    else
      report(*lpFile, "closing");
    lpFile->fd = -1;
  }
  WIN16_TRACE(win16::trace::emit("lclose f=" + std::to_string(hFile)));
  return hResult;
}

/* _llseek (KERNEL.84) */
LONG _lseek(HFILE hFile, LONG lOffset, int16_t nOrigin) {
  OpenedFile *lpFile = fileOf(hFile);
  if (!lpFile || nOrigin < 0 || nOrigin > 2)
    return HFILE_ERROR;
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t pos = win16::sys::g_sys.pfnLseek(lpFile->fd, lOffset, kWhence[nOrigin]);
  return pos < 0 || pos > 0x7FFFFFFF ? HFILE_ERROR : static_cast<LONG>(pos);
}
