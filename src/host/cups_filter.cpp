// cups_filter.cpp - the filter's options, read with libcups: the job's from
// the scheduler's option words, the queue's defaults and drives from its PPD;
// then the profile they name, checked before the extension reads it.
#include "cups_filter.h"
#include "profile_location.h"

#include "codepage.h"
#include "host.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

struct PpdCloser {
  void operator()(ppd_file_t *lpPpd) const { ppdClose(lpPpd); }
};
using PpdFile = std::unique_ptr<ppd_file_t, PpdCloser>;

// One option's value and where it came from, for the messages.
struct OptionValue {
  std::string sValue;
  std::string sWhere; // "the job's scsxt-profile", "the PPD's default scsxt-profile"
  bool bGiven = false;
};

class OptionSource {
public:
  OptionSource(const char *szOptions, ppd_file_t *lpPpd) : m_lpPpd(lpPpd) {
    m_nOptions = cupsParseOptions(szOptions ? szOptions : "", 0, &m_lpOptions);
  }
  ~OptionSource() { cupsFreeOptions(m_nOptions, m_lpOptions); }
  OptionSource(const OptionSource &) = delete;
  OptionSource &operator=(const OptionSource &) = delete;

  OptionValue value(const char *szName) const {
    if (const char *szValue = cupsGetOption(szName, m_nOptions, m_lpOptions))
      return {szValue, std::string("the job's ") + szName, true};
    ppd_option_t *lpOption = m_lpPpd ? ppdFindOption(m_lpPpd, szName) : nullptr;
    if (lpOption && lpOption->defchoice[0] != '\0')
      return {lpOption->defchoice, std::string("the PPD's default ") + szName, true};
    return {};
  }

private:
  ppd_file_t *m_lpPpd;
  int m_nOptions = 0;
  cups_option_t *m_lpOptions = nullptr;
};

std::string refused(const OptionValue &value, const char *szWants) {
  return value.sWhere + " takes " + szWants + ", not \"" + value.sValue + "\"";
}

constexpr const char *kTrueWords[] = {"true", "yes", "on"};
constexpr const char *kFalseWords[] = {"false", "no", "off"};

bool takeBool(const OptionValue &value, bool &bSetting, std::string &sError) {
  if (!value.bGiven)
    return true;
  for (bool bValue : {true, false})
    for (const char *szWord : bValue ? kTrueWords : kFalseWords)
      if (strcasecmp(value.sValue.c_str(), szWord) == 0) {
        bSetting = bValue;
        return true;
      }
  sError = refused(value, "true or false");
  return false;
}

// A plain name of ASCII letters, digits, '.', '_', '-' and '+', neither
// hidden nor able to climb: no '/', no '..', no leading '.'.
bool isPlainName(const std::string &sName) {
  if (sName.empty() || sName[0] == '.' || sName.find("..") != std::string::npos)
    return false;
  for (char c : sName)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' &&
        c != '+')
      return false;
  return true;
}

