#include "wire/scrambling.h"

namespace nald {

namespace {
constexpr std::string_view kKeyMode1Text = "zephyrcloudix";
constexpr std::string_view kKeyMode2Text = "MeadowLarkChime";
} // namespace

std::string_view ScrambleKeyText(KeyMode mode) {
  switch (mode) {
  case kKeyMode1:
    return kKeyMode1Text;
  case kKeyMode2:
    return kKeyMode2Text;
  default:
    return {};
  }
}

void Scramble(std::span<std::uint8_t> field, ScrambleContext context, KeyMode mode) {
  const std::string_view key = ScrambleKeyText(mode);
  if (key.empty()) {
    return;
  }
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::uint8_t letter =
        static_cast<std::uint8_t>(key[context[i % kScrambleContextSize] % key.size()]);
    field[i] ^= letter;
  }
}

} // namespace nald
