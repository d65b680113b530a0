// The dialog manager on the module's own template 101: the template as the
// resource compiler wrote it, scripted answers driving a dialog procedure, the
// functions a procedure calls, the cases where DialogBox fails, the trace.
#include "dialog.h"
#include "host.h"
#include "loader.h"
#include "resfmt.h"
#include "sys.h"
#include "trace_capture.h"
#include "win16.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

namespace {

namespace res = win16::res;
using win16::host::DialogAnswer;

constexpr int16_t kField = 1000;
constexpr int16_t kCheckBox = 1002;

DialogAnswer answer(DialogAnswer::Kind kind, std::string sPath = "", unsigned nClicks = 0) {
  return {kind, std::move(sPath), nClicks};
}

// The extension's resources, loaded in a module of nothing else, and the
// terminal out of reach.
class Dialogs : public ::testing::Test {
protected:
  void SetUp() override {
    win16::host::SetTerminalAllowed(false);
    win16::host::SetModulePath(std::string(SCSXT_BIN_DIR) + "/libmodule_with_resources.so");
    m_hInst = LoadLibrary("SCSXT");
    ASSERT_GE(m_hInst, 32) << win16::host::LastLoadError();
  }
  void TearDown() override {
    FreeLibrary(m_hInst);
    win16::host::SetModulePath("");
    win16::host::SetTerminalAllowed(false);
  }
  int16_t run(DLGPROC pfnProc, WORD wTemplate = 101) {
    return DialogBox(m_hInst, MAKEINTRESOURCE(wTemplate), 0, pfnProc);
  }

  HINSTANCE m_hInst = 0;
};

// ---- the template -----------------------------------------------------------

TEST_F(Dialogs, Template101HoldsTheOutputFileDialog) {
  auto a = res::findResource(m_hInst, res::kTypeDialog, 101);
  ASSERT_TRUE(a);
  std::optional<res::DialogTemplate> t = res::decodeDialog(*a);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->uStyle, res::WS_POPUP | res::WS_VISIBLE | res::WS_CAPTION | res::DS_MODALFRAME |
                           res::DS_SETFONT);
  EXPECT_EQ(t->uStyle, 0x90C000C0u); // the same, as the numbers the original platform has
  EXPECT_EQ((std::vector<int>{t->x, t->y, t->cx, t->cy}), (std::vector<int>{0, 0, 251, 83}));
  EXPECT_EQ(t->sCaption, "VANTO! for Windows Printer Extension V2.0a");
  EXPECT_EQ(t->uPointSize, 8);
  EXPECT_EQ(t->sFace, "MS Sans Serif");

  constexpr uint32_t kChild = res::WS_CHILD | res::WS_VISIBLE;
  struct {
    int16_t nId;
    uint8_t uClass;
    const char *szText;
    int x, y, cx, cy;
    uint32_t uStyle;
  } aExpected[] = {
      {1000, res::kClassEdit, "", 5, 20, 240, 12,
       kChild | res::WS_BORDER | res::WS_TABSTOP | res::ES_LEFT | res::ES_AUTOHSCROLL},
      {1002, res::kClassButton, "&Use OEM - Characterset", 5, 40, 110, 10,
       kChild | res::WS_TABSTOP | res::BS_AUTOCHECKBOX},
      {1, res::kClassButton, "OK", 190, 40, 55, 14,
       kChild | res::WS_TABSTOP | res::BS_DEFPUSHBUTTON},
      {2, res::kClassButton, "Cancel", 190, 60, 55, 14,
       kChild | res::WS_TABSTOP | res::BS_PUSHBUTTON},
      {-1, res::kClassStatic, "&Path and printer output file:", 5, 5, 190, 10,
       kChild | res::WS_GROUP | res::SS_LEFT},
  };
  ASSERT_EQ(t->aItems.size(), std::size(aExpected));
  for (size_t i = 0; i < std::size(aExpected); i++) {
    SCOPED_TRACE(i);
    const res::DialogItem &item = t->aItems[i];
    const auto &e = aExpected[i];
    EXPECT_EQ(item.nId, e.nId);
    EXPECT_EQ(item.uClass, e.uClass);
    EXPECT_EQ(item.sText, e.szText);
    EXPECT_EQ((std::vector<int>{item.x, item.y, item.cx, item.cy}),
              (std::vector<int>{e.x, e.y, e.cx, e.cy}));
    EXPECT_EQ(item.uStyle, e.uStyle);
  }
  EXPECT_EQ(t->aItems[0].uStyle, 0x50810080u);
}

