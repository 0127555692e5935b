/*
 * Decides whether a datagram answers a kept request and, if it does, hands it to the unpacker.
 * CheckReply runs the cheap header checks first. It then finds the reply's family, compares the
 * echoed hardware address and sequence number with that family's kept request, and finally makes
 * sure the datagram holds every byte the unpacker will read. AcceptReply calls UnpackReply only on
 * an Accepted verdict.
 */
#include "wire/reply_acceptor.h"

#include "wire/packet_layout.h"
#include "wire/reply_unpacker.h"

#include <algorithm>

namespace nald {

namespace {

using Bytes = std::span<const std::uint8_t>;

// BlockTransfer replies come either as a plain result or carrying a block, so both operations pass
// for it.
bool IsReplyOperation(std::uint8_t protocol, std::uint8_t operation) {
  switch (protocol) {
  case APDP:
  case ConfigQuery:
    return operation == layout::kDeviceReplyOperation;
  case IpSettings:
  case WDCP:
    return operation == layout::kResultReplyOperation;
  case BlockTransfer:
    return operation == layout::kResultReplyOperation || operation == layout::kBlockReplyOperation;
  default:
    return false;
  }
}

// Where the reply echoes a hardware address of its request: the host's for APDP,
// ConfigQuery, IpSettings and BlockTransfer, the addressed device's for WDCP.
struct EchoedAddress {
  std::size_t inReply;
  std::size_t inRequest;
};

// The default branch would also catch BareCommand and unknown ids, but CheckReply rejects those
// before it asks.
EchoedAddress EchoedAddressOf(std::uint8_t protocol) {
  switch (protocol) {
  case APDP:
  case ConfigQuery:
    return {layout::reply::kFirstMac, layout::request::kDiscoveryHostMac};
  case WDCP:
    return {layout::reply::kDeviceMac, layout::request::kTargetMac};
  default: // IpSettings, BlockTransfer
    return {layout::reply::kFirstMac, layout::request::kHostMac};
  }
}

bool SameBytes(Bytes a, Bytes b) {
  return std::ranges::equal(a, b);
}

} // namespace

ReplyVerdict CheckReply(Bytes datagram, KeyMode mode, const FamilyTable &families) {
  // This check comes first so that the fixed-offset reads below stay inside the datagram: magic,
  // protocol, operation, echoed address and sequence number.
  if (datagram.size() < layout::reply::kCheckedLength) {
    return ReplyVerdict::ShorterThanHeader;
  }
  if (!SameBytes(datagram.subspan(layout::kMagicOffset, layout::kPacketMagic.size()),
                 layout::kPacketMagic)) {
    return ReplyVerdict::NoMagic;
  }
  const std::uint8_t protocol = datagram[layout::kProtocolOffset];
  const std::uint8_t operation = datagram[layout::kOperationOffset];
  const std::optional<Family> family = FamilyOfReply(protocol);
  if (!family) {
    return ReplyVerdict::UnansweredProtocol;
  }
  // Within the APDP and ConfigQuery family a reply of either id answers a request of
  // either id: the reply's protocol byte is not compared with the request's.
  const std::optional<Bytes> request = families.KeptPacket(*family);
  if (!request) {
    return ReplyVerdict::NoKeptRequest;
  }
  if (!IsReplyOperation(protocol, operation)) {
    return ReplyVerdict::WrongOperation;
  }
  const EchoedAddress echoed = EchoedAddressOf(protocol);
  if (!SameBytes(datagram.subspan(echoed.inReply, layout::kMacSize),
                 request->subspan(echoed.inRequest, layout::kMacSize))) {
    return ReplyVerdict::WrongHardwareAddress;
  }
  if (!SameBytes(datagram.subspan(layout::kSequenceOffset, 2),
                 request->subspan(layout::kSequenceOffset, 2))) {
    return ReplyVerdict::WrongSequenceNumber;
  }
  // The needed length depends on protocol, operation and key mode, so it is checked last. For
  // example, a BlockTransfer reply with the block operation needs 792 bytes, but with the result
  // operation it needs only 24.
  if (datagram.size() < ReplyLengthRead(protocol, operation, mode)) {
    return ReplyVerdict::ShorterThanProtocol;
  }
  return ReplyVerdict::Accepted;
}

bool AcceptReply(Bytes datagram, const Ipv4Address &source, KeyMode mode,
                 const FamilyTable &families, NALD_RESPONSE &response) {
  if (CheckReply(datagram, mode, families) != ReplyVerdict::Accepted) {
    return false;
  }
  UnpackReply(datagram, source, mode, response);
  return true;
}

} // namespace nald
