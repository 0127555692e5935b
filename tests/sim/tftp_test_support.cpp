/*
 * Builds the packets, expected counts and helper processes that the TFTP upload tests share. Bytes
 * are turned into lowercase hex so that a datagram can travel as one command-line argument. A
 * Stranger passes that hex, its source address and the target port to a short Python script
 * started through LanProcess in the LAN namespace. It then reads the script's printed lines back
 * to learn whether the datagram went out and what came back. ClientPort finds the port it needs in
 * the simulator's "upload-started" event.
 */
#include "tftp_test_support.h"

#include <algorithm>

namespace simtest {
namespace {

// Arguments are: source address (bound with port 0, so the system picks a fresh port), destination
// address, destination port, and the datagram as hex; it waits five seconds for one reply of up to
// 70000 bytes.
constexpr const char *kStrangerScript = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
s.sendto(bytes.fromhex(sys.argv[4]), (sys.argv[2], int(sys.argv[3])))
print("sent", flush=True)
s.settimeout(5)
try:
    print("reply", s.recvfrom(70000)[0].hex(), flush=True)
except socket.timeout:
    print("no-reply", flush=True)
)";

} // namespace

std::string Hex(const Bytes &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High nibble first, then low: 0xA5 becomes "a5".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Bytes TftpPacket(std::uint16_t opcode, std::uint16_t number, const std::string &text) {
  // The opcode's high byte is always written as zero, so only opcodes below 256 come out as given;
  // opcode 4 with number 258 gives 00 04 01 02.
  std::string packet{'\0', static_cast<char>(opcode), static_cast<char>(number >> 8),
                     static_cast<char>(number & 0xFF)};
  // Text is appended only for opcode 5; for any other opcode it is ignored.
  if (opcode == 5)
    packet += text + '\0';
  return Bytes(packet.begin(), packet.end());
}

std::vector<int> CountsOf(std::size_t size, std::size_t blockSize) {
  std::vector<int> counts;
  std::size_t placed = 0;
  for (;;) {
    // Each entry is the running total after a block; the loop ends on the first short block. Size
    // 1000 in 512s gives {512, 1000}, size 1024 gives {512, 1024, 1024} because a trailing empty
    // block follows, and size 0 gives {0}.
    const std::size_t block = std::min(blockSize, size - placed);
    placed += block;
    counts.push_back(static_cast<int>(placed));
    if (block < blockSize)
      return counts;
  }
}

std::uint16_t ClientPort(Simulator &sim) {
  auto started = sim.waitForEvent("upload-started");
  if (!started)
    return 0;
  const std::string peer = JsonField(*started, "peer");
  // The peer is "address:port"; everything after the first ':' is parsed, and std::stoi throws
  // when that part has no digits.
  return static_cast<std::uint16_t>(std::stoi(peer.substr(peer.find(':') + 1)));
}

Stranger::Stranger(const std::string &fromIp, std::uint16_t port, const Bytes &datagram)
    : process_(
          {"python3", "-c", kStrangerScript, fromIp, kPcIp, std::to_string(port), Hex(datagram)}) {}

bool Stranger::waitUntilSent() {
  return process_.waitForLine("sent", kPatience);
}

std::string Stranger::reply() {
  // Lines not starting with "reply " (such as "sent" or "no-reply") are skipped; once the script
  // exits and its output ends, readLine returns nothing and the result is "".
  while (auto line = process_.readLine(kPatience))
    if (line->rfind("reply ", 0) == 0)
      return line->substr(6);
  return "";
}

} // namespace simtest
