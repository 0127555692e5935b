// The state of the five protocol families: each family's 16-bit sequence counter and
// its kept request packet, the packet most recently built for it, which replies are
// held against. One table lives as long as the library; nothing in it allocates.
#pragma once

#include "wire/packet_layout.h"
#include "wire/protocol_family.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nald {

class FamilyTable {
public:
  // Returns the family's next sequence number and advances the counter, wrapping
  // from 65535 to 0. A number is used up whether or not its packet is then sent.
  std::uint16_t TakeSequenceNumber(Family family);

  // Discards the family's kept request packet and returns the storage of its new
  // one: the family's packet length, every byte zero. The new packet is the kept
  // one from now on.
  std::span<std::uint8_t> ReplaceKeptPacket(Family family);

  // The family's kept request packet; none before the family's first request.
  std::optional<std::span<const std::uint8_t>> KeptPacket(Family family) const;

private:
  struct Slot {
    std::uint16_t nextSequenceNumber = 0;
    std::size_t keptLength = 0; // 0: no kept request packet yet
    std::array<std::uint8_t, layout::kLargestRequestLength> kept{};
  };
  std::array<Slot, kFamilyCount> slots_{};
};

} // namespace nald
