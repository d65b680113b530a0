// dialog_model.h - one running dialog with its controls' state, which the
// scripted answers (dialog.cpp) and the terminal (dialog_tty.cpp) drive alike.
#pragma once

#include "resfmt.h"
#include "win16.h"

#include <string>
#include <vector>

namespace win16::dialog {

// A control of a running dialog: what the template gave it and what it holds now.
struct Control {
  HWND hWnd = 0;
  res::DialogItem item;
  std::string sText; // code page 1252
  UINT uCheck = 0;   // a check box's mark: shown for any value but 0
  size_t iCaret = 0; // an edit field's insertion point, 0 to its length

  bool isEdit() const { return item.uClass == res::kClassEdit; }
  bool isCheckBox() const;
  bool isPushButton() const;
  bool takesFocus() const { return (item.uStyle & res::WS_TABSTOP) != 0; }
  // The upper-case letter after the text's '&'; 0 without one.
  char accessLetter() const;
};

class Dialog {
public:
  Dialog(const res::DialogTemplate &tmpl, DLGPROC pfnProc, HWND hDlg);

  HWND handle() const { return m_hDlg; }
  const res::DialogTemplate &tmpl() const { return m_tmpl; }
  std::vector<Control> &controls() { return m_aControls; }
  Control *find(int16_t nId);
  Control *findWindow(HWND hWnd);

  // The input a person or a script gives; each sends what it stands for, and
  // none sends anything once the dialog has ended.
  void init();                  // WM_INITDIALOG
  void click(Control &control); // a check box marks itself first
  void command(int16_t nId);    // WM_COMMAND as from a key (IDOK, IDCANCEL)
  void setText(Control &control, std::string sText);

  Control *focus() { return m_iFocus < m_aControls.size() ? &m_aControls[m_iFocus] : nullptr; }
  HWND setFocus(Control *lpControl); // the window that had the focus
  void moveFocus(int iStep);         // through the tab order, round
  // Alt+letter: to the control of that access letter (a label's: the next
  // that takes the focus), clicking a button; false when no control has it.
  bool accessKey(char cLetter);
  // What Enter presses: the push button with the focus, else the default one.
  Control *defaultButton();

  void end(int16_t nResult);
  bool ended() const { return m_bEnded; }
  int16_t result() const { return m_nResult; }

private:
  void send(UINT uMsg, WORD wParam, LONG lParam);
  size_t nextFocusable(size_t iFrom, int iStep) const;

  res::DialogTemplate m_tmpl;
  DLGPROC m_pfnProc;
  HWND m_hDlg;
  std::vector<Control> m_aControls;
  size_t m_iFocus = SIZE_MAX; // none
  bool m_bEnded = false;
  int16_t m_nResult = -1;
};

} // namespace win16::dialog
