#include "run.h"

#include "tempdir.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace testing_support {

std::string readFile(const std::string &sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string withoutPrintedJobs(const std::string &sErr) {
  static const std::regex kPrinted("[^ ]+ job [0-9]+: printed; .*");
  std::istringstream in(sErr);
  std::string sOut;
  for (std::string sLine; std::getline(in, sLine);)
    if (!std::regex_match(sLine, kPrinted))
      sOut += sLine + "\n";
  return sOut;
}

void writeFile(const std::string &sPath, const std::string &sData) {
  std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
  out << sData;
}

static std::string quoted(const std::string &s) {
  std::string sOut = "'";
  for (char c : s)
    sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return sOut + "'";
}

RunResult runProgram(const std::string &sProgram, const std::vector<std::string> &aArgs,
                     const std::string &sStdin) {
  TempDir dir;
  writeFile(dir / "in", sStdin);
  std::string sCmd =
      quoted(sProgram.starts_with('/') ? sProgram : std::string(SCSXT_BIN_DIR) + "/" + sProgram);
  for (const std::string &s : aArgs)
    sCmd += " " + quoted(s);
  sCmd += " <" + quoted(dir / "in") + " >" + quoted(dir / "out") + " 2>" + quoted(dir / "err");
  int iStatus = std::system(sCmd.c_str());
  RunResult r;
  r.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
  r.sOut = readFile(dir / "out");
  r.sErr = readFile(dir / "err");
  return r;
}

RunResult runReplay(const std::string &sScript, const std::vector<std::string> &aArgs) {
  std::vector<std::string> a = aArgs;
  a.push_back("-");
  return runProgram("scsxt-replay", a, sScript);
}

static std::string dumpAround(const std::string &s, size_t iFrom) {
  std::string sOut;
  char aHex[4];
  for (size_t i = iFrom; i < s.size() && i < iFrom + 32; i++) {
    std::snprintf(aHex, sizeof aHex, "%02X ", static_cast<unsigned char>(s[i]));
    sOut += aHex;
  }
  return sOut;
}

std::string diffDump(const std::string &sExpected, const std::string &sActual) {
  size_t i = 0;
  while (i < sExpected.size() && i < sActual.size() && sExpected[i] == sActual[i])
    i++;
  size_t iFrom = i < 8 ? 0 : i - 8;
  return "first difference at byte " + std::to_string(i) + " (of " +
         std::to_string(sExpected.size()) + " expected, " + std::to_string(sActual.size()) +
         " actual)\n  expected from " + std::to_string(iFrom) + ": " +
         dumpAround(sExpected, iFrom) + "\n  actual   from " + std::to_string(iFrom) + ": " +
         dumpAround(sActual, iFrom);
}

} // namespace testing_support
