// dialog.cpp - USER dialogs: the running dialog and the terminal's use, the
// scripted answers, DialogBox and the five functions that act on the running
// dialog, then the host's calls for answers and the terminal.
//
// DialogBox takes its input from the next scripted answer when one is queued,
// else from the terminal (dialog_tty.cpp). Both drive the one Dialog
// (dialog_model.h), so that a replay sends the dialog procedure exactly what a
// person would.
#include "dialog.h"

#include "dialog_tty.h"
#include "host.h"
#include "loader.h"
#include "trace.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace {

using win16::dialog::Dialog;
namespace res = win16::res;

// Handles of dialogs, nested ones 0x100 apart; a control's follows its dialog's.
constexpr HWND kFirstDialog = 0x2000;
constexpr HWND kNestedStep = 0x100;

// The controls that a scripted answer works (host.h).
constexpr int16_t kScriptedField = 1000;
constexpr int16_t kScriptedCheckBox = 1002;

Dialog *s_lpCurrent = nullptr;
bool s_bTerminalAllowed = true;
unsigned s_cScripted = 0; // scripted dialogs running
std::deque<win16::host::DialogAnswer> s_aAnswers;

} // namespace

namespace win16::dialog {

Dialog *current() {
  return s_lpCurrent;
}

// A scripted dialog's message boxes are answered by its script too: a box on
// the terminal would wait for a person who is not part of the run.
bool terminalAllowed() {
  return s_bTerminalAllowed && s_cScripted == 0;
}

} // namespace win16::dialog

// ---- scripted answers and DialogBox ---------------------------------------------

namespace {

using win16::dialog::Control;
using win16::host::DialogAnswer;

void type(Dialog &dialog, std::string sText) {
  if (Control *lpField = dialog.find(kScriptedField))
    dialog.setText(*lpField, std::move(sText));
}

// As a person would answer: the clicks, the text, OK or Cancel. A dialog that
// ends early takes no more input; one that never ends fails with -1.
int16_t runScripted(Dialog &dialog, const DialogAnswer &answer) {
  s_cScripted++;
  dialog.init();
  if (Control *lpCheck = dialog.find(kScriptedCheckBox))
    for (unsigned i = 0; i < answer.nClicks; i++)
      dialog.click(*lpCheck);
  if (answer.kind == DialogAnswer::EmptyThenOk) {
    type(dialog, "");
    dialog.command(IDOK);
  }
  if (answer.kind != DialogAnswer::Cancel)
    type(dialog, answer.sPath);
  dialog.command(answer.kind == DialogAnswer::Cancel ? IDCANCEL : IDOK);
  s_cScripted--;
  return dialog.ended() ? dialog.result() : -1;
}

// A dialog is the current one while it runs; the one it was opened over is
// current again when it returns.
class CurrentDialog {
public:
  explicit CurrentDialog(Dialog &dialog) : m_lpOuter(s_lpCurrent) { s_lpCurrent = &dialog; }
  ~CurrentDialog() { s_lpCurrent = m_lpOuter; }
  CurrentDialog(const CurrentDialog &) = delete;
  CurrentDialog &operator=(const CurrentDialog &) = delete;

private:
  Dialog *m_lpOuter;
};

std::optional<res::DialogTemplate> findTemplate(HINSTANCE hInst, LPCSTR lpTemplate) {
  auto uName = reinterpret_cast<uintptr_t>(lpTemplate);
  if (uName > 0xFFFF)
    return std::nullopt; // the resource compiler numbers every template
  auto a = res::findResource(hInst, res::kTypeDialog, static_cast<uint16_t>(uName));
  return a ? res::decodeDialog(*a) : std::nullopt;
}

int16_t runDialog(HINSTANCE hInst, LPCSTR lpTemplate, DLGPROC pfnProc) {
  std::optional<res::DialogTemplate> tmpl = findTemplate(hInst, lpTemplate);
  if (!tmpl || !pfnProc)
    return -1;
  std::optional<DialogAnswer> answer;
  if (!s_aAnswers.empty()) {
    answer = s_aAnswers.front();
    s_aAnswers.pop_front();
  }
  if (answer ? answer->kind == DialogAnswer::Fail : !win16::dialog::terminalAllowed())
    return -1;
  HWND hDlg = s_lpCurrent ? static_cast<HWND>(s_lpCurrent->handle() + kNestedStep) : kFirstDialog;
  Dialog dialog(*tmpl, pfnProc, hDlg);
  CurrentDialog scope(dialog);
  return answer ? runScripted(dialog, *answer) : win16::dialog::runOnTerminal(dialog);
}

std::string templateName(LPCSTR lpTemplate) {
  auto uName = reinterpret_cast<uintptr_t>(lpTemplate);
  if (uName <= 0xFFFF)
    return std::to_string(uName);
  std::string s;
  win16::trace::appendQuoted(s, lpTemplate);
  return s;
}

Dialog *dialogOf(HWND hDlg) {
  return s_lpCurrent && s_lpCurrent->handle() == hDlg ? s_lpCurrent : nullptr;
}

Control *controlOf(HWND hDlg, int16_t nId) {
  Dialog *lpDialog = dialogOf(hDlg);
  return lpDialog ? lpDialog->find(nId) : nullptr;
}

} // namespace

