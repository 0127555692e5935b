// A test-only encoding of the few management packet bytes the tests need, written apart
// from the simulator's (and the library's) so that a mistake shared by two of them shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

enum : std::uint8_t {
  kAPDP = 0x11,
  kConfigQuery = 0x12,
  kIpSettings = 0x21,
  kWDCP = 0x41,
  kBlockTransfer = 0x60,
  kBareCommand = 0xA0,
};

// The host address the tests pretend to have: deliberately not the PC's own, so that a
// device that echoes anything but the request's bytes is caught.
inline constexpr Mac kHostMac{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

inline Mac MacOf(const std::string &text) {
  Mac mac{};
  for (int i = 0; i < 6; ++i)
    mac[i] = static_cast<std::uint8_t>(std::stoi(text.substr(i * 3, 2), nullptr, 16));
  return mac;
}

inline std::uint32_t BigEndian(const Bytes &b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    v = v << 8 | b.at(at + i);
  return v;
}

inline void PutBigEndian(Bytes &b, std::size_t at, std::size_t width, std::uint32_t v) {
  for (std::size_t i = 0; i < width; ++i)
    b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

inline Mac MacAt(const Bytes &b, std::size_t at) {
  Mac mac{};
  for (int i = 0; i < 6; ++i)
    mac[i] = b.at(at + i);
  return mac;
}

inline std::string TextAt(const Bytes &b, std::size_t at, std::size_t max) {
  std::string text;
  for (std::size_t i = at; i < at + max && b.at(i) != 0; ++i)
    text.push_back(static_cast<char>(b[i]));
  return text;
}

// XOR with the key text of the key mode; letter = key[context[i % 12] % length].
inline void Scramble(std::uint8_t *field, std::size_t length, const std::uint8_t *context,
                     int keyMode) {
  const std::string key = keyMode == 1 ? "zephyrcloudix" : keyMode == 2 ? "MeadowLarkChime" : "";
  if (key.empty())
    return;
  for (std::size_t i = 0; i < length; ++i)
    field[i] ^= static_cast<std::uint8_t>(key[context[i % 12] % key.size()]);
}

inline Bytes Header(std::size_t size, std::uint8_t protocol, std::uint8_t operation,
                    std::uint16_t sequence) {
  Bytes packet(size, 0);
  packet[0] = 0x87, packet[1] = 0x65, packet[2] = 0x43, packet[3] = 0x21;
  packet[4] = protocol;
  packet[5] = operation;
  PutBigEndian(packet, 6, 2, sequence);
  return packet;
}

// APDP or ConfigQuery request, 16 bytes.
inline Bytes DiscoveryRequest(std::uint8_t protocol, std::uint16_t sequence,
                              const Mac &host = kHostMac) {
  Bytes packet = Header(16, protocol, 0, sequence);
  std::copy(host.begin(), host.end(), packet.begin() + 8);
  return packet;
}

inline std::size_t RequestSize(std::uint8_t protocol) {
  switch (protocol) {
  case kIpSettings:
    return 44;
  case kWDCP:
    return 192;
  case kBlockTransfer:
    return 800;
  default:
    return 32;
  }
}

// A request with a password: the password scrambled with the device and host addresses.
// The payload from byte 32 on is left zero for the caller to fill.
inline Bytes PasswordRequest(std::uint8_t protocol, std::uint8_t operation, std::uint16_t sequence,
                             const Mac &device, const std::string &password, int keyMode,
                             const Mac &host = kHostMac) {
  Bytes packet = Header(RequestSize(protocol), protocol, operation, sequence);
  std::copy(device.begin(), device.end(), packet.begin() + 20);
  std::copy(host.begin(), host.end(), packet.begin() + 26);
  for (std::size_t i = 0; i < password.size() && i < 12; ++i)
    packet[8 + i] = static_cast<std::uint8_t>(password[i]);
  Scramble(packet.data() + 8, 12, packet.data() + 20, keyMode);
  return packet;
}

} // namespace simtest
