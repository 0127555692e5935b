// A management request as a device reads it, with its password unscrambled.
#pragma once

#include "common/json_line.h"
#include "management/wire_format.h"

#include <span>
#include <string>
#include <variant>

namespace hx300sim {

using Password = std::array<std::uint8_t, wire::kPasswordSize>;

struct Request {
  const wire::ProtocolInfo *info = nullptr;
  std::uint8_t operation = 0;
  std::uint16_t sequence = 0;
  // The hardware address of the host that asked (every reply echoes it).
  wire::Mac hostMac{};
  // Requests with a password: the device they address, and the password in clear.
  wire::Mac targetMac{};
  Password password{};
  // The whole datagram.
  std::span<const std::uint8_t> bytes;

  wire::Protocol protocol() const { return info->protocol; }
};

// Reads a request; the text says why a datagram is not one (too short, no magic,
// unknown protocol). Longer datagrams are read; their extra bytes are ignored.
std::variant<Request, std::string> ParseRequest(std::span<const std::uint8_t> bytes, int keyMode);

// Adds what the header of a management packet says (protocol, operation, sequence) to
// a log line; nothing for datagrams shorter than a header.
void DescribePacket(std::span<const std::uint8_t> bytes, JsonLine &line);

// "02:00:00:00:01:25"
std::string MacText(const wire::Mac &mac);

} // namespace hx300sim
