// check_profile.h - scsprint --check-profile: what the extension makes of the
// WIN.INI entry and the printer profile that a job would use.
#pragma once

#include <ostream>

namespace host {

// Prints how WIN.INI and the profile are found, one line for every key in the
// order the extension reads it (the text read, what the extension makes of
// it, and why anything is dropped, cut or changed), then what else the files
// hold that matters: findings and notes apart, each naming its line. The
// extension's own reading runs in this process; no module is loaded and no
// job printed. 0 when nothing is dropped, cut or changed, 1 otherwise.
int checkProfile(std::ostream &out);

} // namespace host
