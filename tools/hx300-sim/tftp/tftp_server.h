// The device's TFTP write server: accepts write requests on its port 69, negotiates the
// block size, receives the image from a new port of its own, stores it and logs its
// size and SHA-256. Several uploads may run at once.
#pragma once

#include "common/event_loop.h"
#include "common/log.h"
#include "common/udp_socket.h"
#include "tftp/image_store.h"
#include "tftp/tftp_settings.h"

#include <map>
#include <memory>

namespace hx300sim {

class TftpServer {
public:
  // Binds address:port; throws std::runtime_error.
  TftpServer(EventLoop &loop, Log &log, ImageStore &store, const TftpSettings &settings,
             const TftpFaults &faults);
  // Unfinished uploads are given up and their temporary files removed.
  ~TftpServer();
  TftpServer(const TftpServer &) = delete;
  TftpServer &operator=(const TftpServer &) = delete;

  Endpoint endpoint() const { return listener_.local(); }

private:
  struct Transfer;

  void onListenerReadable();
  void onRequest(const Datagram &datagram);
  void startUpload(const Datagram &datagram, const tftp::TransferRequest &request);
  void onTransferReadable(Transfer &transfer, UdpSocket &socket);
  void onTransferDatagram(Transfer &transfer, UdpSocket &socket, const Datagram &datagram);
  void onData(Transfer &transfer, const Datagram &datagram);
  void onTimer(Transfer &transfer);

  // Sends the acknowledgement `packet` as answer number `index` (0: the write request)
  // unless a drop fault takes it; it is kept for repeats either way. Answers to data
  // blocks go out after the --tftp-ack-delay.
  void acknowledge(Transfer &transfer, std::vector<std::uint8_t> packet, std::uint64_t index,
                   bool last);
  // Sends the acknowledgement kept as the last answer, a second time right after the
  // first when `duplicateOf` (the answer's number) is given: the --duplicate-ack fault.
  void sendLastAnswer(Transfer &transfer, std::optional<std::uint64_t> duplicateOf);
  // The same once the --tftp-ack-delay has passed.
  void sendPacedAck(Transfer &transfer, std::optional<std::uint64_t> duplicateOf);
  void repeatLastAnswer(Transfer &transfer, std::string_view why);
  void send(Transfer &transfer, UdpSocket &socket, std::span<const std::uint8_t> packet);
  void sendFromNewPort(std::span<const std::uint8_t> packet, const Endpoint &to);
  void armTimer(Transfer &transfer, std::chrono::milliseconds delay);
  void fail(Transfer &transfer, const std::string &reason);
  void end(Transfer &transfer);
  void reapEnded();
  void logPacket(std::string_view event, std::optional<std::uint64_t> transfer,
                 const Endpoint &from, const Endpoint &to, std::span<const std::uint8_t> packet);
  void logFault(const Transfer &transfer, std::string_view fault, const JsonLine &details = {});

  EventLoop &loop_;
  Log &log_;
  ImageStore &store_;
  TftpSettings settings_;
  TftpFaults faults_;
  UdpSocket listener_;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::uint64_t uploadsStarted_ = 0;
};

} // namespace hx300sim
