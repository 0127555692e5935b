/*
 * Turns an accepted reply datagram into the fields of a NALD_RESPONSE. UnpackReply clears the
 * response, fills the fields common to every reply, and dispatches on the protocol byte to one
 * per-protocol unpacker that reads fixed offsets from layout::reply. ReplyLengthRead gives the end
 * of the furthest field each unpacker reads, and the acceptance checks compare the datagram's
 * length with it before UnpackReply runs. The unpackers therefore index the reply without bounds
 * checks of their own. ConfigQuery keys are unscrambled with a context taken from the reply
 * itself.
 */
#include "wire/reply_unpacker.h"

#include "wire/byte_order.h"
#include "wire/key_text.h"
#include "wire/packet_layout.h"
#include "wire/scrambling.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nald {

namespace {

namespace at = layout::reply;

using Reply = std::span<const std::uint8_t>;

// The end of the last field that each reply layout reads.
constexpr std::size_t kApdpLengthRead = at::kApdpThirdAddress + layout::kIpv4Size;
// This takes the last listed address as the furthest field that the ConfigQuery unpacker reads.
constexpr std::size_t kConfigQueryLengthRead = at::kConfigQueryAddresses.back() + layout::kIpv4Size;
constexpr std::size_t kResult16LengthRead = at::kResultDetail16 + sizeof(std::uint16_t);
// The 32-bit WDCP layout is a 4-byte result followed by a 2-byte detail, so it ends at 26, where
// the 16-bit layout ends at 24.
constexpr std::size_t kResult32LengthRead = at::kResultDetailAfter32 + sizeof(std::uint16_t);
constexpr std::size_t kBlockLengthRead = at::kBlock + NALD_BLOCK_SIZE;

// These pin each length: a layout change that moves a last field fails to compile here instead of
// letting unpacking read past a shorter datagram.
static_assert(kApdpLengthRead == 112);
static_assert(kConfigQueryLengthRead == 184);
static_assert(kResult16LengthRead == 24);
static_assert(kResult32LengthRead == 26);
static_assert(kBlockLengthRead == 792);

std::uint8_t *BytesOf(DEVICE_CONFIG &config) {
  return reinterpret_cast<std::uint8_t *>(&config);
}

Ipv4Address AddressAt(Reply reply, std::size_t offset) {
  Ipv4Address address;
  std::memcpy(address.data(), reply.subspan(offset, address.size()).data(), address.size());
  return address;
}

void UnpackApdp(Reply reply, NALD_RESPONSE &response) {
  auto &part = response.DevicePart;
  DEVICE_CONFIG &config = part.Config;
  std::memcpy(part.InfoWord, &reply[at::kInfoWord], sizeof part.InfoWord);
  // In APDP replies ConfigValue is copied as received, with no byte-order conversion.
  std::memcpy(BytesOf(config) + offsetof(DEVICE_CONFIG, ConfigValue), &reply[at::kApdpConfigValue],
              sizeof config.ConfigValue);
  std::memcpy(config.SecondText, &reply[at::kApdpSecondText], at::kApdpSecondTextSize);
  config.Setting70 = reply[at::kApdpSetting70];
  const std::uint8_t packed = reply[at::kApdpSetting75AndKeyLength];
  // One byte carries two 4-bit values: for a packed byte of 0x3A, Setting75 becomes 3 and
  // KeyLengthFlag becomes 10.
  config.Setting75 = static_cast<std::uint8_t>(packed >> 4);
  config.KeyLengthFlag = static_cast<std::uint8_t>(packed & 0x0F);
  // The reply gives the name's length in a byte (up to 255); the field keeps a
  // terminating zero and never reaches into SecondText.
  const std::size_t nameLength =
      std::min<std::size_t>(reply[at::kApdpNameLength], at::kApdpDeviceNameLimit);
  // The response was zeroed beforehand and the copy is capped at kApdpDeviceNameLimit. A length
  // byte of 255 therefore copies only up to the limit, and the name stays zero-terminated.
  std::memcpy(config.DeviceName, &reply[at::kApdpDeviceName], nameLength);
  Ipv4ToText(AddressAt(reply, at::kApdpFirstAddress), part.AddressText[0]);
  Ipv4ToText(AddressAt(reply, at::kApdpSecondAddress), part.AddressText[1]);
  Ipv4ToText(AddressAt(reply, at::kApdpThirdAddress), part.AddressText[2]);
}

void UnpackConfigQuery(Reply reply, KeyMode mode, NALD_RESPONSE &response) {
  auto &part = response.DevicePart;
  DEVICE_CONFIG &config = part.Config;
  std::memcpy(part.InfoWord, &reply[at::kInfoWord], sizeof part.InfoWord);
  // The block arrives as the record holds it, ConfigValue included (as received);
  // only the four 16-bit values turn into host order.
  const std::uint8_t *block = &reply[at::kConfigQueryConfigBlock];
  // The whole block is copied first and then only the four 16-bit fields are overwritten, so every
  // other field keeps its wire bytes.
  std::memcpy(BytesOf(config), block, layout::kConfigBlockSize);
  config.Value78 = LoadNetworkOrder16(block + offsetof(DEVICE_CONFIG, Value78));
  config.Value80 = LoadNetworkOrder16(block + offsetof(DEVICE_CONFIG, Value80));
  config.Value82 = LoadNetworkOrder16(block + offsetof(DEVICE_CONFIG, Value82));
  config.Value84 = LoadNetworkOrder16(block + offsetof(DEVICE_CONFIG, Value84));
  // Each key is unscrambled whole with the reply's two addresses (host first), then
  // its first L bytes become text.
  const ScrambleContext context =
      reply.subspan<at::kConfigQueryScrambleContext, kScrambleContextSize>();
  const std::size_t keyLength = KeyLength(config.KeyLengthFlag);
  for (std::size_t key = 0; key < at::kConfigQueryKeySlots.size(); ++key) {
    // Each slot is copied to a local array because the reply is read-only and Scramble works in
    // place.
    std::array<std::uint8_t, layout::kKeySlotSize> slot;
    std::memcpy(slot.data(), &reply[at::kConfigQueryKeySlots[key]], slot.size());
    Scramble(slot, context, mode);
    // All 13 bytes are unscrambled, because context positions count from the slot's first byte,
    // but only the first KeyLength bytes become text.
    KeyToText(std::span(slot).first(keyLength), config.KeyText[key]);
  }
  for (std::size_t i = 0; i < at::kConfigQueryAddresses.size(); ++i) {
    Ipv4ToText(AddressAt(reply, at::kConfigQueryAddresses[i]), part.AddressText[i]);
  }
}

void UnpackIpSettings(Reply reply, NALD_RESPONSE &response) {
  response.IpSettingsPart.Result = LoadNetworkOrder16(&reply[at::kResult16]);
  response.IpSettingsPart.ResultDetail = LoadNetworkOrder16(&reply[at::kResultDetail16]);
}

void UnpackWdcp(Reply reply, KeyMode mode, NALD_RESPONSE &response) {
  // The WDCP result layout follows the key mode and matches ReplyLengthRead: mode 1 reads a 32-bit
  // result at a different offset, and mode 2 reads a 16-bit one.
  switch (mode) {
  case kKeyMode1:
    response.WdcpPart.Result = LoadNetworkOrder32(&reply[at::kResult32]);
    response.WdcpPart.ResultDetail = LoadNetworkOrder16(&reply[at::kResultDetailAfter32]);
    break;
  case kKeyMode2:
    response.WdcpPart.Result = LoadNetworkOrder16(&reply[at::kResult16]);
    response.WdcpPart.ResultDetail = LoadNetworkOrder16(&reply[at::kResultDetail16]);
    break;
  default:
    break; // other key modes: only the common fields
  }
}

void UnpackBlockTransfer(Reply reply, NALD_RESPONSE &response) {
  auto &part = response.BlockTransferPart;
  part.Result = LoadNetworkOrder16(&reply[at::kResult16]);
  part.ResultDetail = LoadNetworkOrder16(&reply[at::kResultDetail16]);
  // Only the block operation guarantees the bytes up to 792, while a plain result reply is
  // guaranteed only 24. A plain result therefore leaves Block as zero.
  if (reply[layout::kOperationOffset] == layout::kBlockReplyOperation) {
    std::memcpy(part.Block, &reply[at::kBlock], sizeof part.Block);
  }
}

} // namespace

