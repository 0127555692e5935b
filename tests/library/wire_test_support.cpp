/*
 * Builds the byte-level material the wire-format tests compare against. FromHex turns hex text
 * into bytes, and HexDump prints bytes in numbered lines of 16. ByteImage writes fields into a
 * zeroed buffer at given offsets, and MakeRequest and MakeWdcpRequest fill request records with
 * known values. ReplyTo uses NominalReplyLength and the packet a FamilyTable keeps for the
 * protocol's family to build the reply a device would send, copying that packet's bytes 6 and 7
 * and the addresses the reply must echo.
 */
#include "wire_test_support.h"

#include "wire/protocol_family.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace wiretest {

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // high holds the first digit of a pair and is -1 while none is pending; blanks are skipped even
  // between two digits, so "8 7" gives 0x87.
  int high = -1;
  for (const char c : hex) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c == ' ' || c == '\n') {
      continue;
    } else {
      // Any other character, such as a tab or an "0x" prefix, throws.
      throw std::invalid_argument("not a hex digit in test data");
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) {
    throw std::invalid_argument("odd number of hex digits in test data");
  }
  return bytes;
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
  std::string dump;
  char cell[32];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) {
      // Each line of 16 starts with its offset in four decimal columns, and every line after the
      // first is preceded by a newline; byte 16, for example, starts "\n  16:". An empty span
      // gives an empty string.
      std::snprintf(cell, sizeof cell, "%s%4zu:", i == 0 ? "" : "\n", i);
      dump += cell;
    }
    std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
    dump += cell;
  }
  return dump;
}

std::string HexDump(const NALD_RESPONSE &response) {
  // Dumps the record's raw bytes, including any padding.
  return HexDump(std::span(reinterpret_cast<const std::uint8_t *>(&response), sizeof response));
}

ByteImage &ByteImage::Hex(std::size_t offset, std::string_view hex) {
  const std::vector<std::uint8_t> values = FromHex(hex);
  // The bytes written must fit within the image; it never grows.
  std::memcpy(std::span(bytes).subspan(offset, values.size()).data(), values.data(), values.size());
  return *this;
}

ByteImage &ByteImage::Text(std::size_t offset, std::string_view text) {
  std::memcpy(std::span(bytes).subspan(offset, text.size()).data(), text.data(), text.size());
  return *this;
}

ByteImage &ByteImage::Mac(std::size_t offset, const nald::HardwareAddress &mac) {
  std::memcpy(std::span(bytes).subspan(offset, mac.size()).data(), mac.data(), mac.size());
  return *this;
}

ByteImage &ByteImage::Fill(std::size_t offset, std::size_t count, std::uint8_t value) {
  std::memset(std::span(bytes).subspan(offset, count).data(), value, count);
  return *this;
}

NALD_REQUEST MakeRequest(std::uint8_t protocol, std::uint8_t operation) {
  NALD_REQUEST request;
  // Zeroing the whole record first also zeroes any padding, so whole-record comparisons see only
  // the fields set here.
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.TargetMac, kDevice.data(), kDevice.size());
  request.Protocol = protocol;
  request.Operation = operation;
  // Five bytes with no terminator; the zeroed rest of Password ends the text.
  std::memcpy(request.Password, "admin", 5);
  return request;
}

