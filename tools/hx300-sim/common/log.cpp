/*
 * One writer thread takes queued lines from pending_ under mutex_ and writes them with the lock
 * released; write() only enqueues, drain() waits on drained_, and the destructor stops and joins
 * the thread. After a failed write, broken_ makes every later line be dropped.
 */
#include "common/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace hx300sim {

// writer_ is the last member, so the thread starts only after everything it uses is constructed.
Log::Log(int fd, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), start_(std::chrono::steady_clock::now()),
      writer_([this] { writerLoop(); }) {}

Log::~Log() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the writer cannot miss it between testing its predicate and waiting.
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
  // Joined before closing, so the writer never writes to a closed descriptor.
  if (ownsFd_)
    close(fd_);
}

int Log::OpenFile(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open log file " + path + ": " + std::strerror(errno));
  return fd;
}

JsonLine Log::event(std::string_view name) const {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  JsonLine line;
  line.text("event", name).number("t_ms", elapsed.count());
  if (!device_.empty())
    line.text("device", device_);
  return line;
}

void Log::write(const JsonLine &line) {
  {
    std::lock_guard lock(mutex_);
    if (broken_)
      return;
    pending_.push_back(line.str() + "\n");
  }
  wake_.notify_one();
}

bool Log::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // writing_ covers the line already taken off the queue, so an empty queue alone is not yet
  // drained.
  return drained_.wait_for(lock, timeout,
                           [this] { return broken_ || (pending_.empty() && !writing_); });
}

void Log::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // When stopping, queued lines are still written first; the loop returns only once the queue is
    // empty.
    if (pending_.empty()) {
      if (stopping_)
        return;
      continue;
    }
    std::string line = std::move(pending_.front());
    pending_.pop_front();
    writing_ = true;
    // Unlocked during write() so callers of write() never wait on a slow reader.
    lock.unlock();
    // One write() per line where possible, so that lines of several simulators
    // appending to one file never interleave.
    std::size_t done = 0;
    bool failed = false;
    // A partial write continues with the rest: after 40 of 100 bytes the next write starts at
    // offset 40. A return of 0 counts as a failure.
    while (done < line.size()) {
      ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    lock.lock();
    writing_ = false;
    if (failed) {
      // The reader has gone (EPIPE) or the disk is full: keep running without a log.
      broken_ = true;
      pending_.clear();
    }
    if (pending_.empty())
      drained_.notify_all();
  }
}

} // namespace hx300sim