std::size_t ReplyLengthRead(std::uint8_t protocol, std::uint8_t operation, KeyMode mode) {
  switch (protocol) {
  case APDP:
    return kApdpLengthRead;
  case ConfigQuery:
    return kConfigQueryLengthRead;
  case IpSettings:
    return kResult16LengthRead;
  case WDCP:
    switch (mode) {
    case kKeyMode1:
      return kResult32LengthRead;
    case kKeyMode2:
      return kResult16LengthRead;
    default:
      // Key modes with no WDCP result need nothing beyond the header that CheckReply has already
      // required.
      return at::kCheckedLength;
    }
  case BlockTransfer:
    return operation == layout::kBlockReplyOperation ? kBlockLengthRead : kResult16LengthRead;
  default:
    return at::kCheckedLength;
  }
}

void UnpackReply(Reply reply, const Ipv4Address &source, KeyMode mode, NALD_RESPONSE &response) {
  // Zeroing first means that every field a protocol's unpacker does not write reads as zero, for
  // example the block of a plain BlockTransfer result or the whole WDCP part in another key mode.
  std::memset(&response, 0, sizeof response);
  Ipv4ToText(source, response.SourceIp);
  // DeviceMac is read from the same offset for every protocol, although CheckReply compares that
  // offset with the request only for WDCP.
  std::memcpy(response.DeviceMac, &reply[at::kDeviceMac], sizeof response.DeviceMac);
  response.Protocol = reply[layout::kProtocolOffset];
  response.Operation = reply[layout::kOperationOffset];
  switch (response.Protocol) {
  case APDP:
    UnpackApdp(reply, response);
    break;
  case ConfigQuery:
    UnpackConfigQuery(reply, mode, response);
    break;
  case IpSettings:
    UnpackIpSettings(reply, response);
    break;
  case WDCP:
    UnpackWdcp(reply, mode, response);
    break;
  case BlockTransfer:
    UnpackBlockTransfer(reply, response);
    break;
  default:
    break;
  }
}

} // namespace nald
