// loader.cpp - KERNEL modules on the dynamic linker: LoadLibrary finds the
// module file and calls its LIBMAIN, FreeLibrary calls WEP and makes sure that
// the module is really gone, so that the next load starts from its data image.
//
// The module's resources live in a section of its file that is never loaded;
// they are read from the file itself, and findResource walks them for one
// record (a dialog template, the module description).
#include "loader.h"
#include "config.h"
#include "host.h"
#include "le.h"
#include "path.h"
#include "report.h"
#include "resfmt.h"
#include "win16.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct Module {
  void *lpHandle;
  std::string sPath;
  std::vector<uint8_t> aResources;
};

std::map<HINSTANCE, Module> s_mapModules;
HINSTANCE s_hNext = 0x100;
std::string s_sLastError;

using LibMainProc = int16_t (*)(HINSTANCE, WORD, WORD, LPSTR);
using WepProc = int16_t (*)(int16_t);

constexpr HINSTANCE kErrNotFound = 2;
constexpr HINSTANCE kErrBadFormat = 11;
constexpr HINSTANCE kErrInitFailed = 20;

std::string programDir() {
  char szExe[4096];
  ssize_t cb = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  if (cb <= 0)
    return ".";
  return win16::path::dirOf(std::string(szExe, static_cast<size_t>(cb)));
}

// The program's own directory first (a build tree holds everything there),
// then beside the platform library, wherever it was installed.
std::vector<std::string> candidates(LPCSTR lpName) {
  std::string sOverride = win16::config::moduleOverride();
  if (!sOverride.empty())
    return {sOverride};
  std::string sFile = "lib";
  for (const char *lp = lpName; *lp && *lp != '.'; lp++)
    sFile += static_cast<char>(std::tolower(static_cast<unsigned char>(*lp)));
  sFile += ".so";
  return {programDir() + "/" + sFile, win16::config::libraryDir() + sFile};
}

// The bytes of the resource section of an ELF file; empty when it has none.
std::vector<uint8_t> readResources(const std::string &sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::vector<uint8_t> aFile((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  Elf64_Ehdr eh;
  if (aFile.size() < sizeof eh || std::memcmp(aFile.data(), ELFMAG, SELFMAG) != 0 ||
      aFile[EI_CLASS] != ELFCLASS64)
    return {};
  std::memcpy(&eh, aFile.data(), sizeof eh);
  auto sectionAt = [&](size_t i, Elf64_Shdr &sh) {
    size_t off = eh.e_shoff + i * sizeof sh;
    if (eh.e_shentsize != sizeof sh || off + sizeof sh > aFile.size())
      return false;
    std::memcpy(&sh, aFile.data() + off, sizeof sh);
    return sh.sh_offset + sh.sh_size <= aFile.size();
  };
  Elf64_Shdr shNames;
  if (!sectionAt(eh.e_shstrndx, shNames))
    return {};
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh;
    if (!sectionAt(i, sh) || sh.sh_name >= shNames.sh_size)
      continue;
    const char *szName =
        reinterpret_cast<const char *>(aFile.data() + shNames.sh_offset + sh.sh_name);
    size_t cbMax = shNames.sh_size - sh.sh_name;
    if (strnlen(szName, cbMax) < cbMax && std::strcmp(szName, win16::res::kSection) == 0)
      return {aFile.begin() + static_cast<long>(sh.sh_offset),
              aFile.begin() + static_cast<long>(sh.sh_offset + sh.sh_size)};
  }
  return {};
}

// The first of the candidate files that is there; empty, with the ones looked
// for in sError, when none is.
std::string moduleFile(LPCSTR lpName, std::string &sError) {
  std::string sTried;
  for (const std::string &s : candidates(lpName)) {
    if (access(s.c_str(), F_OK) == 0)
      return s;
    sTried += (sTried.empty() ? "" : ", ") + s;
  }
  sError = std::string("module ") + lpName + " not found (looked for " + sTried + ")";
  return {};
}

HINSTANCE failLoad(HINSTANCE hErr, const std::string &sWhy) {
  s_sLastError = sWhy;
  return hErr;
}

// Walks the records of a resource section to the one of that type and number.
std::optional<std::span<const uint8_t>> findRecord(const std::vector<uint8_t> &a, uint16_t uType,
                                                   uint16_t uId) {
  for (size_t off = 0; off + win16::res::kHeaderSize <= a.size();) {
    unsigned uRecType = win16::le16(&a[off]);
    unsigned uRecId = win16::le16(&a[off + 2]);
    uint32_t cb = win16::le32(&a[off + 4]);
    off += win16::res::kHeaderSize;
    if (cb > a.size() - off)
      break;
    if (uRecType == uType && uRecId == uId)
      return std::span<const uint8_t>(a.data() + off, cb);
    off += cb;
  }
  return std::nullopt;
}

} // namespace

