// dialog_model.cpp - a running dialog: its controls, the focus and the tab
// order, the access keys, and the messages that each input sends.
#include "dialog_model.h"

#include <algorithm>

namespace {

namespace res = win16::res;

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

} // namespace win16::dialog
