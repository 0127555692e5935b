/*
 * Provides the caller-side helpers for the library's tests. A registry maps each message-only
 * window handle to its NotifyWindow, so one shared window procedure can record every notification
 * and, for a response notification, take the record with NALD_GetData before calling the test's
 * hook. PumpUntil drives that procedure by dispatching messages until a condition holds or a
 * deadline passes. The device helpers start child processes in the test network and scan their
 * output lines: SimulatedDevice rescans every line read so far, while ScriptedDevice keeps a
 * cursor so that each waitFor consumes lines. Request builders, MAC text conversion, and scoped
 * environment and trace settings complete the set.
 */
#include "nald_caller.h"

#include "child_process.h"
#include "win32/event_source.h"
#include "win32/test_seams.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace naldtest {
namespace {

constexpr const char *kWindowClass = "NaldTestNotifyWindow";

// This registry is shared by every NotifyWindow. The constructor adds an entry and the destructor
// removes it. The window procedure finds its object here, so any message that arrives for a handle
// not yet (or no longer) in the map goes to DefWindowProcA.
std::map<HWND, NotifyWindow *> &windows() {
  static std::map<HWND, NotifyWindow *> map;
  return map;
}

void registerClass(WNDPROC procedure) {
  // The static is initialised only on the first call, so the class is registered once, with the
  // procedure passed at that time. Later calls only re-check the stored result, so a failed
  // registration fails the assertion in every later construction too.
  static const bool registered = [procedure] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
  }();
  // ASSERT_TRUE returns only from this helper, so the constructor still goes on to create the
  // window after a failure recorded here.
  ASSERT_TRUE(registered);
}

} // namespace

NotifyWindow::NotifyWindow(UINT message) : message_(message) {
  registerClass(procedure);
  // Passing HWND_MESSAGE as the parent makes this a message-only window: it is never shown and
  // receives no broadcasts, only messages sent or posted to its handle.
  hwnd_ =
      CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // The entry is added after CreateWindowExA returns, so messages sent during creation are not
  // found in the map and get default handling.
  windows()[hwnd_] = this;
}

NotifyWindow::~NotifyWindow() {
  // Erasing before DestroyWindow means that messages sent during destruction no longer reach this
  // object through the procedure.
  windows().erase(hwnd_);
  DestroyWindow(hwnd_);
}

std::size_t NotifyWindow::count(INT_PTR wParam) const {
  // Counts the notifications that carried this wParam; for example, with notifications {1, -7, 1},
  // count(1) is 2.
  return static_cast<std::size_t>(std::count(notifications.begin(), notifications.end(), wParam));
}

// Only the registered message number on a registered window is recorded. For a response
// notification, the record is appended to taken before onResponse runs, so the hook can read the
// record it just received as taken.back().
LRESULT CALLBACK NotifyWindow::procedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = windows().find(hWnd);
  if (it == windows().end() || message != it->second->message_)
    return DefWindowProcA(hWnd, message, wParam, lParam);
  NotifyWindow &window = *it->second;
  EXPECT_EQ(lParam, 0);
  // Converting to a signed INT_PTR lets negative codes, such as the receive error, compare equal
  // to the library's constants.
  const auto code = static_cast<INT_PTR>(wParam);
  window.notifications.push_back(code);
  if (code == NALD_NOTIFY_RESPONSE) {
    if (window.takeInHandler) {
      NALD_RESPONSE record;
      // A response announcement must find its record already queued, so NALD_GetData is expected
      // to succeed inside the handler.
      EXPECT_EQ(NALD_GetData(&record), NALD_OK) << "the record is queued before it is announced";
      window.taken.push_back(record);
    }
    if (window.onResponse)
      window.onResponse();
  }
  return 0;
}

// done is checked before the deadline, so a condition that already holds returns true even with a
// zero limit. Each pass dispatches at most one message, so done is re-evaluated after every
// dispatch.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MSG msg;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // WaitForMessage with 20 bounds each wait, so the loop wakes to re-check the deadline even
    // when no message comes.
    if (win32::WaitForMessage(20) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds period) {
  // Because the predicate never holds, the pump always runs for the whole period; tests use this
  // to let any extra, late notifications arrive.
  PumpUntil([] { return false; }, period);
}

