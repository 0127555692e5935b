// Field scrambling: a byte-wise XOR against the key text of the key mode, the letter
// for each byte chosen by a 12-byte context of two hardware addresses from the same
// packet. Scrambling a field twice with the same context restores it.
#pragma once

#include "wire/key_mode.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nald {

inline constexpr std::size_t kScrambleContextSize = 12;
using ScrambleContext = std::span<const std::uint8_t, kScrambleContextSize>;

// The key text of a key mode: "zephyrcloudix" for 1, "MeadowLarkChime" for 2, and
// empty for every other mode, which scrambles nothing.
std::string_view ScrambleKeyText(KeyMode mode);

// Scrambles (or unscrambles) the field in place. Byte i of the field is XORed with
// the key text's letter number context[i mod 12] mod (key text length); positions
// count from the field's first byte.
void Scramble(std::span<std::uint8_t> field, ScrambleContext context, KeyMode mode);

} // namespace nald
