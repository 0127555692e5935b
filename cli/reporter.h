// What a run tells its reader: the devices found, the password's answer, the
// upload's progress and one summary line at the end (the outcome, or the reason
// it failed). For people: text lines (with the progress line redrawn in place on
// a terminal); with --json: one JSON object per line for every event.
#pragma once

#include "device_info.h"
#include "exit_codes.h"
#include "progress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct PasswordAnswer {
  std::string ip; // of the device that answered the check
  bool accepted = false;
  std::uint32_t result = 0;
  std::uint16_t detail = 0;
};

struct UpgradeSummary {
  DeviceInfo device;
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::string sha256; // of the image, in lower-case hex
};

class Reporter {
public:
  virtual ~Reporter() = default;

  // One row of `list`.
  virtual void Listed(const DeviceInfo &device) = 0;
  // The device at the address of `check` or `upgrade` answered the search.
  virtual void Found(const DeviceInfo &device) = 0;
  virtual void Password(const PasswordAnswer &answer) = 0;
  virtual void UploadStarted(std::uint64_t total) = 0;
  virtual void Progress(std::uint64_t bytes) = 0;

  // Summary lines: exactly one of these ends every run.
  virtual void ListDone(std::size_t devices, unsigned waitMs) = 0;
  virtual void CheckDone(const DeviceInfo &device) = 0;
  virtual void UpgradeDone(const UpgradeSummary &summary) = 0;
  virtual void Failed(ExitCode code, std::string_view reason) = 0;
};

enum class OutputStyle {
  Terminal, // text, the progress line redrawn in place
  Plain,    // text, progress lines at each tenth (a pipe, a log)
  Json,     // one JSON object per line
};

// A reporter that hands every line to `write`; `now` is the progress line's clock.
std::unique_ptr<Reporter> MakeReporter(OutputStyle style, Write write, Now now = SteadyClock::now);
