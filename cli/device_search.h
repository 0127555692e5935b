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

struct PasswordCheck {
  std::optional<DeviceInfo> device; // the first reply from the address, if any
  bool accepted = false;
  std::optional<PasswordAnswer> refusal; // the first refusal, if any
};

// The window's search and check: a discovery broadcast, and for every reply whose
// address text equals `ip` byte for byte a password request to that device; a
// password reply with Result 0 accepts, whichever device sent it. Waits `waitMs`
// whatever comes, as the window does, and reports the device and the answers as
// they come.
PasswordCheck SearchAndCheck(NaldSession &session, std::string_view ip, std::string_view password,
                             DWORD waitMs, Reporter &reporter);

// Returns when the password was accepted; otherwise throws the Failure of the
// outcome: no device (3), password refused (4) or no password answer (5).
void RequireAcceptedPassword(const PasswordCheck &check, std::string_view ip, DWORD waitMs);
