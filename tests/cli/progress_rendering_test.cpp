// What the progress of an upload looks like: the terminal's line (redrawn in place
// and not more often than a few times a second), the plain lines at each tenth,
// and the summary lines, on a clock that the test moves.
#include "progress.h"
#include "reporter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t KiB = 1024;

class FakeClock {
public:
  SteadyClock::time_point now() const { return now_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }
  Now function() {
    return [this] { return now_; };
  }

private:
  SteadyClock::time_point now_{};
};

// The non-empty pieces of `text` between separators.
std::vector<std::string> Pieces(const std::string &text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == separator) {
      if (!piece.empty())
        pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// The window's rule: truncated, and an exact share shows exactly (29,696 of
// 102,400 bytes is 29 %, not the 28 % of a division in floating point).
TEST(TerminalProgressText, ShowsTheWindowsPercentage) {
  EXPECT_EQ(TerminalProgressText(1024, 3000, std::nullopt).substr(0, 4), " 34%");
  EXPECT_EQ(TerminalProgressText(29696, 102400, std::nullopt).substr(0, 4), " 29%");
  EXPECT_EQ(TerminalProgressText(58368, 102400, std::nullopt).substr(0, 4), " 57%");
}

TEST(TerminalProgressText, ShowsPercentBytesRateAndTimeLeft) {
  EXPECT_EQ(TerminalProgressText(512 * KiB, 1024 * KiB, 512.0 * KiB),
            " 50%  0.5 MiB of 1.0 MiB  512.0 KiB/s  0:01 left");
  EXPECT_EQ(TerminalProgressText(1024 * KiB, 1024 * KiB, 512.0 * KiB),
            "100%  1.0 MiB of 1.0 MiB  512.0 KiB/s");
  EXPECT_EQ(TerminalProgressText(1024, 3000, std::nullopt), " 34%  1.0 KiB of 2.9 KiB");
}

// Both sizes in the unit the total reads best in, so that the two can be compared
// at a glance: not "1012.0 KiB of 2.9 MiB".
TEST(TerminalProgressText, WritesTheBytesSentInTheTotalsUnit) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t total;
    const char *shown;
  };
  for (const Case &each :
       {Case{1012 * KiB, 2970 * KiB, " 34%  1.0 MiB of 2.9 MiB"},
        Case{100, 3000, "  3%  0.1 KiB of 2.9 KiB"},
        Case{0, 2970 * KiB, "  0%  0.0 MiB of 2.9 MiB"}, Case{300, 900, " 33%  300 B of 900 B"},
        Case{512 * KiB * KiB, 2 * KiB * KiB * KiB, " 25%  0.50 GiB of 2.00 GiB"}})
    EXPECT_EQ(TerminalProgressText(each.bytes, each.total, std::nullopt), each.shown);
}

// A block is reported as it is sent, before its round trip: the rate counts the
// blocks from the first report on, and only once half a second of them is in.
TEST(TerminalProgress, ShowsTheRateOnlyOnceItCanBeMeasured) {
  FakeClock clock;
  std::string shown;
  TerminalProgress line([&](std::string_view text) { shown += text; }, 100 * KiB, clock.function());
  // The write request is answered at once: the first block goes out after 2 ms
  // (over the start, that block alone would read 500 KiB/s).
  clock.advance(2ms);
  line.Update(1 * KiB);
  // Then the device takes 10 ms per block (it writes each to flash): 100 KiB/s.
  for (std::uint64_t block = 2; block <= 100; ++block) {
    clock.advance(10ms);
    line.Update(block * KiB);
  }
  line.Finish();

  const auto redraws = Pieces(shown.substr(0, shown.size() - 1), '\r');
  ASSERT_GE(redraws.size(), 4u) << shown;
  // At the first block and 250 ms later: too few round trips yet.
  EXPECT_EQ(redraws[0], "  1%  1.0 KiB of 100.0 KiB\x1b[K");
  EXPECT_EQ(redraws[1], " 26%  26.0 KiB of 100.0 KiB\x1b[K");
  // Half a second after the first block: the blocks since then, each with its
  // own 10 ms.
  EXPECT_EQ(redraws[2], " 51%  51.0 KiB of 100.0 KiB  100.0 KiB/s  0:01 left\x1b[K");
  EXPECT_EQ(redraws[3], " 76%  76.0 KiB of 100.0 KiB  100.0 KiB/s  0:01 left\x1b[K");
  EXPECT_EQ(redraws.back(), "100%  100.0 KiB of 100.0 KiB  100.0 KiB/s\x1b[K");
}

