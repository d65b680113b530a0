// net.h - the network layer's insides that other parts of the platform use;
// what the host uses of it is declared in host.h (win16::net).
#pragma once

#include "host.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace win16::net {

// A port number as HOST:PORT writes it: decimal digits only, without blanks
// or signs, from 1 to 65535; nothing for any other text.
std::optional<uint16_t> portNumber(std::string_view sText);

} // namespace win16::net
