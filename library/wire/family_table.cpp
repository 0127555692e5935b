/*
 * Indexes a fixed array of slots by family. Each slot holds a counter and a buffer sized for the
 * largest request, of which the first keptLength bytes are the kept packet.
 */
#include "wire/family_table.h"

#include <algorithm>

namespace nald {

std::uint16_t FamilyTable::TakeSequenceNumber(Family family) {
  Slot &slot = slots_[static_cast<std::size_t>(family)];
  const std::uint16_t number = slot.nextSequenceNumber;
  // Casting back to 16 bits makes 65535 + 1 wrap to 0.
  slot.nextSequenceNumber = static_cast<std::uint16_t>(number + 1);
  return number;
}

std::span<std::uint8_t> FamilyTable::ReplaceKeptPacket(Family family) {
  Slot &slot = slots_[static_cast<std::size_t>(family)];
  // Only this family's length is zeroed. Bytes past it may hold an older, longer packet but are
  // never exposed.
  slot.keptLength = RequestPacketLength(family);
  const std::span<std::uint8_t> packet(slot.kept.data(), slot.keptLength);
  std::ranges::fill(packet, std::uint8_t{0});
  return packet;
}

std::optional<std::span<const std::uint8_t>> FamilyTable::KeptPacket(Family family) const {
  const Slot &slot = slots_[static_cast<std::size_t>(family)];
  // keptLength stays 0 until ReplaceKeptPacket first sets it.
  if (slot.keptLength == 0) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(slot.kept.data(), slot.keptLength);
}

} // namespace nald
