// dialog.cpp - USER dialogs: the controls, the dialog manager, the scripted
// answers, DialogBox and the five functions that act on the running dialog,
// then the host's calls for answers and the terminal.
//
// DialogBox takes its input from the next scripted answer when one is queued,
// else from the terminal (dialog_tty.cpp). Both drive the one Dialog below, so
// that a replay sends the dialog procedure exactly what a person would.
#include "dialog.h"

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

uint32_t buttonKind(const res::DialogItem &item) {
  return item.uClass == res::kClassButton ? item.uStyle & res::BS_TYPEMASK : UINT32_MAX;
}

} // namespace

namespace win16::dialog {

// ---- controls -------------------------------------------------------------------

bool Control::isCheckBox() const {
  return buttonKind(item) == res::BS_AUTOCHECKBOX;
}

bool Control::isPushButton() const {
  uint32_t uKind = buttonKind(item);
  return uKind == res::BS_PUSHBUTTON || uKind == res::BS_DEFPUSHBUTTON;
}

char Control::accessLetter() const {
  if (isEdit())
    return 0; // its text is what was typed
  for (size_t i = 0; i + 1 < sText.size(); i++) {
    if (sText[i] != '&')
      continue;
    if (sText[++i] != '&') {
      char c = sText[i];
      AnsiUpperBuff(&c, 1);
      return c;
    }
  }
  return 0;
}

// ---- the dialog manager ---------------------------------------------------------

Dialog::Dialog(const res::DialogTemplate &tmpl, DLGPROC pfnProc, HWND hDlg)
    : m_tmpl(tmpl), m_pfnProc(pfnProc), m_hDlg(hDlg) {
  for (const res::DialogItem &item : m_tmpl.aItems) {
    Control control;
    control.hWnd = static_cast<HWND>(hDlg + 1 + m_aControls.size());
    control.item = item;
    control.sText = item.sText;
    control.iCaret = item.sText.size();
    m_aControls.push_back(std::move(control));
  }
}

Control *Dialog::find(int16_t nId) {
  auto it = std::find_if(m_aControls.begin(), m_aControls.end(),
                         [&](const Control &c) { return c.item.nId == nId; });
  return it == m_aControls.end() ? nullptr : &*it;
}

Control *Dialog::findWindow(HWND hWnd) {
  auto it = std::find_if(m_aControls.begin(), m_aControls.end(),
                         [&](const Control &c) { return c.hWnd == hWnd; });
  return it == m_aControls.end() ? nullptr : &*it;
}

void Dialog::send(UINT uMsg, WORD wParam, LONG lParam) {
  if (!m_bEnded)
    m_pfnProc(m_hDlg, uMsg, wParam, lParam);
}

// The first control that takes the focus gets it when the procedure says so
// (non-zero) and also when the procedure set none, so that the keys have a
// place to start from.
void Dialog::init() {
  size_t iFirst = nextFocusable(SIZE_MAX, 1);
  HWND hFirst = iFirst < m_aControls.size() ? m_aControls[iFirst].hWnd : 0;
  if (m_pfnProc(m_hDlg, WM_INITDIALOG, hFirst, 0) != 0 || !focus())
    m_iFocus = iFirst;
}

// A click's WM_COMMAND carries the control's window, notification 0 (clicked).
void Dialog::click(Control &control) {
  if (m_bEnded)
    return;
  if (control.isCheckBox())
    control.uCheck = control.uCheck != 0 ? 0 : 1;
  send(WM_COMMAND, static_cast<WORD>(control.item.nId), control.hWnd);
}

void Dialog::command(int16_t nId) {
  Control *lpControl = find(nId);
  send(WM_COMMAND, static_cast<WORD>(nId), lpControl ? lpControl->hWnd : 0);
}

void Dialog::setText(Control &control, std::string sText) {
  control.sText = std::move(sText);
  control.iCaret = control.sText.size();
}

HWND Dialog::setFocus(Control *lpControl) {
  Control *lpOld = focus();
  m_iFocus = lpControl ? static_cast<size_t>(lpControl - m_aControls.data()) : SIZE_MAX;
  if (lpControl && lpControl->isEdit())
    lpControl->iCaret = lpControl->sText.size();
  return lpOld ? lpOld->hWnd : 0;
}

// From control iFrom (SIZE_MAX: from before the first or after the last) to
// the next one in the step's direction that takes the focus; SIZE_MAX for none.
size_t Dialog::nextFocusable(size_t iFrom, int iStep) const {
  size_t n = m_aControls.size();
  size_t i = iFrom < n ? iFrom : (iStep > 0 ? n - 1 : 0);
  for (size_t k = 0; k < n; k++) {
    i = iStep > 0 ? (i + 1) % n : (i + n - 1) % n;
    if (m_aControls[i].takesFocus())
      return i;
  }
  return SIZE_MAX;
}

void Dialog::moveFocus(int iStep) {
  size_t i = nextFocusable(m_iFocus, iStep);
  if (i != SIZE_MAX)
    setFocus(&m_aControls[i]);
}

// The search starts after the focus and goes round, so that a letter that two
// controls share reaches both in turn.
bool Dialog::accessKey(char cLetter) {
  AnsiUpperBuff(&cLetter, 1);
  size_t n = m_aControls.size();
  if (cLetter == 0 || n == 0)
    return false;
  size_t iStart = m_iFocus < n ? m_iFocus : n - 1;
  for (size_t k = 1; k <= n; k++) {
    size_t i = (iStart + k) % n;
    Control &control = m_aControls[i];
    if (control.accessLetter() != cLetter)
      continue;
    if (control.item.uClass == res::kClassStatic) {
      if (size_t iNext = nextFocusable(i, 1); iNext < n)
        setFocus(&m_aControls[iNext]);
      return true;
    }
    setFocus(&control);
    if (control.isCheckBox() || control.isPushButton())
      click(control);
    return true;
  }
  return false;
}

Control *Dialog::defaultButton() {
  if (Control *lpFocus = focus(); lpFocus && lpFocus->isPushButton())
    return lpFocus;
  auto it = std::find_if(m_aControls.begin(), m_aControls.end(), [](const Control &c) {
    return buttonKind(c.item) == res::BS_DEFPUSHBUTTON;
  });
  return it == m_aControls.end() ? nullptr : &*it;
}

void Dialog::end(int16_t nResult) {
  m_bEnded = true;
  m_nResult = nResult;
}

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
