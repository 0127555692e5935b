#include "interface_send.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace nald {
namespace {

// The errors by which the system says that the interface, not the socket, cannot
// carry a datagram now: it is gone, down, or without an address to send from.
bool interfaceUnavailable(int error) {
  switch (error) {
  case ENODEV:
  case ENETDOWN:
  case ENETUNREACH:
  case EADDRNOTAVAIL:
  case EHOSTUNREACH:
    return true;
  default:
    return false;
  }
}

InterfaceSend outcomeOf(int error) {
  if (error == 0 || error == EAGAIN || error == EWOULDBLOCK)
    return {};
  return {interfaceUnavailable(error) ? InterfaceSendOutcome::Unavailable
                                      : InterfaceSendOutcome::Failed,
          std::strerror(error)};
}

// The outcome of a failed look-up of the interface's index or address.
InterfaceSend lookUpFailure(int error) {
  if (error == ENODEV)
    return {InterfaceSendOutcome::Unavailable, "no such interface"};
  if (error == EADDRNOTAVAIL)
    return {InterfaceSendOutcome::Unavailable, "no IPv4 address"};
  return outcomeOf(error);
}

} // namespace

InterfaceSend SendByInterface(int socket, std::span<const std::uint8_t> datagram,
                              const sockaddr_in &destination, const std::string &name) {
  // Two requests to the system on the library's own socket: cheap beside the send,
  // and always the interface of this moment.
  ifreq item{};
  std::memcpy(item.ifr_name, name.data(), std::min(name.size(), sizeof item.ifr_name - 1));
  if (::ioctl(socket, SIOCGIFINDEX, &item) != 0)
    return lookUpFailure(errno);
  const int index = item.ifr_ifindex;
  // Without an IPv4 address of its own the system would send the datagram with
  // another interface's address as its source, which a device on this segment
  // may have no way to answer: the interface counts as unavailable.
  if (::ioctl(socket, SIOCGIFADDR, &item) != 0)
    return lookUpFailure(errno);

  // The interface and the source address go with the datagram (IP_PKTINFO), so the
  // socket stays one socket on every interface. No source address is given: for a
  // broadcast out of a given interface the system takes that interface's address
  // of the moment.
  iovec part{const_cast<std::uint8_t *>(datagram.data()), datagram.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in *>(&destination);
  message.msg_namelen = sizeof destination;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr *header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = index;
  info.ipi_spec_dst.s_addr = INADDR_ANY;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  for (;;) {
    if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
      return {};
    if (errno != EINTR)
      return outcomeOf(errno);
  }
}

} // namespace nald
