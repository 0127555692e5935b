// What a device knows about itself and reports: its configuration block, its four
// keys, its three addresses, its info word and the block of the BlockTransfer protocol.
#pragma once

#include "common/json_line.h"
#include "management/wire_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>

namespace hx300sim {

// The configuration block: 96 bytes laid out as a ConfigQuery reply carries them from
// offset 24 (and a key mode 1 WDCP request from offset 32), numbers most significant
// byte first.
inline constexpr std::size_t kConfigBlockSize = 96;
using ConfigBlock = std::array<std::uint8_t, kConfigBlockSize>;

// A number of the configuration block.
struct ConfigField {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
};

inline constexpr ConfigField kConfigValue{"ConfigValue", 0, 4};
inline constexpr ConfigField kSetting70{"Setting70", 70, 1};
inline constexpr ConfigField kSetting73{"Setting73", 73, 1};
inline constexpr ConfigField kSetting74{"Setting74", 74, 1};
inline constexpr ConfigField kSetting75{"Setting75", 75, 1};
inline constexpr ConfigField kValue78{"Value78", 78, 2};
inline constexpr ConfigField kValue80{"Value80", 80, 2};
inline constexpr ConfigField kValue82{"Value82", 82, 2};
inline constexpr ConfigField kValue84{"Value84", 84, 2};
inline constexpr ConfigField kSetting90{"Setting90", 90, 1};
inline constexpr ConfigField kSetting91{"Setting91", 91, 1};
inline constexpr ConfigField kSetting93{"Setting93", 93, 1};
// Nonzero: the keys are 13 bytes long; zero: 5 bytes.
inline constexpr ConfigField kKeyLengthFlag{"KeyLengthFlag", 94, 1};

inline constexpr std::array<ConfigField, 13> kConfigFields{
    kConfigValue, kSetting70, kSetting73, kSetting74, kSetting75, kValue78,      kValue80,
    kValue82,     kValue84,   kSetting90, kSetting91, kSetting93, kKeyLengthFlag};

// Case-insensitive lookup by name; nullptr when there is no such field.
const ConfigField *FindConfigField(std::string_view name);

// Texts of the configuration block.
inline constexpr std::size_t kDeviceNameOffset = 4;
inline constexpr std::size_t kDeviceNameSize = 33;
inline constexpr std::size_t kSecondTextOffset = 37;
inline constexpr std::size_t kSecondTextSize = 33;
// Longest text that a discovery reply carries whole (and the command line accepts).
inline constexpr std::size_t kMaxTextLength = 32;

// Keys: four slots of 13 bytes; the first 5 or 13 bytes count (IEEE 802.11 WEP sizes).
inline constexpr std::size_t kKeyCount = 4;
inline constexpr std::size_t kKeySlotSize = 13;
inline constexpr std::size_t kShortKeyLength = 5;
inline constexpr std::size_t kLongKeyLength = 13;
using KeySlot = std::array<std::uint8_t, kKeySlotSize>;

// The three addresses that replies carry: the device's address, netmask and gateway.
inline constexpr std::size_t kAddressCount = 3;

struct DeviceState {
  ConfigBlock block{};
  std::array<KeySlot, kKeyCount> keys{};
  std::array<in_addr_t, kAddressCount> addresses{}; // network byte order
  std::array<std::uint8_t, 4> infoWord{};
  std::array<std::uint8_t, wire::kBlockSize> storedBlock{};

  std::uint32_t get(const ConfigField &field) const;
  void set(const ConfigField &field, std::uint32_t value);
  // Texts up to their first zero byte (a field without one gives all its bytes).
  std::string deviceName() const;
  std::string secondText() const;
  // Writes the text and clears the rest of the field.
  void setDeviceName(std::string_view name);
  void setSecondText(std::string_view text);
  // 5 or 13, as KeyLengthFlag says.
  std::size_t keyLength() const;

  // Every value, for the log.
  JsonLine describe() const;
};

// A device at `address` with plausible settings: name "HX300", 13-byte keys, netmask
// 255.255.255.0 and the first address of its subnet as gateway.
DeviceState DefaultDeviceState(in_addr_t address);

} // namespace hx300sim
