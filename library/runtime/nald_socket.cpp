#include "nald_socket.h"

#include "interface_send.h"
#include "wire/reply_acceptor.h"
#include "wire/request_builder.h"

#include <netinet/in.h>

#include <array>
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
  // A failed send closed the socket for good: nothing more is tried on it.
  if (m_hSocket == INVALID_SOCKET)
    return NALD_ERR_SEND_FAILED;
  bool socketFailed = true;
  for (const std::string &name : m_library.broadcastInterfaces) {
    const nald::InterfaceSend sent = nald::SendByInterface(m_hSocket, packet, destination, name);
    if (sent.outcome != nald::InterfaceSendOutcome::Failed)
      socketFailed = false;
    if (sent.outcome == nald::InterfaceSendOutcome::Sent)
      continue;
    std::string line = std::string("[NALD]") + nald::kInterfaceVariable + ": ";
    line.append(sent.outcome == nald::InterfaceSendOutcome::Unavailable
                    ? "the request is dropped on "
                    : "the request could not leave by ");
    line.append(name).append(": ").append(sent.reason).append("\n");
    OutputDebugStringA(line.c_str());
  }
  // An interface that is gone, down or without an address for a moment (a cable
  // pulled, a new lease, an adapter plugged in again) loses the request like a
  // full send buffer does: the caller hears no reply and asks again, and the next
  // request leaves once the interface is back. Only when the socket itself failed
  // on every interface is it closed.
  if (!socketFailed)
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
