// dlg.cpp - the dialog procedure of the output file dialog (template 101 in
// scsxt.rc): a path field, the OEM check box, OK and Cancel.
#include "scsxt.h"

namespace {

constexpr int16_t ID_PATH = 1000;
constexpr int16_t ID_OEM = 1002;

// The typed path goes straight into szPath, in code page 1252 as every path
// here: converted to OEM, a letter above 0x7F would name another file or
// none. An empty field keeps the dialog open.
BOOL okPressed(HWND hDlg) {
  int16_t uLen = GetDlgItemText(hDlg, ID_PATH, lpPath, 128);
  if (uLen == 0) {
    MessageBox(hDlg, "Bitte geben Sie einen Dateinamen an", "Drucker", MB_OK | MB_ICONSTOP);
    return 0;
  }
  EndDialog(hDlg, 1);
  return 1;
}

// Any value but 0 shows checked and a click turns it off, so that a profile
// value such as 2 can be switched off too.
BOOL oemClicked(HWND hDlg) {
  uOEM = uOEM != 0 ? 0 : 1;
  CheckDlgButton(hDlg, ID_OEM, uOEM);
  return 1;
}

} // namespace

extern "C" BOOL bFilename(HWND hDlg, UINT uMsg, WORD wParam, LONG) {
  switch (uMsg) {
  case WM_INITDIALOG:
    CheckDlgButton(hDlg, ID_OEM, uOEM);
    SetFocus(GetDlgItem(hDlg, ID_PATH));
    return 0; // the focus is set
  case WM_COMMAND:
    switch (wParam) {
    case IDOK:
      return okPressed(hDlg);
    case IDCANCEL:
      EndDialog(hDlg, 0);
      return 1;
    case ID_OEM:
      return oemClicked(hDlg);
    default:
      return 0;
    }
  default:
    return 0;
  }
}

extern "C" __attribute__((visibility("default"), alias("bFilename")))
BOOL BFILENAME(HWND, UINT, WORD, LONG);
