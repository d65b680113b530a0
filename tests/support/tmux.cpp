#include "tmux.h"

#include "run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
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
  std::string sCmd = shellQuoted(std::string(SCSXT_BIN_DIR) + "/" + sProgram);
  for (const std::string &s : aArgs)
    sCmd += " " + shellQuoted(s);
  // The exit status lands in "status" in one step, once the program is done.
  writeFile(m_dir / "run.sh", "export LANG=C.UTF-8 LC_ALL=C.UTF-8\n" + sCmd + " >" +
                                  shellQuoted(m_dir / "out") + " 2>" + shellQuoted(m_dir / "err") +
                                  " </dev/null\necho $? >" + shellQuoted(m_dir / "status.new") +
                                  " && mv " + shellQuoted(m_dir / "status.new") + " " +
                                  shellQuoted(m_dir / "status") + "\n");
  tmux("new-session -d -s t -x " + std::to_string(cx) + " -y " + std::to_string(cy) + " " +
       shellQuoted("sh " + shellQuoted(m_dir / "run.sh")));
}

void TmuxSession::keys(const std::string &sArgs) {
  tmux("send-keys -t t " + sArgs);
}

std::string TmuxSession::screen() {
  return tmux("capture-pane -p -t t");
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

int TmuxSession::waitForExit() {
  auto tEnd = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(m_dir / "status") && std::chrono::steady_clock::now() < tEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string s = readFile(m_dir / "status");
  return s.empty() ? -1 : std::stoi(s);
}

} // namespace testing_support