bool takeProfile(OptionValue value, const std::string &sProfilesDir, FilterSettings &settings,
                 std::string &sError, const char *szDefault) {
  if (!value.bGiven && szDefault)
    value = {szDefault, "the filter's default scsxt-profile", true};
  if (!value.bGiven) {
    sError = "no printer profile: neither the job nor the queue's PPD names one (scsxt-profile)";
    return false;
  }
  if (!isPlainName(value.sValue)) {
    sError = refused(value, "the name of an installed profile");
    return false;
  }
  std::string sDir = sProfilesDir + "/" + value.sValue;
  struct stat st;
  if (stat(sDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    sError = value.sWhere + " names no installed profile: " + sDir + " is no directory";
    return false;
  }
  settings.sProfile = value.sValue;
  settings.sProfileDir = sDir;
  return true;
}

bool takeCodePages(const OptionSource &source, FilterSettings &settings, std::string &sError) {
  OptionValue codePage = source.value("scsxt-codepage");
  if (codePage.bGiven && !parseCodePageName(codePage.sValue, settings.job.decoder.uCodePage)) {
    sError = refused(codePage, "a code page (N, cpN, IBM-N)");
    return false;
  }
  OptionValue oem = source.value("scsxt-oemcp");
  if (!oem.bGiven)
    return true;
  unsigned uOem = 0;
  if (!win16::host::ReadNumber(oem.sValue, 437, 850, uOem) || (uOem != 437 && uOem != 850)) {
    sError = refused(oem, "437 or 850");
    return false;
  }
  settings.iOemCodePage = static_cast<int>(uOem);
  return true;
}

// *scsxtDrive X: "DIR", as many as there are drives.
void takeDrives(ppd_file_t *lpPpd, FilterSettings &settings) {
  for (ppd_attr_t *lpAttr = ppdFindAttr(lpPpd, "scsxtDrive", nullptr); lpAttr;
       lpAttr = ppdFindNextAttr(lpPpd, "scsxtDrive", nullptr))
    settings.aDrives.push_back(std::string(lpAttr->spec) + "=" +
                               (lpAttr->value ? lpAttr->value : ""));
}

PpdFile openPpd(const char *szPpd, std::string &sError) {
  PpdFile lpPpd(ppdOpenFile(szPpd));
  if (!lpPpd) {
    int iLine = 0;
    ppd_status_t status = ppdLastError(&iLine);
    sError = std::string(szPpd) + ": cannot read the PPD: " + ppdErrorString(status) +
             (status == PPD_FILE_OPEN_ERROR ? std::string(": ") + std::strerror(errno)
                                            : " at line " + std::to_string(iLine));
  }
  return lpPpd;
}

} // namespace

bool readFilterSettings(const char *szOptions, const char *szPpd, const std::string &sProfilesDir,
                        FilterSettings &settings, std::string &sError,
                        const char *szDefaultProfile) {
  PpdFile lpPpd;
  if (szPpd && *szPpd && !(lpPpd = openPpd(szPpd, sError)))
    return false;
  OptionSource source(szOptions, lpPpd.get());
  settings.job.sPrinter = "-";
  if (!takeProfile(source.value("scsxt-profile"), sProfilesDir, settings, sError,
                   szDefaultProfile) ||
      !takeCodePages(source, settings, sError) ||
      !takeBool(source.value("scsxt-atrn-as-trn"), settings.job.decoder.bAtrnAsTrn, sError) ||
      !takeBool(source.value("scsxt-all-d2"), settings.job.decoder.bAllD2, sError))
    return false;
  if (lpPpd)
    takeDrives(lpPpd.get(), settings);
  return true;
}

std::string paperOfJob(const char *szOptions) {
  OptionSource source(szOptions, nullptr);
  for (const char *szName : {"media", "PageSize"}) {
    std::string sMedia = source.value(szName).sValue;
    std::transform(sMedia.begin(), sMedia.end(), sMedia.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char *szPaper : {"a4", "letter"})
      if (sMedia.find(szPaper) != std::string::npos)
        return szPaper;
  }
  return "";
}

bool applyFilterSettings(const FilterSettings &settings, std::string &sError) {
  win16::host::SetWindowsDir(settings.sProfileDir);
  for (const std::string &sDrive : settings.aDrives)
    if (!win16::host::MapDrive(sDrive, sError)) {
      sError = "the PPD's scsxtDrive: " + sError;
      return false;
    }
  return win16::host::SetOemCodePage(settings.iOemCodePage, sError);
}

// The extension reads the same entries at its load, and goes on without a
// profile, or with defaults, whatever fails: a queue stops the job instead.
bool checkProfileForQueue(std::string &sError) {
  ProfileLocation location = locateProfile();
  if (!location.usable()) {
    sError = profileProblem(location);
    return false;
  }
  const char *szProfile = location.sProfile.c_str();
  if (GetPrivateProfileInt("WinDos", "FilePrint", 0, szProfile) == 1) {
    sError = location.sPath + " prints into files (FilePrint=1), which a CUPS queue cannot";
    return false;
  }
  if (GetPrivateProfileInt("WinDos", "UseRaw", 0, szProfile) != 0) {
    sError = location.sPath + " prints on ports of its own (UseRaw=1), which a CUPS queue cannot";
    return false;
  }
  return true;
}

} // namespace host
