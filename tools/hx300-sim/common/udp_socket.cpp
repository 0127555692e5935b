/*
 * Wraps IPv4 UDP sockets: Bind opens a non-blocking, close-on-exec socket, sets the chosen options
 * and binds it; receive() uses recvmsg to learn the sender, whether the datagram was cut and, with
 * IP_PKTINFO, its destination; sendTo reports errno. UdpSocket owns its descriptor alone, is
 * move-only and closes it when destroyed.
 */
#include "common/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace hx300sim {
namespace {

// Large enough for a TFTP data packet of the largest block size (65464 + 4 bytes).
constexpr std::size_t kReceiveBufferSize = 65536;

// The message names the option and the local endpoint, so a failure at startup shows which socket
// failed.
void setFlag(int fd, int level, int option, const char *name, const Endpoint &local) {
  int one = 1;
  if (setsockopt(fd, level, option, &one, sizeof one) != 0)
    throw std::runtime_error("cannot set " + std::string(name) + " on the socket for " +
                             local.str() + ": " + std::strerror(errno));
}

} // namespace

std::string AddressText(in_addr_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::optional<in_addr_t> ParseAddress(const std::string &text) {
  in_addr a{};
  // inet_pton returns 1 only for a complete a.b.c.d address, so text such as "10.1" gives nothing.
  if (inet_pton(AF_INET, text.c_str(), &a) != 1)
    return std::nullopt;
  return a.s_addr;
}

std::string Endpoint::str() const {
  return AddressText(address) + ":" + std::to_string(port);
}

sockaddr_in Endpoint::sockaddr() const {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  // The port becomes network order only here and returns to host order in From, so Endpoint always
  // holds host order.
  addr.sin_port = htons(port);
  return addr;
}

Endpoint Endpoint::From(const sockaddr_in &addr) {
  return Endpoint{addr.sin_addr.s_addr, ntohs(addr.sin_port)};
}

UdpSocket UdpSocket::Bind(const Endpoint &local, const Options &options) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    throw std::runtime_error("cannot open a UDP socket: " + std::string(std::strerror(errno)));
  // Wrapped at once so that the destructor closes the descriptor if a setsockopt or the bind below
  // throws.
  UdpSocket sock(fd);
  if (options.reuseAddress)
    setFlag(fd, SOL_SOCKET, SO_REUSEADDR, "SO_REUSEADDR", local);
  if (options.broadcast)
    setFlag(fd, SOL_SOCKET, SO_BROADCAST, "SO_BROADCAST", local);
  if (options.destinationAddress)
    setFlag(fd, IPPROTO_IP, IP_PKTINFO, "IP_PKTINFO", local);
  sockaddr_in addr = local.sockaddr();
  if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
    // Saved before building the message, whose calls may change errno.
    int error = errno;
    std::string hint;
    if (error == EADDRNOTAVAIL)
      hint = " (is the address configured on an interface of this network namespace?)";
    else if (error == EACCES)
      hint = " (ports below 1024 need privileges; inside scripts/testnet they are available)";
    throw std::runtime_error("cannot bind UDP " + local.str() + ": " + std::strerror(error) + hint);
  }
  // Moved out, so the descriptor stays open in the returned socket.
  return sock;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0)
    close(fd_);
}

UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept {
  if (this != &other) {
    // Closes its own descriptor before taking the other's; the self check keeps a self-move from
    // closing the descriptor it keeps.
    if (fd_ >= 0)
      close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Endpoint UdpSocket::local() const {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length);
  return Endpoint::From(addr);
}

std::optional<Datagram> UdpSocket::receive() {
  Datagram datagram;
  // 65536 bytes; a longer datagram sets MSG_TRUNC and keeps only what fits.
  datagram.bytes.resize(kReceiveBufferSize);
  sockaddr_in from{};
  iovec iov{datagram.bytes.data(), datagram.bytes.size()};
  // Room for one in_pktinfo message; aligned because the CMSG macros read cmsghdr fields in place.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(fd_, &message, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // With MSG_DONTWAIT an empty queue fails with EAGAIN and, like any other error, gives nothing.
  if (n < 0)
    return std::nullopt;
  datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
  // n never exceeds the buffer size, even when cut, so this resize only shrinks.
  datagram.bytes.resize(static_cast<std::size_t>(n));
  datagram.from = Endpoint::From(from);
  datagram.to = local().address;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      datagram.to = info.ipi_addr.s_addr;
    }
  }
  return datagram;
}

int UdpSocket::sendTo(std::span<const std::uint8_t> bytes, const Endpoint &to) {
  sockaddr_in addr = to.sockaddr();
  ssize_t n;
  do {
    n = sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&addr),
               sizeof addr);
  } while (n < 0 && errno == EINTR);
  // errno is read right after the failing call; on this non-blocking socket a full send buffer
  // gives EAGAIN instead of waiting.
  return n < 0 ? errno : 0;
}

} // namespace hx300sim
