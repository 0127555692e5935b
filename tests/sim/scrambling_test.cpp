// The simulator's scrambling: letter choice by context byte, repetition of the context,
// self-inverse, and no change for other key modes.
#include "management/scrambling.h"

#include <gtest/gtest.h>

namespace hx300sim {
namespace {

TEST(Scrambling, TheContextByteChoosesTheLetterModuloTheKeyLength) {
  struct Case {
    int keyMode;
    std::uint8_t contextByte;
    char letter;
  };
  const std::vector<Case> cases{
      {1, 0, 'z'}, {1, 13, 'z'}, {1, 28, 'p'}, {1, 255, "zephyrcloudix"[255 % 13]},
      {2, 0, 'M'}, {2, 15, 'M'}, {2, 17, 'a'}, {2, 14, 'e'},
  };
  for (const auto &c : cases) {
    wire::Context context{};
    context.fill(c.contextByte);
    std::array<std::uint8_t, 1> field{0};
    Scramble(field, context, c.keyMode);
    EXPECT_EQ(field[0], static_cast<std::uint8_t>(c.letter))
        << "mode " << c.keyMode << " context " << int(c.contextByte);
  }
}

TEST(Scrambling, ThirteenBytesUseContextByteZeroAgainAndUndoThemselves) {
  wire::Context context{};
  for (std::size_t i = 0; i < context.size(); ++i)
    context[i] = static_cast<std::uint8_t>(i + 1); // letters 1..12 of the key
  std::array<std::uint8_t, 13> field{};
  Scramble(field, context, kKeyModeLong);
  EXPECT_EQ(field[0], 'e');  // key[1]
  EXPECT_EQ(field[11], 'x'); // key[12]
  EXPECT_EQ(field[12], 'e'); // context byte 0 again
  Scramble(field, context, kKeyModeLong);
  EXPECT_EQ(field, (std::array<std::uint8_t, 13>{}));
}

TEST(Scrambling, OtherKeyModesLeaveTheBytesAlone) {
  wire::Context context{};
  context.fill(3);
  for (int mode : {0, 3, 65535}) {
    std::array<std::uint8_t, 4> field{1, 2, 3, 4};
    Scramble(field, context, mode);
    EXPECT_EQ(field, (std::array<std::uint8_t, 4>{1, 2, 3, 4})) << mode;
  }
}

} // namespace
} // namespace hx300sim
