#include "progress.h"

#include "core/upload_share.h"
#include "units.h"

#include <utility>

std::string TerminalProgressText(std::uint64_t bytes, std::uint64_t total,
                                 std::chrono::duration<double> elapsed) {
  std::string text = std::to_string(PercentDone(bytes, total));
  text = std::string(3 - std::min<std::size_t>(3, text.size()), ' ') + text + "%  ";
  text += ByteSize(bytes) + " of " + ByteSize(total);
  const double seconds = elapsed.count();
  if (seconds <= 0 || bytes == 0)
    return text;
  const double rate = static_cast<double>(bytes) / seconds;
  text += "  " + ByteRate(rate);
  if (bytes < total)
    text += "  " + MinutesSeconds(static_cast<double>(total - bytes) / rate) + " left";
  return text;
}

TerminalProgress::TerminalProgress(Write write, std::uint64_t total, Now now)
    : write_(std::move(write)), total_(total), now_(std::move(now)), start_(now_()) {}

void TerminalProgress::Update(std::uint64_t bytes) {
  const SteadyClock::time_point at = now_();
  const bool complete = bytes >= total_ && bytes != lastDrawnBytes_;
  const bool due = !lastDraw_ || at - *lastDraw_ >= RedrawInterval;
  if (complete || (due && bytes != lastDrawnBytes_))
    Draw(bytes, at);
}

void TerminalProgress::Draw(std::uint64_t bytes, SteadyClock::time_point at) {
  write_("\r" + TerminalProgressText(bytes, total_, at - start_) + "\x1b[K");
  lastDraw_ = at;
  lastDrawnBytes_ = bytes;
}

void TerminalProgress::Finish() {
  if (lastDraw_)
    write_("\n");
  lastDraw_.reset();
}

TenthsProgress::TenthsProgress(Write write, std::uint64_t total)
    : write_(std::move(write)), total_(total) {}

void TenthsProgress::Update(std::uint64_t bytes) {
  if (total_ == 0)
    return;
  const std::uint64_t tenth = bytes * 10 / total_;
  if (tenth <= lastTenth_)
    return;
  lastTenth_ = tenth;
  write_("progress: " + std::to_string(PercentDone(bytes, total_)) + "% (" + std::to_string(bytes) +
         " of " + std::to_string(total_) + " bytes)\n");
}
