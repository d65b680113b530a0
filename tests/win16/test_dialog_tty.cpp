// The dialog on a real terminal: the driver program (tests/fixtures/
// dialog_driver.cpp) runs in a tmux session of a fixed size, with its standard
// output and error in files, so that only /dev/tty shows the dialog; keys are
// sent to it and the screen is read back.
#include "run.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

constexpr auto kPatience = std::chrono::seconds(20); // bounds every wait

std::string quoted(const std::string &s) {
  std::string sOut = "'";
  for (char c : s)
    sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return sOut + "'";
}

class TerminalDialog : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed";
    m_sSocket = "scsxt-dialog-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    writeFile(m_dir / "WIN.INI", "[VANTO!]\nDirectory=" + m_dir.path() + "/\n");
  }
  void TearDown() override {
    if (!m_sSocket.empty())
      tmux("kill-server");
  }

  // tmux on a server of this test's own, in a UTF-8 locale.
  std::string tmux(const std::string &sArgs) {
    std::string sCmd =
        "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + m_sSocket + " " + sArgs + " 2>/dev/null";
    std::string sOut;
    if (FILE *lp = popen(sCmd.c_str(), "r")) {
      char aBuf[4096];
      for (size_t cb; (cb = std::fread(aBuf, 1, sizeof aBuf, lp)) > 0;)
        sOut.append(aBuf, cb);
      pclose(lp);
    }
    return sOut;
  }

  // The driver in a detached session of cx x cy cells; its exit status lands
  // in the file "status" when it is done.
  void start(int cx, int cy) {
    writeFile(m_dir / "run.sh",
              "export LANG=C.UTF-8 LC_ALL=C.UTF-8\n" +
                  quoted(std::string(SCSXT_BIN_DIR) + "/dialog_driver") + " " +
                  quoted(m_dir.path()) + " >" + quoted(m_dir / "out") + " 2>" +
                  quoted(m_dir / "err") + "\necho $? >" + quoted(m_dir / "status.new") + " && mv " +
                  quoted(m_dir / "status.new") + " " + quoted(m_dir / "status") + "\n");
    tmux("new-session -d -s dlg -x " + std::to_string(cx) + " -y " + std::to_string(cy) + " " +
         quoted("sh " + quoted(m_dir / "run.sh")));
  }

  void keys(const std::string &sArgs) { tmux("send-keys -t dlg " + sArgs); }
  std::string screen() { return tmux("capture-pane -p -t dlg"); }

  // Polls the screen until it holds the text (or no longer does); false when
  // it did not come to that in time.
  bool waitForScreen(const std::string &sText, bool bShown = true) {
    auto tEnd = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < tEnd) {
      if ((screen().find(sText) != std::string::npos) == bShown)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The driver's standard output once it has ended; its exit status must be 0.
  std::string driverOutput() {
    auto tEnd = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(m_dir / "status") && std::chrono::steady_clock::now() < tEnd)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(m_dir / "status"), "0\n") << readFile(m_dir / "err");
    return readFile(m_dir / "out");
  }

  testing_support::TempDir m_dir;
  std::string m_sSocket;
};

TEST_F(TerminalDialog, APathTypedAndAltUForTheCheckBoxThenEnter) {
  start(80, 24);
  ASSERT_TRUE(waitForScreen("VANTO! for Windows Printer Extension V2.0a")) << screen();
  std::string sScreen = screen();
  for (const char *sz :
       {"Path and printer output file:", "[ ] Use OEM - Characterset", "OK", "Cancel"})
    EXPECT_NE(sScreen.find(sz), std::string::npos) << sz << " in\n" << sScreen;
  EXPECT_TRUE(std::regex_search(sScreen, std::regex(R"(\[ {50,}\])"))) << sScreen; // the field
  keys("-l " + quoted("/tmp/Müller.prn"));
  EXPECT_TRUE(waitForScreen("[/tmp/Müller.prn ")) << screen();
  keys("M-u");
  EXPECT_TRUE(waitForScreen("[X] Use OEM - Characterset")) << screen();
  keys("Enter");
  EXPECT_EQ(driverOutput(), "result 1\ntext \"/tmp/M\\xFCller.prn\"\ncheck 1\n");
}

// Tab and Shift+Tab go round the tab order; the field edits with the usual
// keys and refuses what code page 1252 lacks; Space clicks the check box.
TEST_F(TerminalDialog, TheKeysOfTheFieldAndTheTabOrder) {
  start(80, 24);
  ASSERT_TRUE(waitForScreen("VANTO! for Windows Printer Extension V2.0a")) << screen();
  keys("-l xbd");
  keys("Left");
  keys("-l c");
  keys("Home");
  keys("DC");
  keys("End");
  keys("BSpace");
  keys("-l " + quoted("Ω€"));
  EXPECT_TRUE(waitForScreen("[bc€ ")) << screen();
  keys("Tab");   // the check box
  keys("Space"); // clicked
  keys("Tab");   // OK
  keys("Tab");   // Cancel
  keys("BTab");  // OK again: Enter presses the button with the focus
  keys("Enter");
  EXPECT_EQ(driverOutput(), "result 1\ntext \"bc\\x80\"\ncheck 1\n");
}

TEST_F(TerminalDialog, EnterOnTheEmptyFieldShowsTheMessageAndEscapeCancels) {
  start(80, 24);
  ASSERT_TRUE(waitForScreen("VANTO! for Windows Printer Extension V2.0a")) << screen();
  keys("Enter");
  ASSERT_TRUE(waitForScreen("Bitte geben Sie einen Dateinamen an")) << screen();
  EXPECT_NE(screen().find("Drucker"), std::string::npos) << screen();
  keys("Enter");
  ASSERT_TRUE(waitForScreen("Bitte geben Sie einen Dateinamen an", false)) << screen();
  EXPECT_NE(screen().find("Path and printer output file:"), std::string::npos) << screen();
  keys("Escape");
  EXPECT_EQ(driverOutput(), "result 0\ntext \"\"\ncheck 0\n");
}

TEST_F(TerminalDialog, ATerminalTooSmallForTheDialogFailsWithAMessage) {
  start(40, 8);
  EXPECT_EQ(driverOutput(), "result -1\ntext \"\"\ncheck 0\n");
  EXPECT_NE(readFile(m_dir / "err").find("too few for the dialog"), std::string::npos)
      << readFile(m_dir / "err");
}

} // namespace
