#include "udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Indy::TFTP {
namespace {

sockaddr_in SocketAddress(Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

// The errors by which the kernel passes on an ICMP report about a connected
// socket's peer.
bool IsNetworkReport(int error) {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
         error == EHOSTDOWN || error == ENETDOWN || error == EPROTO || error == EMSGSIZE;
}

} // namespace

TransferError SocketFailure(int error) {
  return TransferError(
      Failure{FailureClass::SocketError,
              "Socket Error # " + std::to_string(error) + "\n" + std::strerror(error)});
}

UdpSocket::UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0)
    throw SocketFailure(errno);
}

UdpSocket::~UdpSocket() {
  close(fd_);
}

int UdpSocket::SendTo(std::span<const std::uint8_t> bytes, Endpoint to) const {
  const sockaddr_in address = SocketAddress(to);
  for (;;) {
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&address),
               sizeof address) >= 0)
      return 0;
    if (errno != EINTR)
      return errno;
  }
}

// The route is the socket's own, not looked up for every datagram. An ICMP
// report that the socket holds from earlier fails one send and is cleared by it;
// the datagram then goes out with the next try, as it would from an unconnected
// socket.
int UdpSocket::Send(std::span<const std::uint8_t> bytes) const {
  for (int reports = 0;;) {
    if (send(fd_, bytes.data(), bytes.size(), 0) >= 0)
      return 0;
    if (errno == EINTR || (IsNetworkReport(errno) && reports++ == 0))
      continue;
    return errno;
  }
}

UdpSocket::Arrival UdpSocket::ReceiveNow(std::span<std::uint8_t> buffer, std::size_t &length,
                                         Endpoint &from) const {
  sockaddr_in address{};
  socklen_t addressLength = sizeof address;
  const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&address), &addressLength);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      return Arrival::Nothing;
    // A connected socket hears of the ICMP errors that its peer's address sends
    // back; the unconnected socket never does. "Port unreachable" means that the
    // peer has closed its side of the transfer; the other reports (a route or a
    // host that is away for a moment) do not stop the transfer: it waits on until
    // the peer answers or the wait ends.
    if (connected_ && errno == ECONNREFUSED)
      return Arrival::PeerUnreachable;
    if (connected_ && IsNetworkReport(errno))
      return Arrival::Nothing;
    throw SocketFailure(errno);
  }
  length = static_cast<std::size_t>(n);
  from = Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  return Arrival::Datagram;
}

// The kernel hands each datagram to the socket that matches it most closely, so
// the peer's datagrams then queue on the twin alone: a flood from other senders
// that fills the first socket's queue cannot crowd them out. Two sockets share a
// port only while both allow it; both stop allowing it at once, so no third
// socket can join.
std::unique_ptr<UdpSocket> UdpSocket::OpenConnectedTwin(Endpoint peer) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) != 0 || local.sin_port == 0 ||
      !SetAddressReuse(true))
    return nullptr;
  // From here on, address reuse is switched off again on every path. The twin's
  // socket() fails too when the process has no descriptor left (EMFILE): the
  // transfer then goes on with the first socket alone.
  std::unique_ptr<UdpSocket> twin;
  if (const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); fd >= 0) {
    twin.reset(new UdpSocket(fd));
    const sockaddr_in remote = SocketAddress(peer);
    const bool opened =
        twin->SetAddressReuse(true) &&
        bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0;
    if (!twin->SetAddressReuse(false) || !opened)
      twin.reset(); // closing it ends its part in the port
  }
  if (!SetAddressReuse(false)) {
    const int error = errno;
    twin.reset();
    throw SocketFailure(error);
  }
  if (twin)
    twin->connected_ = true;
  return twin;
}

bool UdpSocket::SetAddressReuse(bool allow) const {
  const int value = allow ? 1 : 0;
  return setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

} // namespace Indy::TFTP
