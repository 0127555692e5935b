// The device side of the management protocol: receives the host's broadcast requests
// on UDP port 4000, judges passwords, applies configurations and answers from the
// device's own address, committing the faults it was told to.
#pragma once

#include "common/event_loop.h"
#include "common/log.h"
#include "common/udp_socket.h"
#include "management/device_identity.h"
#include "management/device_state.h"
#include "management/faults.h"

namespace hx300sim {

class ManagementServer {
public:
  // Binds 0.0.0.0:port (shared with other simulated devices, for the broadcasts) and
  // address:port (unicasts, and the source of every reply). Throws std::runtime_error.
  ManagementServer(EventLoop &loop, Log &log, const DeviceIdentity &identity,
                   const DeviceState &initial, const ManagementFaults &faults);
  ~ManagementServer();
  ManagementServer(const ManagementServer &) = delete;
  ManagementServer &operator=(const ManagementServer &) = delete;

  const DeviceState &state() const { return state_; }

private:
  void onReadable(UdpSocket &socket);
  void handle(const Datagram &datagram);
  bool addressedToDevice(in_addr_t destination) const;
  // Logs the password decision; true when the request may proceed.
  bool checkPassword(const Request &request);
  std::optional<std::vector<std::uint8_t>> answer(const Request &request, bool accepted);
  std::vector<std::uint8_t> answerWdcp(const Request &request, bool accepted);
  void reply(const Request &request, std::vector<std::uint8_t> bytes, const Endpoint &to);
  void transmit(const std::vector<std::uint8_t> &bytes, const Endpoint &to);
  void logIgnored(const Datagram &datagram, const std::string &reason);
  void logFault(std::string_view fault, const Request &request, const JsonLine &details = {});

  EventLoop &loop_;
  Log &log_;
  DeviceIdentity identity_;
  DeviceState state_;
  ManagementFaults faults_;
  UdpSocket broadcastSocket_;
  UdpSocket unicastSocket_;
  std::vector<EventLoop::TimerId> delayedReplies_;
};

} // namespace hx300sim
