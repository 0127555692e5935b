#include "wire/scrambling.h"

#include <array>

namespace nald {

namespace {

constexpr std::string_view kKeyMode1Text = "zephyrcloudix";
constexpr std::string_view kKeyMode2Text = "MeadowLarkChime";

// The letter that each context byte value selects: key text[c mod KL]. Looked up
// instead of divided per byte, since scrambling runs for every key of every packet.
using LetterTable = std::array<std::uint8_t, 256>;

constexpr LetterTable LettersOf(std::string_view key) {
  LetterTable letters{};
  for (std::size_t c = 0; c < letters.size(); ++c) {
    letters[c] = static_cast<std::uint8_t>(key[c % key.size()]);
  }
  return letters;
}

constexpr LetterTable kKeyMode1Letters = LettersOf(kKeyMode1Text);
constexpr LetterTable kKeyMode2Letters = LettersOf(kKeyMode2Text);

const LetterTable *LettersOf(KeyMode mode) {
  switch (mode) {
  case kKeyMode1:
    return &kKeyMode1Letters;
  case kKeyMode2:
    return &kKeyMode2Letters;
  default:
    return nullptr;
  }
}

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
  const LetterTable *letters = LettersOf(mode);
  if (letters == nullptr) {
    return; // no key text: nothing is scrambled
  }
  for (std::size_t i = 0; i < field.size(); ++i) {
    field[i] ^= (*letters)[context[i % kScrambleContextSize]];
  }
}

} // namespace nald
