#include "tmux.h"

#include "run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <thread>

namespace testing_support {

namespace {

constexpr auto kPatience = std::chrono::seconds(20); // bounds every wait

std::string shellQuoted(const std::string &s) {
  std::string sOut = "'";
  for (char c : s)
    sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return sOut + "'";
}

} // namespace

bool tmuxInstalled() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

TmuxSession::TmuxSession(const std::string &sName) : m_sSocket(sName) {}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
}

std::string TmuxSession::readFile(const std::string &sPath) {
  return testing_support::readFile(sPath);
}

std::string TmuxSession::tmux(const std::string &sArgs) {
  std::string sCmd = "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + shellQuoted(m_sSocket) + " " +
                     sArgs + " 2>/dev/null";
  std::string sOut;
  if (FILE *lp = popen(sCmd.c_str(), "r")) {
    char aBuf[4096];
    for (size_t cb; (cb = std::fread(aBuf, 1, sizeof aBuf, lp)) > 0;)
      sOut.append(aBuf, cb);
    pclose(lp);
  }
  return sOut;
}

void TmuxSession::start(const std::string &sProgram, const std::vector<std::string> &aArgs, int cx,
                        int cy) {
  // A shell writes its process id and becomes the program; the id, and the
  // exit status once the program is done, each land in their file in one
  // step. The terminal's modes are written before the status.
  std::string sCmd = "sh -c 'echo $$ >\"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' " +
                     shellQuoted(m_dir / "pid") + " " +
                     shellQuoted(std::string(SCSXT_BIN_DIR) + "/" + sProgram);
  for (const std::string &s : aArgs)
    sCmd += " " + shellQuoted(s);
  writeFile(m_dir / "run.sh", "export LANG=C.UTF-8 LC_ALL=C.UTF-8\n" + sCmd + " >" +
                                  shellQuoted(m_dir / "out") + " 2>" + shellQuoted(m_dir / "err") +
                                  " </dev/null\necho $? >" + shellQuoted(m_dir / "status.new") +
                                  "\nstty -a >" + shellQuoted(m_dir / "stty") + " 2>&1\nmv " +
                                  shellQuoted(m_dir / "status.new") + " " +
                                  shellQuoted(m_dir / "status") + "\n");
  // The pane stays when the program is gone, so that what it left is seen.
  tmux("set-option -g remain-on-exit on \\; new-session -d -s t -x " + std::to_string(cx) + " -y " +
       std::to_string(cy) + " " + shellQuoted("sh " + shellQuoted(m_dir / "run.sh")));
}

bool TmuxSession::signal(int iSignal) {
  std::string s = waitForFile("pid");
  return !s.empty() && kill(static_cast<pid_t>(std::stoi(s)), iSignal) == 0;
}

void TmuxSession::keys(const std::string &sArgs) {
  tmux("send-keys -t t " + sArgs);
}

std::string TmuxSession::screen() {
  return tmux("capture-pane -p -t t");
}

bool TmuxSession::alternateScreen() {
  return tmux("display-message -p -t t '#{alternate_on}'") == "1\n";
}

bool TmuxSession::waitForScreen(const std::string &sText, bool bShown) {
  auto tEnd = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < tEnd) {
    if ((screen().find(sText) != std::string::npos) == bShown)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TmuxSession::waitForFile(const std::string &sName) {
  auto tEnd = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(m_dir / sName) && std::chrono::steady_clock::now() < tEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return readFile(m_dir / sName);
}

int TmuxSession::waitForExit() {
  std::string s = waitForFile("status");
  return s.empty() ? -1 : std::stoi(s);
}

} // namespace testing_support
