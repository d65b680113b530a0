// name_pattern.h - the names of archived PDFs, pdf:DIR/PATTERN: a file name
// with escapes that each document fills in:
//
//   %l   the LU (or device) of a host session's job; for a job from a file,
//        the input's name without its directory ("document" for bytes
//        outside a job); a '/' in it becomes '_'
//   %j   the job's number: a session's, as its messages count them; else the
//        document's in the run, from 1
//   %t   the time the document began, local, as YYYYMMDD-HHMMSS
//   %%   a percent sign
//
// A name of the pattern's that is already taken gets a numbered suffix
// before its extension (report-1.pdf), claimed as a new file.
#pragma once

#include <ctime>
#include <string>

namespace win16::gdi {

// Whether the last component of sPath holds an escape, so that it is a
// pattern and not a file's name.
bool isNamePattern(const std::string &sPath);

// False with sError for a pattern with a '%' that no escape above begins.
bool checkNamePattern(const std::string &sPattern, std::string &sError);

// The name the pattern gives a document: sDocName as the host named it
// ("PRT1 job 3", or the input file's path), uDocument its number in the run.
std::string expandNamePattern(const std::string &sPattern, const std::string &sDocName,
                              unsigned long uDocument, std::time_t tBegun);

// The path with suffix uSuffix (1, 2, ...) before its extension; the path
// itself for 0.
std::string withSuffix(const std::string &sPath, unsigned long uSuffix);

} // namespace win16::gdi
