// config.h - where the platform finds things: the Windows directory, the drive
// table, the module, and the directory it was itself loaded from. The host
// programs set the first three from their options; what they leave unset comes
// from the environment.
#pragma once

#include <optional>
#include <string>

namespace win16::config {

// --windir, else SCSXT_WINDIR, else $XDG_CONFIG_HOME/scsxt, else ~/.config/scsxt.
std::string windowsDir();

// The directory of drive letter cDrive (A to Z): --drive, else SCSXT_DRIVE_X.
std::optional<std::string> driveDir(char cDrive);

// --module, else SCSXT_MODULE; empty when neither names one.
std::string moduleOverride();

// The directory this library was loaded from, with its closing '/': the
// module and the CUPS sink are found from it, wherever the platform was
// installed. Empty when the system cannot say.
std::string libraryDir();

} // namespace win16::config
