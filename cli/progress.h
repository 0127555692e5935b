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
class TerminalProgress {
public:
  static constexpr std::chrono::milliseconds RedrawInterval{250};

  TerminalProgress(Write write, std::uint64_t total, Now now);
  void Update(std::uint64_t bytes);
  // Ends the line, when one was drawn, so that what follows starts on its own.
  void Finish();

private:
  void Draw(std::uint64_t bytes, SteadyClock::time_point at);

  Write write_;
  std::uint64_t total_;
  Now now_;
  SteadyClock::time_point start_;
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

// The text of the terminal's line for `bytes` of `total` after `elapsed`.
std::string TerminalProgressText(std::uint64_t bytes, std::uint64_t total,
                                 std::chrono::duration<double> elapsed);
