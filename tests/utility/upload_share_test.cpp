// The upload's share in whole percent and the bar's width in pixels: exact shares
// show exactly, every other share is truncated, and a whole image is 100 % and the
// full bar.
#include "core/upload_share.h"

#include <gtest/gtest.h>

namespace {

struct ShareCase {
  std::uint64_t count;
  std::uint64_t total;
  int percent;
  int barWidth; // of the window's 185-pixel bar
};

class UploadShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(UploadShareTest, PercentAndBarWidth) {
  const ShareCase &c = GetParam();
  const int percent = PercentDone(c.count, c.total);
  EXPECT_EQ(percent, c.percent) << c.count << " of " << c.total;
  EXPECT_EQ(BarWidth(percent, 185), c.barWidth) << percent << "%";
}

INSTANTIATE_TEST_SUITE_P(
    Shares, UploadShareTest,
    ::testing::Values(
        // 3000 bytes in 1024-byte blocks.
        ShareCase{1024, 3000, 34, 62}, ShareCase{2048, 3000, 68, 125},
        ShareCase{3000, 3000, 100, 185},
        // 2048 bytes: half, the whole, the whole again for the empty last block.
        ShareCase{1024, 2048, 50, 92}, ShareCase{2048, 2048, 100, 185},
        // Exact shares that a division in floating point puts just below the whole
        // percent (0.29 × 100 is 28.999...).
        ShareCase{29696, 102400, 29, 53}, ShareCase{58368, 102400, 57, 105},
        ShareCase{57344, 102400, 56, 103},
        // Nothing yet, one byte of much, and images past 4 GiB.
        ShareCase{0, 3000, 0, 0}, ShareCase{1, 1000000, 0, 0},
        ShareCase{5ull << 30, 10ull << 30, 50, 92}, ShareCase{10ull << 30, 10ull << 30, 100, 185},
        // Nothing to send.
        ShareCase{0, 0, 0, 0}));

} // namespace
