// Protocol families: the request builders form five families, each with its own
// sequence counter and kept request packet. APDP and ConfigQuery share one family;
// IpSettings, WDCP, BlockTransfer and BareCommand are one family each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nald {

enum class Family : std::uint8_t {
  ApdpAndConfigQuery,
  IpSettings,
  Wdcp,
  BlockTransfer,
  BareCommand,
};
inline constexpr std::size_t kFamilyCount = 5;

// The family that builds a request with this protocol id; none for an id that no
// builder handles.
std::optional<Family> FamilyOfRequest(std::uint8_t protocol);

// The family whose kept request packet a reply with this protocol id answers; none
// for ids that are never answered (BareCommand, unknown ids).
std::optional<Family> FamilyOfReply(std::uint8_t protocol);

// The length of the family's request packets: 16, 44, 192, 800 or 32 bytes.
std::size_t RequestPacketLength(Family family);

} // namespace nald