TEST(DialogTemplates, ARecordCutShortOrWithTrailingBytesIsRefused) {
  res::DialogTemplate t;
  t.sCaption = "C";
  t.aItems.push_back({res::WS_CHILD, 1, 2, 3, 4, 7, res::kClassStatic, "text"});
  std::string s = res::encodeDialog(t);
  auto decode = [](const std::string &sRecord) {
    return res::decodeDialog(
        std::span(reinterpret_cast<const uint8_t *>(sRecord.data()), sRecord.size()));
  };
  ASSERT_TRUE(decode(s));
  EXPECT_EQ(decode(s)->aItems.at(0).sText, "text");
  EXPECT_FALSE(decode(s.substr(0, s.size() - 1)));
  EXPECT_FALSE(decode(s + '\0'));
  s[s.size() - 6] = '\x7F'; // the control's class
  EXPECT_FALSE(decode(s));
}

// ---- scripted answers -------------------------------------------------------

// What a procedure saw: each message, and for WM_COMMAND whether lParam was
// the control's window and what mark the check box had by then.
struct Message {
  UINT uMsg;
  WORD wParam;
  bool bFromControl;
  UINT uMark;
  bool operator==(const Message &) const = default;
};

std::vector<Message> s_aSeen;
UINT s_uOem;
char s_szPath[128];
std::function<void(HWND)> s_onOk; // what the procedure does at OK instead, when set

UINT markNow() {
  win16::dialog::Control *lp = win16::dialog::current()->find(kCheckBox);
  return lp ? lp->uCheck : 99;
}

// Behaves as the extension's procedure does, and records what it sees.
BOOL recorder(HWND hDlg, UINT uMsg, WORD wParam, LONG lParam) {
  bool bFromControl =
      uMsg == WM_COMMAND && lParam == GetDlgItem(hDlg, static_cast<int16_t>(wParam));
  s_aSeen.push_back({uMsg, wParam, bFromControl, uMsg == WM_COMMAND ? markNow() : UINT{0}});
  if (uMsg == WM_INITDIALOG) {
    CheckDlgButton(hDlg, kCheckBox, s_uOem);
    SetFocus(GetDlgItem(hDlg, kField));
    return 0;
  }
  if (uMsg != WM_COMMAND)
    return 0;
  if (wParam == IDOK && s_onOk) {
    s_onOk(hDlg);
  } else if (wParam == IDOK) {
    if (GetDlgItemText(hDlg, kField, s_szPath, sizeof s_szPath) == 0) {
      MessageBox(hDlg, "Bitte geben Sie einen Dateinamen an", "Drucker", MB_OK | MB_ICONSTOP);
      return 0;
    }
    EndDialog(hDlg, 1);
  } else if (wParam == IDCANCEL) {
    EndDialog(hDlg, 0);
  } else if (wParam == kCheckBox) {
    s_uOem ^= 1;
    CheckDlgButton(hDlg, kCheckBox, s_uOem);
  }
  return 1;
}

class ScriptedDialogs : public Dialogs {
protected:
  void SetUp() override {
    Dialogs::SetUp();
    s_aSeen.clear();
    s_uOem = 0;
    std::memset(s_szPath, 0, sizeof s_szPath);
    s_onOk = nullptr;
  }
  void TearDown() override {
    s_onOk = nullptr;
    Dialogs::TearDown();
  }
};

