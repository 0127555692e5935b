/*
 * Reads and writes the numbers and texts of a device's 96-byte configuration block through the
 * field table, and builds the state a simulated device starts with. Numbers go through
 * wire::ReadNumber and wire::WriteNumber at each field's offset and width. Texts are kept
 * zero-terminated inside fixed-size fields. describe flattens everything into one log line,
 * including each key cut to the length that KeyLengthFlag selects.
 */
#include "management/device_state.h"

#include "common/hex.h"
#include "common/text.h"
#include "common/udp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>

namespace hx300sim {
namespace {

// Stops at the first zero byte inside the field. If the field has none, all size bytes become the
// text.
std::string textField(const ConfigBlock &block, std::size_t offset, std::size_t size) {
  const auto *begin = block.data() + offset;
  const auto *end = std::find(begin, begin + size, 0);
  return std::string(begin, end);
}

// Clears the whole field first so that a shorter text leaves no tail of the old one. A longer text
// is cut to size bytes, and a text of exactly size bytes fills the field with no zero byte.
void setTextField(ConfigBlock &block, std::size_t offset, std::size_t size, std::string_view text) {
  std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
  std::memcpy(block.data() + offset, text.data(), std::min(text.size(), size));
}

} // namespace

// Scans the 13-entry table in order and returns the first entry whose name matches under
// EqualsIgnoringCase.
const ConfigField *FindConfigField(std::string_view name) {
  for (const auto &field : kConfigFields) {
    if (EqualsIgnoringCase(field.name, name))
      return &field;
  }
  return nullptr;
}

std::uint32_t DeviceState::get(const ConfigField &field) const {
  return wire::ReadNumber(block, field.offset, field.width);
}

void DeviceState::set(const ConfigField &field, std::uint32_t value) {
  wire::WriteNumber(block, field.offset, field.width, value);
}

std::string DeviceState::deviceName() const {
  return textField(block, kDeviceNameOffset, kDeviceNameSize);
}

std::string DeviceState::secondText() const {
  return textField(block, kSecondTextOffset, kSecondTextSize);
}

void DeviceState::setDeviceName(std::string_view name) {
  setTextField(block, kDeviceNameOffset, kDeviceNameSize, name);
}

void DeviceState::setSecondText(std::string_view text) {
  setTextField(block, kSecondTextOffset, kSecondTextSize, text);
}

// Any nonzero flag counts as long. Example: the default flag 1 gives 13, and 0 gives 5.
std::size_t DeviceState::keyLength() const {
  return get(kKeyLengthFlag) != 0 ? kLongKeyLength : kShortKeyLength;
}

JsonLine DeviceState::describe() const {
  JsonLine line;
  line.text("name", deviceName()).text("second_text", secondText());
  for (const auto &field : kConfigFields)
    line.unsignedNumber(field.name, get(field));
  for (std::size_t i = 0; i < kKeyCount; ++i)
    line.text("key" + std::to_string(i + 1), ToHex(std::span(keys[i]).first(keyLength())));
  line.text("address", AddressText(addresses[0]))
      .text("netmask", AddressText(addresses[1]))
      .text("gateway", AddressText(addresses[2]))
      .text("info_word", ToHex(infoWord));
  return line;
}

DeviceState DefaultDeviceState(in_addr_t address) {
  DeviceState state;
  state.set(kConfigValue, 1);
  state.setDeviceName("HX300");
  state.setSecondText("TOLVANE-LINK");
  state.set(kSetting70, 6);
  state.set(kSetting73, 1);
  state.set(kSetting74, 0);
  state.set(kSetting75, 2);
  state.set(kValue78, 2347);
  state.set(kValue80, 2346);
  state.set(kValue82, 100);
  state.set(kValue84, 1);
  state.set(kSetting90, 1);
  state.set(kSetting91, 0);
  state.set(kSetting93, 1);
  state.set(kKeyLengthFlag, 1);
  // Key n holds the bytes n0, n1, ... nC: distinct and easy to recognise.
  for (std::size_t k = 0; k < kKeyCount; ++k)
    for (std::size_t i = 0; i < kKeySlotSize; ++i)
      state.keys[k][i] = static_cast<std::uint8_t>((k + 1) << 4 | i);
  in_addr_t netmask = htonl(0xFFFFFF00);
  state.addresses = {address, netmask, (address & netmask) | htonl(1)};
  state.infoWord = {0x01, 0x03, 0x00, 0x02};
  return state;
}

} // namespace hx300sim
