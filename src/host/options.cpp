// options.cpp - the host programs' command lines, read and described by one
// table.
#include "options.h"

#include "host.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace host {

namespace {

constexpr size_t kHelpColumn = 20; // where each option's help text begins

// The rule of win16::host::ReadNumber, for every option and configuration line.
constexpr char kNumberRule[] = "Every number is written in digits only: no blanks, no sign.\n";

bool setOemCodePage(const std::string &sValue, std::string &sError) {
  unsigned uCodePage = 0;
  if (!win16::host::ReadNumber(sValue, 0, 65535, uCodePage)) {
    sError = "--oemcp takes 437 or 850, not \"" + sValue + "\"";
    return false;
  }
  return win16::host::SetOemCodePage(static_cast<int>(uCodePage), sError);
}

const Option *findOption(const CommandLine &cl, const std::string &sName) {
  for (const Option &option : cl.aOptions)
    if (option.sName == sName)
      return &option;
  return nullptr;
}

int badOption(const CommandLine &cl, const std::string &sMessage) {
  std::cerr << cl.sProgram << ": " << sMessage << "\n" << usageLine(cl);
  return 2;
}

// Gives the option its value (bHasValue: one was written), or says what is
// wrong with sWhere before it: 1 when it was taken, otherwise the exit status.
int applyOption(const CommandLine &cl, const Option &option, bool bHasValue,
                const std::string &sValue, const std::string &sWhere) {
  std::string sError;
  if (option.sArg.empty() && bHasValue)
    return badOption(cl, sWhere + option.sName + " takes no value");
  if (!option.sArg.empty() && !bHasValue)
    return badOption(cl, sWhere + option.sName + " needs a value (" + option.sArg + ")");
  if (!option.sArg.empty() && sValue.empty())
    return badOption(cl, sWhere + option.sName + " needs a value that is not empty");
  return option.take(sValue, sError) ? 1 : badOption(cl, sWhere + sError);
}

// argv[i] is an option word: "--name" or "--name=VALUE". 1 when it was taken
// (i then at its last word), otherwise the exit status.
int takeOption(const CommandLine &cl, int argc, char **argv, int &i) {
  std::string sWord = argv[i];
  size_t iEquals = sWord.find('=');
  const Option *lpOption = findOption(cl, sWord.substr(0, iEquals));
  if (!lpOption)
    return badOption(cl, "unknown option " + sWord);
  if (iEquals != std::string::npos)
    return applyOption(cl, *lpOption, true, sWord.substr(iEquals + 1), "");
  bool bNext = !lpOption->sArg.empty() && i + 1 < argc;
  return applyOption(cl, *lpOption, bNext, bNext ? argv[++i] : "", "");
}

std::string trimmed(const std::string &s) {
  size_t iStart = s.find_first_not_of(" \t\r");
  if (iStart == std::string::npos)
    return "";
  return s.substr(iStart, s.find_last_not_of(" \t\r") - iStart + 1);
}

// A configuration line without its comment: a '#' at the line's start or
// after a blank begins one, as in a shell; "\#" is a '#' of the value, and
// a '#' inside a word (PRT#1) is one too.
std::string withoutComment(const std::string &sLine) {
  std::string s;
  for (size_t i = 0; i < sLine.size(); i++) {
    if (sLine[i] == '\\' && i + 1 < sLine.size() && sLine[i + 1] == '#') {
      s += sLine[++i];
      continue;
    }
    if (sLine[i] == '#' && (i == 0 || sLine[i - 1] == ' ' || sLine[i - 1] == '\t'))
      break;
    s += sLine[i];
  }
  return s;
}

// --config FILE: options one a line, NAME VALUE, the value the rest of the
// line up to its comment (blanks in it included); NAME with or without its
// dashes. 1 when every line was taken, otherwise the exit status.
int takeConfig(const CommandLine &cl, const std::string &sFile) {
  std::ifstream in(sFile);
  if (!in)
    return badOption(cl, sFile + ": cannot read: " + std::strerror(errno));
  int iLine = 0;
  for (std::string sLine; std::getline(in, sLine);) {
    iLine++;
    sLine = trimmed(withoutComment(sLine));
    if (sLine.empty())
      continue;
    size_t iBlank = sLine.find_first_of(" \t");
    std::string sName = sLine.substr(0, iBlank);
    std::string sValue = iBlank == std::string::npos ? "" : trimmed(sLine.substr(iBlank));
    if (sName.rfind("--", 0) != 0)
      sName = "--" + sName;
    std::string sWhere = sFile + ":" + std::to_string(iLine) + ": ";
    const Option *lpOption = findOption(cl, sName);
    if (!lpOption || sName == "--config")
      return badOption(cl, sWhere + "unknown option " + sName);
    if (int iTaken = applyOption(cl, *lpOption, !sValue.empty(), sValue, sWhere); iTaken != 1)
      return iTaken;
  }
  return 1;
}

void appendOptionHelp(std::string &s, const std::string &sNameAndArg, const std::string &sHelp) {
  std::string sHead = "  " + sNameAndArg;
  s += sHead;
  if (sHead.size() + 2 > kHelpColumn)
    s += "\n" + std::string(kHelpColumn, ' ');
  else
    s += std::string(kHelpColumn - sHead.size(), ' ');
  for (char c : sHelp)
    s += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
  s += "\n";
}

} // namespace

