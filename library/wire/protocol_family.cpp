/*
 * Maps protocol ids to the five request families and maps each family to its request packet
 * length. Request building and reply acceptance both look up a family's sequence counter and kept
 * packet by the family found here.
 */
#include "wire/protocol_family.h"

#include "nald.h"
#include "wire/packet_layout.h"

namespace nald {

std::optional<Family> FamilyOfRequest(std::uint8_t protocol) {
  switch (protocol) {
  case APDP:
  case ConfigQuery:
    return Family::ApdpAndConfigQuery;
  case IpSettings:
    return Family::IpSettings;
  case WDCP:
    return Family::Wdcp;
  case BlockTransfer:
    return Family::BlockTransfer;
  case BareCommand:
    return Family::BareCommand;
  default:
    return std::nullopt;
  }
}

std::optional<Family> FamilyOfReply(std::uint8_t protocol) {
  const std::optional<Family> family = FamilyOfRequest(protocol);
  // BareCommand is the only family dropped here. Its requests are built, but CheckReply rejects
  // any reply that carries its id.
  if (family == Family::BareCommand) {
    return std::nullopt;
  }
  return family;
}

std::size_t RequestPacketLength(Family family) {
  switch (family) {
  case Family::ApdpAndConfigQuery:
    return layout::kDiscoveryRequestLength;
  case Family::IpSettings:
    return layout::kIpSettingsRequestLength;
  case Family::Wdcp:
    return layout::kWdcpRequestLength;
  case Family::BlockTransfer:
    return layout::kBlockTransferRequestLength;
  case Family::BareCommand:
    return layout::kBareCommandRequestLength;
  }
  return 0;
}

} // namespace nald
