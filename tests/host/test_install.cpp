// An install into a prefix of its own: the installed scsprint prints a job
// with an installed profile, through the platform library and the module it
// finds under that prefix, not in the build tree.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using testing_support::diffDump;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::RunResult;

namespace {

TEST(Install, TheInstalledProgramPrintsWithWhatIsInstalled) {
  testing_support::TempDir prefix;
  std::string sInstall = std::string(CMAKE_COMMAND) + " --install '" + CMAKE_BINARY_DIR +
                         "' --prefix '" + prefix.path() + "' >/dev/null";
  ASSERT_EQ(std::system(sInstall.c_str()), 0) << sInstall;
  const std::string sProgram = prefix / "bin/scsprint";

  RunResult r = runProgram(sProgram, {"--version"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_NE(r.sOut.find("module SCSXT: "), std::string::npos) << r.sOut;

  const std::string sProfiles = prefix / SCSXT_PROFILES_DIR;
  // The profile's WIN.INI names its installed directory: no drive is needed.
  r = runProgram(sProgram, {"--no-tty", "--windir", sProfiles + "/pcl",
                            prefix / SCSXT_EXAMPLES_DIR "/jobs/report132.scs"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
  std::string sExpected = readFile(std::string(SCSXT_SOURCE_DIR) + "/tests/data/report132.pcl.prn");
  ASSERT_FALSE(sExpected.empty());
  EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);

  // The preview destination's library, found beside the installed platform.
  r = runProgram(sProgram, {"--no-tty", "--printer", "pdf:" + prefix / "report.pdf", "--windir",
                            sProfiles + "/pcl", "--drive", "E=" + sProfiles,
                            prefix / SCSXT_EXAMPLES_DIR "/jobs/report132.scs"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_TRUE(std::filesystem::exists(prefix / SCSXT_LIB_DIR "/libwin16-pdf.so"));
  EXPECT_EQ(readFile(prefix / "report.pdf").substr(0, 5), "%PDF-");

  // The service: its unit runs the installed program on an LU's configuration,
  // and the example configuration is one the program takes.
  std::string sUnit = testing_support::readFile(prefix / SCSXT_UNIT_DIR "/scsprint@.service");
  EXPECT_NE(sUnit.find("ExecStart=" + sProgram + " --no-tty --config " + prefix.path() + "/" +
                       SCSXT_LU_DIR "/%i.conf\n"),
            std::string::npos)
      << sUnit;
  r = runProgram(sProgram, {"--config", prefix / SCSXT_LU_DIR "/example.conf", "--version"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;

  // Without the installed module, the places it was looked for are the prefix's alone.
  const std::string sModule = prefix / SCSXT_LIB_DIR "/libscsxt.so";
  std::filesystem::rename(sModule, prefix / "libscsxt.so");
  r = runProgram(sProgram, {"--version"});
  EXPECT_NE(r.iExit, 0);
  const std::string sLooked = "(looked for " + prefix.path() + "/bin/libscsxt.so, ";
  size_t iLooked = r.sErr.find(sLooked);
  ASSERT_NE(iLooked, std::string::npos) << r.sErr;
  std::string sBeside = r.sErr.substr(iLooked + sLooked.size());
  sBeside.erase(sBeside.find(')'));
  EXPECT_EQ(std::filesystem::weakly_canonical(sBeside), std::filesystem::weakly_canonical(sModule));
}

} // namespace