TEST_F(ScriptedDialogs, AnswersDriveTheProcedureAsAPersonWould) {
  struct {
    const char *szCase;
    DialogAnswer reply;
    int16_t nResult;
    std::vector<std::pair<WORD, UINT>> aCommands; // id, the check box's mark by then
    const char *szPath;
    UINT uOem;
  } aCases[] = {
      // the check box marks itself before each click's WM_COMMAND
      {"two clicks, then OK",
       answer(DialogAnswer::Ok, "C:\\OUT\\JOB.PRN", 2),
       1,
       {{kCheckBox, 1}, {kCheckBox, 0}, {IDOK, 0}},
       "C:\\OUT\\JOB.PRN",
       0},
      {"one click, then OK",
       answer(DialogAnswer::Ok, "x", 1),
       1,
       {{kCheckBox, 1}, {IDOK, 1}},
       "x",
       1},
      {"OK on the empty field first",
       answer(DialogAnswer::EmptyThenOk, "p"),
       1,
       {{IDOK, 0}, {IDOK, 0}},
       "p",
       0},
      {"a click, then Cancel",
       answer(DialogAnswer::Cancel, "", 1),
       0,
       {{kCheckBox, 1}, {IDCANCEL, 1}},
       "",
       1},
  };
  for (const auto &c : aCases) {
    SCOPED_TRACE(c.szCase);
    s_aSeen.clear();
    s_uOem = 0;
    std::memset(s_szPath, 0, sizeof s_szPath);
    win16::host::QueueDialogAnswer(c.reply);
    EXPECT_EQ(run(recorder), c.nResult);
    EXPECT_EQ(win16::host::PendingDialogAnswers(), 0u);
    ASSERT_FALSE(s_aSeen.empty());
    EXPECT_EQ(s_aSeen[0].uMsg, WM_INITDIALOG);
    EXPECT_NE(s_aSeen[0].wParam, 0); // the path field, the first control that takes the focus
    std::vector<Message> aExpected;
    for (auto [wId, uMark] : c.aCommands)
      aExpected.push_back({WM_COMMAND, wId, true, uMark});
    EXPECT_EQ(std::vector<Message>(s_aSeen.begin() + 1, s_aSeen.end()), aExpected);
    EXPECT_STREQ(s_szPath, c.szPath);
    EXPECT_EQ(s_uOem, c.uOem);
  }
}

TEST_F(ScriptedDialogs, FailIsMinusOneWithoutAMessageToTheProcedure) {
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Fail));
  EXPECT_EQ(run(recorder), -1);
  EXPECT_TRUE(s_aSeen.empty());
  EXPECT_EQ(win16::host::PendingDialogAnswers(), 0u);
}

TEST_F(ScriptedDialogs, ADialogThatNeverEndsIsMinusOne) {
  s_onOk = [](HWND) {}; // OK without EndDialog
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Ok, "x"));
  EXPECT_EQ(run(recorder), -1);
  EXPECT_EQ(s_aSeen.size(), 2u); // WM_INITDIALOG and the one OK
}

