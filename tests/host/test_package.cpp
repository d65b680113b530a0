// The Debian package, as dpkg would install it: its control data, its files
// unpacked into a temporary root (the install layout for a prefix of /usr,
// configuration in /etc), and a job printed by the unpacked program, which
// finds its platform library and the module inside that root.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

using testing_support::diffDump;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::writeFile;

namespace fs = std::filesystem;

namespace {

// The package that package_build made, or "" when there is none.
std::string packagePath() {
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(SCSXT_PACKAGE_DIR, ec)) {
    std::string sName = e.path().filename();
    if (sName.starts_with("scsxt_" SCSXT_VERSION "_") && sName.ends_with(".deb"))
      return e.path();
  }
  return "";
}

// Each test on the package unpacked into a root of its own: its files in
// root/, its control files (DEBIAN/control, conffiles, postinst) in control/.
class Package : public testing::Test {
protected:
  void SetUp() override {
    if (access(DPKG_DEB, X_OK) != 0)
      GTEST_SKIP() << "dpkg-deb is not installed: the package is not built here";
    m_sDeb = packagePath();
    ASSERT_NE(m_sDeb, "")
        << "no scsxt_" SCSXT_VERSION "_*.deb in " SCSXT_PACKAGE_DIR
        << " (ctest builds it with package_build, or scripts/package --build-dir)";
    const std::pair<const char *, const char *> aUnpack[] = {{"-x", "root"}, {"-e", "control"}};
    for (auto [szOption, szInto] : aUnpack) {
      RunResult r = runProgram(DPKG_DEB, {szOption, m_sDeb, m_dir / szInto});
      ASSERT_EQ(r.iExit, 0) << "dpkg-deb " << szOption << ": " << r.sErr;
    }
  }
  std::string root(const std::string &sPath) const { return m_dir / ("root/" + sPath); }
  std::string field(const std::string &sName) const {
    RunResult r = runProgram(DPKG_DEB, {"-f", m_sDeb, sName});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    return r.sOut.substr(0, r.sOut.find_last_not_of('\n') + 1);
  }

  testing_support::TempDir m_dir;
  std::string m_sDeb;
};

TEST_F(Package, ControlDataNamesThePackageItsDependenciesAndConffiles) {
  EXPECT_EQ(field("Package"), "scsxt");
  EXPECT_EQ(field("Version"), SCSXT_VERSION);
  RunResult r = runProgram("/usr/bin/dpkg", {"--print-architecture"});
  EXPECT_EQ(field("Architecture") + "\n", r.sOut);
  // The packages of the libraries the programs link, found by dpkg-shlibdeps:
  // the C and C++ runtimes, CUPS, OpenSSL, cairo (by the start of their names,
  // which a distribution's transitions lengthen).
  std::string sDepends = field("Depends");
  std::vector<std::string> aNames;
  std::istringstream depends(sDepends);
  for (std::string sDep; std::getline(depends >> std::ws, sDep, ',');)
    aNames.push_back(sDep.substr(0, sDep.find(' ')));
  for (std::string sLib : {"libc6", "libstdc++6", "libcups2", "libssl3", "libcairo2"})
    EXPECT_TRUE(std::any_of(aNames.begin(), aNames.end(),
                            [&](const std::string &s) { return s.starts_with(sLib); }))
        << sLib << " in " << sDepends;

  // Every file in /etc is a conffile, and every conffile is one of them.
  std::set<std::string> aEtc;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root("etc")))
    if (e.is_regular_file())
      aEtc.insert("/" + fs::relative(e.path(), root("")).string());
  std::set<std::string> aConffiles;
  std::istringstream in(readFile(m_dir / "control/conffiles"));
  for (std::string sLine; std::getline(in, sLine);)
    aConffiles.insert(sLine);
  EXPECT_EQ(aConffiles, aEtc);
  EXPECT_TRUE(aEtc.contains("/etc/scsxt/lu/example.conf"));
  EXPECT_TRUE(aEtc.contains("/etc/scsxt/profiles/pcl/VANTOP.INI"));
}

