// The simulator's log: one JSON object per line, on standard output or appended to a
// file. Lines are handed to a writer thread, so a slow reader of the log never holds up
// the protocols (a test that reads the log only now and then cannot stall an upload).
#pragma once

#include "common/json_line.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace hx300sim {

class Log {
public:
  // Writes to `fd`, which the log does not close unless `ownsFd`.
  Log(int fd, bool ownsFd);
  ~Log();
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;

  // Opens `path` for appending (created when missing); throws std::runtime_error.
  static int OpenFile(const std::string &path);

  // Fields that every line carries after "event" and "t_ms" (the device's address).
  void setDevice(std::string device) { device_ = std::move(device); }

  // A line that starts with the event name, the milliseconds since the log was made
  // and the device; add fields and pass it to write().
  JsonLine event(std::string_view name) const;
  void write(const JsonLine &line);

  // Waits up to `timeout` until every line has been written; false if the reader
  // did not take them in time.
  bool drain(std::chrono::milliseconds timeout);

private:
  void writerLoop();

  int fd_;
  bool ownsFd_;
  std::string device_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  bool broken_ = false;
  std::thread writer_;
};

} // namespace hx300sim
