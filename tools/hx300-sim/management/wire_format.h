// The bytes of the HX300 management protocol on UDP port 4000, as a device sees them:
// the common header, the protocol ids, the request sizes and the field offsets of
// requests and replies. Multi-byte numbers travel most significant byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hx300sim::wire {

inline constexpr std::uint16_t kManagementPort = 4000;

// Header of every packet.
inline constexpr std::array<std::uint8_t, 4> kMagic{0x87, 0x65, 0x43, 0x21};
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kProtocolOffset = 4;
inline constexpr std::size_t kOperationOffset = 5;
inline constexpr std::size_t kSequenceOffset = 6;
inline constexpr std::size_t kHeaderSize = 8;

enum class Protocol : std::uint8_t {
  APDP = 0x11,
  ConfigQuery = 0x12,
  IpSettings = 0x21,
  WDCP = 0x41,
  BlockTransfer = 0x60,
  BareCommand = 0xA0,
};

struct ProtocolInfo {
  Protocol protocol;
  std::string_view name;
  std::size_t requestSize;
  // The request carries a scrambled password, the addressed device and the host.
  bool hasPassword;
};

inline constexpr std::array<ProtocolInfo, 6> kProtocols{{
    {Protocol::APDP, "APDP", 16, false},
    {Protocol::ConfigQuery, "ConfigQuery", 16, false},
    {Protocol::IpSettings, "IpSettings", 44, true},
    {Protocol::WDCP, "WDCP", 192, true},
    {Protocol::BlockTransfer, "BlockTransfer", 800, true},
    {Protocol::BareCommand, "BareCommand", 32, true},
}};

const ProtocolInfo *FindProtocol(std::uint8_t id);
const ProtocolInfo &Info(Protocol protocol);
// Case-insensitive lookup of a protocol by its name.
std::optional<Protocol> ProtocolFromName(std::string_view name);

// Operations.
inline constexpr std::uint8_t kOperationQuery = 0x00;     // a request that asks
inline constexpr std::uint8_t kOperationSet = 0x10;       // a request that carries its payload
inline constexpr std::uint8_t kOperationReport = 0x10;    // APDP and ConfigQuery replies
inline constexpr std::uint8_t kOperationResult = 0x00;    // result replies
inline constexpr std::uint8_t kOperationBlockRead = 0x30; // BlockTransfer reply with a block

// Hardware addresses.
inline constexpr std::size_t kMacSize = 6;
using Mac = std::array<std::uint8_t, kMacSize>;

// APDP and ConfigQuery requests: the host's hardware address follows the header.
inline constexpr std::size_t kDiscoveryHostMacOffset = 8;

// Requests of the other protocols share their first 32 bytes.
inline constexpr std::size_t kPasswordOffset = 8;
inline constexpr std::size_t kPasswordSize = 12;
inline constexpr std::size_t kTargetMacOffset = 20;
inline constexpr std::size_t kRequestHostMacOffset = 26;
// The scrambling context of a request: the addressed device, then the host.
inline constexpr std::size_t kRequestContextOffset = 20;
inline constexpr std::size_t kContextSize = 12;
using Context = std::array<std::uint8_t, kContextSize>;

// IpSettings request with operation 0x10: three IPv4 addresses.
inline constexpr std::array<std::size_t, 3> kIpSettingsAddressOffsets{32, 36, 40};

// BlockTransfer: the 768-byte block of a request and of a reply with operation 0x30.
inline constexpr std::size_t kBlockSize = 768;
inline constexpr std::size_t kRequestBlockOffset = 32;
inline constexpr std::size_t kReplyBlockOffset = 24;

// Every reply: the host's hardware address, then the device's, then the payload.
// (The host first, the device second: the scrambling context of a ConfigQuery reply.)
inline constexpr std::size_t kReplyHostMacOffset = 8;
inline constexpr std::size_t kReplyDeviceMacOffset = 14;
inline constexpr std::size_t kReplyContextOffset = 8;
inline constexpr std::size_t kReplyPayloadOffset = 20;

inline constexpr std::size_t kDiscoveryReplySize = 184; // APDP and ConfigQuery
inline constexpr std::size_t kIpSettingsReplySize = 24;
inline constexpr std::size_t kWdcpReplySize = 28;
inline constexpr std::size_t kBlockTransferReplySize = 792;

// Result replies: where Result and ResultDetail stand.
struct ResultLayout {
  std::size_t resultOffset;
  std::size_t resultWidth;
  std::size_t detailOffset;
};
inline constexpr ResultLayout kResult16{20, 2, 22}; // IpSettings, BlockTransfer, WDCP mode 2
inline constexpr ResultLayout kWdcpMode1Result{20, 4, 24};

// Numbers in packets, most significant byte first.
std::uint32_t ReadNumber(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t width);
void WriteNumber(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                 std::uint32_t value);

} // namespace hx300sim::wire
