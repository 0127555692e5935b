// A request's datagram sent out of one interface that NALD_INTERFACE named,
// whatever the routes say. The interface is found by its name at each send: its
// index changes when an adapter is plugged in again, and its address with each new
// lease, while the library keeps running.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <string>

namespace nald {

enum class InterfaceSendOutcome {
  // Handed to the system, or dropped because the send buffer is full (as the
  // single broadcast by the route drops it).
  Sent,
  // The interface cannot carry it now (it is gone or down, or has no IPv4
  // address): the datagram is dropped, the socket is sound.
  Unavailable,
  // The socket failed.
  Failed,
};

struct InterfaceSend {
  InterfaceSendOutcome outcome = InterfaceSendOutcome::Sent;
  std::string reason; // why it was not sent; empty when it was
};

// Sends `datagram` to `destination` on `socket` (a datagram socket with
// broadcasts enabled) out of the interface called `name`, with the interface's
// current address as the source. Needs no privilege.
InterfaceSend SendByInterface(int socket, std::span<const std::uint8_t> datagram,
                              const sockaddr_in &destination, const std::string &name);

} // namespace nald
