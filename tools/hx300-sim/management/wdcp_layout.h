// Where a WDCP request carries the configuration, per key mode, and how a device reads
// it: the fields of the configuration block, the four scrambled key slots and (key
// mode 1 only) the three scrambled addresses.
#pragma once

#include "management/device_state.h"

#include <cstdint>
#include <optional>
#include <span>

namespace hx300sim {

struct WdcpFieldCopy {
  std::size_t packetOffset;
  std::size_t blockOffset;
  std::size_t width;
};

// A run of configuration block bytes that a layout sets to zero.
struct BlockRange {
  std::size_t offset;
  std::size_t width;
};

struct WdcpLayout {
  std::span<const WdcpFieldCopy> fields;
  std::span<const BlockRange> cleared;
  std::size_t firstKeyOffset;
  std::optional<std::size_t> addressesOffset;
};

// The layout of a key mode (1 or 2); nullptr for any other.
const WdcpLayout *WdcpLayoutFor(int keyMode);

// Reads the configuration a WDCP request carries into `state`: the fields of the key
// mode's layout, the keys and the addresses (unscrambled with the request's context).
// Fields that the layout does not carry keep their values.
void ReadWdcpConfiguration(std::span<const std::uint8_t> request, int keyMode, DeviceState &state);

// A WDCP request that carries neither a ConfigValue nor a device name is a password
// check: the utility sends one with both zero before an upgrade, and applying it would
// wipe the device's configuration.
bool IsPasswordCheckOnly(const DeviceState &carried);

} // namespace hx300sim
