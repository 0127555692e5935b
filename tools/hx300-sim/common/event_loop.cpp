/*
 * Implements the poll() loop: watch, unwatch, after and cancel only edit two maps, and run()
 * rebuilds a pollfd list from the watched descriptors each round, waits until the earliest timer
 * is due, calls the callbacks of readable descriptors, then fires due timers. stop() is checked
 * between callbacks, so it takes effect within the current round.
 */
#include "common/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <system_error>

namespace hx300sim {

// Watching a descriptor again replaces its callback; the change counts from the next poll round.
void EventLoop::watch(int fd, Callback onReadable) {
  watched_[fd] = std::move(onReadable);
}

void EventLoop::unwatch(int fd) {
  watched_.erase(fd);
}

// Ids only grow, so iterating timers_ follows start order, which runDueTimers relies on.
EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, Callback callback) {
  TimerId id = nextTimer_++;
  timers_.emplace(id, Timer{Clock::now() + delay, std::move(callback)});
  return id;
}

void EventLoop::cancel(TimerId id) {
  timers_.erase(id);
}

int EventLoop::pollTimeoutMs() const {
  if (timers_.empty())
    return -1;
  // A linear scan, since timers_ is ordered by id and not by due time.
  auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) {
                return a.second.due < b.second.due;
              })->second.due;
  // Rounded up so poll never wakes just before the deadline: 2.3 ms left gives 3, an overdue timer
  // gives 0, and a wait above 60 s is capped at 60000, after which the loop simply polls again.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
}

void EventLoop::runDueTimers() {
  auto now = Clock::now();
  std::vector<TimerId> due;
  for (const auto &[id, timer] : timers_)
    if (timer.due <= now)
      due.push_back(id);
  // Timers are taken in the order they were started; a callback may cancel a later one.
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end())
      continue;
    // Moved out and erased before the call, so the callback may start timers or cancel its own id
    // without touching a destroyed entry.
    Callback callback = std::move(it->second.callback);
    timers_.erase(it);
    callback();
    if (stopping_)
      return;
  }
}

void EventLoop::run() {
  stopping_ = false;
  while (!stopping_) {
    std::vector<pollfd> fds;
    fds.reserve(watched_.size());
    for (const auto &entry : watched_)
      fds.push_back(pollfd{entry.first, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (const auto &p : fds) {
      if (stopping_)
        return;
      // POLLERR and POLLHUP also call the callback, so it can meet the error in its own read.
      if ((p.revents & (POLLIN | POLLERR | POLLHUP)) == 0)
        continue;
      // The descriptor may have been unwatched by an earlier callback of this round.
      auto it = watched_.find(p.fd);
      if (it == watched_.end())
        continue;
      // Copied rather than referenced, because the callback may unwatch its own descriptor and so
      // destroy the stored function while it runs.
      Callback callback = it->second;
      callback();
    }
    if (!stopping_)
      runDueTimers();
  }
}

} // namespace hx300sim
