/*
 * Tests the field scrambling of the wire format and how a key mode is chosen. The expected bytes
 * all follow from one rule: each field byte at position i is XORed with the key text's letter at
 * index context[i mod 12] mod the key length, with key mode 1's 13-letter text and key mode 2's
 * 15-letter one. KeyModeFromInitArgument keeps only the low 16 bits of Init's argument, and modes
 * without key text leave a field untouched. The tests check single letters, position reuse,
 * independence between bytes, the round trip and the empty cases.
 */
#include "wire/key_mode.h"
#include "wire/scrambling.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace {

using nald::KeyMode;
using nald::Scramble;

using Context = std::array<std::uint8_t, nald::kScrambleContextSize>;

// Only key modes 1 and 2 have key text; 0, 3 and 65535 get an empty one.
TEST(ScramblingTest, KeyTextOfEachKeyMode) {
  const struct {
    KeyMode mode;
    std::string_view key;
  } cases[] = {
      {0, ""}, {1, "zephyrcloudix"}, {2, "MeadowLarkChime"}, {3, ""}, {65535, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(nald::ScrambleKeyText(c.mode), c.key) << "key mode " << c.mode;
  }
}

// 65537 is 0x10001 and keeps 1, -1 keeps 0xFFFF (65535), and 0x7FFF0002 keeps 2.
TEST(ScramblingTest, OnlyTheLow16BitsOfTheInitArgumentCount) {
  const struct {
    std::int32_t argument;
    KeyMode mode;
  } cases[] = {
      {1, 1}, {2, 2}, {65537, 1}, {65538, 2}, {65536, 0}, {-1, 65535}, {0x7FFF0002, 2},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(nald::KeyModeFromInitArgument(c.argument), c.mode) << "argument " << c.argument;
  }
}

// A zero byte scrambled with a context byte c becomes the key text's letter c mod KL.
TEST(ScramblingTest, ContextByteChoosesTheLetter) {
  const struct {
    KeyMode mode;
    std::uint8_t contextByte;
    char letter;
  } cases[] = {
      {1, 0, 'z'},   {1, 12, 'x'}, {1, 13, 'z'}, // 13 mod 13 = 0: the first letter
      {1, 28, 'p'},                              // 28 mod 13 = 2: the third letter
      {1, 255, 'o'},                             // 255 mod 13 = 8
      {2, 0, 'M'},   {2, 14, 'e'}, {2, 15, 'M'}, {2, 17, 'a'}, {2, 255, 'M'}, // 255 mod 15 = 0
  };
  for (const auto &c : cases) {
    // Only context byte 0 is set, because a one-byte field uses position 0 alone.
    Context context{};
    context[0] = c.contextByte;
    std::array<std::uint8_t, 1> field{0};
    Scramble(field, context, c.mode);
    EXPECT_EQ(field[0], static_cast<std::uint8_t>(c.letter))
        << "key mode " << c.mode << ", context byte " << int{c.contextByte};
  }
}

// Positions count from the field's first byte; the thirteenth byte of a key slot
// takes context byte 0 again.
TEST(ScramblingTest, ThirteenByteFieldReusesContextByteZero) {
  const Context context{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::array<std::uint8_t, 13> field{};
  Scramble(field, context, 1);
  // Context bytes 0 to 11 pick letters 0 to 11 of "zephyrcloudix", and the thirteenth byte goes
  // back to context byte 0, hence 'z' in place of the key text's final 'x'.
  const std::string_view expected = "zephyrcloudiz";
  for (std::size_t i = 0; i < field.size(); ++i) {
    EXPECT_EQ(field[i], static_cast<std::uint8_t>(expected[i])) << "byte " << i;
  }
}

// Changing byte 3 before scrambling must leave every other scrambled byte as it was.
TEST(ScramblingTest, EachByteDependsOnlyOnItsPosition) {
  const Context context{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::array<std::uint8_t, 12> whole{'a', 'd', 'm', 'i', 'n'};
  std::array<std::uint8_t, 12> changed = whole;
  changed[3] = 'X';
  Scramble(whole, context, 2);
  Scramble(changed, context, 2);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i != 3) {
      EXPECT_EQ(whole[i], changed[i]) << "byte " << i;
    }
  }
  // The password "admin" of the request tests, scrambled in key mode 2.
  const std::array<std::uint8_t, 12> expected{0x2C, 0x0C, 0x00, 0x24, 0x0F, 0x6F,
                                              0x61, 0x4D, 0x4D, 0x4D, 0x4D, 0x65};
  // Byte 0 'a' (0x61) with context 0x00 takes 'M' (0x4D), giving 0x2C; byte 1 'd' (0x64) with
  // context 0x1A = 26, and 26 mod 15 = 11, takes 'h' (0x68), giving 0x0C.
  EXPECT_EQ(whole, expected);
}

TEST(ScramblingTest, ScramblingTwiceRestoresTheField) {
  // A fixed seed makes every run use the same contexts and fields; lengths of 1 to 40 cover fields
  // longer than one cycle of context positions.
  std::mt19937 random(1725);
  for (const KeyMode mode : {KeyMode{1}, KeyMode{2}}) {
    for (int round = 0; round < 100; ++round) {
      Context context;
      for (auto &byte : context) {
        byte = static_cast<std::uint8_t>(random());
      }
      std::vector<std::uint8_t> field(1 + random() % 40);
      for (auto &byte : field) {
        byte = static_cast<std::uint8_t>(random());
      }
      const std::vector<std::uint8_t> original = field;
      Scramble(field, context, mode);
      // Every letter of both key texts is nonzero, so every byte changes.
      for (std::size_t i = 0; i < field.size(); ++i) {
        ASSERT_NE(field[i], original[i]) << "key mode " << mode << ", byte " << i;
      }
      Scramble(field, context, mode);
      ASSERT_EQ(field, original) << "key mode " << mode;
    }
  }
}

TEST(ScramblingTest, KeyModesWithoutKeyTextLeaveTheFieldUnchanged) {
  const Context context{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::array<std::uint8_t, 13> original{'p', 'a', 's',  's', 'w', 'o', 'r',
                                              'd', 0,   0xFF, 1,   2,   3};
  // Fields with zero, 0xFF and control bytes come back unchanged in every key mode without key
  // text.
  for (const KeyMode mode : {KeyMode{0}, KeyMode{3}, KeyMode{65535}}) {
    std::array<std::uint8_t, 13> field = original;
    Scramble(field, context, mode);
    EXPECT_EQ(field, original) << "key mode " << mode;
  }
}

TEST(ScramblingTest, EmptyFieldIsLeftAlone) {
  const Context context{};
  // Passes if scrambling an empty span touches nothing and returns.
  Scramble(std::span<std::uint8_t>(), context, 1);
}

} // namespace
