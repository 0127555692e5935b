#include "nald_socket.h"

#include "wire/reply_acceptor.h"
#include "wire/request_builder.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

SOCKADDR_IN devicesBroadcast() {
  SOCKADDR_IN destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(CNaldSocket::kDevicePort);
  destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  return destination;
}

// Sends one datagram out of `interface`, whatever the routes say: the interface and
// the source address go with the datagram (IP_PKTINFO), so the socket stays one
// socket on every interface and needs no privilege. Returns 0 or the errno.
int sendByInterface(SOCKET socket, std::span<const std::uint8_t> packet,
                    const SOCKADDR_IN &destination, const nald::BroadcastInterface &interface) {
  iovec part{const_cast<std::uint8_t *>(packet.data()), packet.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  msghdr message{};
  message.msg_name = const_cast<SOCKADDR_IN *>(&destination);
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
  info.ipi_ifindex = static_cast<int>(interface.index);
  info.ipi_spec_dst.s_addr = interface.address;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  for (;;) {
    if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
      return 0;
    if (errno != EINTR)
      return errno;
  }
}

} // namespace

CNaldSocket::CNaldSocket(nald::LibraryState &library) : m_library(library) {
  m_library.responseQueue.MakeRoom(nald::ResponseQueue::kRoomMadeBySocket);
}

CNaldSocket::~CNaldSocket() {
  *m_alive = false;
  m_library.responseQueue.Clear();
}

BOOL CNaldSocket::Open() {
  if (!Create(0, SOCK_DGRAM, FD_READ, nullptr))
    return FALSE;
  const std::int32_t enable = 1;
  if (!SetSockOpt(SO_BROADCAST, &enable, sizeof enable, SOL_SOCKET))
    return FALSE;
  std::int32_t value = 0;
  int length = sizeof value;
  // A successful read counts whatever value it gives.
  if (!GetSockOpt(SO_BROADCAST, &value, &length, SOL_SOCKET) && value == 0)
    return FALSE;
  // Replies wait in the kernel while the window is busy, and the kernel drops what
  // does not fit: ask for room for a few thousand of them. The system caps the size
  // at its limit (net.core.rmem_max); a smaller buffer is no reason to fail.
  const std::int32_t receiveBuffer = kReceiveBufferRequest;
  SetSockOpt(SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer, SOL_SOCKET);
  return TRUE;
}

int CNaldSocket::SendRequest() {
  if (request == nullptr)
    return NALD_ERR_PROTOCOL;
  const nald::BuiltRequest built =
      nald::BuildRequest(*request, m_library.interfaceTable.HostHardwareAddress(),
                         m_library.keyMode, m_library.families);
  if (built.result != NALD_OK)
    return built.result;
  const SOCKADDR_IN destination = devicesBroadcast();
  if (!m_library.broadcastInterfaces.empty())
    return SendByInterfaces(built.packet, destination);
  if (SendTo(built.packet.data(), static_cast<int>(built.packet.size()),
             reinterpret_cast<const SOCKADDR *>(&destination), sizeof destination,
             0) != SOCKET_ERROR)
    return NALD_OK;
  if (GetLastError() == WSAEWOULDBLOCK)
    return NALD_OK; // dropped: the packet is not sent later
  Close();
  return NALD_ERR_SEND_FAILED;
}

int CNaldSocket::SendByInterfaces(std::span<const std::uint8_t> packet,
                                  const SOCKADDR_IN &destination) {
  bool sent = false;
  for (const nald::BroadcastInterface &interface : m_library.broadcastInterfaces) {
    const int error = sendByInterface(m_hSocket, packet, destination, interface);
    // A full send buffer drops the packet, as the single broadcast does.
    if (error == 0 || error == EAGAIN || error == EWOULDBLOCK) {
      sent = true;
      continue;
    }
    // The interface may have gone down or lost its address since NALD_Init.
    const std::string line = "[NALD]" + std::string(nald::kInterfaceVariable) +
                             ": the request could not leave by " + interface.name + ": " +
                             std::strerror(error) + "\n";
    OutputDebugStringA(line.c_str());
  }
  if (sent)
    return NALD_OK;
  Close();
  return NALD_ERR_SEND_FAILED;
}

int CNaldSocket::TakeResponse(NALD_RESPONSE *destination) {
  nald::ResponseQueue &queue = m_library.responseQueue;
  if (queue.Empty() || destination == nullptr)
    return NALD_ERR_NO_RESPONSE;
  taken = &queue.Oldest();
  std::memcpy(destination, taken, sizeof *destination);
  taken = nullptr;
  queue.RemoveOldest();
  return NALD_OK;
}

bool CNaldSocket::HandleDatagram(std::span<const std::uint8_t> datagram,
                                 const SOCKADDR_IN &source) {
  nald::Ipv4Address from;
  std::memcpy(from.data(), &source.sin_addr.s_addr, from.size());
  NALD_RESPONSE record;
  if (!nald::AcceptReply(datagram, from, m_library.keyMode, m_library.families, record))
    return false;
  try {
    m_library.responseQueue.Append(record);
  } catch (const std::bad_alloc &) {
    return false; // no room for it: dropped like a reply that was never accepted
  }
  SendMessageA(m_library.notifyWindow, m_library.notifyMessage, NALD_NOTIFY_RESPONSE, 0);
  return true;
}

int CNaldSocket::Receive(void *lpBuf, int nBufLen, int nFlags) {
  return CAsyncSocket::Receive(lpBuf, nBufLen, nFlags);
}

int CNaldSocket::Send(const void *lpBuf, int nBufLen, int nFlags) {
  return CAsyncSocket::Send(lpBuf, nBufLen, nFlags);
}

void CNaldSocket::OnReceive(int nErrorCode) {
  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  SOCKADDR_IN source{};
  int sourceLength = sizeof source;
  const int received = ReceiveFrom(buffer.data(), static_cast<int>(buffer.size()),
                                   reinterpret_cast<SOCKADDR *>(&source), &sourceLength, 0);
  if (received == SOCKET_ERROR) {
    // Nothing of the buffer is interpreted: it holds at most the beginning of a
    // datagram that did not fit.
    PostMessageA(m_library.notifyWindow, m_library.notifyMessage,
                 static_cast<WPARAM>(static_cast<LPARAM>(NALD_NOTIFY_RECEIVE_ERROR)), 0);
    return;
  }
  const std::shared_ptr<bool> alive = m_alive;
  if (!HandleDatagram(std::span(buffer.data(), static_cast<std::size_t>(received)), source))
    return;
  if (*alive)
    CAsyncSocket::OnReceive(nErrorCode);
}
