// The IPv4 datagram sockets of a TFTP upload: the first socket, which sends the
// write request and hears everyone who sends to its port, and its connected twin
// on the same port, which hears the transfer's peer alone.
#pragma once

#include "indy/tftp_upload.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace Indy::TFTP {

// The failure of a socket call: "Socket Error # N" and the system's text for it.
TransferError SocketFailure(int error);

class UdpSocket {
public:
  // Throws TransferError (FailureClass::SocketError) when the system refuses it.
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;

  int fd() const { return fd_; }

  // 0 when the datagram went out, else the error number.
  int SendTo(std::span<const std::uint8_t> bytes, Endpoint to) const;
  // Sends to the connected peer; 0 or the error number.
  int Send(std::span<const std::uint8_t> bytes) const;

  // What a look at the socket found.
  enum class Arrival {
    Nothing,         // no datagram waits
    Datagram,        // one was taken
    PeerUnreachable, // the connected peer's port is closed (an ICMP report)
  };
  // Takes one waiting datagram without waiting for one: its length in `length`,
  // its sender in `from`. Throws TransferError when the system fails the receive.
  Arrival ReceiveNow(std::span<std::uint8_t> buffer, std::size_t &length, Endpoint &from) const;

  // Opens a second socket on this socket's local port, connected to `peer`, or
  // nothing when the system refuses any step. Address reuse, which the two need
  // for a moment to share the port, is off again on both when this returns,
  // whatever happened. Throws TransferError only when it cannot be switched off
  // on this socket.
  std::unique_ptr<UdpSocket> OpenConnectedTwin(Endpoint peer);

private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  bool SetAddressReuse(bool allow) const;

  int fd_;
  bool connected_ = false;
};

} // namespace Indy::TFTP
