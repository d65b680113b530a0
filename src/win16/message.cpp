// message.cpp - USER message boxes. On the terminal a box with an OK button
// (dialog_tty.cpp), over the dialog when one is shown; without a terminal the
// message goes to standard error as "CAPTION: TEXT", or, under tracing, only
// into its trace line, so that a replay's output is the trace alone.
#include "charset.h"
#include "dialog.h"
#include "dialog_tty.h"
#include "report.h"
#include "trace.h"
#include "win16.h"

#include <cstdio>
#include <string>

/* MessageBox (USER.1): IDOK once the message is out (on the terminal: once it is closed) */
int16_t MessageBox(HWND /*hWnd*/, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const char *szText = lpText ? lpText : "";
  const char *szCaption = lpCaption ? lpCaption : "";
  bool bShown =
      win16::dialog::terminalAllowed() && win16::dialog::messageBoxOnTerminal(szCaption, szText);
  if (!bShown && !win16::trace::g_lpTrace) {
    win16::reportMessage(win16::host::MessageKind::Box, win16::charset::cp1252ToUtf8(szCaption) +
                                                            ": " +
                                                            win16::charset::cp1252ToUtf8(szText));
  }
  WIN16_TRACE({
    std::string s = "messagebox ";
    win16::trace::appendQuoted(s, szText);
    s += ' ';
    win16::trace::appendQuoted(s, szCaption);
    char szStyle[8];
    std::snprintf(szStyle, sizeof szStyle, " 0x%02X", uType);
    win16::trace::emit(s + szStyle);
  });
  return IDOK;
}
