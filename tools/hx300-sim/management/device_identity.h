// Who a simulated device is on the network and how it judges passwords.
#pragma once

#include "management/replies.h"
#include "management/request.h"
#include "management/scrambling.h"

#include <netinet/in.h>

namespace hx300sim {

// The device's answer to a wrong password: Result 1 ("refused"), ResultDetail 2
// ("wrong password"). Both are nonzero and differ, so a swapped pair shows.
inline constexpr Outcome kDefaultRefusal{1, 2};
inline constexpr Outcome kSuccess{0, 0};

struct DeviceIdentity {
  in_addr_t address = 0; // network byte order
  wire::Mac mac{};
  // The accepted password: its bytes followed by zeros up to 12.
  Password password{};
  int keyMode = kKeyModeShort;
  std::uint16_t port = wire::kManagementPort;
  Outcome refusal = kDefaultRefusal;
};

} // namespace hx300sim
