// The XOR scrambling of passwords, keys and addresses in management packets: each byte
// is XORed with a letter of the key mode's key text, chosen by the byte at the same
// position (modulo 12) of a 12-byte context of two hardware addresses.
#pragma once

#include "management/wire_format.h"

#include <span>
#include <string_view>

namespace hx300sim {

// The key modes a device can be configured with.
inline constexpr int kKeyModeLong = 1;  // key text "zephyrcloudix"
inline constexpr int kKeyModeShort = 2; // key text "MeadowLarkChime"; the utility's mode

// The key text of a key mode; empty for a mode that scrambles nothing.
std::string_view KeyText(int keyMode);

// Scrambles `field` in place; scrambling twice with the same context restores it.
// Positions count from the field's first byte.
void Scramble(std::span<std::uint8_t> field, const wire::Context &context, int keyMode);

} // namespace hx300sim
