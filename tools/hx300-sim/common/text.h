// Letter case of ASCII text: option names, transfer modes and protocol names are
// matched without regard to it.
#pragma once

#include <string>
#include <string_view>

namespace hx300sim {

std::string ToLower(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace hx300sim
