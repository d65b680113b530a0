// test_state.cpp - the state list in scsxt.h holds every variable of the
// extension: one defined beside it, in the list's file or in any other, would
// be missing from the tests' image and outlive the test that set it.
#include "scsxt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

#define SCSXT_NAME(type, name, value) #name,
const std::set<std::string> kListed = {SCSXT_STATE(SCSXT_NAME)};
#undef SCSXT_NAME

// The data objects in the module's writable sections, by the module file's
// symbol table: what the extension keeps from one call to the next.
std::set<std::string> writableObjects() {
  std::string sCommand = std::string(SCSXT_OBJDUMP) + " -t " + SCSXT_MODULE_FILE;
  FILE *lpPipe = popen(sCommand.c_str(), "r");
  EXPECT_NE(lpPipe, nullptr) << sCommand;
  std::set<std::string> aNames;
  char szLine[512];
  while (lpPipe && std::fgets(szLine, sizeof szLine, lpPipe)) {
    // "ADDRESS FLAGS O SECTION SIZE [.hidden] NAME"
    std::string sLine = szLine, sSection, sName, sWord;
    if (sLine.find(" O ") == std::string::npos)
      continue;
    std::istringstream in(sLine.substr(sLine.find(" O ") + 3));
    in >> sSection;
    while (in >> sWord)
      sName = sWord;
    bool bWritable = (sSection.starts_with(".data") || sSection.starts_with(".bss")) &&
                     !sSection.starts_with(".data.rel.ro");
    if (bWritable)
      aNames.insert(sName);
  }
  if (lpPipe) {
    EXPECT_EQ(pclose(lpPipe), 0) << sCommand;
  }
  return aNames;
}

// The C runtime's own and the sanitizers' objects ("__" and the like).
bool isRuntimes(const std::string &sName) {
  return sName.starts_with("__") || sName == "completed.0";
}

TEST(StateList, HoldsEveryWritableObjectOfTheModule) {
  std::set<std::string> aFound = writableObjects();
  EXPECT_TRUE(aFound.contains("cCol")) << "the symbol table was not read";
  for (const std::string &sName : aFound) {
    if (!isRuntimes(sName)) {
      EXPECT_TRUE(kListed.contains(sName)) << sName << " is state outside the list in scsxt.h";
    }
  }
}

} // namespace
