// How far an upload has come, in whole percent and in pixels of the window's bar,
// the same in the window and on the command line. Both are computed exactly in
// integers and truncated: a share that is exact (29,696 of 102,400 bytes is 29 %)
// shows exactly, where a division in floating point could land just below it and
// show one percent less.
#pragma once

#include <cstdint>

// count × 100 ÷ total, truncated; 0 when there is nothing to send.
constexpr int PercentDone(std::uint64_t count, std::uint64_t total) {
  return total == 0 ? 0 : static_cast<int>(count * 100 / total);
}

// percent × fullWidth ÷ 100, truncated: 0 at 0, half the width (rounded down) at
// 50, the whole width at 100.
constexpr int BarWidth(int percent, int fullWidth) {
  return static_cast<int>(static_cast<std::int64_t>(percent) * fullWidth / 100);
}
