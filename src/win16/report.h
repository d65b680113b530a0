// report.h - the platform's own messages, through the host's handler when it
// has set one (host.h), else on standard error.
#pragma once

#include "host.h"

#include <string>

namespace win16 {

void reportMessage(host::MessageKind kind, const std::string &sText);

// The system's reason why a file cannot be opened, written or made (errno
// iErr). Under a systemd unit (INVOCATION_ID is set) a read-only file system is most
// likely the unit's ProtectSystem=strict, which the reason then names.
std::string fileFailure(int iErr);

} // namespace win16
