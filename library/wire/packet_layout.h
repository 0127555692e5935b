// Byte layout of the management protocol's packets on UDP port 4000: every offset,
// length and fixed value that the request builder and the reply acceptor use.
#pragma once

#include "nald.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nald::layout {

// Header of every packet, request or reply.
inline constexpr std::array<std::uint8_t, 4> kPacketMagic{0x87, 0x65, 0x43, 0x21};
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kProtocolOffset = 4;
inline constexpr std::size_t kOperationOffset = 5;
inline constexpr std::size_t kSequenceOffset = 6; // 16 bits, network order
inline constexpr std::size_t kHeaderSize = 8;

inline constexpr std::size_t kMacSize = NALD_MAC_SIZE;
inline constexpr std::size_t kIpv4Size = 4;

// Operation codes.
// A request with this operation makes IpSettings and BlockTransfer carry their payload.
inline constexpr std::uint8_t kOperationWithPayload = 0x10;
// APDP and ConfigQuery replies carry this operation.
inline constexpr std::uint8_t kDeviceReplyOperation = 0x10;
// IpSettings, WDCP and BlockTransfer replies carry this operation.
inline constexpr std::uint8_t kResultReplyOperation = 0x00;
// A BlockTransfer reply with this operation also carries a block.
inline constexpr std::uint8_t kBlockReplyOperation = 0x30;

// Request packet lengths, one per family.
inline constexpr std::size_t kDiscoveryRequestLength = 16; // APDP and ConfigQuery
inline constexpr std::size_t kIpSettingsRequestLength = 44;
inline constexpr std::size_t kWdcpRequestLength = 192;
inline constexpr std::size_t kBlockTransferRequestLength = 800;
inline constexpr std::size_t kBareCommandRequestLength = 32;
inline constexpr std::size_t kLargestRequestLength = kBlockTransferRequestLength;

// The first 96 bytes of DEVICE_CONFIG (everything before the key texts) travel as one
// block in a key mode 1 WDCP request and in a ConfigQuery reply: packet offset = block
// offset + config offset.
inline constexpr std::size_t kConfigBlockSize = offsetof(DEVICE_CONFIG, KeyText);
// Every key travels in a slot of 13 bytes, whatever its length.
inline constexpr std::size_t kKeySlotSize = 13;

namespace request {

// APDP and ConfigQuery.
inline constexpr std::size_t kDiscoveryHostMac = 8;

// IpSettings, WDCP, BlockTransfer and BareCommand share bytes 0 to 31.
inline constexpr std::size_t kPassword = 8; // NALD_PASSWORD_SIZE bytes, scrambled
inline constexpr std::size_t kTargetMac = 20;
inline constexpr std::size_t kHostMac = 26;
inline constexpr std::size_t kScrambleContext = 20; // TargetMac then the host's address
inline constexpr std::size_t kCommonPartEnd = 32;

// IpSettings: three addresses, network order.
inline constexpr std::array<std::size_t, 3> kIpSettingsAddresses{32, 36, 40};

// BlockTransfer.
inline constexpr std::size_t kBlock = 32; // NALD_BLOCK_SIZE bytes

// WDCP in key mode 1.
inline constexpr std::size_t kMode1ConfigBlock = 32;
inline constexpr std::array<std::size_t, NALD_KEY_COUNT> kMode1KeySlots{128, 141, 154, 167};
inline constexpr std::size_t kMode1Addresses = 180; // 12 bytes, scrambled

// WDCP in key mode 2.
inline constexpr std::size_t kMode2ConfigValue = 32; // 16 bits, network order
inline constexpr std::size_t kMode2Setting75 = 34;
inline constexpr std::size_t kMode2Setting70 = 35;
inline constexpr std::size_t kMode2SecondText = 36;
inline constexpr std::size_t kMode2SecondTextSize = 32;
inline constexpr std::size_t kMode2Setting73 = 68;
inline constexpr std::size_t kMode2Setting74 = 69;
inline constexpr std::size_t kMode2Value78 = 72; // network order
inline constexpr std::size_t kMode2Value80 = 74; // network order
inline constexpr std::size_t kMode2KeyLengthFlag = 76;
inline constexpr std::size_t kMode2Setting93 = 77;
inline constexpr std::size_t kMode2Setting91 = 78;
inline constexpr std::size_t kMode2Setting90 = 79;
inline constexpr std::array<std::size_t, NALD_KEY_COUNT> kMode2KeySlots{80, 93, 106, 119};
inline constexpr std::size_t kMode2DeviceName = 132; // all 33 bytes

} // namespace request

namespace reply {

// Every reply: two hardware addresses; the second is the replying device's.
inline constexpr std::size_t kFirstMac = 8;
inline constexpr std::size_t kDeviceMac = 14;
// The acceptance checks read bytes 0 to 19: a shorter datagram is never a reply.
inline constexpr std::size_t kCheckedLength = kDeviceMac + kMacSize;

// APDP and ConfigQuery.
inline constexpr std::size_t kInfoWord = 20; // 4 bytes, as received

// APDP.
inline constexpr std::size_t kApdpConfigValue = 24; // 4 bytes, as received
inline constexpr std::size_t kApdpSecondText = 28;
inline constexpr std::size_t kApdpSecondTextSize = 32;
inline constexpr std::size_t kApdpSetting70 = 61;
inline constexpr std::size_t kApdpSetting75AndKeyLength = 62; // high and low 4 bits
inline constexpr std::size_t kApdpNameLength = 63;
inline constexpr std::size_t kApdpFirstAddress = 64;
inline constexpr std::size_t kApdpDeviceName = 68;
// The name takes at most this many bytes, so that DeviceName keeps a terminating zero.
inline constexpr std::size_t kApdpDeviceNameLimit = sizeof(DEVICE_CONFIG::DeviceName) - 1;
inline constexpr std::size_t kApdpSecondAddress = 104;
inline constexpr std::size_t kApdpThirdAddress = 108;

// ConfigQuery.
inline constexpr std::size_t kConfigQueryConfigBlock = 24;
inline constexpr std::size_t kConfigQueryScrambleContext = 8; // host first, then the device
inline constexpr std::array<std::size_t, NALD_KEY_COUNT> kConfigQueryKeySlots{120, 133, 146, 159};
inline constexpr std::array<std::size_t, 3> kConfigQueryAddresses{172, 176, 180};

// IpSettings, WDCP in key mode 2, BlockTransfer: two 16-bit numbers, network order.
inline constexpr std::size_t kResult16 = 20;
inline constexpr std::size_t kResultDetail16 = 22;
// WDCP in key mode 1: a 32-bit result and a 16-bit detail, network order.
inline constexpr std::size_t kResult32 = 20;
inline constexpr std::size_t kResultDetailAfter32 = 24;

// BlockTransfer with kBlockReplyOperation.
inline constexpr std::size_t kBlock = 24; // NALD_BLOCK_SIZE bytes

} // namespace reply

} // namespace nald::layout
