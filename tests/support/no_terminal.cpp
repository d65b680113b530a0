// Linked into every test program: no test waits at a terminal for a person,
// whatever the terminal it is run from. A test that wants the terminal drives
// a program of its own inside tmux.
#include "host.h"

namespace {

const bool s_bNoTerminal = (win16::host::SetTerminalAllowed(false), true);

} // namespace