TEST_F(ScriptedDialogs, ControlsHaveWindowsOfTheirOwnAndTheFocusMoves) {
  HWND hSeen = 0;
  s_onOk = [&](HWND hDlg) {
    hSeen = hDlg;
    std::set<HWND> setSeen{hDlg, 0};
    for (int16_t nId : {kField, kCheckBox, IDOK, IDCANCEL, int16_t{-1}})
      EXPECT_TRUE(setSeen.insert(GetDlgItem(hDlg, nId)).second) << nId;
    EXPECT_EQ(GetDlgItem(hDlg, 999), 0);
    EXPECT_EQ(GetDlgItem(static_cast<HWND>(hDlg + 0x100), kField), 0); // not this dialog
    HWND hField = GetDlgItem(hDlg, kField);
    EXPECT_EQ(win16::dialog::current()->focus()->hWnd, hField); // as WM_INITDIALOG left it
    EXPECT_EQ(SetFocus(GetDlgItem(hDlg, kCheckBox)), hField);
    EXPECT_EQ(SetFocus(0x7777), 0); // no window of the dialog: the focus stays
    EXPECT_EQ(SetFocus(hField), GetDlgItem(hDlg, kCheckBox));
    CheckDlgButton(hDlg, IDOK, 1); // a push button takes no mark
    EXPECT_EQ(win16::dialog::current()->find(IDOK)->uCheck, 0u);
    EndDialog(static_cast<HWND>(hDlg + 0x100), 5); // not this dialog: no effect
    EndDialog(hDlg, 7);
  };
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Ok, "x"));
  EXPECT_EQ(run(recorder), 7);
  EXPECT_EQ(GetDlgItem(hSeen, kField), 0); // the dialog is over
}

TEST_F(ScriptedDialogs, GetDlgItemTextWritesAtMostItsCountAndATerminator) {
  const std::string sTyped(130, 'p');
  struct {
    int16_t nMax;
    int16_t nCopied; // -1: nothing at all is written
  } aCases[] = {{0, -1}, {-3, -1}, {1, 0}, {2, 1}, {128, 127}, {130, 129}, {131, 130}, {140, 130}};
  s_onOk = [&](HWND hDlg) {
    for (const auto &c : aCases) {
      SCOPED_TRACE(c.nMax);
      char aBuf[160];
      std::memset(aBuf, '#', sizeof aBuf);
      int16_t nGot = GetDlgItemText(hDlg, kField, aBuf, c.nMax);
      EXPECT_EQ(nGot, std::max<int16_t>(c.nCopied, 0));
      size_t cbWritten = c.nCopied < 0 ? 0 : static_cast<size_t>(c.nCopied) + 1;
      if (c.nCopied >= 0) {
        EXPECT_EQ(std::string(aBuf, static_cast<size_t>(c.nCopied)),
                  sTyped.substr(0, static_cast<size_t>(c.nCopied)));
        EXPECT_EQ(aBuf[c.nCopied], '\0');
      }
      for (size_t i = cbWritten; i < sizeof aBuf; i++)
        ASSERT_EQ(aBuf[i], '#') << "byte " << i;
    }
    char aBuf[4] = "###";
    EXPECT_EQ(GetDlgItemText(hDlg, 999, aBuf, sizeof aBuf), 0); // no such control: empty
    EXPECT_EQ(aBuf[0], '\0');
    EndDialog(hDlg, 1);
  };
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Ok, sTyped));
  EXPECT_EQ(run(recorder), 1);
}

// ---- access letters ---------------------------------------------------------

std::vector<WORD> s_aCommands;
BOOL commandLogger(HWND, UINT uMsg, WORD wParam, LONG) {
  if (uMsg == WM_COMMAND)
    s_aCommands.push_back(wParam);
  return 0;
}

// The label's letter leads on to the control after the label, which the tab
// order reaches by going round; the check box's letter also clicks it.
TEST_F(Dialogs, AccessLettersMoveTheFocusAndClickTheCheckBox) {
  auto a = res::findResource(m_hInst, res::kTypeDialog, 101);
  ASSERT_TRUE(a);
  win16::dialog::Dialog dialog(*res::decodeDialog(*a), commandLogger, 0x2000);
  s_aCommands.clear();
  dialog.setFocus(dialog.find(IDCANCEL));
  EXPECT_TRUE(dialog.accessKey('p'));
  EXPECT_EQ(dialog.focus(), dialog.find(kField));
  EXPECT_TRUE(dialog.accessKey('U'));
  EXPECT_EQ(dialog.focus(), dialog.find(kCheckBox));
  EXPECT_EQ(dialog.find(kCheckBox)->uCheck, 1u);
  EXPECT_FALSE(dialog.accessKey('z'));
  EXPECT_EQ(dialog.focus(), dialog.find(kCheckBox));
  EXPECT_EQ(s_aCommands, std::vector<WORD>{kCheckBox});
  dialog.moveFocus(-1); // round the other way: the field
  EXPECT_EQ(dialog.focus(), dialog.find(kField));
  dialog.moveFocus(-1); // past the label, which takes no focus: Cancel
  EXPECT_EQ(dialog.focus(), dialog.find(IDCANCEL));
}