// The postinst makes the sessions' user where systemd-sysusers is, and never
// enables or starts a session; without systemd it does nothing and succeeds.
TEST_F(Package, PostinstMakesTheUserAndStartsNothing) {
  const std::string sPostinst = m_dir / "control/postinst";
  ASSERT_EQ(access(sPostinst.c_str(), X_OK), 0);
  // Stand-ins for systemd's tools, which say how they were called.
  const std::string sBin = m_dir / "bin", sLog = m_dir / "calls";
  fs::create_directory(sBin);
  auto standIn = [&](const std::string &sTool) {
    writeFile(sBin + "/" + sTool, "#!/bin/sh\necho \"${0##*/} $*\" >>'" + sLog + "'\n");
    fs::permissions(sBin + "/" + sTool, fs::perms::owner_all);
  };
  standIn("systemctl");
  struct Case {
    bool bSysusers;      // systemd-sysusers is installed
    const char *szCalls; // what the script ran of it
  } aCases[] = {{true, "systemd-sysusers scsxt.conf\n"}, {false, ""}};
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.bSysusers ? "with systemd-sysusers" : "without it");
    if (c.bSysusers)
      standIn("systemd-sysusers");
    else
      fs::remove(sBin + "/systemd-sysusers");
    fs::remove(sLog);
    RunResult r = runProgram("/usr/bin/env", {"PATH=" + sBin, "/bin/sh", sPostinst, "configure"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    std::string sCalls = readFile(sLog);
    // A running systemd is told of the new unit, and that is all it is told.
    if (access("/run/systemd/system", F_OK) == 0)
      EXPECT_EQ(sCalls, std::string(c.szCalls) + "systemctl daemon-reload\n");
    else
      EXPECT_EQ(sCalls, c.szCalls);
  }
}

TEST_F(Package, UnpackedFilesFollowTheInstallLayout) {
  const char *aszFiles[] = {
      "usr/bin/scsprint",
      "usr/bin/scsxt-replay",
      SCSXT_PACKAGE_LIB_DIR "/libwin16.so",
      SCSXT_PACKAGE_LIB_DIR "/libwin16-cups.so",
      SCSXT_PACKAGE_LIB_DIR "/libwin16-pdf.so",
      SCSXT_PACKAGE_LIB_DIR "/libscsxt.so",
      "usr/lib/systemd/system/scsprint@.service",
      "usr/lib/sysusers.d/scsxt.conf",
      "usr/lib/cups/filter/scstoprinter",
      "usr/share/cups/mime/scsxt.types",
      "usr/share/ppd/scsxt/scsxt-pcl.ppd",
      "usr/share/ppd/scsxt/scsxt-escp.ppd",
      "usr/share/scsxt/jobs/report132.scs",
      "etc/scsxt/lu/example.conf",
      "etc/scsxt/profiles/pcl/VANTOP.INI",
      "etc/scsxt/profiles/escp/VANTOP.INI",
  };
  for (const char *szFile : aszFiles)
    EXPECT_TRUE(fs::is_regular_file(root(szFile))) << szFile;
  EXPECT_FALSE(fs::exists(root("usr/etc")));
  EXPECT_FALSE(fs::exists(root("usr/local")));

  // What was written at install time names the installed paths.
  for (const char *szProfile : {"pcl", "escp"}) {
    std::string sIni = readFile(root("etc/scsxt/profiles/") + szProfile + "/WIN.INI");
    EXPECT_NE(sIni.find(std::string("\nDirectory=/etc/scsxt/profiles/") + szProfile + "/\n"),
              std::string::npos)
        << sIni;
  }
  std::string sUnit = readFile(root("usr/lib/systemd/system/scsprint@.service"));
  EXPECT_NE(sUnit.find("\nExecStart=/usr/bin/scsprint --no-tty --config /etc/scsxt/lu/%i.conf\n"),
            std::string::npos)
      << sUnit;
  std::string sConf = readFile(root("etc/scsxt/lu/example.conf"));
  EXPECT_NE(sConf.find("\nwindir /etc/scsxt/profiles/pcl\n"), std::string::npos) << sConf;

  // The filter finds its platform library from the CUPS filter directory: it
  // starts and asks for its arguments.
  RunResult r = runProgram(root("usr/lib/cups/filter/scstoprinter"), {});
  EXPECT_EQ(r.iExit, 1) << r.sErr;
  EXPECT_NE(r.sErr.find("Usage: "), std::string::npos) << r.sErr;
}

// The unpacked program prints with the profile installed in etc/ (named by the
// examples' WIN.INI, on drive E:), through the platform library and the module
// it finds by itself inside the root.
TEST_F(Package, UnpackedProgramPrintsAJob) {
  RunResult r =
      runProgram(root("usr/bin/scsprint"),
                 {"--no-tty", "--windir", root("usr/share/scsxt/pcl"), "--drive",
                  "E=" + root("etc/scsxt/profiles"), root("usr/share/scsxt/jobs/report132.scs")});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
  std::string sExpected = readFile(std::string(SCSXT_SOURCE_DIR) + "/tests/data/report132.pcl.prn");
  ASSERT_FALSE(sExpected.empty());
  EXPECT_TRUE(r.sOut == sExpected) << diffDump(sExpected, r.sOut);
}

// systemd reads the installed unit, with the program it runs, without a fault.
TEST_F(Package, UnitVerifies) {
  if (access(SYSTEMD_ANALYZE, X_OK) != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  RunResult r = runProgram(SYSTEMD_ANALYZE, {"verify", "--man=no", "--recursive-errors=no",
                                             "--root=" + root(""), "scsprint@PRT1.service"});
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  EXPECT_EQ(r.sErr, "");
}

} // namespace
