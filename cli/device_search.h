// The searches of the command line over libnald.so: every device of the segment
// (list), and the window's search and password check of one address (check,
// upgrade), with the window's requests and rules.
#pragma once

#include "device_info.h"
#include "nald_session.h"
#include "reporter.h"

#include <optional>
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

// The window's search and check, with two differences: a second device (another
// hardware address) that answers from `ip` is refused before any password
// request or upload (Failure, several devices), and the wait ends as soon as the
// device has answered the password request (at most `waitMs` in all). For the
// reply from `ip` a password request goes to that device; a password reply with
// Result 0 accepts. The device and the answers are reported as they come.
PasswordCheck SearchAndCheck(NaldSession &session, std::string_view ip, std::string_view password,
                             DWORD waitMs, Reporter &reporter);

// Returns when the password was accepted; otherwise throws the Failure of the
// outcome: no device (3), password refused (4) or no password answer (5).
void RequireAcceptedPassword(const PasswordCheck &check, std::string_view ip, DWORD waitMs);
