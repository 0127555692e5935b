/*
 * Maps a key mode to its key text and XORs each byte of a field with a letter of that text, picked
 * by the context byte at the same position; modes without a key text leave the field unchanged.
 */
#include "management/scrambling.h"

namespace hx300sim {

std::string_view KeyText(int keyMode) {
  switch (keyMode) {
  case kKeyModeLong:
    return "zephyrcloudix";
  case kKeyModeShort:
    return "MeadowLarkChime";
  default:
    return {};
  }
}

void Scramble(std::span<std::uint8_t> field, const wire::Context &context, int keyMode) {
  std::string_view key = KeyText(keyMode);
  if (key.empty())
    return;
  for (std::size_t i = 0; i < field.size(); ++i) {
    std::uint8_t selector = context[i % context.size()];
    // Example: a context byte of 30 with a 13-letter key picks letter 30 % 13 = 4.
    field[i] ^= static_cast<std::uint8_t>(key[selector % key.size()]);
  }
}

} // namespace hx300sim
