// dialog.h - the dialog that USER's functions act on, and whether the
// terminal may be used for a dialog or a message box.
#pragma once

#include "dialog_model.h"

namespace win16::dialog {

// The dialog that the USER functions act on; null outside DialogBox.
Dialog *current();

// Whether the terminal may be used: the host allows it (SetTerminalAllowed)
// and no scripted dialog is running.
bool terminalAllowed();

} // namespace win16::dialog
