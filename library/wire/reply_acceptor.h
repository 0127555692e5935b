// Accepting replies: a datagram is a reply only when it answers the request most
// recently built in its protocol family and brings every byte that its protocol
// reads. Accepted replies are unpacked into a NALD_RESPONSE.
#pragma once

#include "nald.h"
#include "wire/family_table.h"
#include "wire/ipv4_text.h"
#include "wire/key_mode.h"

#include <cstdint>
#include <span>

namespace nald {

// The outcome of the checks, in the order they are made; the first failing check
// decides.
enum class ReplyVerdict : std::uint8_t {
  Accepted,
  ShorterThanHeader,    // fewer than the 20 bytes that the checks read
  NoMagic,              // bytes 0 to 3 are not 87 65 43 21
  UnansweredProtocol,   // byte 4 is BareCommand or no protocol id at all
  NoKeptRequest,        // the family has built no request yet
  WrongOperation,       // byte 5 is not an operation of a reply of that protocol
  WrongHardwareAddress, // the reply does not echo the kept request's address
  WrongSequenceNumber,  // bytes 6 and 7 differ from the kept request's
  ShorterThanProtocol,  // missing bytes that unpacking the reply would read
};

// Runs the checks on a datagram of datagram.size() bytes, reading none beyond.
ReplyVerdict CheckReply(std::span<const std::uint8_t> datagram, KeyMode mode,
                        const FamilyTable &families);

// Checks the datagram and, if it is accepted, unpacks it with its source address into
// the response (cleared to zero first) and returns true. A datagram that is not
// accepted leaves the response untouched. Allocates nothing.
bool AcceptReply(std::span<const std::uint8_t> datagram, const Ipv4Address &source, KeyMode mode,
                 const FamilyTable &families, NALD_RESPONSE &response);

} // namespace nald
