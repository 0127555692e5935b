// What a device tells about itself in its discovery reply, as the program lists it.
#pragma once

#include "nald.h"

#include <array>
#include <cstdint>
#include <string>

struct DeviceInfo {
  std::string ip; // the reply's source address text
  std::array<std::uint8_t, NALD_MAC_SIZE> mac{};
  std::string name;
  std::string secondText;
  std::array<std::string, 3> addresses; // the address texts the reply carries
  // `list`: the interface and local address by which this PC reaches the device's
  // address; both empty when it reaches it only through a gateway.
  std::string localInterface;
  std::string localAddress;

  friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};

// The fields of a discovery (APDP) reply; each text ends at its zero byte or at
// the end of its field.
DeviceInfo DeviceFromReply(const NALD_RESPONSE &reply);

// "02:00:00:00:01:25".
std::string MacText(const std::array<std::uint8_t, NALD_MAC_SIZE> &mac);
