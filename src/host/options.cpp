// options.cpp - the shared options of the host programs.
#include "options.h"

#include "host.h"

#include <cstring>

namespace host {

const char *const kSharedOptionsHelp =
    "  --windir DIR      the Windows directory that holds WIN.INI\n"
    "                    (default: $SCSXT_WINDIR, else ~/.config/scsxt)\n"
    "  --drive X=DIR     drive letter X: stands for directory DIR (repeatable)\n"
    "  --module PATH     the printer extension module to load\n";

namespace {

// The value of --name VALUE or --name=VALUE; null when argv[i] is not --name.
const char *valueOf(const char *szName, int argc, char **argv, int &i, bool &bMissing) {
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

} // namespace

int sharedOption(int argc, char **argv, int &i, std::string &sError) {
  static const char *const kNames[] = {"--windir", "--drive", "--module"};
  for (const char *szName : kNames) {
    bool bMissing = false;
    const char *szValue = valueOf(szName, argc, argv, i, bMissing);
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
    if (szName == kNames[0])
      win16::host::SetWindowsDir(szValue);
    else if (szName == kNames[2])
      win16::host::SetModulePath(szValue);
    else if (!win16::host::MapDrive(szValue, sError))
      return -1;
    return 1;
  }
  return 0;
}

} // namespace host
