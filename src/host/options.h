// options.h - the command lines of the host programs: one table of options
// that both parses the words and writes --help, and the options that every
// program shares (where the Windows directory, the drives and the module are).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

struct Option {
  std::string sName; // "--printer"
  std::string sArg;  // the value's name in the help ("DEST"); empty for a switch
  std::string sHelp; // its lines, '\n' between them
  // Takes the value (empty for a switch); false with sError for a bad one.
  std::function<bool(const std::string &sValue, std::string &sError)> take;
};

struct CommandLine {
  std::string sProgram;  // "scsprint"
  std::string sOperands; // what follows [OPTIONS] in the usage line
  std::string sAbout;    // what the program does, before the options
  std::vector<Option> aOptions;
  std::string sEpilogue; // after the options: the exit status
};

// An option that only turns a setting on, and one that sets a text.
Option switchOption(const char *szName, const char *szHelp, bool &bSetting);
Option textOption(const char *szName, const char *szArg, const char *szHelp, std::string &sSetting);
// An option that sets a number from uMin to uMax, written as --help says
// (digits only), handed to set; any other value is refused as "NAME takes a
// number of szWhat from uMin to uMax, not "VALUE"".
Option numberOption(const char *szName, const char *szArg, const char *szHelp, const char *szWhat,
                    unsigned uMin, unsigned uMax, std::function<void(unsigned)> set);

// The options of every host program: --windir DIR, --drive X=DIR, --oemcp N,
// --module PATH.
std::vector<Option> sharedOptions();

// Reads argv by the table: an option takes its value as the next word or
// behind '=' (--name=VALUE), which may not be empty; --help and -h print the
// help; after "--" every word is an operand, and so is "-" and every word
// that does not start with '-'. -1 when the program is to run; otherwise its
// exit status: 0 after the help, 2 after a bad option, which is said with the
// usage on standard error.
int parseCommandLine(const CommandLine &cl, int argc, char **argv,
                     std::vector<std::string> &aOperands);

std::string usageLine(const CommandLine &cl); // "usage: PROGRAM [OPTIONS] OPERANDS\n"
std::string helpText(const CommandLine &cl);

} // namespace host
