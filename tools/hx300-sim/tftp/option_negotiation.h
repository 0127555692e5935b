// Which options of a write request the server acknowledges: the block size (RFC 2348),
// the timeout and the transfer size (RFC 2349). Others are left out of the option
// acknowledgement, which tells the client they were not accepted (RFC 2347).
#pragma once

#include "tftp/tftp_packets.h"

#include <chrono>
#include <optional>

namespace hx300sim::tftp {

inline constexpr std::size_t kDefaultBlockSize = 512;
inline constexpr std::size_t kMinBlockSize = 8;
inline constexpr std::size_t kMaxBlockSize = 65464;
inline constexpr int kMinTimeoutSeconds = 1;
inline constexpr int kMaxTimeoutSeconds = 255;

struct Negotiated {
  // For the option acknowledgement; empty: answer with an acknowledgement of block 0.
  std::vector<Option> acknowledged;
  std::size_t blockSize = kDefaultBlockSize;
  std::optional<std::chrono::seconds> timeout;
  std::optional<std::uint64_t> transferSize;
};

// Option names are compared in any letter case and acknowledged in lower case. A block
// size above the largest is answered with the largest; values that are not numbers or
// out of range leave the option out.
Negotiated NegotiateOptions(const std::vector<Option> &requested);

} // namespace hx300sim::tftp
