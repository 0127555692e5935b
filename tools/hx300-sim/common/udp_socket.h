// IPv4 UDP sockets for the simulator: bound with the options a device needs, received
// without blocking together with the address each datagram was sent to.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hx300sim {

// An IPv4 address and port; the address in network byte order, the port in host order.
struct Endpoint {
  in_addr_t address = 0;
  std::uint16_t port = 0;

  std::string str() const;
  sockaddr_in sockaddr() const;
  static Endpoint From(const sockaddr_in &addr);
  bool operator==(const Endpoint &) const = default;
};

// Dotted-decimal text of an address in network byte order.
std::string AddressText(in_addr_t address);
// Reads a dotted-decimal IPv4 address (exactly four numbers); nothing otherwise.
std::optional<in_addr_t> ParseAddress(const std::string &text);

struct Datagram {
  std::vector<std::uint8_t> bytes;
  Endpoint from;
  // The destination address of the datagram (its own address, or a broadcast address).
  in_addr_t to = 0;
  // The datagram was longer than the receive buffer and has been cut.
  bool truncated = false;
};

class UdpSocket {
public:
  struct Options {
    bool reuseAddress = false;
    bool broadcast = false;
    // Report each datagram's destination address (needed on a socket bound to 0.0.0.0).
    bool destinationAddress = false;
  };

  // Binds a new socket; throws std::runtime_error with a message that names the endpoint.
  static UdpSocket Bind(const Endpoint &local, const Options &options);

  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket &&other) noexcept;
  UdpSocket &operator=(UdpSocket &&other) noexcept;
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  Endpoint local() const;

  // The next waiting datagram, or nothing when none is waiting.
  std::optional<Datagram> receive();
  // Sends one datagram; returns 0 or the errno of the failure.
  int sendTo(std::span<const std::uint8_t> bytes, const Endpoint &to);

private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

} // namespace hx300sim
