// profile_location.h - where the extension's profile is, as the programs tell
// it: WIN.INI in the Windows directory, its [VANTO!] entry "Directory" (read
// as the extension reads it, 126 characters at most), the drive it may name,
// and VANTOP.INI behind it. The extension itself reads them on its own, and
// goes on without a profile whatever fails; this says why.
#pragma once

#include <string>

namespace host {

struct ProfileLocation {
  enum class Problem {
    None,
    WinIniAbsent,       // no WIN.INI in the Windows directory
    WinIniUnreadable,   // there, but it cannot be read (sReason)
    NoEntry,            // no [VANTO!] entry "Directory"
    EmptyEntry,         // the entry is there and empty
    UnmappedDrive,      // the entry names a drive that no --drive maps
    NoClosingSeparator, // the name is the directory's own and VANTOP.INI run together
    ProfileAbsent,      // no file by the profile's name
    ProfileUnreadable,  // there, but it cannot be read (sReason)
  };
  Problem problem = Problem::None;
  std::string sWinIni;     // its path, UTF-8
  unsigned uEntryLine = 0; // the entry's line in WIN.INI; 0 where there is none
  std::string sDirectory;  // the entry as the extension reads it, code page 1252
  std::string sProfile;    // sDirectory and VANTOP.INI, as the extension names the file
  std::string sPath;       // the file that names, UTF-8; empty where it names none
  std::string sReason;     // the system's words, where it has some

  bool usable() const { return problem == Problem::None; }
};

ProfileLocation locateProfile();

// Why the profile cannot be used, in one sentence that begins with the file it
// is about: "/etc/scsxt/WIN.INI line 2: \"Directory\" names drive E:, which is
// not mapped". Empty while it can be used.
std::string profileProblem(const ProfileLocation &location);

} // namespace host
