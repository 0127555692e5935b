// What the tests of TFTP uploads to the simulated device share: TFTP packets in
// their own small encoding, the work counts of a whole upload, the client's port
// as the device saw it, and a stranger that sends one datagram to that port from
// the LAN namespace and reports the answer.
#pragma once

#include "sim_harness.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

// The PC's address in the private test network.
inline const std::string kPcIp = "192.168.1.10";

// Error 5 "Unknown transfer ID", as hex: the answer to a stranger.
inline const std::string kUnknownTransferIdHex = "00050005556e6b6e6f776e207472616e73666572204944"
                                                 "00";

std::string Hex(const Bytes &bytes);

// A TFTP packet: opcode and block number (or error code), and for an error
// packet (opcode 5) its text and the terminating zero.
Bytes TftpPacket(std::uint16_t opcode, std::uint16_t number, const std::string &text = "");

// Work counts of a complete upload of `size` bytes in blocks of `blockSize`.
std::vector<int> CountsOf(std::size_t size, std::size_t blockSize);

// The client's port as the device saw it in the write request; 0 when the device
// logged no write request.
std::uint16_t ClientPort(Simulator &sim);

// A sender in the LAN namespace: sends one datagram from `fromIp` (a new port) to
// the PC's `port`, prints "sent", then prints the answer ("reply HEX") or
// "no-reply".
class Stranger {
public:
  Stranger(const std::string &fromIp, std::uint16_t port, const Bytes &datagram);

  bool waitUntilSent();
  // The answer as hex; "" when none came.
  std::string reply();

private:
  testsupport::LanProcess process_;
};

} // namespace simtest
