// A small single-threaded loop: "tell me when this descriptor is readable" and "call me
// after this long", waited for with poll(). Every server of the simulator runs on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace hx300sim {

class EventLoop {
public:
  using Callback = std::function<void()>;
  using TimerId = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  // Calls `onReadable` whenever `fd` has data, until unwatch(fd).
  void watch(int fd, Callback onReadable);
  void unwatch(int fd);

  // Calls `callback` once, `delay` from now, unless cancelled first.
  TimerId after(std::chrono::milliseconds delay, Callback callback);
  void cancel(TimerId id);

  // Runs until stop(); callbacks may watch, unwatch, start and cancel freely.
  void run();
  void stop() { stopping_ = true; }

private:
  struct Timer {
    Clock::time_point due;
    Callback callback;
  };
  void runDueTimers();
  int pollTimeoutMs() const;

  std::map<int, Callback> watched_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  bool stopping_ = false;
};

} // namespace hx300sim
