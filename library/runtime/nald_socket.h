// The library's UDP socket: it broadcasts request packets to port 4000 and
// receives the devices' replies. Accepted replies become response records at the
// end of the response queue and are announced to the caller's window.
#pragma once

#include "library_state.h"
#include "nald.h"

#include <afxsock.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class CNaldSocket : public CAsyncSocket {
public:
  // Room for one datagram; a longer one fails the receive.
  static constexpr int kReceiveBufferSize = 1513;
  static constexpr u_short kDevicePort = 4000;
  // The socket receive buffer asked for, in bytes.
  static constexpr std::int32_t kReceiveBufferRequest = 4 * 1024 * 1024;

  // Makes room for ResponseQueue::kRoomMadeBySocket records in the queue (throws
  // std::bad_alloc when it cannot).
  explicit CNaldSocket(nald::LibraryState &library);
  // Discards the records waiting in the queue; its room stays.
  ~CNaldSocket() override;

  // Opens the socket: a datagram socket on a port of the system's choice with read
  // notifications, broadcasting enabled. FALSE when any step fails.
  BOOL Open();

  // Builds the packet of the request in `request` and broadcasts it: once by the
  // system's route, or once by each interface that NALD_INTERFACE chose, with the
  // same bytes. Returns 0 (sent, or dropped: the send would have blocked, or a
  // chosen interface is gone, down or without an address just now), -6 (the send
  // failed, with chosen interfaces by an error of the socket on every one of them:
  // the socket is now closed and nothing is sent on it any more) or -9 (the
  // protocol id is not handled).
  int SendRequest();

  // Copies the oldest waiting record to `destination` and removes it. Returns 0,
  // or -15 when no record waits (the destination is then untouched).
  int TakeResponse(NALD_RESPONSE *destination);

  // What the receive handler does with a received datagram of datagram.size()
  // bytes: accepted replies are queued and announced with wParam 1. Returns
  // whether the datagram became a record.
  bool HandleDatagram(std::span<const std::uint8_t> datagram, const SOCKADDR_IN &source);

  // The request being sent; set by NALD_SendData around SendRequest.
  const NALD_REQUEST *request = nullptr;
  // The record that TakeResponse is handing out.
  const NALD_RESPONSE *taken = nullptr;

protected:
  int Receive(void *lpBuf, int nBufLen, int nFlags = 0) override;
  int Send(const void *lpBuf, int nBufLen, int nFlags = 0) override;
  void OnReceive(int nErrorCode) override;

private:
  // The broadcast of `packet` by each chosen interface; each interface that does
  // not carry it is traced, and only a failure of the socket on all of them fails
  // the send.
  int SendByInterfaces(std::span<const std::uint8_t> packet, const SOCKADDR_IN &destination);

  nald::LibraryState &m_library;
  // Cleared when the object goes, so that a receive handler whose notification
  // ended the library (NALD_Terminate from the window procedure) stops touching it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
