// The CUPS filter's settings, read from a job's options over a PPD's
// defaults, in the test's own process.
#include "cups_filter.h"

#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Installed profiles pcl and escp, and the pcl PPD with drive lines of its own.
class FilterSettings : public testing::Test {
protected:
  void SetUp() override {
    for (const char *szProfile : {"pcl", "escp"})
      std::filesystem::create_directories(m_dir / szProfile);
    writeFile(m_sPpd, readFile(CMAKE_BINARY_DIR "/contrib/cups/scsxt-pcl.ppd") +
                          "*scsxtDrive E: \"/srv/e\"\n*scsxtDrive F: \"/srv/f\"\n");
  }

  bool read(const char *szOptions, const char *szPpd = nullptr) {
    m_settings = {};
    m_sError.clear();
    return host::readFilterSettings(szOptions, szPpd ? szPpd : m_sPpd.c_str(), m_dir.path(),
                                    m_settings, m_sError);
  }

  TempDir m_dir;
  std::string m_sPpd = m_dir / "queue.ppd";
  host::FilterSettings m_settings;
  std::string m_sError;
};

TEST_F(FilterSettings, TheQueuesDefaultsHoldWhereTheJobNamesNone) {
  ASSERT_TRUE(read("")) << m_sError;
  EXPECT_EQ(m_settings.sProfile, "pcl");
  EXPECT_EQ(m_settings.sProfileDir, m_dir / "pcl");
  EXPECT_EQ(m_settings.job.decoder.uCodePage, 37u);
  EXPECT_EQ(m_settings.iOemCodePage, 437);
  EXPECT_FALSE(m_settings.job.decoder.bAtrnAsTrn);
  EXPECT_FALSE(m_settings.job.decoder.bAllD2);
  EXPECT_EQ(m_settings.job.sPrinter, "-");
  EXPECT_EQ(m_settings.aDrives, (std::vector<std::string>{"E=/srv/e", "F=/srv/f"}));
}

TEST_F(FilterSettings, TheJobsOptionsGoOverTheQueuesButNeverSetADrive) {
  ASSERT_TRUE(read("scsxt-profile=escp scsxt-codepage=IBM-273 scsxt-oemcp=850 "
                   "scsxt-atrn-as-trn=yes scsxt-all-d2=True scsxtDrive=G=/tmp"))
      << m_sError;
  EXPECT_EQ(m_settings.sProfile, "escp");
  EXPECT_EQ(m_settings.job.decoder.uCodePage, 273u);
  EXPECT_EQ(m_settings.iOemCodePage, 850);
  EXPECT_TRUE(m_settings.job.decoder.bAtrnAsTrn);
  EXPECT_TRUE(m_settings.job.decoder.bAllD2);
  EXPECT_EQ(m_settings.aDrives, (std::vector<std::string>{"E=/srv/e", "F=/srv/f"}));
  ASSERT_TRUE(read("scsxt-all-d2=off scsxt-oemcp=0850")) << m_sError;
  EXPECT_FALSE(m_settings.job.decoder.bAllD2);
  EXPECT_EQ(m_settings.iOemCodePage, 850); // a number's leading zeros are digits too
}

TEST_F(FilterSettings, RefusedValuesSayWhereTheyCameFrom) {
  struct Case {
    const char *szOptions;
    const char *szError;
  };
  const Case aCases[] = {
      {"scsxt-profile=pcl/../escp",
       "the job's scsxt-profile takes the name of an installed profile"},
      {"scsxt-profile=p\\\\cl", // the option words escape a backslash
       "takes the name of an installed profile"},
      {"scsxt-profile=E:pcl", "takes the name of an installed profile"},
      {"scsxt-profile=PCL", "names no installed profile"},
      {"scsxt-codepage=", "the job's scsxt-codepage takes a code page"},
      {"scsxt-oemcp=1252", "the job's scsxt-oemcp takes 437 or 850, not \"1252\""},
      {"scsxt-oemcp=+850", "the job's scsxt-oemcp takes 437 or 850, not \"+850\""},
      {"scsxt-atrn-as-trn=2", "the job's scsxt-atrn-as-trn takes true or false"},
  };
  for (const Case &c : aCases) {
    SCOPED_TRACE(c.szOptions);
    EXPECT_FALSE(read(c.szOptions));
    EXPECT_NE(m_sError.find(c.szError), std::string::npos) << m_sError;
  }
  std::string sPpd = readFile(m_sPpd);
  sPpd.replace(sPpd.find("*Defaultscsxt-oemcp: 437"), 24, "*Defaultscsxt-oemcp: 852");
  writeFile(m_sPpd, sPpd);
  EXPECT_FALSE(read(""));
  EXPECT_NE(m_sError.find("the PPD's default scsxt-oemcp takes 437 or 850"), std::string::npos)
      << m_sError;
}

TEST_F(FilterSettings, WithoutAProfileOrAReadablePpdNothingPrints) {
  EXPECT_FALSE(read("", ""));
  EXPECT_NE(m_sError.find("neither the job nor the queue's PPD names one"), std::string::npos)
      << m_sError;
  EXPECT_TRUE(read("scsxt-profile=escp", "")) << m_sError;
  EXPECT_FALSE(read("scsxt-profile=escp", (m_dir / "missing.ppd").c_str()));
  EXPECT_NE(m_sError.find("missing.ppd: cannot read the PPD"), std::string::npos) << m_sError;
}

} // namespace
