// Kernel services: the tick counter, debugger output and the last error.
#include <windows.h>

#include "win32/test_seams.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct TickBase {
  std::mutex mutex;
  Clock::time_point origin = Clock::now();
  std::uint32_t start = 0;

  TickBase() {
    // Like the platform's counter, count from a point in the past (here the
    // system's monotonic clock), unless a start value is asked for.
    start = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(origin.time_since_epoch()).count());
    if (const char *env = std::getenv("WIN32_TICK_START"); env != nullptr && *env != '\0')
      start = static_cast<std::uint32_t>(std::strtoul(env, nullptr, 0));
  }
};

TickBase &tickBase() {
  static TickBase base;
  return base;
}

struct DebugOutput {
  std::mutex mutex;
  std::function<void(const std::string &)> sink;
};

DebugOutput &debugOutput() {
  static DebugOutput out;
  return out;
}

thread_local DWORD lastError = 0;

} // namespace

namespace win32 {

void SetTickCountStart(std::uint32_t start) {
  TickBase &base = tickBase();
  std::lock_guard lock(base.mutex);
  base.origin = Clock::now();
  base.start = start;
}

void SetDebugOutputSink(std::function<void(const std::string &)> sink) {
  DebugOutput &out = debugOutput();
  std::lock_guard lock(out.mutex);
  out.sink = std::move(sink);
}

} // namespace win32

extern "C" {

DWORD WINAPI GetTickCount(void) {
  TickBase &base = tickBase();
  std::lock_guard lock(base.mutex);
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base.origin).count();
  // Unsigned arithmetic wraps at 2^32 exactly as the platform's counter does.
  return base.start + static_cast<std::uint32_t>(elapsed);
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr)
    return;
  DebugOutput &out = debugOutput();
  std::lock_guard lock(out.mutex);
  if (out.sink) {
    out.sink(lpOutputString);
    return;
  }
  static const char *path = std::getenv("WIN32_DEBUG_OUTPUT");
  if (path != nullptr && *path != '\0') {
    if (FILE *f = std::fopen(path, "ab")) {
      std::fputs(lpOutputString, f);
      std::fclose(f);
      return;
    }
  }
  std::fputs(lpOutputString, stderr);
  std::fflush(stderr);
}

DWORD WINAPI GetLastError(void) {
  return lastError;
}
void WINAPI SetLastError(DWORD dwErrCode) {
  lastError = dwErrCode;
}

} // extern "C"
