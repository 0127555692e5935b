// Unpacking an accepted reply into a NALD_RESPONSE.
#pragma once

#include "nald.h"
#include "wire/ipv4_text.h"
#include "wire/key_mode.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace nald {

// How many bytes unpacking a reply of this protocol reads: the end of its last field
// in the key mode and, for BlockTransfer, with the reply's operation. A datagram
// shorter than that is dropped rather than unpacked, so that no missing byte is ever
// taken for a value (a truncated WDCP reply must not read as result 0, "accepted").
std::size_t ReplyLengthRead(std::uint8_t protocol, std::uint8_t operation, KeyMode mode);

// Fills the response from a reply that passed the acceptance checks and holds at
// least ReplyLengthRead() bytes. The response is cleared to zero first, so every
// byte that the reply's protocol does not fill is zero.
void UnpackReply(std::span<const std::uint8_t> reply, const Ipv4Address &source, KeyMode mode,
                 NALD_RESPONSE &response);

} // namespace nald
