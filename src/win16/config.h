// config.h - where the platform finds things: the Windows directory, the drive
// table, the module, the libraries installed beside this one. The host programs
// set these from their options; what they leave unset comes from the environment.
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

// The directory this library was loaded from, with its closing '/' (the
// programs, the module and the CUPS sink are found from it wherever the
// platform was installed); empty when the system cannot say.
std::string libraryDir();

} // namespace win16::config
