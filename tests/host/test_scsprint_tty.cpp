// scsprint in file mode on a real terminal: the output file dialog, drawn on
// /dev/tty inside tmux, answered with keys, and the job's file afterwards.
#include "run.h"
#include "tempdir.h"
#include "tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

class TerminalDialog : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testing_support::tmuxInstalled())
      GTEST_SKIP() << "tmux is not installed";
    writeFile(dir / "WIN.INI", "[VANTO!]\nDirectory=" + dir.path() + "/\n");
    writeFile(dir / "VANTOP.INI", "[WinDos]\nFilePrint=1\n");
    writeFile(dir / "job.scs", "\xC1\x63\x15"); // "AÄ" and a new line in code page 037
  }
  void print(int cx = 80, int cy = 24) {
    tmux.start("scsprint", {"--windir", dir.path(), dir / "job.scs"}, cx, cy);
  }
  bool dialogShown() { return tmux.waitForScreen("VANTO! for Windows Printer Extension V2.0a"); }
  void expectTheJobDeclinedAndStoppedBy(const std::string &sSignal) {
    std::string sErrors = tmux.errors();
    EXPECT_NE(sErrors.find("job.scs: job declined by the printer extension"), std::string::npos)
        << sErrors;
    EXPECT_NE(sErrors.find("stopped by " + sSignal), std::string::npos) << sErrors;
  }
  // Once the program has ended: the terminal as it was before, nothing of
  // what was shown left on it.
  void expectTheTerminalItself() {
    EXPECT_FALSE(tmux.alternateScreen());
    EXPECT_EQ(tmux.screen().find("VANTO!"), std::string::npos) << tmux.screen();
    std::string sModes = tmux.ttyModes();
    for (const char *szMode : {"echo", "icanon"})
      EXPECT_TRUE(std::regex_search(sModes, std::regex(std::string("(^|\\s)") + szMode + "\\s")))
          << szMode << " in\n"
          << sModes;
  }

  testing_support::TempDir dir;
  testing_support::TmuxSession tmux{
      "scsxt-tty-" + std::to_string(getpid()) + "-" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(TerminalDialog, APathTypedAndAltUForTheCheckBoxThenEnter) {
  print();
  ASSERT_TRUE(dialogShown()) << tmux.screen();
  std::string sScreen = tmux.screen();
  for (const char *sz :
       {"Path and printer output file:", "[ ] Use OEM - Characterset", "OK", "Cancel"})
    EXPECT_NE(sScreen.find(sz), std::string::npos) << sz << " in\n" << sScreen;
  EXPECT_TRUE(std::regex_search(sScreen, std::regex(R"(\[ {50,}\])"))) << sScreen; // the field
  tmux.keys("-l '" + (dir / "out.prn") + "'");
  tmux.keys("M-u");
  EXPECT_TRUE(tmux.waitForScreen("[X] Use OEM - Characterset")) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_EQ(tmux.waitForExit(), 0) << tmux.errors();
  EXPECT_EQ(readFile(dir / "out.prn"), "A\x8E\r\n"); // the OEM switch took effect for this job
}

// Tab and Shift+Tab go round the tab order; the field edits with the usual
// keys and refuses what code page 1252 lacks; Space clicks the check box.
TEST_F(TerminalDialog, TheKeysOfTheFieldAndTheTabOrder) {
  print();
  ASSERT_TRUE(dialogShown()) << tmux.screen();
  tmux.keys("-l xbd");
  tmux.keys("Left");
  tmux.keys("-l c");
  tmux.keys("Home");
  tmux.keys("DC");
  tmux.keys("End");
  tmux.keys("BSpace");
  tmux.keys("-l 'Ω€'");
  tmux.keys("Home");
  tmux.keys("-l '" + dir.path() + "/'");
  EXPECT_TRUE(tmux.waitForScreen("bc€ ")) << tmux.screen();
  tmux.keys("Tab");   // the check box
  tmux.keys("Space"); // clicked
  tmux.keys("Tab");   // OK
  tmux.keys("Tab");   // Cancel
  tmux.keys("BTab");  // OK again: Enter presses the button with the focus
  tmux.keys("Enter");
  ASSERT_EQ(tmux.waitForExit(), 0) << tmux.errors();
  // The typed path names the file as it was typed.
  EXPECT_EQ(readFile(dir / "bc\xE2\x82\xAC"), "A\x8E\r\n");
}

TEST_F(TerminalDialog, EnterOnTheEmptyFieldShowsTheMessageAndEscapeCancels) {
  print();
  ASSERT_TRUE(dialogShown()) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitForScreen("Bitte geben Sie einen Dateinamen an")) << tmux.screen();
  EXPECT_NE(tmux.screen().find("Drucker"), std::string::npos) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitForScreen("Bitte geben Sie einen Dateinamen an", false)) << tmux.screen();
  EXPECT_NE(tmux.screen().find("Path and printer output file:"), std::string::npos);
  tmux.keys("Escape");
  EXPECT_EQ(tmux.waitForExit(), 1);
  EXPECT_NE(tmux.errors().find("job declined by the printer extension"), std::string::npos)
      << tmux.errors();
}

// A failed dialog: the extension declines the job, and the program's own stop
// follows.
TEST_F(TerminalDialog, SigtermWhileTheDialogIsShownEndsItAsAFailedDialog) {
  print();
  ASSERT_TRUE(dialogShown()) << tmux.screen();
  EXPECT_TRUE(tmux.alternateScreen());
  ASSERT_TRUE(tmux.signal(SIGTERM));
  ASSERT_EQ(tmux.waitForExit(), 1) << tmux.errors();
  expectTheJobDeclinedAndStoppedBy("SIGTERM");
  expectTheTerminalItself();
}

// The box over the dialog closes as OK would, and the dialog it returns to
// ends at once.
TEST_F(TerminalDialog, SighupWhileTheMessageBoxOverTheDialogIsShownEndsBoth) {
  print();
  ASSERT_TRUE(dialogShown()) << tmux.screen();
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitForScreen("Bitte geben Sie einen Dateinamen an")) << tmux.screen();
  ASSERT_TRUE(tmux.signal(SIGHUP));
  ASSERT_EQ(tmux.waitForExit(), 1) << tmux.errors();
  expectTheJobDeclinedAndStoppedBy("SIGHUP");
  expectTheTerminalItself();
}

// The box at load closes as OK would, and the program stops before its first
// job: no dialog follows.
TEST_F(TerminalDialog, SigintWhileTheMessageBoxIsShownClosesIt) {
  writeFile(dir / "WIN.INI", "[windows]\n");
  print();
  ASSERT_TRUE(tmux.waitForScreen("Es wurde kein VANTO! Eintrag in der WIN.INI gefunden"))
      << tmux.screen();
  ASSERT_TRUE(tmux.signal(SIGINT));
  ASSERT_EQ(tmux.waitForExit(), 1) << tmux.errors();
  EXPECT_EQ(tmux.errors(), "scsprint: " + dir / "WIN.INI" +
                               " has no [VANTO!] entry \"Directory\": every job "
                               "prints without a profile\nscsprint: stopped by SIGINT\n");
  expectTheTerminalItself();
}

TEST_F(TerminalDialog, ATerminalTooSmallForTheDialogDeclinesTheJobWithAMessage) {
  print(40, 8);
  EXPECT_EQ(tmux.waitForExit(), 1);
  EXPECT_NE(tmux.errors().find("too few for the dialog"), std::string::npos) << tmux.errors();
  EXPECT_NE(tmux.errors().find("job declined by the printer extension"), std::string::npos)
      << tmux.errors();
}

} // namespace
