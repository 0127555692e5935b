/*
 * Formats and throttles the upload's progress output. TerminalProgress records the first report as
 * the base for the rate, redraws when the interval has passed or the image is complete, and never
 * redraws an unchanged byte count. TenthsProgress prints one line each time a new tenth of the
 * image is reached.
 */
#include "progress.h"

#include "core/upload_share.h"
#include "units.h"

#include <algorithm>
#include <utility>

std::string TerminalProgressText(std::uint64_t bytes, std::uint64_t total,
                                 std::optional<double> bytesPerSecond) {
  std::string text = std::to_string(PercentDone(bytes, total));
  // Right-aligns the percentage to three columns, so 7 becomes "  7%".
  text = std::string(3 - std::min<std::size_t>(3, text.size()), ' ') + text + "%  ";
  const ByteUnit unit = UnitFor(static_cast<double>(total));
  text += ByteSize(bytes, unit) + " of " + ByteSize(total, unit);
  // The negated comparison also rejects NaN, not only zero and negative rates.
  if (!bytesPerSecond || !(*bytesPerSecond > 0))
    return text;
  text += "  " + ByteRate(*bytesPerSecond);
  // For example, 1,000,000 bytes left at 500,000 B/s gives 2 seconds to MinutesSeconds.
  if (bytes < total)
    text += "  " + MinutesSeconds(static_cast<double>(total - bytes) / *bytesPerSecond) + " left";
  return text;
}

TerminalProgress::TerminalProgress(Write write, std::uint64_t total, Now now)
    : write_(std::move(write)), total_(total), now_(std::move(now)) {}

void TerminalProgress::Update(std::uint64_t bytes) {
  const SteadyClock::time_point at = now_();
  if (!first_)
    first_ = Report{bytes, at};
  // A byte count of 0 is never drawn, because lastDrawnBytes_ starts at 0. Completion is drawn
  // once, even before the interval has passed.
  const bool complete = bytes >= total_ && bytes != lastDrawnBytes_;
  const bool due = !lastDraw_ || at - *lastDraw_ >= RedrawInterval;
  if (complete || (due && bytes != lastDrawnBytes_))
    Draw(bytes, at);
}

std::optional<double> TerminalProgress::Rate(std::uint64_t bytes,
                                             SteadyClock::time_point at) const {
  // For example, a first report of 512 bytes at t0 and 100,000 bytes at t0+1 s gives 99,488 B/s.
  if (!first_ || bytes <= first_->bytes || at - first_->at < RateSettleTime)
    return std::nullopt;
  const std::chrono::duration<double> span = at - first_->at;
  return static_cast<double>(bytes - first_->bytes) / span.count();
}

void TerminalProgress::Draw(std::uint64_t bytes, SteadyClock::time_point at) {
  write_("\r" + TerminalProgressText(bytes, total_, Rate(bytes, at)) + "\x1b[K");
  lastDraw_ = at;
  lastDrawnBytes_ = bytes;
}

void TerminalProgress::Finish() {
  if (lastDraw_)
    write_("\n");
  // After the reset, a second Finish writes nothing, and the next Update draws immediately.
  lastDraw_.reset();
}

TenthsProgress::TenthsProgress(Write write, std::uint64_t total)
    : write_(std::move(write)), total_(total) {}

void TenthsProgress::Update(std::uint64_t bytes) {
  if (total_ == 0)
    return;
  // For a total of 3000, bytes 1024 gives tenth 3. Because lastTenth_ starts at 0, nothing is
  // printed below 300 bytes.
  const std::uint64_t tenth = bytes * 10 / total_;
  if (tenth <= lastTenth_)
    return;
  lastTenth_ = tenth;
  write_("progress: " + std::to_string(PercentDone(bytes, total_)) + "% (" + std::to_string(bytes) +
         " of " + std::to_string(total_) + " bytes)\n");
}
