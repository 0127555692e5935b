/*
 * Builds the byte images of a device's replies. ReplyHeader creates a zero-filled buffer of the
 * reply's size holding the magic, protocol, operation, sequence and both hardware addresses. Each
 * builder then writes its own fields over that buffer at fixed offsets, so any byte it leaves
 * alone is sent as zero. Addresses are copied as stored, in network byte order, and numbers go
 * through wire::WriteNumber. ConfigQueryReply reads its scrambling context out of the header it
 * has just built.
 */
#include "management/replies.h"

#include "management/scrambling.h"

#include <cstring>

namespace hx300sim {
namespace {

// APDP reply fields.
constexpr std::size_t kInfoWordOffset = 20;
constexpr std::size_t kDiscoveryConfigValueOffset = 24;
constexpr std::size_t kDiscoverySecondTextOffset = 28;
constexpr std::size_t kDiscoverySetting70Offset = 61;
constexpr std::size_t kDiscoveryPackedOffset = 62; // Setting75 high nibble, KeyLengthFlag low
constexpr std::size_t kDiscoveryNameLengthOffset = 63;
constexpr std::size_t kDiscoveryNameOffset = 68;
// The name fills bytes 68 to 103, between the device address at 64 and the netmask at 104. A name
// is at most 33 bytes, so it always fits.
constexpr std::size_t kDiscoveryNameRoom = 36;
constexpr std::array<std::size_t, kAddressCount> kDiscoveryAddressOffsets{64, 104, 108};

// ConfigQuery reply fields.
constexpr std::size_t kConfigBlockOffset = 24;
constexpr std::size_t kConfigKeysOffset = 120;
constexpr std::array<std::size_t, kAddressCount> kConfigAddressOffsets{172, 176, 180};

// The four bytes are copied as held, so network byte order goes out unchanged.
void putAddress(std::vector<std::uint8_t> &reply, std::size_t offset, in_addr_t address) {
  std::memcpy(reply.data() + offset, &address, 4);
}

} // namespace

std::vector<std::uint8_t> ReplyHeader(const Request &request, std::uint8_t operation,
                                      std::size_t size, const wire::Mac &deviceMac) {
  // Starting from zeros means that every field no builder writes is sent as zero.
  std::vector<std::uint8_t> reply(size, 0);
  std::memcpy(reply.data() + wire::kMagicOffset, wire::kMagic.data(), wire::kMagic.size());
  reply[wire::kProtocolOffset] = static_cast<std::uint8_t>(request.protocol());
  reply[wire::kOperationOffset] = operation;
  wire::WriteNumber(reply, wire::kSequenceOffset, 2, request.sequence);
  std::memcpy(reply.data() + wire::kReplyHostMacOffset, request.hostMac.data(), wire::kMacSize);
  std::memcpy(reply.data() + wire::kReplyDeviceMacOffset, deviceMac.data(), wire::kMacSize);
  return reply;
}

std::vector<std::uint8_t> DiscoveryReply(const Request &request, const DeviceState &state,
                                         const wire::Mac &deviceMac) {
  auto reply = ReplyHeader(request, wire::kOperationReport, wire::kDiscoveryReplySize, deviceMac);
  std::memcpy(reply.data() + kInfoWordOffset, state.infoWord.data(), state.infoWord.size());
  std::memcpy(reply.data() + kDiscoveryConfigValueOffset, state.block.data() + kConfigValue.offset,
              kConfigValue.width);
  // Copies the second text field raw and only its first 32 of 33 bytes, so a 33rd byte is dropped.
  std::memcpy(reply.data() + kDiscoverySecondTextOffset, state.block.data() + kSecondTextOffset,
              kMaxTextLength);
  reply[kDiscoverySetting70Offset] = state.block[kSetting70.offset];
  // Each value is cut to its low four bits. Example: Setting75 2 and KeyLengthFlag 1 give 0x21.
  reply[kDiscoveryPackedOffset] = static_cast<std::uint8_t>(
      (state.block[kSetting75.offset] & 0x0F) << 4 | (state.block[kKeyLengthFlag.offset] & 0x0F));
  std::string name = state.deviceName();
  std::size_t nameLength = std::min(name.size(), kDiscoveryNameRoom);
  reply[kDiscoveryNameLengthOffset] = static_cast<std::uint8_t>(nameLength);
  std::memcpy(reply.data() + kDiscoveryNameOffset, name.data(), nameLength);
  for (std::size_t i = 0; i < kAddressCount; ++i)
    putAddress(reply, kDiscoveryAddressOffsets[i], state.addresses[i]);
  return reply;
}

std::vector<std::uint8_t> ConfigQueryReply(const Request &request, const DeviceState &state,
                                           const wire::Mac &deviceMac, int keyMode) {
  // This reply has the same size as the APDP reply.
  auto reply = ReplyHeader(request, wire::kOperationReport, wire::kDiscoveryReplySize, deviceMac);
  std::memcpy(reply.data() + kInfoWordOffset, state.infoWord.data(), state.infoWord.size());
  // The 96-byte block starts at 24 and ends at 120, where the keys begin. The four 13-byte keys
  // end at 172, where the addresses begin.
  std::memcpy(reply.data() + kConfigBlockOffset, state.block.data(), state.block.size());
  wire::Context context{};
  // The context is copied from the finished header, so it depends on the hardware addresses that
  // ReplyHeader wrote.
  std::memcpy(context.data(), reply.data() + wire::kReplyContextOffset, context.size());
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    // A copy is scrambled, so state.keys keep their plain bytes.
    KeySlot slot = state.keys[k];
    Scramble(slot, context, keyMode);
    std::memcpy(reply.data() + kConfigKeysOffset + k * kKeySlotSize, slot.data(), slot.size());
  }
  for (std::size_t i = 0; i < kAddressCount; ++i)
    putAddress(reply, kConfigAddressOffsets[i], state.addresses[i]);
  return reply;
}

