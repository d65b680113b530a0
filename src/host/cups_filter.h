// cups_filter.h - what the CUPS filter settles before it prints: its settings
// from the job's options and the queue's PPD, the installed profile they name,
// and whether that profile can print on a CUPS queue at all.
//
// Any user who may print sets the job's options, and the filter runs as the
// scheduler's user: a job names a profile only by the name of a directory
// among the installed profiles, and the drives come from the PPD alone.
#pragma once

#include "job.h"

#include <string>
#include <vector>

namespace host {

struct FilterSettings {
  JobSettings job;                  // the decoder's options; the printer is standard output
  std::string sProfile;             // the profile's name
  std::string sProfileDir;          // its directory, the Windows directory of the job
  std::vector<std::string> aDrives; // "X=DIR", from the PPD
  int iOemCodePage = 437;
};

// The options of the filter, each from the job's options (szOptions, as the
// scheduler passes them: name=value words) or else as the PPD's default
// (szPpd, the queue's PPD; null or empty for none):
//   scsxt-profile      NAME    a directory under sProfilesDir
//   scsxt-codepage     N       the host code page, as --codepage takes it
//   scsxt-oemcp        N       437 or 850
//   scsxt-atrn-as-trn  BOOL    true/false, yes/no, on/off
//   scsxt-all-d2       BOOL
// and from the PPD alone, one line per drive: *scsxtDrive X: "DIR".
// False with sError for a value that is refused, a PPD that cannot be read,
// or no profile named at all.
// A filter that draws the job for a queue's driver names szDefaultProfile
// where neither the job nor the PPD names one: a driver's PPD knows none.
bool readFilterSettings(const char *szOptions, const char *szPpd, const std::string &sProfilesDir,
                        FilterSettings &settings, std::string &sError,
                        const char *szDefaultProfile = nullptr);

// The paper a job's media option (media=, PageSize=) names, as a preview's
// paper= option writes it ("a4", "letter"); empty for another or none.
std::string paperOfJob(const char *szOptions);

// Hands the settings to the platform: the Windows directory, the drives and
// the OEM code page. False with sError when the platform refuses one.
bool applyFilterSettings(const FilterSettings &settings, std::string &sError);

// After applyFilterSettings: false with sError when the profile cannot print
// on a queue: WIN.INI or its printer profile cannot be read, or the profile
// prints into files (FilePrint=1) or on ports of its own (UseRaw).
bool checkProfileForQueue(std::string &sError);

} // namespace host
