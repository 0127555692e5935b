// TFTP packets (RFC 1350) with option negotiation (RFC 2347): what a write server
// reads and sends. Numbers travel most significant byte first.
#pragma once

#include "common/json_line.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hx300sim::tftp {

inline constexpr std::uint16_t kServerPort = 69;

enum class Opcode : std::uint16_t {
  ReadRequest = 1,
  WriteRequest = 2,
  Data = 3,
  Ack = 4,
  Error = 5,
  OptionAck = 6,
};

enum ErrorCode : std::uint16_t {
  kNotDefined = 0,
  kFileNotFound = 1,
  kAccessViolation = 2,
  kDiskFull = 3,
  kIllegalOperation = 4,
  kUnknownTransferId = 5,
  kFileExists = 6,
  kNoSuchUser = 7,
  kOptionRefused = 8,
};

// DATA and ACK: opcode, then the block number.
inline constexpr std::size_t kBlockHeaderSize = 4;

struct Option {
  std::string name;
  std::string value;
  bool operator==(const Option &) const = default;
};

struct TransferRequest {
  Opcode opcode = Opcode::WriteRequest;
  std::string filename;
  std::string mode;
  std::vector<Option> options;
};

std::optional<Opcode> OpcodeOf(std::span<const std::uint8_t> packet);
// The block number of a DATA or ACK packet (the packet has at least 4 bytes).
std::uint16_t BlockOf(std::span<const std::uint8_t> packet);

// Reads a read or write request: file name, mode and options, each ended by a zero byte.
// The text says what is wrong with a malformed one.
std::variant<TransferRequest, std::string>
ParseTransferRequest(std::span<const std::uint8_t> packet);

std::vector<std::uint8_t> AckPacket(std::uint16_t block);
std::vector<std::uint8_t> OptionAckPacket(const std::vector<Option> &options);
std::vector<std::uint8_t> ErrorPacket(std::uint16_t code, std::string_view message);

// Adds what a TFTP packet says to a log line: opcode name and its fields.
void DescribePacket(std::span<const std::uint8_t> packet, JsonLine &line);

} // namespace hx300sim::tftp
