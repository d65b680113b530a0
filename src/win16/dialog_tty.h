// dialog_tty.h - dialogs and message boxes on the terminal. The callers ask
// first whether the terminal may be used (dialog.h).
#pragma once

#include "dialog_model.h"

#include <string_view>

namespace win16::dialog {

// Runs the dialog on /dev/tty; -1 when there is none or it is too small (that
// with a message on standard error), and at once when the program is to stop,
// the terminal restored.
int16_t runOnTerminal(Dialog &dialog);

// A message box on the terminal, over the dialog when one is shown; false
// when there is no terminal to show it on or the program is to stop before it
// is shown. A stop while it is shown closes it as OK would.
bool messageBoxOnTerminal(std::string_view sCaption, std::string_view sText);

} // namespace win16::dialog
