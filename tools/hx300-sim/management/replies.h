// The replies of a device, built from the request they answer and the device's state.
#pragma once

#include "management/device_state.h"
#include "management/request.h"

#include <vector>

namespace hx300sim {

// A reply of `size` bytes with its header (the request's protocol and sequence number,
// the given operation), the host's hardware address and the device's own.
std::vector<std::uint8_t> ReplyHeader(const Request &request, std::uint8_t operation,
                                      std::size_t size, const wire::Mac &deviceMac);

// APDP reply: info word, ConfigValue, second text, two settings, name and addresses.
std::vector<std::uint8_t> DiscoveryReply(const Request &request, const DeviceState &state,
                                         const wire::Mac &deviceMac);

// ConfigQuery reply: the whole configuration block, the keys scrambled with the reply's
// own context (host, then device), the addresses.
std::vector<std::uint8_t> ConfigQueryReply(const Request &request, const DeviceState &state,
                                           const wire::Mac &deviceMac, int keyMode);

struct Outcome {
  std::uint32_t result = 0;
  std::uint16_t detail = 0;
};

// IpSettings, WDCP (in the key mode's layout) and BlockTransfer replies of operation 0.
std::vector<std::uint8_t> ResultReply(const Request &request, const wire::Mac &deviceMac,
                                      int keyMode, Outcome outcome);

// BlockTransfer reply of operation 0x30: a result and the stored block.
std::vector<std::uint8_t> BlockReadReply(const Request &request, const wire::Mac &deviceMac,
                                         const DeviceState &state, Outcome outcome);

} // namespace hx300sim
