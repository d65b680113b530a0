// path.h - Windows paths, as the extension spells them, onto POSIX paths.
#pragma once

#include <string>

namespace win16::path {

// Resolves a code page 1252 path: "X:" and the rest through the drive table,
// "~/" through the home directory, backslashes as slashes, every existing
// component matched exactly or else without regard to case; names that do not
// exist yet are kept as spelled. False, with the reason in sError, for an empty
// path, an unmapped drive (also warned once on standard error) or a component
// that matches two names. An answer is kept and given again while the file
// system would still give it: the names it found still exist, and every
// directory it had to list is unchanged.
bool resolve(const char *szPath, std::string &sOut, std::string &sError);

// Every kept answer is forgotten.
void forgetResolutions();

// The directory part of a POSIX path: "." for a bare name, "/" for a name
// at the root.
std::string dirOf(const std::string &sPath);

} // namespace win16::path
