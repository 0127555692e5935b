#include "wire/key_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Field = std::array<char, NALD_KEY_TEXT_SIZE>;

Field FieldOf(std::string_view text, char rest = '\0') {
  Field field;
  field.fill(rest);
  std::memcpy(field.data(), text.data(), text.size());
  return field;
}

TEST(KeyTextTest, KeyLengthFollowsTheFlag) {
  EXPECT_EQ(nald::KeyLength(0), 5u);
  EXPECT_EQ(nald::KeyLength(1), 13u);
  EXPECT_EQ(nald::KeyLength(0x0F), 13u);
  EXPECT_EQ(nald::KeyLength(0xFF), 13u);
}

// One byte from a pair of characters, digits or not.
TEST(KeyTextTest, TextToKeyDigitRule) {
  const struct {
    std::string_view pair;
    std::uint8_t byte;
  } cases[] = {
      {"00", 0x00},
      {"99", 0x99},
      {"1F", 0x1F},
      {"1f", 0x1F},
      {"aB", 0xAB},
      {"FF", 0xFF},
      {"ff", 0xFF},
      {"0A", 0x0A},
      // Not hex digits: exactly what the rule computes, no error.
      {"Zz", 0x33},
      {std::string_view("\0\0", 2), 0xD0}, // the low position's borrow sets the high bits
      {std::string_view("A\0", 2), 0xF0},
      {"  ", 0xF0},
      {"G0", 0x00}, // only the low four bits of 'G' - 7 count
      {"g0", 0x00},
      {"/0", 0xF0},
      {"0/", 0xFF},
      {"::", 0x33},
  };
  for (const auto &c : cases) {
    const Field text = FieldOf(c.pair);
    std::array<std::uint8_t, 1> key{0x5A};
    nald::TextToKey(text, key);
    EXPECT_EQ(key[0], c.byte) << "pair \"" << std::string(c.pair) << "\"";
  }
}

TEST(KeyTextTest, TextToKeyReadsExactlyTwoCharactersPerByte) {
  // A 13-byte key uses all 26 characters; no terminator is needed.
  std::array<std::uint8_t, 13> longKey{};
  nald::TextToKey(FieldOf("0102030405060708090A0B0C0D"), longKey);
  EXPECT_EQ(longKey, (std::array<std::uint8_t, 13>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

  // A 5-byte key reads 10 characters and ignores the rest of the field.
  std::array<std::uint8_t, 5> shortKey{};
  nald::TextToKey(FieldOf("DEADBEEF01", 'Q'), shortKey);
  EXPECT_EQ(shortKey, (std::array<std::uint8_t, 5>{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));

  // A short text followed by zero bytes gives 0xD0 for the missing pairs.
  nald::TextToKey(FieldOf("0102"), shortKey);
  EXPECT_EQ(shortKey, (std::array<std::uint8_t, 5>{0x01, 0x02, 0xD0, 0xD0, 0xD0}));
}

TEST(KeyTextTest, KeyToTextWritesUpperCaseDigitsAndZeroFill) {
  const struct {
    std::vector<std::uint8_t> key;
    std::string_view digits;
  } cases[] = {
      {{0x0A}, "0A"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01}, "DEADBEEF01"},
      {{0x00, 0xFF, 0x10, 0xAB, 0xCD}, "00FF10ABCD"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF}, "0102030405060708090A0B0CFF"},
  };
  for (const auto &c : cases) {
    Field text;
    text.fill('x'); // whatever stood there before
    nald::KeyToText(c.key, text);
    const std::string expected =
        std::string(c.digits) + std::string(NALD_KEY_TEXT_SIZE - c.digits.size(), '\0');
    EXPECT_EQ(std::string(text.data(), text.size()), expected);
  }
}

TEST(KeyTextTest, EveryByteSurvivesTextAndBack) {
  for (int value = 0; value < 256; ++value) {
    const std::array<std::uint8_t, 1> key{static_cast<std::uint8_t>(value)};
    Field text;
    nald::KeyToText(key, text);
    std::array<std::uint8_t, 1> back{};
    nald::TextToKey(text, back);
    EXPECT_EQ(back, key);
  }
}

} // namespace