std::vector<NALD_RESPONSE> TakeAll() {
  std::vector<NALD_RESPONSE> records;
  NALD_RESPONSE record;
  // Drains the queue until NALD_GetData returns anything other than NALD_OK; with an empty queue
  // the result is an empty vector.
  while (NALD_GetData(&record) == NALD_OK)
    records.push_back(record);
  return records;
}

NALD_REQUEST Request(std::uint8_t protocol, std::uint8_t operation) {
  NALD_REQUEST request;
  // Zeroing the whole record means that every field not set afterwards, such as TargetMac and
  // Password, is all zero bytes.
  std::memset(&request, 0, sizeof request);
  request.Protocol = protocol;
  request.Operation = operation;
  return request;
}

NALD_REQUEST Discovery() {
  return Request(APDP, 0);
}

NALD_REQUEST WdcpPasswordCheck(const std::array<std::uint8_t, 6> &device,
                               const std::string &password) {
  NALD_REQUEST request = Request(WDCP, 0x10);
  std::memcpy(request.TargetMac, device.data(), device.size());
  // The copy is cut off at the size of the Password field. A shorter password keeps the zero bytes
  // from Request after it; for example, "admin" fills 5 bytes and the rest stay zero.
  std::memcpy(request.Password, password.data(),
              std::min(password.size(), sizeof request.Password));
  return request;
}

std::array<std::uint8_t, 6> Mac(const std::string &text) {
  std::array<std::uint8_t, 6> mac{};
  unsigned b[6];
  // Reads six colon-separated hex groups; for example, "00:11:22:33:44:01" becomes {0x00, 0x11,
  // 0x22, 0x33, 0x44, 0x01}. A mismatch is recorded as a failure but does not stop the test.
  EXPECT_EQ(
      std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6);
  for (int i = 0; i < 6; ++i)
    mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[i]);
  return mac;
}

