/*
 * Converts keys between bytes and upper-case hex text. Writing looks each nibble up in a digit
 * table; reading undoes this by arithmetic, without checking that the characters are hex digits.
 */
#include "wire/key_text.h"

#include <cassert>
#include <cstring>

namespace nald {

namespace {
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kDigitNine = 0x39;
constexpr std::uint8_t kDigitZero = 0x30;
// 'A' is 0x41, and 0x41 - 7 is 0x3A, whose low nibble is 10.
constexpr std::uint8_t kLetterDistance = 7; // from 'A' to the byte after '9'
} // namespace

void KeyToText(std::span<const std::uint8_t> key, KeyTextField text) {
  assert(key.size() * 2 <= text.size());
  std::size_t at = 0;
  for (const std::uint8_t byte : key) {
    text[at++] = kUpperHexDigits[byte >> 4];
    text[at++] = kUpperHexDigits[byte & 0x0F];
  }
  // A 5-byte key gives 10 digits, followed by 16 zero bytes in the 26-byte field.
  std::memset(text.data() + at, 0, text.size() - at);
}

void TextToKey(ConstKeyTextField text, std::span<std::uint8_t> key) {
  assert(key.size() * 2 <= text.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto a = static_cast<std::uint8_t>(text[2 * i]);
    const auto b = static_cast<std::uint8_t>(text[2 * i + 1]);
    // Digits keep their byte because only the low 4 bits count at the end. For example, '7' is
    // 0x37, which gives 7.
    const std::uint8_t high = a <= kDigitNine ? a : static_cast<std::uint8_t>(a - kLetterDistance);
    // For "3F": '3' gives high 3, and 'F' (0x46) minus 7 is 0x3F, masked to 15, so the byte is
    // 0x3F.
    const std::uint8_t low = b <= kDigitNine
                                 ? static_cast<std::uint8_t>(b - kDigitZero)
                                 : static_cast<std::uint8_t>((b - kLetterDistance) & 0x0F);
    key[i] = static_cast<std::uint8_t>(((high & 0x0F) << 4) | low);
  }
}

} // namespace nald
