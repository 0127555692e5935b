/*
 * Describes, for each key mode, where a WDCP request carries the device configuration, and copies
 * it into a DeviceState. A layout lists byte copies from the packet into the configuration block,
 * block ranges to zero afterwards, where the key slots start and, optionally, where the addresses
 * start. ReadWdcpConfiguration applies these in that order and unscrambles the keys and addresses
 * with the request's context. IsPasswordCheckOnly judges a state that has been filled this way.
 */
#include "management/wdcp_layout.h"

#include "management/scrambling.h"

#include <algorithm>
#include <cstring>

namespace hx300sim {
namespace {

// Key mode 1: the whole configuration block, as a ConfigQuery reply carries it.
constexpr std::array<WdcpFieldCopy, 1> kLongModeFields{{{32, 0, kConfigBlockSize}}};

// Key mode 2: a 16-bit ConfigValue and a selection of the fields, in another order.
constexpr std::array<WdcpFieldCopy, 13> kShortModeFields{{
    {32, kConfigValue.offset + 2, 2},
    {34, kSetting75.offset, 1},
    {35, kSetting70.offset, 1},
    {36, kSecondTextOffset, kMaxTextLength},
    {68, kSetting73.offset, 1},
    {69, kSetting74.offset, 1},
    {72, kValue78.offset, 2},
    {74, kValue80.offset, 2},
    {76, kKeyLengthFlag.offset, 1},
    {77, kSetting93.offset, 1},
    {78, kSetting91.offset, 1},
    {79, kSetting90.offset, 1},
    {132, kDeviceNameOffset, kDeviceNameSize},
}};
// The high half of the 16-bit ConfigValue and the 33rd byte of the second text.
constexpr std::array<BlockRange, 2> kShortModeCleared{{
    {kConfigValue.offset, 2},
    {kSecondTextOffset + kMaxTextLength, 1},
}};

// In mode 1 the keys start at packet offset 128 and the addresses at 180. In mode 2 the keys start
// at 80 and no addresses are carried.
constexpr WdcpLayout kLongMode{kLongModeFields, {}, 128, 180};
constexpr WdcpLayout kShortMode{kShortModeFields, kShortModeCleared, 80, std::nullopt};

wire::Context requestContext(std::span<const std::uint8_t> request) {
  wire::Context context{};
  // These are the same 12 bytes that ParseRequest uses to unscramble the password.
  std::memcpy(context.data(), request.data() + wire::kRequestContextOffset, context.size());
  return context;
}

} // namespace

const WdcpLayout *WdcpLayoutFor(int keyMode) {
  switch (keyMode) {
  case kKeyModeLong:
    return &kLongMode;
  case kKeyModeShort:
    return &kShortMode;
  default:
    return nullptr;
  }
}

void ReadWdcpConfiguration(std::span<const std::uint8_t> request, int keyMode, DeviceState &state) {
  const WdcpLayout *layout = WdcpLayoutFor(keyMode);
  if (layout == nullptr)
    return;
  const wire::Context context = requestContext(request);
  // Block fields are copied as they are; only the keys and addresses go through Scramble.
  for (const auto &copy : layout->fields)
    std::memcpy(state.block.data() + copy.blockOffset, request.data() + copy.packetOffset,
                copy.width);
  // Clearing runs after the copies, so a cleared byte ends up zero even if a copy reached it.
  for (const auto &range : layout->cleared)
    std::fill_n(state.block.begin() + static_cast<std::ptrdiff_t>(range.offset), range.width, 0);
  // Each slot is unscrambled on its own, so positions restart at every slot: byte 0 of each slot
  // uses context[0].
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    KeySlot &slot = state.keys[k];
    std::memcpy(slot.data(), request.data() + layout->firstKeyOffset + k * kKeySlotSize,
                kKeySlotSize);
    Scramble(slot, context, keyMode);
  }
  if (layout->addressesOffset) {
    // The addresses are unscrambled as one field, so the context position keeps counting across
    // them rather than restarting per address.
    std::array<std::uint8_t, kAddressCount * 4> addresses{};
    std::memcpy(addresses.data(), request.data() + *layout->addressesOffset, addresses.size());
    Scramble(addresses, context, keyMode);
    std::memcpy(state.addresses.data(), addresses.data(), addresses.size());
  }
}

bool IsPasswordCheckOnly(const DeviceState &carried) {
  // Both must hold: a zero ConfigValue with a name, or a name-less request with a nonzero
  // ConfigValue, is still applied as a configuration.
  return carried.get(kConfigValue) == 0 && carried.deviceName().empty();
}

} // namespace hx300sim