std::string MacText(const std::uint8_t *mac) {
  // The buffer holds six two-digit groups and five colons, which is 17 characters, plus the
  // terminator. The result is always lower-case hex.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

SimulatedDevice::SimulatedDevice(const std::string &ip, const std::string &mac,
                                 const std::string &password, const std::vector<std::string> &extra,
                                 testsupport::Segment segment)
    : store_(std::filesystem::temp_directory_path() / ("nald-test-sim-" + ip)) {
  std::vector<std::string> argv{testsupport::BuiltProgram("hx300-sim"),
                                "--ip",
                                ip,
                                "--mac",
                                mac,
                                "--password",
                                password,
                                "--store",
                                store_};
  // Extra options go after the fixed ones; tests use them to add delays or faults to the
  // simulator's replies.
  argv.insert(argv.end(), extra.begin(), extra.end());
  process_ = std::make_unique<testsupport::LanProcess>(argv, segment);
  // The constructor waits up to 5 s for the simulator's ready event; a timeout is recorded as a
  // failure and the object is still built.
  EXPECT_TRUE(process_->waitForLine("\"event\":\"ready\"", 5s)) << "hx300-sim at " << ip;
}

namespace {

// An empty fragment list matches every line.
bool holdsAll(const std::string &line, const std::vector<std::string> &fragments) {
  for (const std::string &f : fragments)
    if (line.find(f) == std::string::npos)
      return false;
  return true;
}

} // namespace

std::optional<std::string> SimulatedDevice::waitForLog(const std::vector<std::string> &fragments,
                                                       std::chrono::milliseconds limit) {
  // Once at least one matching line exists, this returns the first match in the whole log, which
  // may be a line read before this call.
  if (!waitForLogCount(fragments, 1, limit))
    return std::nullopt;
  for (const std::string &line : process_->lines())
    if (holdsAll(line, fragments))
      return line;
  return std::nullopt;
}

// Matches already in the log count toward count; for example, two earlier APDP "sent" lines
// satisfy a count of 2 at once. Each read is bounded by the time left, and a read that returns
// nothing ends the wait with false. A count of 0 returns true at once.
bool SimulatedDevice::waitForLogCount(const std::vector<std::string> &fragments, std::size_t count,
                                      std::chrono::milliseconds limit) {
  std::size_t found = 0;
  for (const std::string &line : process_->lines())
    found += holdsAll(line, fragments);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (found < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    auto line = process_->readLine(left);
    if (!line)
      return false;
    found += holdsAll(*line, fragments);
  }
  return true;
}

std::vector<std::string>
SimulatedDevice::logLines(const std::vector<std::string> &fragments) const {
  std::vector<std::string> found;
  for (const std::string &line : process_->lines())
    if (holdsAll(line, fragments))
      found.push_back(line);
  return found;
}

std::string LogField(const std::string &line, const std::string &key) {
  // Finds the first "key": in the line. A quoted value ends at the next quote; any other value
  // ends at the next comma or closing brace. For example, in {"event":"sent","len":32}, key len
  // gives "32" and key event gives "sent".
  const std::string marker = "\"" + key + "\":";
  const auto at = line.find(marker);
  if (at == std::string::npos)
    return {};
  std::size_t begin = at + marker.size();
  if (line[begin] == '"') {
    ++begin;
    return line.substr(begin, line.find('"', begin) - begin);
  }
  return line.substr(begin, line.find_first_of(",}", begin) - begin);
}

ScriptedDevice::ScriptedDevice(const std::string &script) {
  // The prelude puts the scripts directory on Python's path and imports lan_device into the
  // script's namespace, so the script can call listen, ready and the other helpers directly. The
  // -u option makes Python print its lines unbuffered, so they can be read as they are printed.
  const std::string prelude = "import sys\nsys.path.insert(0, '" NALD_TEST_SCRIPTS_DIR "')\n"
                              "from lan_device import *\n";
  process_ = std::make_unique<testsupport::LanProcess>(
      std::vector<std::string>{"python3", "-u", "-c", prelude + script});
  // This wait goes through waitFor, so the ready line is consumed and the cursor moves past it.
  EXPECT_TRUE(waitForLine("ready")) << "the scripted device did not start";
}

// next_ persists across calls, so every line this method scans is consumed: a line that matched,
// or that was passed over, is never seen by a later waitFor. After each readLine, the scan resumes
// from next_.
std::optional<std::string> ScriptedDevice::waitFor(const std::string &prefix,
                                                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<std::string> &lines = process_->lines();
    while (next_ < lines.size()) {
      const std::string &line = lines[next_++];
      // rfind with position 0 checks only whether the line starts with prefix.
      if (line.rfind(prefix, 0) == 0)
        return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !process_->readLine(left))
      return std::nullopt;
  }
}

std::size_t ScriptedDevice::linesContaining(const std::string &prefix) const {
  std::size_t n = 0;
  // Unlike waitFor, this counts over every line read so far and ignores the cursor.
  for (const std::string &line : process_->lines())
    n += line.rfind(prefix, 0) == 0;
  return n;
}

void SendControl(const std::string &ip, const std::string &text) {
  // Each call opens a new UDP socket, sends one datagram to port 4001, and closes the socket.
  // inet_addr expects a dotted-quad address.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4001);
  to.sin_addr.s_addr = inet_addr(ip.c_str());
  ::sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  ::close(s);
}

int RunInPc(const std::string &command) {
  // std::system returns the encoded wait status, not a plain exit code.
  return std::system(command.c_str());
}

// The third argument 1 overwrites any existing value. The destructor always unsets the variable,
// whatever value it had before.
ScopedInterfaceSetting::ScopedInterfaceSetting(const std::optional<std::string> &value) {
  if (value)
    setenv("NALD_INTERFACE", value->c_str(), 1);
  else
    unsetenv("NALD_INTERFACE");
}

ScopedInterfaceSetting::~ScopedInterfaceSetting() {
  unsetenv("NALD_INTERFACE");
}

TraceCapture::TraceCapture() {
  // Each piece of trace output is appended, so text_ holds everything traced since construction.
  win32::SetDebugOutputSink([this](const std::string &text) { text_ += text; });
}

TraceCapture::~TraceCapture() {
  // Resetting the sink to an empty function stops calls into a lambda that holds this after the
  // object is gone.
  win32::SetDebugOutputSink({});
}

} // namespace naldtest