/* DialogBox (USER.87): the value given to EndDialog; -1 when it cannot be shown */
int16_t DialogBox(HINSTANCE hInst, LPCSTR lpTemplate, HWND /*hWndParent*/, DLGPROC lpDialogFunc) {
  int16_t nResult = runDialog(hInst, lpTemplate, lpDialogFunc);
  WIN16_TRACE(win16::trace::emit("dialogbox " + templateName(lpTemplate) + " -> " +
                                 std::to_string(nResult)));
  return nResult;
}

/* EndDialog (USER.88): takes effect when the procedure returns */
void EndDialog(HWND hDlg, int16_t nResult) {
  if (Dialog *lpDialog = dialogOf(hDlg))
    lpDialog->end(nResult);
}

/* GetDlgItem (USER.91): 0 for an id the dialog has no control of */
HWND GetDlgItem(HWND hDlg, int16_t nIDDlgItem) {
  Control *lpControl = controlOf(hDlg, nIDDlgItem);
  return lpControl ? lpControl->hWnd : 0;
}

/* SetFocus (USER.22): 0 takes the focus from every control */
HWND SetFocus(HWND hWnd) {
  if (!s_lpCurrent)
    return 0;
  if (hWnd == 0)
    return s_lpCurrent->setFocus(nullptr);
  Control *lpControl = s_lpCurrent->findWindow(hWnd);
  return lpControl ? s_lpCurrent->setFocus(lpControl) : 0;
}

/* CheckDlgButton (USER.97): only a check box takes a mark */
void CheckDlgButton(HWND hDlg, int16_t nIDButton, UINT uCheck) {
  Control *lpControl = controlOf(hDlg, nIDButton);
  if (lpControl && lpControl->isCheckBox())
    lpControl->uCheck = uCheck;
}

/* GetDlgItemText (USER.93): lpString is an output; nothing beyond its terminator is written */
int16_t GetDlgItemText(HWND hDlg, int16_t nIDDlgItem, LPSTR lpString, int16_t nMaxCount) {
  if (!lpString || nMaxCount <= 0)
    return 0;
  Control *lpControl = controlOf(hDlg, nIDDlgItem);
  static const std::string s_sNone;
  const std::string &sText = lpControl ? lpControl->sText : s_sNone;
  size_t cb = std::min(sText.size(), static_cast<size_t>(nMaxCount - 1));
  std::memcpy(lpString, sText.data(), cb);
  lpString[cb] = '\0';
  return static_cast<int16_t>(cb);
}

namespace win16::host {

void QueueDialogAnswer(const DialogAnswer &answer) {
  s_aAnswers.push_back(answer);
}

size_t PendingDialogAnswers() {
  return s_aAnswers.size();
}

void SetTerminalAllowed(bool bAllowed) {
  s_bTerminalAllowed = bAllowed;
}

} // namespace win16::host
