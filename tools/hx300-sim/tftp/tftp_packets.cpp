/*
 * Builds and reads TFTP packets made of big-endian 16-bit opcode and number fields followed by
 * zero-terminated texts. Reading goes through OpcodeOf, which accepts opcodes 1 to 6, and through
 * texts, which splits the rest of a packet at zero bytes. ParseTransferRequest pairs the texts
 * after the file name and mode into options. Each packet builder appends to a fresh vector.
 * DescribePacket turns any packet, malformed ones included, into log fields.
 */
#include "tftp/tftp_packets.h"

#include <algorithm>

namespace hx300sim::tftp {
namespace {

void putNumber(std::vector<std::uint8_t> &packet, std::uint16_t value) {
  packet.push_back(static_cast<std::uint8_t>(value >> 8));
  packet.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void putText(std::vector<std::uint8_t> &packet, std::string_view text) {
  packet.insert(packet.end(), text.begin(), text.end());
  packet.push_back(0);
}

std::uint16_t numberAt(std::span<const std::uint8_t> packet, std::size_t offset) {
  // Reads two bytes most significant first; the caller must make sure offset + 1 lies inside the
  // packet.
  return static_cast<std::uint16_t>(packet[offset] << 8 | packet[offset + 1]);
}

std::string_view opcodeName(Opcode opcode) {
  switch (opcode) {
  case Opcode::ReadRequest:
    return "RRQ";
  case Opcode::WriteRequest:
    return "WRQ";
  case Opcode::Data:
    return "DATA";
  case Opcode::Ack:
    return "ACK";
  case Opcode::Error:
    return "ERROR";
  case Opcode::OptionAck:
    return "OACK";
  }
  // Reached only for values outside the enumerators, which OpcodeOf never returns.
  return "unknown";
}

// Zero-terminated texts from `offset` to the end of the packet.
std::optional<std::vector<std::string>> texts(std::span<const std::uint8_t> packet,
                                              std::size_t offset) {
  std::vector<std::string> out;
  // A packet that ends right after a zero stops the loop without adding an empty text.
  while (offset < packet.size()) {
    // Example: the bytes 'a' 0 0 'b' 0 read from offset 0 give "a", "" and "b".
    auto end = std::find(packet.begin() + static_cast<std::ptrdiff_t>(offset), packet.end(), 0);
    // If the last text has no zero, the whole list fails rather than being cut short.
    if (end == packet.end())
      return std::nullopt;
    out.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(offset), end);
    offset = static_cast<std::size_t>(end - packet.begin()) + 1;
  }
  return out;
}

} // namespace

std::optional<Opcode> OpcodeOf(std::span<const std::uint8_t> packet) {
  if (packet.size() < 2)
    return std::nullopt;
  std::uint16_t value = numberAt(packet, 0);
  // Values outside 1 to 6 are refused before the cast, so every Opcode returned is a named one.
  if (value < 1 || value > 6)
    return std::nullopt;
  return static_cast<Opcode>(value);
}

std::uint16_t BlockOf(std::span<const std::uint8_t> packet) {
  // Nothing is checked here; callers test the length against kBlockHeaderSize first.
  return numberAt(packet, 2);
}

std::variant<TransferRequest, std::string>
ParseTransferRequest(std::span<const std::uint8_t> packet) {
  auto opcode = OpcodeOf(packet);
  if (!opcode || (*opcode != Opcode::ReadRequest && *opcode != Opcode::WriteRequest))
    return std::string("not a read or write request");
  // The texts start right after the two-byte opcode.
  auto fields = texts(packet, 2);
  if (!fields)
    return std::string("a text of the request has no terminating zero byte");
  // Example: "file\0octet\0" gives two texts and no options, while "file\0octet\0blksize\0" gives
  // three and is refused below.
  if (fields->size() < 2)
    return std::string("the request lacks a file name or a mode");
  if (fields->size() % 2 != 0)
    return std::string("an option of the request has no value");
  TransferRequest request;
  request.opcode = *opcode;
  request.filename = (*fields)[0];
  request.mode = (*fields)[1];
  for (std::size_t i = 2; i < fields->size(); i += 2)
    request.options.push_back(Option{(*fields)[i], (*fields)[i + 1]});
  return request;
}

std::vector<std::uint8_t> AckPacket(std::uint16_t block) {
  std::vector<std::uint8_t> packet;
  putNumber(packet, static_cast<std::uint16_t>(Opcode::Ack));
  putNumber(packet, block);
  return packet;
}

std::vector<std::uint8_t> OptionAckPacket(const std::vector<Option> &options) {
  std::vector<std::uint8_t> packet;
  putNumber(packet, static_cast<std::uint16_t>(Opcode::OptionAck));
  for (const auto &option : options) {
    putText(packet, option.name);
    putText(packet, option.value);
  }
  return packet;
}

// The layout is opcode, error code, then the message with its terminating zero.
std::vector<std::uint8_t> ErrorPacket(std::uint16_t code, std::string_view message) {
  std::vector<std::uint8_t> packet;
  putNumber(packet, static_cast<std::uint16_t>(Opcode::Error));
  putNumber(packet, code);
  putText(packet, message);
  return packet;
}

void DescribePacket(std::span<const std::uint8_t> packet, JsonLine &line) {
  line.text("protocol", "TFTP");
  auto opcode = OpcodeOf(packet);
  if (!opcode) {
    line.text("opcode", "unknown");
    return;
  }
  line.text("opcode", opcodeName(*opcode));
  switch (*opcode) {
  case Opcode::ReadRequest:
  case Opcode::WriteRequest: {
    auto parsed = ParseTransferRequest(packet);
    if (auto *request = std::get_if<TransferRequest>(&parsed)) {
      JsonLine options;
      for (const auto &option : request->options)
        options.text(option.name, option.value);
      line.text("filename", request->filename)
          .text("mode", request->mode)
          .object("options", options);
    } else {
      line.text("malformed", std::get<std::string>(parsed));
    }
    break;
  }
  case Opcode::Data:
  case Opcode::Ack:
    // Shorter DATA and ACK packets are logged with their opcode only.
    if (packet.size() >= kBlockHeaderSize) {
      line.number("block", BlockOf(packet));
      if (*opcode == Opcode::Data)
        line.unsignedNumber("data_length", packet.size() - kBlockHeaderSize);
    }
    break;
  case Opcode::Error:
    if (packet.size() >= kBlockHeaderSize) {
      // The message is read up to the first zero or the end of the packet, so a missing terminator
      // still gets logged.
      auto begin = packet.begin() + kBlockHeaderSize;
      line.number("code", BlockOf(packet))
          .text("message", std::string(begin, std::find(begin, packet.end(), 0)));
    }
    break;
  case Opcode::OptionAck: {
    JsonLine options;
    // A malformed OACK logs an empty options object, and the i + 1 bound drops a trailing name
    // that has no value.
    if (auto fields = texts(packet, 2))
      for (std::size_t i = 0; i + 1 < fields->size(); i += 2)
        options.text((*fields)[i], (*fields)[i + 1]);
    line.object("options", options);
    break;
  }
  }
}

} // namespace hx300sim::tftp
