// report.h - the platform's own messages, through the host's handler when it
// has set one (host.h), else on standard error.
#pragma once

#include "host.h"

#include <string>

namespace win16 {

void reportMessage(host::MessageKind kind, const std::string &sText);

} // namespace win16
