// options.cpp - the shared options of the host programs.
#include "options.h"

#include "host.h"

#include <cstdlib>
#include <cstring>

namespace host {

const char *const kSharedOptionsHelp =
    "  --windir DIR      the Windows directory that holds WIN.INI\n"
    "                    (default: $SCSXT_WINDIR, else ~/.config/scsxt)\n"
    "  --drive X=DIR     drive letter X: stands for directory DIR (repeatable)\n"
    "  --oemcp N         the OEM code page of the extension's OEM text: 437 or 850\n"
    "                    (default: $SCSXT_OEMCP, else 437)\n"
    "  --module PATH     the printer extension module to load\n";

namespace {

bool setOemCodePage(const char *szValue, std::string &sError) {
  char *lpEnd = nullptr;
  long lCodePage = std::strtol(szValue, &lpEnd, 10);
  if (*lpEnd != '\0' || lCodePage < 0 || lCodePage > 65535) {
    sError = std::string("--oemcp takes 437 or 850, not \"") + szValue + "\"";
    return false;
  }
  return win16::host::SetOemCodePage(static_cast<int>(lCodePage), sError);
}

} // namespace

const char *optionValue(const char *szName, int argc, char **argv, int &i, bool &bMissing) {
  size_t cb = std::strlen(szName);
  if (std::strncmp(argv[i], szName, cb) != 0)
    return nullptr;
  if (argv[i][cb] == '=')
    return argv[i] + cb + 1;
  if (argv[i][cb] != '\0')
    return nullptr;
  if (i + 1 >= argc) {
    bMissing = true;
    return nullptr;
  }
  return argv[++i];
}

int sharedOption(int argc, char **argv, int &i, std::string &sError) {
  static const char *const kNames[] = {"--windir", "--drive", "--module", "--oemcp"};
  for (const char *szName : kNames) {
    bool bMissing = false;
    const char *szValue = optionValue(szName, argc, argv, i, bMissing);
    if (bMissing) {
      sError = std::string(szName) + " needs a value";
      return -1;
    }
    if (!szValue)
      continue;
    if (*szValue == '\0') {
      sError = std::string(szName) + " needs a value that is not empty";
      return -1;
    }
    bool bOk = true;
    if (szName == kNames[0])
      win16::host::SetWindowsDir(szValue);
    else if (szName == kNames[1])
      bOk = win16::host::MapDrive(szValue, sError);
    else if (szName == kNames[2])
      win16::host::SetModulePath(szValue);
    else
      bOk = setOemCodePage(szValue, sError);
    return bOk ? 1 : -1;
  }
  return 0;
}

} // namespace host
