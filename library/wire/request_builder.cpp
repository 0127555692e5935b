/*
 * Serialises a NALD_REQUEST into the kept request packet of its protocol family. BuildRequest
 * finds the family, takes the family's next sequence number, gets a fresh kept packet from the
 * FamilyTable and lets WritePacket fill it. Every packet gets a common header. APDP and
 * ConfigQuery then get only the host address, while every other family gets a scrambled password,
 * target and host, followed by a payload specific to its family. Each scrambled field uses a
 * context read from the packet itself, so the bytes at kScrambleContext must be in place before
 * any Scramble call.
 */
#include "wire/request_builder.h"

#include "wire/byte_order.h"
#include "wire/ipv4_text.h"
#include "wire/key_text.h"
#include "wire/packet_layout.h"
#include "wire/scrambling.h"

#include <cstring>

namespace nald {

namespace {

using Packet = std::span<std::uint8_t>;

const std::uint8_t *BytesOf(const DEVICE_CONFIG &config) {
  return reinterpret_cast<const std::uint8_t *>(&config);
}

void CopyTo(Packet packet, std::size_t offset, const void *source, std::size_t size) {
  std::memcpy(packet.subspan(offset, size).data(), source, size);
}

// The context is a fixed-size view into the packet, so it reflects whatever has been written there
// by the time Scramble runs.
ScrambleContext RequestScrambleContext(Packet packet) {
  return packet.subspan<layout::request::kScrambleContext, kScrambleContextSize>();
}

void WriteHeader(Packet packet, const NALD_REQUEST &request, std::uint16_t sequenceNumber) {
  CopyTo(packet, layout::kMagicOffset, layout::kPacketMagic.data(), layout::kPacketMagic.size());
  packet[layout::kProtocolOffset] = request.Protocol;
  packet[layout::kOperationOffset] = request.Operation;
  StoreNetworkOrder16(&packet[layout::kSequenceOffset], sequenceNumber);
}

// Bytes 8 to 31 of every family but APDP and ConfigQuery: the scrambled password,
// the addressed device and the host.
void WriteAddressedPart(Packet packet, const NALD_REQUEST &request, const HardwareAddress &host,
                        KeyMode mode) {
  CopyTo(packet, layout::request::kPassword, request.Password, sizeof request.Password);
  CopyTo(packet, layout::request::kTargetMac, request.TargetMac, sizeof request.TargetMac);
  CopyTo(packet, layout::request::kHostMac, host.data(), host.size());
  // The password is scrambled only after the target and host addresses have been written, because
  // the context is read from the packet at that moment.
  Scramble(packet.subspan(layout::request::kPassword, sizeof request.Password),
           RequestScrambleContext(packet), mode);
}

void WriteIpSettingsAddresses(Packet packet, const NALD_REQUEST &request) {
  // Only the payload operation carries addresses. For any other operation these bytes are left as
  // ReplaceKeptPacket provided them.
  if (request.Operation != layout::kOperationWithPayload) {
    return;
  }
  for (std::size_t i = 0; i < layout::request::kIpSettingsAddresses.size(); ++i) {
    const Ipv4Address address =
        Ipv4FromText(ConstAddressTextField(request.IpSettingsPart.AddressText[i]));
    CopyTo(packet, layout::request::kIpSettingsAddresses[i], address.data(), address.size());
  }
}

void WriteBlock(Packet packet, const NALD_REQUEST &request) {
  // As with IpSettings, only the payload operation sends a block.
  if (request.Operation != layout::kOperationWithPayload) {
    return;
  }
  CopyTo(packet, layout::request::kBlock, request.BlockTransferPart.Block,
         sizeof request.BlockTransferPart.Block);
}

// Fills a 13-byte key slot from the first 2*L characters of a key text (L from
// KeyLengthFlag), leaves the rest of the slot zero, and scrambles the whole slot.
void WriteKeySlot(Packet packet, std::size_t slot, const DEVICE_CONFIG &config,
                  std::size_t keyIndex, KeyMode mode) {
  const Packet keySlot = packet.subspan(slot, layout::kKeySlotSize);
  TextToKey(ConstKeyTextField(config.KeyText[keyIndex]),
            keySlot.first(KeyLength(config.KeyLengthFlag)));
  // The whole slot is scrambled, not just the key bytes, so the padding after the key also goes
  // out XORed. The reply unpacker relies on this when it unscrambles a full slot.
  Scramble(keySlot, RequestScrambleContext(packet), mode);
}

void WriteWdcpMode1(Packet packet, const NALD_REQUEST &request) {
  const DEVICE_CONFIG &config = request.WdcpPart.Config;
  const std::size_t block = layout::request::kMode1ConfigBlock;
  // The block travels as the record holds it, with its five numbers in network order.
  CopyTo(packet, block, BytesOf(config), layout::kConfigBlockSize);
  // These stores overwrite the host-order bytes that were just copied. For example, a ConfigValue
  // of 0x01020304 lands as 01 02 03 04 whatever the host's byte order.
  StoreNetworkOrder32(&packet[block + offsetof(DEVICE_CONFIG, ConfigValue)], config.ConfigValue);
  StoreNetworkOrder16(&packet[block + offsetof(DEVICE_CONFIG, Value78)], config.Value78);
  StoreNetworkOrder16(&packet[block + offsetof(DEVICE_CONFIG, Value80)], config.Value80);
  StoreNetworkOrder16(&packet[block + offsetof(DEVICE_CONFIG, Value82)], config.Value82);
  StoreNetworkOrder16(&packet[block + offsetof(DEVICE_CONFIG, Value84)], config.Value84);
  for (std::size_t key = 0; key < layout::request::kMode1KeySlots.size(); ++key) {
    WriteKeySlot(packet, layout::request::kMode1KeySlots[key], config, key, kKeyMode1);
  }
  const Packet addresses =
      packet.subspan(layout::request::kMode1Addresses, sizeof request.WdcpPart.Addresses);
  std::memcpy(addresses.data(), request.WdcpPart.Addresses, addresses.size());
  // The address block is scrambled as one field, so the context index counts from the block's own
  // first byte and not from the packet's.
  Scramble(addresses, RequestScrambleContext(packet), kKeyMode1);
}

void WriteWdcpMode2(Packet packet, const NALD_REQUEST &request) {
  namespace at = layout::request;
  const DEVICE_CONFIG &config = request.WdcpPart.Config;
  // The 16-bit number at the record's first two ConfigValue bytes, in host order.
  StoreNetworkOrder16(&packet[at::kMode2ConfigValue],
                      LoadHostOrder16(BytesOf(config) + offsetof(DEVICE_CONFIG, ConfigValue)));
  packet[at::kMode2Setting75] = config.Setting75;
  packet[at::kMode2Setting70] = config.Setting70;
  CopyTo(packet, at::kMode2SecondText, config.SecondText, at::kMode2SecondTextSize);
  packet[at::kMode2Setting73] = config.Setting73;
  packet[at::kMode2Setting74] = config.Setting74;
  StoreNetworkOrder16(&packet[at::kMode2Value78], config.Value78);
  StoreNetworkOrder16(&packet[at::kMode2Value80], config.Value80);
  packet[at::kMode2KeyLengthFlag] = config.KeyLengthFlag;
  packet[at::kMode2Setting93] = config.Setting93;
  packet[at::kMode2Setting91] = config.Setting91;
  packet[at::kMode2Setting90] = config.Setting90;
  for (std::size_t key = 0; key < at::kMode2KeySlots.size(); ++key) {
    WriteKeySlot(packet, at::kMode2KeySlots[key], config, key, kKeyMode2);
  }
  // The name is copied at its full field size, so any bytes after its terminating zero are sent as
  // well.
  CopyTo(packet, at::kMode2DeviceName, config.DeviceName, sizeof config.DeviceName);
}

void WriteWdcpPayload(Packet packet, const NALD_REQUEST &request, KeyMode mode) {
  switch (mode) {
  case kKeyMode1:
    WriteWdcpMode1(packet, request);
    break;
  case kKeyMode2:
    WriteWdcpMode2(packet, request);
    break;
  default:
    break; // other key modes carry no payload
  }
}

void WritePacket(Packet packet, Family family, const NALD_REQUEST &request,
                 const HardwareAddress &host, KeyMode mode, std::uint16_t sequenceNumber) {
  WriteHeader(packet, request, sequenceNumber);
  // APDP and ConfigQuery requests carry only the header and the host address: there is no
  // password, no target and nothing to scramble.
  if (family == Family::ApdpAndConfigQuery) {
    CopyTo(packet, layout::request::kDiscoveryHostMac, host.data(), host.size());
    return;
  }
  // Every other family gets this part before its payload, including BareCommand, which has no
  // payload.
  WriteAddressedPart(packet, request, host, mode);
  switch (family) {
  case Family::IpSettings:
    WriteIpSettingsAddresses(packet, request);
    break;
  case Family::Wdcp:
    WriteWdcpPayload(packet, request, mode);
    break;
  case Family::BlockTransfer:
    WriteBlock(packet, request);
    break;
  case Family::ApdpAndConfigQuery:
  case Family::BareCommand:
    break;
  }
}

} // namespace

BuiltRequest BuildRequest(const NALD_REQUEST &request, const HardwareAddress &host, KeyMode mode,
                          FamilyTable &families) {
  const std::optional<Family> family = FamilyOfRequest(request.Protocol);
  if (!family) {
    return {NALD_ERR_PROTOCOL, {}};
  }
  // The counter advances only for a known family, because an unsupported id returns above before
  // touching the table.
  const std::uint16_t sequenceNumber = families.TakeSequenceNumber(*family);
  // The new packet becomes the one that CheckReply compares replies against. The returned span
  // aliases it and goes stale when this family's next request is built.
  const Packet packet = families.ReplaceKeptPacket(*family);
  WritePacket(packet, *family, request, host, mode, sequenceNumber);
  return {NALD_OK, packet};
}

} // namespace nald
