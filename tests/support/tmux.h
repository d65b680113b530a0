// tmux.h - a program on a terminal of its own: a detached tmux session of a
// fixed size on a server of the test's own, its standard output and error in
// files, so that only /dev/tty shows what it draws; keys go in, the screen
// comes back.
#pragma once

#include "tempdir.h"

#include <string>
#include <vector>

namespace testing_support {

bool tmuxInstalled();

class TmuxSession {
public:
  explicit TmuxSession(const std::string &sName); // the server's name: unique per test
  ~TmuxSession();                                 // the server goes with the session
  TmuxSession(const TmuxSession &) = delete;
  TmuxSession &operator=(const TmuxSession &) = delete;

  // Runs bin/PROGRAM with the arguments on a terminal of cx x cy cells, in a
  // UTF-8 locale. The pane stays, with what the program left on it, once it
  // has ended.
  void start(const std::string &sProgram, const std::vector<std::string> &aArgs, int cx, int cy);
  // Sends the program the signal; false when it did not start in time.
  bool signal(int iSignal);
  void keys(const std::string &sArgs); // tmux send-keys arguments
  std::string screen();
  bool alternateScreen(); // whether the pane shows the alternate screen
  // Polls until the screen holds the text (or no longer does); false when
  // that did not come about in time.
  bool waitForScreen(const std::string &sText, bool bShown = true);
  // Waits for the program to end; its exit status, -1 when it did not end in time.
  int waitForExit();
  std::string output() { return readFile(m_dir / "out"); }
  std::string errors() { return readFile(m_dir / "err"); }
  // The terminal's modes as "stty -a" shows them once the program has ended.
  std::string ttyModes() { return readFile(m_dir / "stty"); }

private:
  std::string tmux(const std::string &sArgs);
  std::string waitForFile(const std::string &sName); // "" when it did not come in time
  static std::string readFile(const std::string &sPath);
  TempDir m_dir;
  std::string m_sSocket;
};

} // namespace testing_support
