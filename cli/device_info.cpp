/*
 * Turns a discovery reply into the program's DeviceInfo and writes a hardware address as
 * colon-separated hex text.
 */
#include "device_info.h"

#include "core/device_requests.h"

#include <cstdio>
#include <cstring>

DeviceInfo DeviceFromReply(const NALD_RESPONSE &reply) {
  DeviceInfo device;
  device.ip = FieldText(reply.SourceIp);
  std::memcpy(device.mac.data(), reply.DeviceMac, device.mac.size());
  device.name = FieldText(reply.DevicePart.Config.DeviceName);
  device.secondText = FieldText(reply.DevicePart.Config.SecondText);
  for (std::size_t i = 0; i < device.addresses.size(); ++i)
    device.addresses[i] = FieldText(reply.DevicePart.AddressText[i]);
  return device;
}

std::string MacText(const std::array<std::uint8_t, NALD_MAC_SIZE> &mac) {
  // Six bytes as two hex digits each, with five colons between them, take 17 characters; 3 * 6 =
  // 18 leaves room for the terminating zero.
  char text[3 * NALD_MAC_SIZE];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}