namespace win16::res {

std::optional<std::span<const uint8_t>> findResource(uint16_t hModule, uint16_t uType,
                                                     uint16_t uId) {
  auto it = s_mapModules.find(hModule);
  if (it == s_mapModules.end())
    return std::nullopt;
  return findRecord(it->second.aResources, uType, uId);
}

} // namespace win16::res

/* LoadLibrary (KERNEL.95) */
HINSTANCE LoadLibrary(LPCSTR lpLibFileName) {
  std::string sError;
  std::string sPath = moduleFile(lpLibFileName, sError);
  if (sPath.empty())
    return failLoad(kErrNotFound, sError);
  void *lpHandle = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lpHandle)
    return failLoad(kErrBadFormat, dlerror());
  auto pfnLibMain = reinterpret_cast<LibMainProc>(dlsym(lpHandle, "LIBMAIN"));
  if (!pfnLibMain) {
    dlclose(lpHandle);
    return failLoad(kErrBadFormat, sPath + ": the module has no LIBMAIN");
  }
  HINSTANCE hInst = s_hNext++;
  s_mapModules[hInst] = Module{lpHandle, sPath, readResources(sPath)};
  char szCmd[] = "";
  if (pfnLibMain(hInst, 0, 0, szCmd) == 0) {
    s_mapModules.erase(hInst);
    dlclose(lpHandle);
    return failLoad(kErrInitFailed, sPath + ": LIBMAIN refused to load");
  }
  return hInst;
}

/* GetProcAddress (KERNEL.50): names are compared exactly */
FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR lpProcName) {
  auto it = s_mapModules.find(hModule);
  if (it == s_mapModules.end())
    return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(it->second.lpHandle, lpProcName));
}

/* FreeLibrary (KERNEL.96) */
void FreeLibrary(HINSTANCE hModule) {
  auto it = s_mapModules.find(hModule);
  if (it == s_mapModules.end())
    return;
  Module mod = std::move(it->second);
  s_mapModules.erase(it);
  if (auto pfnWep = reinterpret_cast<WepProc>(dlsym(mod.lpHandle, "WEP")))
    pfnWep(0);
  dlclose(mod.lpHandle);
  if (void *lpStill = dlopen(mod.sPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(lpStill);
    win16::reportMessage(win16::host::MessageKind::Warning,
                         mod.sPath + " is still loaded after FreeLibrary");
  }
}

namespace win16::host {

bool ModuleFileDescription(LPCSTR lpName, std::string &sDescription, std::string &sError) {
  std::string sPath = moduleFile(lpName, sError);
  if (sPath.empty())
    return false;
  std::vector<uint8_t> aResources = readResources(sPath);
  auto a = findRecord(aResources, res::kTypeDescription, 0);
  sDescription = a ? std::string(a->begin(), a->end()) : std::string();
  return true;
}

std::string LastLoadError() {
  return s_sLastError;
}

} // namespace win16::host
