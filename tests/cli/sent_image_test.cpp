// The image as the upload reads it: hashed as it goes and held to its measured
// size, also where the change sits right at a block's edge.
#include "sent_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1024;

// The image's bytes from memory, as a file descriptor's reader hands them out:
// the whole span unless the data ends first.
class MemorySource final : public Indy::TFTP::BlockSource {
public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return n;
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  return bytes;
}

// Reads blocks as the upload does, up to the first short one.
std::size_t ReadAsTheUpload(SentImage &image) {
  std::vector<std::uint8_t> block(kBlock);
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = image.Read(block);
    total += n;
    if (n < kBlock)
      return total;
  }
}

struct SizeCase {
  const char *name;
  std::size_t measured;
  std::size_t actual; // the bytes the file really holds when it is read
  bool changed;
};

class SentImageTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SentImageTest, PassesTheMeasuredBytesAndRefusesAnyOther) {
  const SizeCase &c = GetParam();
  const auto bytes = Bytes(c.actual);
  MemorySource file(bytes);
  SentImage image(file, c.measured);
  if (c.changed) {
    EXPECT_THROW(ReadAsTheUpload(image), ImageChanged);
    return;
  }
  EXPECT_EQ(ReadAsTheUpload(image), c.measured);
  EXPECT_EQ(image.bytes(), c.measured);
  EXPECT_EQ(image.Sha256Hex(), Sha256Hex(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SentImageTest,
    ::testing::Values(SizeCase{"Unchanged", 3000, 3000, false},
                      SizeCase{"UnchangedWholeBlocks", 2 * kBlock, 2 * kBlock, false},
                      SizeCase{"CutShort", 3000, 2000, true},
                      SizeCase{"CutAtABlockEdge", 3000, 2 * kBlock, true},
                      SizeCase{"GrownWithinTheLastBlock", 3000, 3001, true},
                      // The growth shows only in the read for the empty last block.
                      SizeCase{"GrownPastWholeBlocks", 2 * kBlock, 2 * kBlock + 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
