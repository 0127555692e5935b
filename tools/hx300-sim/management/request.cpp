/*
 * Turns a management datagram into a Request. It checks the header length, the magic and the
 * protocol id, then checks the protocol's minimum request size, and only then copies the header
 * fields and hardware addresses. For protocols with a password it also copies the password and
 * unscrambles it with the request's 12-byte context. DescribePacket reads the same header fields
 * for logging without refusing anything, and MacText formats an address.
 */
#include "management/request.h"

#include "management/scrambling.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hx300sim {

std::string MacText(const wire::Mac &mac) {
  // Six two-digit groups and five colons take 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::variant<Request, std::string> ParseRequest(std::span<const std::uint8_t> bytes, int keyMode) {
  if (bytes.size() < wire::kHeaderSize)
    return "shorter than a packet header (" + std::to_string(bytes.size()) + " bytes)";
  if (!std::equal(wire::kMagic.begin(), wire::kMagic.end(), bytes.begin()))
    return std::string("no packet magic");
  Request request;
  request.info = wire::FindProtocol(bytes[wire::kProtocolOffset]);
  if (request.info == nullptr)
    return "unknown protocol id " + std::to_string(bytes[wire::kProtocolOffset]);
  // This check comes before any field past the header is read, so every fixed offset used below
  // lies inside the datagram.
  if (bytes.size() < request.info->requestSize)
    return "shorter than a " + std::string(request.info->name) + " request (" +
           std::to_string(bytes.size()) + " of " + std::to_string(request.info->requestSize) +
           " bytes)";
  request.operation = bytes[wire::kOperationOffset];
  request.sequence = static_cast<std::uint16_t>(wire::ReadNumber(bytes, wire::kSequenceOffset, 2));
  // The span refers to the caller's buffer, so the Request is usable only while that buffer lives.
  request.bytes = bytes;
  if (!request.info->hasPassword) {
    std::memcpy(request.hostMac.data(), bytes.data() + wire::kDiscoveryHostMacOffset,
                wire::kMacSize);
    return request;
  }
  std::memcpy(request.targetMac.data(), bytes.data() + wire::kTargetMacOffset, wire::kMacSize);
  std::memcpy(request.hostMac.data(), bytes.data() + wire::kRequestHostMacOffset, wire::kMacSize);
  std::memcpy(request.password.data(), bytes.data() + wire::kPasswordOffset, wire::kPasswordSize);
  wire::Context context{};
  // The context is read from the packet bytes at offset 20, the addressed device and then the
  // host, so it covers the same 12 bytes copied into targetMac and hostMac just above.
  std::memcpy(context.data(), bytes.data() + wire::kRequestContextOffset, context.size());
  // XOR scrambling is its own inverse, so scrambling the received password restores it in clear.
  Scramble(request.password, context, keyMode);
  return request;
}

void DescribePacket(std::span<const std::uint8_t> bytes, JsonLine &line) {
  if (bytes.size() < wire::kHeaderSize)
    return;
  // Unlike ParseRequest, a missing magic or an unknown protocol is logged here rather than
  // refused.
  bool magic = std::equal(wire::kMagic.begin(), wire::kMagic.end(), bytes.begin());
  const auto *info = wire::FindProtocol(bytes[wire::kProtocolOffset]);
  line.flag("magic", magic)
      .text("protocol", info != nullptr ? info->name : "unknown")
      .number("protocol_id", bytes[wire::kProtocolOffset])
      .number("operation", bytes[wire::kOperationOffset])
      .number("sequence", wire::ReadNumber(bytes, wire::kSequenceOffset, 2));
}

} // namespace hx300sim
