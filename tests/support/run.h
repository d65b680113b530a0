// run.h - running the project's programs from a test.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int iExit = -1;   // exit status; 128 + signal when a signal ended it
  std::string sOut; // standard output
  std::string sErr; // standard error
};

// Runs bin/PROGRAM (or PROGRAM, given as an absolute path) with the
// arguments, feeding sStdin on standard input.
RunResult runProgram(const std::string &sProgram, const std::vector<std::string> &aArgs,
                     const std::string &sStdin = "");

// scsxt-replay on a script given as text (passed through standard input).
RunResult runReplay(const std::string &sScript, const std::vector<std::string> &aArgs = {});

// A hex dump of both byte strings around their first difference, for messages.
std::string diffDump(const std::string &sExpected, const std::string &sActual);

// A session's standard error without the lines of the jobs that printed
// ("PRT1 job 3: printed; ..."): the messages a test looks for among them.
std::string withoutPrintedJobs(const std::string &sErr);

std::string readFile(const std::string &sPath);
void writeFile(const std::string &sPath, const std::string &sData);

} // namespace testing_support
