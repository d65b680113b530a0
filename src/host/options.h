// options.h - the options that every host program shares: where the Windows
// directory, the drives and the module are.
#pragma once

#include <string>

namespace host {

// Takes argv[i] (and its value) when it is one of the shared options:
// --windir DIR, --drive X=DIR, --oemcp N, --module PATH, also written
// --opt=VALUE. Returns 1 when it took the option (i then points at its last
// word), 0 when argv[i] is not one of them, -1 for a bad value (sError says why).
int sharedOption(int argc, char **argv, int &i, std::string &sError);

// The value of option szName in argv[i], written --name VALUE (i then moves on
// to the value) or --name=VALUE; null when argv[i] is another word, and also
// when the value is missing, which bMissing then says.
const char *optionValue(const char *szName, int argc, char **argv, int &i, bool &bMissing);

extern const char *const kSharedOptionsHelp;

} // namespace host