NALD_REQUEST MakeWdcpRequest() {
  NALD_REQUEST request = MakeRequest(WDCP, 0x10);
  DEVICE_CONFIG &config = request.WdcpPart.Config;
  config.ConfigValue = 0x11223344;
  std::memcpy(config.DeviceName, "HX300-Bridge", 12);
  std::memcpy(config.SecondText, kSecondText.data(), kSecondText.size());
  config.Setting70 = 0x70;
  config.Unnamed71[0] = 0x71;
  config.Unnamed71[1] = 0x72;
  config.Setting73 = 0x73;
  config.Setting74 = 0x74;
  config.Setting75 = 0x75;
  config.Unnamed76[0] = 0x76;
  config.Unnamed76[1] = 0x77;
  // 300 is 0x012C, so both of its bytes are nonzero and each can be found in a packet.
  config.Value78 = 300;
  config.Value80 = 0x8081;
  config.Value82 = 0x8283;
  config.Value84 = 0x8485;
  const std::uint8_t unnamed86[] = {0x86, 0x87, 0x88, 0x89};
  std::memcpy(config.Unnamed86, unnamed86, sizeof unnamed86);
  config.Setting90 = 0x90;
  config.Setting91 = 0x91;
  config.Unnamed92 = 0x92;
  config.Setting93 = 0x93;
  config.KeyLengthFlag = 1;
  config.Unnamed95 = 0x95;
  // Full 26-character texts have no terminator; the fourth is a short text.
  std::memcpy(config.KeyText[0], "0102030405060708090A0B0C0D", 26);
  std::memcpy(config.KeyText[1], "a1b2c3d4e5f60718293a4b5c6d", 26);
  std::memcpy(config.KeyText[2], "FFEEDDCCBBAA99887766554433", 26);
  std::memcpy(config.KeyText[3], "1F", 2);
  const std::uint8_t addresses[] = {0xC0, 0xA8, 0x01, 0xE1, 0xC0, 0xA8,
                                    0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(request.WdcpPart.Addresses, addresses, sizeof addresses);
  return request;
}

std::uint8_t ReplyOperation(std::uint8_t protocol) {
  // APDP and ConfigQuery replies carry operation 0x10; every other protocol's carries 0x00.
  return protocol == APDP || protocol == ConfigQuery ? 0x10 : 0x00;
}

std::size_t NominalReplyLength(std::uint8_t protocol, std::uint8_t operation) {
  switch (protocol) {
  case APDP:
  case ConfigQuery:
    return 184;
  case IpSettings:
    return 24;
  case WDCP:
    return 28;
  case BlockTransfer:
    // Only BlockTransfer operation 0x30 has the 792-byte reply; its other operations take 24
    // bytes.
    return operation == 0x30 ? 792 : 24;
  default:
    return 20;
  }
}

ByteImage ReplyTo(const nald::FamilyTable &families, std::uint8_t protocol,
                  std::uint8_t operation) {
  ByteImage reply(NominalReplyLength(protocol, operation));
  // Every reply starts with these four bytes, then the protocol at byte 4 and the operation at
  // byte 5.
  reply.Hex(0, "87 65 43 21");
  reply.bytes[4] = protocol;
  reply.bytes[5] = operation;
  const auto family = nald::FamilyOfRequest(protocol);
  const auto kept = family ? families.KeptPacket(*family) : std::nullopt;
  // Without a family for the protocol, or with no packet kept for it, the reply has only its
  // header and zero bytes beyond.
  if (!kept) {
    return reply;
  }
  reply.bytes[6] = (*kept)[6];
  reply.bytes[7] = (*kept)[7];
  // The kept request's layout differs per protocol: APDP and ConfigQuery copy its bytes 8 to 13,
  // other protocols its bytes 26 to 31, and both put kDevice at 14. WDCP instead puts kHost at 8
  // and copies the kept bytes 20 to 25 to 14.
  if (protocol == APDP || protocol == ConfigQuery) {
    std::memcpy(&reply.bytes[8], &(*kept)[8], 6); // the host, as the request carried it
    reply.Mac(14, kDevice);
  } else if (protocol == WDCP) {
    reply.Mac(8, kHost);
    std::memcpy(&reply.bytes[14], &(*kept)[20], 6); // the device the request addressed
  } else {
    std::memcpy(&reply.bytes[8], &(*kept)[26], 6); // the host, as the request carried it
    reply.Mac(14, kDevice);
  }
  return reply;
}

} // namespace wiretest
