// The searches of the command line over libnald.so: every device of the segment
// (list), and the window's search and password check of one address (check,
// upgrade), with the window's requests and rules.
#pragma once

#include "device_info.h"
#include "failure.h"
#include "nald_session.h"
#include "reporter.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One discovery broadcast, then the replies of `waitMs`: each device once (a
// device that answers twice, same address and hardware address, is listed once),
// sorted by address.
std::vector<DeviceInfo> ListDevices(NaldSession &session, DWORD waitMs);

// After the first reply from the address, the search goes on this long for
// replies of other devices at the same address (bridges on factory settings) before
// the password goes to the one that answered. Devices of one segment answer within
// milliseconds of each other.
constexpr DWORD SameAddressWindowMs = 50;

struct PasswordCheck {
  std::optional<DeviceInfo> device; // the first reply from the address, if any
  bool accepted = false;
  std::optional<PasswordAnswer> refusal; // the first refusal, if any
};

// The refusal of several devices (hardware addresses) that answered from one
// address (exit code 11), with the devices, so that the caller can find out where
// each of them answered once the library is free again (LocateDevices).
class SeveralDevicesAnswered : public Failure {
public:
  SeveralDevicesAnswered(std::vector<DeviceInfo> devices, std::string_view ip);
  const std::vector<DeviceInfo> &devices() const { return devices_; }
  const std::string &ip() const { return ip_; }

private:
  std::vector<DeviceInfo> devices_;
  std::string ip_;
};

// The refusal's reason; `where` gives the interfaces each device answered on, by
// hardware address text (a device not in it: not known).
std::string SeveralDevicesReason(const std::vector<DeviceInfo> &devices, std::string_view ip,
                                 const std::map<std::string, std::vector<std::string>> &where);

// Called with the device that answered from the address before it is reported
// and asked to check the password; it may end the search by throwing.
using BeforePassword = std::function<void(const DeviceInfo &device)>;

// The window's search and check, with two differences: a second device (another
// hardware address) that answers from `ip` is refused before any password
// request or upload (SeveralDevicesAnswered), and the wait ends as soon as the
// device has answered the password request (at most `waitMs` in all). For the
// reply from `ip` a password request goes to that device; a password reply with
// Result 0 accepts. The device and the answers are reported as they come.
PasswordCheck SearchAndCheck(NaldSession &session, std::string_view ip, std::string_view password,
                             DWORD waitMs, Reporter &reporter,
                             const BeforePassword &beforePassword = {});

// Where the devices that answer from `ip` are cabled: one discovery broadcast by
// each of `interfaces` in turn, each in a library session of its own, so that a
// reply tells by which interface it came. Returns the interfaces each hardware
// address (MacText) answered on. With `wanted`, stops as soon as that device has
// answered. The library must not be started while it runs.
std::map<std::string, std::vector<std::string>>
LocateDevices(int keyMode, std::string_view ip, const std::vector<std::string> &interfaces,
              DWORD waitMs, const std::optional<std::string> &wanted = std::nullopt);

// Returns when the password was accepted; otherwise throws the Failure of the
// outcome: no device (3), password refused (4) or no password answer (5).
// The no-device reason names where the search went (`searched`, e.g. " on pc0")
// and ends with `hint` (what else to try).
void RequireAcceptedPassword(const PasswordCheck &check, std::string_view ip, DWORD waitMs,
                             std::string_view searched = {}, std::string_view hint = {});
