// What the library's tests need to drive it as a caller would: a message-only
// window that receives WM_NALD_Notify, a message pump, request records, and
// devices in the LAN namespace (simulated HX300s and scripted ones).
#pragma once

#include "nald.h"
#include "testnet.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace naldtest {

using namespace std::chrono_literals;

// The notification message number that the upgrade utility uses.
constexpr UINT kNotifyMessage = WM_USER + 701;

// A message-only window for WM_NALD_Notify. By default it takes each announced
// record inside the notification, as the utility does; with takeInHandler off the
// records wait in the library's queue.
class NotifyWindow {
public:
  explicit NotifyWindow(UINT message = kNotifyMessage);
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow &) = delete;
  NotifyWindow &operator=(const NotifyWindow &) = delete;

  HWND handle() const { return hwnd_; }

  bool takeInHandler = true;
  // Called for each notification with wParam 1 after the record was taken (or
  // not); may call the exports.
  std::function<void()> onResponse;

  // wParam of every notification, in the order they arrived.
  std::vector<INT_PTR> notifications;
  // The records taken inside the notifications.
  std::vector<NALD_RESPONSE> taken;

  std::size_t count(INT_PTR wParam) const;

private:
  static LRESULT CALLBACK procedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  UINT message_;
};

// Dispatches window messages until `done` holds or `limit` has passed; returns
// whether `done` holds.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s);
// Dispatches window messages for `period`.
void PumpFor(std::chrono::milliseconds period);

// Takes every waiting record with NALD_GetData.
std::vector<NALD_RESPONSE> TakeAll();

NALD_REQUEST Discovery();
NALD_REQUEST WdcpPasswordCheck(const std::array<std::uint8_t, 6> &device,
                               const std::string &password);
NALD_REQUEST Request(std::uint8_t protocol, std::uint8_t operation = 0);

std::array<std::uint8_t, 6> Mac(const std::string &text);
std::string MacText(const std::uint8_t *mac);

// A simulated HX300 in the LAN namespace (or the office namespace), ready when
// constructed. Its log lines (JSON) are read as they come.
class SimulatedDevice {
public:
  SimulatedDevice(const std::string &ip, const std::string &mac, const std::string &password,
                  const std::vector<std::string> &extra = {},
                  testsupport::Segment segment = testsupport::Segment::Lan);
  // Reads the log until a line holds every one of `fragments`; returns it.
  std::optional<std::string> waitForLog(const std::vector<std::string> &fragments,
                                        std::chrono::milliseconds limit = 5s);
  // Reads the log until `count` lines hold every one of `fragments`.
  bool waitForLogCount(const std::vector<std::string> &fragments, std::size_t count,
                       std::chrono::milliseconds limit = 5s);
  const std::vector<std::string> &log() const { return process_->lines(); }
  // The log lines read so far that hold every one of `fragments`.
  std::vector<std::string> logLines(const std::vector<std::string> &fragments) const;

private:
  std::string store_;
  std::unique_ptr<testsupport::LanProcess> process_;
};

// The value of a flat field of a simulator's log line; "" when absent.
std::string LogField(const std::string &line, const std::string &key);

// A scripted device (python3 with lan_device.py) in the LAN namespace, ready
// when constructed (the script prints "ready").
class ScriptedDevice {
public:
  explicit ScriptedDevice(const std::string &script);
  // The next line of its output that starts with `prefix`; lines before it are
  // passed over.
  std::optional<std::string> waitFor(const std::string &prefix,
                                     std::chrono::milliseconds limit = 5s);
  bool waitForLine(const std::string &prefix, std::chrono::milliseconds limit = 5s) {
    return waitFor(prefix, limit).has_value();
  }
  // How many lines read so far start with `prefix`.
  std::size_t linesContaining(const std::string &prefix) const;

private:
  std::unique_ptr<testsupport::LanProcess> process_;
  std::size_t next_ = 0; // the first line that waitFor has not passed over
};

// Sends a datagram from the PC to a LAN address's control port (scripted devices
// wait for it).
void SendControl(const std::string &ip, const std::string &text);

// Runs `command` (a shell command line) in the PC namespace; returns its status.
int RunInPc(const std::string &command);

// NALD_INTERFACE for the next NALD_Init: set to the value, or unset (nullopt);
// unset again when the object goes.
class ScopedInterfaceSetting {
public:
  explicit ScopedInterfaceSetting(const std::optional<std::string> &value);
  ~ScopedInterfaceSetting();
  ScopedInterfaceSetting(const ScopedInterfaceSetting &) = delete;
  ScopedInterfaceSetting &operator=(const ScopedInterfaceSetting &) = delete;
};

// The library's trace (OutputDebugStringA) while the object lives.
class TraceCapture {
public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;
  const std::string &text() const { return text_; }

private:
  std::string text_;
};

} // namespace naldtest