Option switchOption(const char *szName, const char *szHelp, bool &bSetting) {
  return {szName, "", szHelp, [&bSetting](const std::string &, std::string &) {
            bSetting = true;
            return true;
          }};
}

Option textOption(const char *szName, const char *szArg, const char *szHelp,
                  std::string &sSetting) {
  return {szName, szArg, szHelp, [&sSetting](const std::string &sValue, std::string &) {
            sSetting = sValue;
            return true;
          }};
}

Option numberOption(const char *szName, const char *szArg, const char *szHelp, const char *szWhat,
                    unsigned uMin, unsigned uMax, std::function<void(unsigned)> set) {
  return {szName, szArg, szHelp, [=](const std::string &sValue, std::string &sError) {
            unsigned u = 0;
            if (!win16::host::ReadNumber(sValue, uMin, uMax, u)) {
              sError = std::string(szName) + " takes a number of " + szWhat + " from " +
                       std::to_string(uMin) + " to " + std::to_string(uMax) + ", not \"" + sValue +
                       "\"";
              return false;
            }
            set(u);
            return true;
          }};
}

std::vector<Option> sharedOptions() {
  return {
      {"--windir", "DIR",
       "the Windows directory that holds WIN.INI\n(default: $SCSXT_WINDIR, else "
       "$XDG_CONFIG_HOME/scsxt,\nelse ~/.config/scsxt)",
       [](const std::string &sValue, std::string &) {
         win16::host::SetWindowsDir(sValue);
         return true;
       }},
      {"--drive", "X=DIR", "drive letter X: stands for directory DIR (repeatable)",
       [](const std::string &sValue, std::string &sError) {
         return win16::host::MapDrive(sValue, sError);
       }},
      {"--oemcp", "N",
       "the OEM code page of the extension's OEM text: 437 or 850\n(default: $SCSXT_OEMCP, "
       "else 437)",
       setOemCodePage},
      {"--module", "PATH", "the printer extension module to load",
       [](const std::string &sValue, std::string &) {
         win16::host::SetModulePath(sValue);
         return true;
       }},
  };
}

int parseCommandLine(const CommandLine &cl, int argc, char **argv,
                     std::vector<std::string> &aOperands) {
  bool bOperandsOnly = false;
  for (int i = 1; i < argc; i++) {
    std::string sWord = argv[i];
    if (bOperandsOnly || sWord == "-" || sWord[0] != '-') {
      aOperands.push_back(sWord);
    } else if (sWord == "--") {
      bOperandsOnly = true;
    } else if (sWord == "--help" || sWord == "-h") {
      std::cout << helpText(cl);
      return 0;
    } else if (sWord == "--config" || sWord.rfind("--config=", 0) == 0) {
      // "--config=" is an empty value, not a request for the next word
      std::string sFile = sWord != "--config" ? sWord.substr(9) : i + 1 < argc ? argv[++i] : "";
      if (sFile.empty())
        return badOption(cl, "--config needs a value (FILE)");
      if (int iTaken = takeConfig(cl, sFile); iTaken != 1)
        return iTaken;
    } else if (int iTaken = takeOption(cl, argc, argv, i); iTaken != 1) {
      return iTaken;
    }
  }
  return -1;
}

std::string usageLine(const CommandLine &cl) {
  return "usage: " + cl.sProgram + " [OPTIONS] " + cl.sOperands + "\n";
}

std::string helpText(const CommandLine &cl) {
  std::string s = usageLine(cl) + "\n" + cl.sAbout + "\nOptions:\n";
  for (const Option &option : cl.aOptions)
    appendOptionHelp(s, option.sArg.empty() ? option.sName : option.sName + " " + option.sArg,
                     option.sHelp);
  appendOptionHelp(s, "--config FILE",
                   "the options of FILE, one a line: NAME VALUE (the value the\nrest of the line, "
                   "blanks and all); a # at a line's start\nor after a blank starts a comment, "
                   "\\# is a # of the value");
  appendOptionHelp(s, "--help", "this text");
  return s + "\n" + kNumberRule + cl.sEpilogue;
}

} // namespace host