// A device that takes a second per block: the first report brings no rate however
// long it took, the second brings the rate of that one block.
TEST(TerminalProgress, MeasuresTheRateFromASecondBlockOnASlowDevice) {
  FakeClock clock;
  std::string shown;
  TerminalProgress line([&](std::string_view text) { shown += text; }, 4 * KiB, clock.function());
  clock.advance(1s);
  line.Update(1 * KiB);
  EXPECT_EQ(shown, "\r 25%  1.0 KiB of 4.0 KiB\x1b[K");
  clock.advance(1s);
  line.Update(2 * KiB);
  EXPECT_EQ(shown.substr(shown.rfind('\r')),
            "\r 50%  2.0 KiB of 4.0 KiB  1.0 KiB/s  0:02 left\x1b[K");
}

TEST(TerminalProgress, RedrawsInPlaceAtMostFourTimesASecondAndAtTheEnd) {
  FakeClock clock;
  std::string shown;
  TerminalProgress line([&](std::string_view text) { shown += text; }, 2000 * KiB,
                        clock.function());
  // 2000 blocks, one every 2 ms: four seconds.
  for (std::uint64_t block = 1; block <= 2000; ++block) {
    clock.advance(2ms);
    line.Update(block * KiB);
  }
  line.Update(2000 * KiB); // the empty last packet repeats the count
  line.Finish();

  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '\n');
  EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line";
  const auto redraws = Pieces(shown.substr(0, shown.size() - 1), '\r');
  // The first block, every 250 ms of the four seconds, and the end.
  EXPECT_GE(redraws.size(), 16u);
  EXPECT_LE(redraws.size(), 18u);
  for (const std::string &redraw : redraws)
    EXPECT_EQ(redraw.substr(redraw.size() - 3), "\x1b[K") << "each redraw erases what is left";
  EXPECT_EQ(redraws.back().rfind("100%  2.0 MiB of 2.0 MiB", 0), 0u) << redraws.back();
}

TEST(TenthsProgress, WritesALineAtEachTenthReached) {
  std::string shown;
  TenthsProgress lines([&](std::string_view text) { shown += text; }, 3000);
  for (const std::uint64_t bytes : {1024, 2048, 3000, 3000})
    lines.Update(bytes);

  EXPECT_EQ(shown, "progress: 34% (1024 of 3000 bytes)\n"
                   "progress: 68% (2048 of 3000 bytes)\n"
                   "progress: 100% (3000 of 3000 bytes)\n");
}

TEST(TextReporter, EndsTheProgressLineBeforeTheSummary) {
  FakeClock clock;
  std::string shown;
  const auto reporter = MakeReporter(
      OutputStyle::Terminal, [&](std::string_view text) { shown += text; }, clock.function());
  reporter->UploadStarted(2048);
  clock.advance(100ms);
  reporter->Progress(1024);
  reporter->Failed(ExitCode::UploadTimeout, "Timeout (192.168.1.225 did not answer)");

  EXPECT_EQ(shown, "upload: 2048 bytes (2.0 KiB)\n"
                   "\r 50%  1.0 KiB of 2.0 KiB\x1b[K\n"
                   "error: Timeout (192.168.1.225 did not answer)\n");
}

TEST(TextReporter, EscapesTheDevicesTextsInTheSummary) {
  std::string shown;
  const auto reporter =
      MakeReporter(OutputStyle::Plain, [&](std::string_view text) { shown += text; });
  reporter->Failed(ExitCode::DeviceError, "bad\x1b[2J (TFTP error from 192.168.1.225)");

  EXPECT_EQ(shown, "error: bad\\x1B[2J (TFTP error from 192.168.1.225)\n");
}

TEST(JsonReporter, WritesAProgressEventPerPercent) {
  std::string shown;
  const auto reporter =
      MakeReporter(OutputStyle::Json, [&](std::string_view text) { shown += text; });
  reporter->UploadStarted(300);
  for (const std::uint64_t bytes : {1, 2, 3, 4, 300, 300})
    reporter->Progress(bytes);

  EXPECT_EQ(shown, "{\"event\":\"progress\",\"bytes\":1,\"total\":300,\"percent\":0}\n"
                   "{\"event\":\"progress\",\"bytes\":3,\"total\":300,\"percent\":1}\n"
                   "{\"event\":\"progress\",\"bytes\":300,\"total\":300,\"percent\":100}\n");
}

} // namespace
