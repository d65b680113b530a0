// The module loader, on the real module and on fixture modules that fail at
// each step of a load.
#include "host.h"
#include "scsxt_api.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Each test loads the module under the name "SCSXT", while the path set with SetModulePath decides
// which library file answers to it; module() builds such a path, so "scsxt" gives
// SCSXT_BIN_DIR/libscsxt.so.
class Loader : public ::testing::Test {
protected:
  // googletest runs this even after a failed ASSERT, so a fixture module's path does not carry
  // over into the next test.
  void TearDown() override { win16::host::SetModulePath(""); }
  static std::string module(const char *szName) {
    return std::string(SCSXT_BIN_DIR) + "/lib" + szName + ".so";
  }
};

TEST_F(Loader, TheModuleExportsItsNamesAndNothingElse) {
  HINSTANCE h = LoadLibrary("SCSXT");
  // LoadLibrary returns an error code below 32 in place of a handle, hence the bound here and in
  // the tests below.
  ASSERT_GE(h, 32) << win16::host::LastLoadError();
  for (const char *sz : {"SCSHOOK", "LIBMAIN", "WEP"})
    EXPECT_NE(GetProcAddress(h, sz), nullptr) << sz;
  // The first three differ from exported names only in case, so the lookup must be exact.
  for (const char *sz : {"SCSHook", "LibMain", "scshook", "reset_Values", "uMPL", "vfPrintBuffer"})
    EXPECT_EQ(GetProcAddress(h, sz), nullptr) << sz;
  FreeLibrary(h);
  // With RTLD_NOLOAD dlopen loads nothing and gives null unless the library is already in the
  // process, so null shows that FreeLibrary really unloaded it.
  EXPECT_EQ(dlopen(module("scsxt").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

// Read from the file alone, loaded or not.
TEST_F(Loader, TheDescriptionComesFromTheModuleFile) {
  std::string sDescription, sError;
  ASSERT_TRUE(win16::host::ModuleFileDescription("SCSXT", sDescription, sError)) << sError;
  EXPECT_EQ(sDescription, "VANTO! for Windows Printer extentsion");
  EXPECT_EQ(dlopen(module("scsxt").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded";
  win16::host::SetModulePath(module("module_without_wep")); // a module without resources
  ASSERT_TRUE(win16::host::ModuleFileDescription("SCSXT", sDescription, sError)) << sError;
  EXPECT_EQ(sDescription, "");
  win16::host::SetModulePath(module("no_such_module"));
  EXPECT_FALSE(win16::host::ModuleFileDescription("SCSXT", sDescription, sError));
  EXPECT_NE(sError.find("not found"), std::string::npos) << sError;
}

// The hook answers 0 to text until a job start, then 1. Getting 0 again after the reload shows
// that the module's data was set up afresh.
TEST_F(Loader, AReloadStartsFromTheStateAtLoad) {
  uint8_t aText[] = "A";
  HINSTANCE h = LoadLibrary("SCSXT");
  auto pfnHook = reinterpret_cast<SCSHookProc>(GetProcAddress(h, "SCSHOOK"));
  EXPECT_EQ(pfnHook(1, SCS_TEXT, 1, aText), 0); // declined before the first job start
  EXPECT_EQ(pfnHook(1, SCS_JOBSTART, 0, nullptr), 1);
  EXPECT_EQ(pfnHook(1, SCS_TEXT, 1, aText), 1);
  FreeLibrary(h);
  h = LoadLibrary("SCSXT");
  // The address is looked up again because the old one pointed into the unloaded library.
  pfnHook = reinterpret_cast<SCSHookProc>(GetProcAddress(h, "SCSHOOK"));
  EXPECT_EQ(pfnHook(1, SCS_TEXT, 1, aText), 0);
  FreeLibrary(h);
}

TEST_F(Loader, ModulesThatCannotLoadAreRefusedWithAReason) {
  struct {
    const char *szPath;
    const char *szReason;
  } aCases[] = {{"module_refuses", "refused"},
                {"module_without_libmain", "no LIBMAIN"},
                {"no_such_module", "not found"}};
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szPath);
    win16::host::SetModulePath(module(c.szPath));
    EXPECT_LT(LoadLibrary("SCSXT"), 32);
    EXPECT_NE(win16::host::LastLoadError().find(c.szReason), std::string::npos)
        << win16::host::LastLoadError();
    // A refused load must not leave the library in the process either.
    EXPECT_EQ(dlopen(module(c.szPath).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

TEST_F(Loader, AModuleWithoutWepStillUnloads) {
  win16::host::SetModulePath(module("module_without_wep"));
  HINSTANCE h = LoadLibrary("SCSXT");
  ASSERT_GE(h, 32);
  FreeLibrary(h);
  EXPECT_EQ(dlopen(module("module_without_wep").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