// ---- where DialogBox fails --------------------------------------------------

win16::sys::Calls s_real = win16::sys::g_sys;
int s_cTtyOpens = 0;

// A process without a controlling terminal, whatever the test runs in.
int openWithoutTerminal(const char *szPath, int fFlags, mode_t uMode) {
  if (std::strcmp(szPath, "/dev/tty") != 0)
    return s_real.pfnOpen(szPath, fFlags, uMode);
  s_cTtyOpens++;
  errno = ENXIO;
  return -1;
}

class WithoutTerminal : public ScriptedDialogs {
protected:
  void SetUp() override {
    ScriptedDialogs::SetUp();
    s_real = win16::sys::g_sys;
    win16::sys::g_sys.pfnOpen = openWithoutTerminal;
    s_cTtyOpens = 0;
  }
  void TearDown() override {
    win16::sys::g_sys = s_real;
    ScriptedDialogs::TearDown();
  }
};

TEST_F(WithoutTerminal, WithoutAnAnswerDialogBoxFails) {
  EXPECT_EQ(run(recorder), -1); // the terminal is not allowed
  EXPECT_EQ(s_cTtyOpens, 0);
  win16::host::SetTerminalAllowed(true);
  EXPECT_EQ(run(recorder), -1); // allowed, but /dev/tty cannot be opened
  EXPECT_EQ(s_cTtyOpens, 1);
  EXPECT_TRUE(s_aSeen.empty());
}

// Its script answers them, so no box waits on the terminal for a person.
TEST_F(WithoutTerminal, AScriptedDialogKeepsItsMessageBoxesOffTheTerminal) {
  win16::host::SetTerminalAllowed(true);
  win16::host::QueueDialogAnswer(answer(DialogAnswer::EmptyThenOk, "p"));
  EXPECT_EQ(run(recorder), 1);
  EXPECT_EQ(s_cTtyOpens, 0);
  EXPECT_EQ(MessageBox(0, "Text", "Caption", MB_OK), IDOK); // outside a dialog it tries
  EXPECT_EQ(s_cTtyOpens, 1);
}

TEST_F(ScriptedDialogs, AMissingTemplateFailsAndLeavesTheAnswerQueued) {
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Cancel));
  EXPECT_EQ(run(recorder, 102), -1);
  EXPECT_EQ(DialogBox(m_hInst, "NAMED", 0, recorder), -1);
  EXPECT_EQ(DialogBox(0x7777, MAKEINTRESOURCE(101), 0, recorder), -1); // no such module
  EXPECT_EQ(win16::host::PendingDialogAnswers(), 1u);
  EXPECT_EQ(run(recorder), 0);
}

TEST_F(ScriptedDialogs, TheTraceShowsDialogBoxAfterTheCallsMadeInIt) {
  testing_support::TraceCapture trace;
  win16::host::QueueDialogAnswer(answer(DialogAnswer::EmptyThenOk, "p"));
  win16::host::QueueDialogAnswer(answer(DialogAnswer::Fail));
  EXPECT_EQ(run(recorder), 1);
  EXPECT_EQ(run(recorder), -1);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               R"(messagebox "Bitte geben Sie einen Dateinamen an" "Drucker" 0x10)",
                               "dialogbox 101 -> 1", "dialogbox 101 -> -1"}));
}

} // namespace
