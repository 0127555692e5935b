// How the upload's progress is drawn: a line that is redrawn in place on a
// terminal, plain lines at each tenth of the image elsewhere, a JSON event per
// percent with --json. The TFTP client reports every block; these decide what of
// it is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using Write = std::function<void(std::string_view text)>;
using SteadyClock = std::chrono::steady_clock;
using Now = std::function<SteadyClock::time_point()>;

// The terminal's line: percentage, bytes sent, rate and time left, redrawn in
// place ("\r", the text, then erase to the end of the line) at most once per
// RedrawInterval, and always when the whole image has gone out.
//
// The rate is measured from the first block's report, not from the start of the
// upload. A block is reported as it is sent, before the device acknowledges it:
// from the start, the first report counts a block in the time of the write
// request's round trip alone, and the n-th report n blocks in the time of n - 1
// blocks' round trips, which overstates the rate most in the first redraws
// (twice at the second block). From the first report on, the bytes counted are
// exactly those of the blocks whose round trips have passed. The rate (and the
// time left) is shown only once RateSettleTime has passed since then and a
// further block has been reported: by then the line has been redrawn twice
// without it, and on the bridges' LAN (about a millisecond per block) hundreds of
// round trips are in the figure, so it no longer jumps with a single slow one.
class TerminalProgress {
public:
  static constexpr std::chrono::milliseconds RedrawInterval{250};
  static constexpr std::chrono::milliseconds RateSettleTime{500};

  TerminalProgress(Write write, std::uint64_t total, Now now);
  void Update(std::uint64_t bytes);
  // Ends the line, when one was drawn, so that what follows starts on its own.
  void Finish();

private:
  void Draw(std::uint64_t bytes, SteadyClock::time_point at);

  // The bytes per second since the first report, once it can be measured.
  std::optional<double> Rate(std::uint64_t bytes, SteadyClock::time_point at) const;

  struct Report {
    std::uint64_t bytes;
    SteadyClock::time_point at;
  };

  Write write_;
  std::uint64_t total_;
  Now now_;
  std::optional<Report> first_;
  std::optional<SteadyClock::time_point> lastDraw_;
  std::uint64_t lastDrawnBytes_ = 0;
};

// "progress: 34% (1024 of 3000 bytes)" lines, one when the bytes sent reach a
// tenth of the image that no earlier line reached, so at most ten per upload.
class TenthsProgress {
public:
  TenthsProgress(Write write, std::uint64_t total);
  void Update(std::uint64_t bytes);

private:
  Write write_;
  std::uint64_t total_;
  std::uint64_t lastTenth_ = 0;
};

// The text of the terminal's line for `bytes` of `total`: both sizes in the unit
// that suits the total, then the rate and the time left when `bytesPerSecond` is
// known.
std::string TerminalProgressText(std::uint64_t bytes, std::uint64_t total,
                                 std::optional<double> bytesPerSecond);
