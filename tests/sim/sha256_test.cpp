// The simulator's SHA-256 against the test vectors of FIPS 180-4 / NIST.
#include "core/sha256.h"

#include "common/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace hx300sim {
namespace {

// Views the string's characters as unsigned bytes without copying, so the span is only valid while
// the string it points into is alive.
std::span<const std::uint8_t> Bytes(const std::string &text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(Sha256, KnownVectors) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  for (const auto &[message, digest] : cases)
    EXPECT_EQ(Sha256Hex(Bytes(message)), digest) << "'" << message << "'";
}

// Feeding pieces of changing size checks that bytes are carried correctly across the 64-byte block
// boundaries of update calls.
TEST(Sha256, AMillionLettersFedInUnevenPieces) {
  const std::string a(1'000'000, 'a');
  Sha256 hash;
  std::size_t at = 0;
  // Piece sizes follow 1, 8, 57, 400, 801, 608 and so on, always between 1 and 1000, so the pieces
  // land at varied offsets within the blocks.
  for (std::size_t piece = 1; at < a.size(); piece = piece * 7 % 1000 + 1) {
    std::size_t n = std::min(piece, a.size() - at);
    // The substring is a temporary that lives until the end of this statement, which keeps the
    // span valid for the whole update call.
    hash.update(Bytes(a.substr(at, n)));
    at += n;
  }
  EXPECT_EQ(ToHex(hash.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PaddingBoundaries) {
  // Messages of 55, 56 and 64 bytes end just before, at and after the length field's room.
  const std::vector<std::pair<std::size_t, std::string>> cases{
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  // 55 bytes plus the 0x80 marker byte and the 8-byte length fill one 64-byte block exactly, while
  // 56 bytes need a second block.
  for (const auto &[length, digest] : cases)
    EXPECT_EQ(Sha256Hex(Bytes(std::string(length, 'a'))), digest) << length << " bytes";
}

} // namespace
} // namespace hx300sim
