// How an input of the TFTP target describes a transfer: the size of the image, then what
// happens while the machine waits, one event after another.
//
//   bytes 0 and 1   the image's size (most significant byte first), modulo kMaxImageSize + 1
//   then events, each led by a code byte; the code modulo 8 says what it is:
//     0 to 3        a datagram from a sender (Sender), then one byte with its length and
//                   that many bytes (fewer when the input ends first)
//     4             the wait timed out
//     5             the host's acknowledgement of the block sent last, from port 40001
//     6             the same from the host's port 40002
//     7             the acknowledgement of the block before that, from port 40001
//   and the code divided by 8 (0 to 31) is how long before the event it happens, in
//   steps of kTimeStep (0 to 1550 ms: either side of the machine's kRepeatAfter and of
//   a device's retransmission timer).
// Codes 5 to 7 let short inputs go through many blocks without spelling out block numbers.
#pragma once

#include "indy/tftp_write_machine.h"

#include <array>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tftp_fuzz {

inline constexpr std::size_t kMaxImageSize = 4096;

inline constexpr std::uint32_t kHost = 0xC0A801E1;      // 192.168.1.225, the device
inline constexpr std::uint32_t kNeighbour = 0xC0A801E2; // 192.168.1.226

// The senders of codes 0 to 3: the port the host answers from, another port of the
// host, and a neighbour on the segment from the same port and from the TFTP port.
inline constexpr std::array<Indy::TFTP::Endpoint, 4> kSenders{{
    {kHost, 40001},
    {kHost, 40002},
    {kNeighbour, 40001},
    {kNeighbour, 69},
}};

// The unit of the time that passes before an event.
inline constexpr std::chrono::milliseconds kTimeStep{50};
inline constexpr std::uint8_t kMaxTimeSteps = 31;

enum Code : std::uint8_t {
  kTimeout = 4,
  kAckLast = 5,
  kAckLastOtherPort = 6,
  kAckPrevious = 7,
};

// The byte at `offset` of every image: differs from block to block.
inline std::uint8_t ImageByte(std::size_t offset) {
  return static_cast<std::uint8_t>(offset * 7 + offset / 251 + 1);
}

// Writing inputs (for the seed corpus).
class Script {
public:
  explicit Script(std::size_t imageSize) {
    bytes_ = {static_cast<std::uint8_t>(imageSize >> 8), static_cast<std::uint8_t>(imageSize)};
  }
  // A datagram of at most 255 bytes, `steps` time steps after the event before.
  Script &Datagram(std::size_t sender, std::span<const std::uint8_t> datagram,
                   std::uint8_t steps = 0) {
    assert(sender < kSenders.size() && datagram.size() <= 255 && steps <= kMaxTimeSteps);
    bytes_.push_back(static_cast<std::uint8_t>(steps << 3 | sender));
    bytes_.push_back(static_cast<std::uint8_t>(datagram.size()));
    bytes_.insert(bytes_.end(), datagram.begin(), datagram.end());
    return *this;
  }
  Script &Event(Code code, std::uint8_t steps = 0) {
    assert(steps <= kMaxTimeSteps);
    bytes_.push_back(static_cast<std::uint8_t>(steps << 3 | code));
    return *this;
  }
  Script &Repeat(Code code, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i)
      Event(code);
    return *this;
  }
  const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
};

} // namespace tftp_fuzz
