// Building request packets: a NALD_REQUEST becomes its family's packet, with the
// family's next sequence number and the host's hardware address, and the new packet
// becomes the family's kept request packet.
#pragma once

#include "nald.h"
#include "wire/family_table.h"
#include "wire/key_mode.h"

#include <array>
#include <cstdint>
#include <span>

namespace nald {

// A hardware address, 6 bytes in transmission order.
using HardwareAddress = std::array<std::uint8_t, NALD_MAC_SIZE>;

struct BuiltRequest {
  // NALD_OK, or NALD_ERR_PROTOCOL for a protocol id that no builder handles.
  std::int32_t result;
  // The packet to send: a view of the family's kept request packet, valid until the
  // family's next request is built. Empty when result is not NALD_OK.
  std::span<const std::uint8_t> packet;
};

// Builds the request's packet in the key mode. An unsupported protocol id builds
// nothing and leaves every counter and kept packet as it was. Reads the request only
// during the call, and its text fields never past their ends.
BuiltRequest BuildRequest(const NALD_REQUEST &request, const HardwareAddress &host, KeyMode mode,
                          FamilyTable &families);

} // namespace nald
