// Reading and writing multi-byte numbers at any byte position: network order for
// packets, host order for the packed records.
#pragma once

#include <cstdint>
#include <cstring>

namespace nald {

inline void StoreNetworkOrder16(std::uint8_t *at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

inline void StoreNetworkOrder32(std::uint8_t *at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

inline std::uint16_t LoadNetworkOrder16(const std::uint8_t *at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

inline std::uint32_t LoadNetworkOrder32(const std::uint8_t *at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// A number in host order at a byte position that need not be aligned.
inline std::uint16_t LoadHostOrder16(const std::uint8_t *at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

} // namespace nald
