/*
 * Looks up protocol descriptions in kProtocols by id or by name in any letter case. It also reads
 * and writes big-endian numbers of up to four bytes at a given offset.
 */
#include "management/wire_format.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace hx300sim::wire {

const ProtocolInfo *FindProtocol(std::uint8_t id) {
  for (const auto &info : kProtocols)
    if (static_cast<std::uint8_t>(info.protocol) == id)
      return &info;
  return nullptr;
}

// Expects a Protocol that has a row in kProtocols, because the pointer from FindProtocol is
// dereferenced unchecked.
const ProtocolInfo &Info(Protocol protocol) {
  return *FindProtocol(static_cast<std::uint8_t>(protocol));
}

std::optional<Protocol> ProtocolFromName(std::string_view name) {
  for (const auto &info : kProtocols) {
    if (EqualsIgnoringCase(info.name, name))
      return info.protocol;
  }
  return std::nullopt;
}

std::uint32_t ReadNumber(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t width) {
  std::uint32_t value = 0;
  // Example: bytes 0x01 0x25 read with width 2 give 0x0125 = 293.
  for (std::size_t i = 0; i < width; ++i)
    value = value << 8 | bytes[offset + i];
  return value;
}

void WriteNumber(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                 std::uint32_t value) {
  // The lowest byte goes last: 293 with width 2 is written as 0x01 0x25, and bytes of the value
  // above the width are dropped.
  for (std::size_t i = 0; i < width; ++i)
    bytes[offset + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace hx300sim::wire
