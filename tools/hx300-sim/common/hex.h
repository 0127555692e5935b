// Hex text of byte strings, for the log and for command-line values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hx300sim {

// Two lower-case digits per byte, no separators.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Reads pairs of hex digits (either case); nothing when the text has an odd number of
// characters or any character that is not a hex digit.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text);

} // namespace hx300sim
