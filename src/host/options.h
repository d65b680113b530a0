// options.h - the options that every host program shares: where the Windows
// directory, the drives and the module are.
#pragma once

#include <string>

namespace host {

// Takes argv[i] (and its value) when it is one of the shared options:
// --windir DIR, --drive X=DIR, --module PATH, also written --opt=VALUE. Returns
// 1 when it took the option (i then points at its last word), 0 when argv[i] is
// not one of them, -1 for a bad value (sError says why).
int sharedOption(int argc, char **argv, int &i, std::string &sError);

extern const char *const kSharedOptionsHelp;

} // namespace host
