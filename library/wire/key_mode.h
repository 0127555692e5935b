// The key mode: chosen by the caller of NALD_Init, it selects the scrambling key and
// the layout of WDCP packets.
#pragma once

#include <cstdint>

namespace nald {

using KeyMode = std::uint16_t;

inline constexpr KeyMode kKeyMode1 = 1;
inline constexpr KeyMode kKeyMode2 = 2;

// Only the low 16 bits of NALD_Init's argument count: 65537 is key mode 1.
constexpr KeyMode KeyModeFromInitArgument(std::int32_t argument) {
  return static_cast<KeyMode>(static_cast<std::uint32_t>(argument) & 0xFFFFu);
}

} // namespace nald