std::vector<std::uint8_t> ResultReply(const Request &request, const wire::Mac &deviceMac,
                                      int keyMode, Outcome outcome) {
  // Any protocol not named below gets the IpSettings size and the 16-bit result layout.
  std::size_t size = wire::kIpSettingsReplySize;
  wire::ResultLayout layout = wire::kResult16;
  switch (request.protocol()) {
  case wire::Protocol::WDCP:
    size = wire::kWdcpReplySize;
    // Only the long key mode changes the WDCP result layout. The short mode keeps kResult16.
    if (keyMode == kKeyModeLong)
      layout = wire::kWdcpMode1Result;
    break;
  case wire::Protocol::BlockTransfer:
    size = wire::kBlockTransferReplySize;
    break;
  default:
    break;
  }
  auto reply = ReplyHeader(request, wire::kOperationResult, size, deviceMac);
  wire::WriteNumber(reply, layout.resultOffset, layout.resultWidth, outcome.result);
  // The detail is always written as two bytes, whatever the layout's result width.
  wire::WriteNumber(reply, layout.detailOffset, 2, outcome.detail);
  return reply;
}

std::vector<std::uint8_t> BlockReadReply(const Request &request, const wire::Mac &deviceMac,
                                         const DeviceState &state, Outcome outcome) {
  auto reply =
      ReplyHeader(request, wire::kOperationBlockRead, wire::kBlockTransferReplySize, deviceMac);
  // Uses the 16-bit result layout whatever the key mode, and the result comes before the stored
  // block.
  wire::WriteNumber(reply, wire::kResult16.resultOffset, wire::kResult16.resultWidth,
                    outcome.result);
  wire::WriteNumber(reply, wire::kResult16.detailOffset, 2, outcome.detail);
  std::memcpy(reply.data() + wire::kReplyBlockOffset, state.storedBlock.data(),
              state.storedBlock.size());
  return reply;
}

} // namespace hx300sim
