// The keys of the configuration block travel as bytes in packets and stand in the
// records as hex text: two digits per byte, high digit first, in a 26-byte field.
#pragma once

#include "nald.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace nald {

inline constexpr std::size_t kLongKeyLength = 13; // bytes, when KeyLengthFlag is nonzero
inline constexpr std::size_t kShortKeyLength = 5; // bytes, when KeyLengthFlag is zero

using KeyTextField = std::span<char, NALD_KEY_TEXT_SIZE>;
using ConstKeyTextField = std::span<const char, NALD_KEY_TEXT_SIZE>;

constexpr std::size_t KeyLength(std::uint8_t keyLengthFlag) {
  return keyLengthFlag != 0 ? kLongKeyLength : kShortKeyLength;
}

// Writes each key byte as two upper-case hex digits ("%.2X") at the start of the
// field and zero bytes after them; a 13-byte key fills the field without terminator.
// The key has at most 13 bytes.
void KeyToText(std::span<const std::uint8_t> key, KeyTextField text);

// Reads exactly 2 * key.size() characters of the field (no terminator is needed or
// looked for) and writes key.size() bytes. Characters that are not hex digits give
// what the digit rule computes, with no error: high = (a <= '9' ? a : a - 7) & 0x0F;
// low = b <= '9' ? b - '0' (mod 256, so bytes below '0' borrow into the high bits)
// : (b - 7) & 0x0F; byte = high << 4 | low.
void TextToKey(ConstKeyTextField text, std::span<std::uint8_t> key);

} // namespace nald
