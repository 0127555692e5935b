/*
 * Runs one simulated device's side of the management protocol over two UDP sockets on an event
 * loop. Each datagram is logged, filtered by destination address and target hardware address, and
 * parsed. It is then judged by password if its protocol carries one and answered from state_ by
 * answer or answerWdcp. reply applies the configured faults, and transmit sends the result from
 * the unicast socket. Requests change state_ in place, while identity_ and faults_ are copies
 * fixed at construction. Delayed replies run as timers, and their ids are kept so that the
 * destructor can cancel the ones still pending.
 */
#include "management/management_server.h"

#include "common/hex.h"
#include "management/wdcp_layout.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>

namespace hx300sim {

ManagementServer::ManagementServer(EventLoop &loop, Log &log, const DeviceIdentity &identity,
                                   const DeviceState &initial, const ManagementFaults &faults)
    : loop_(loop), log_(log), identity_(identity), state_(initial), faults_(faults) {
  // Both sockets use reuseAddress, so several devices can bind the same port. Only the wildcard
  // socket asks for each datagram's destination address.
  UdpSocket::Options shared{.reuseAddress = true, .broadcast = true, .destinationAddress = true};
  broadcastSocket_ = UdpSocket::Bind(Endpoint{INADDR_ANY, identity_.port}, shared);
  UdpSocket::Options own{.reuseAddress = true, .broadcast = true, .destinationAddress = false};
  unicastSocket_ = UdpSocket::Bind(Endpoint{identity_.address, identity_.port}, own);
  // The callbacks capture this, which is why the destructor unwatches both descriptors.
  loop_.watch(broadcastSocket_.fd(), [this] { onReadable(broadcastSocket_); });
  loop_.watch(unicastSocket_.fd(), [this] { onReadable(unicastSocket_); });
}

// Pending delayed replies capture this, so they are cancelled before the server goes away.
ManagementServer::~ManagementServer() {
  for (auto id : delayedReplies_)
    loop_.cancel(id);
  loop_.unwatch(broadcastSocket_.fd());
  loop_.unwatch(unicastSocket_.fd());
}

// Reads until receive yields nothing and handles each datagram in arrival order.
void ManagementServer::onReadable(UdpSocket &socket) {
  while (auto datagram = socket.receive())
    handle(*datagram);
}

bool ManagementServer::addressedToDevice(in_addr_t destination) const {
  in_addr_t netmask = state_.addresses[1];
  in_addr_t subnetBroadcast = (identity_.address & netmask) | ~netmask;
  return destination == identity_.address || destination == INADDR_BROADCAST ||
         destination == subnetBroadcast;
}

void ManagementServer::logIgnored(const Datagram &datagram, const std::string &reason) {
  log_.write(log_.event("ignored")
                 .text("channel", "management")
                 .text("from", datagram.from.str())
                 .text("reason", reason));
}

void ManagementServer::logFault(std::string_view fault, const Request &request,
                                const JsonLine &details) {
  auto line = log_.event("fault");
  line.text("fault", fault)
      .text("protocol", request.info->name)
      .number("sequence", request.sequence);
  if (!details.empty())
    line.object("details", details);
  log_.write(line);
}

void ManagementServer::handle(const Datagram &datagram) {
  // Every datagram is logged before any filter, so ignored ones still show up.
  auto received = log_.event("received");
  received.text("channel", "management")
      .text("from", datagram.from.str())
      .text("to", AddressText(datagram.to))
      .unsignedNumber("length", datagram.bytes.size())
      .text("bytes", ToHex(datagram.bytes));
  DescribePacket(datagram.bytes, received);
  log_.write(received);

  if (!addressedToDevice(datagram.to))
    return logIgnored(datagram, "addressed to " + AddressText(datagram.to));
  // How a request is parsed depends on the key mode. A string alternative carries the reason for
  // ignoring the datagram.
  auto parsed = ParseRequest(datagram.bytes, identity_.keyMode);
  if (auto *reason = std::get_if<std::string>(&parsed))
    return logIgnored(datagram, *reason);
  const Request &request = std::get<Request>(parsed);

  // A password-carrying request for another hardware address is ignored rather than refused, so
  // only the addressed device answers it.
  if (request.info->hasPassword && request.targetMac != identity_.mac)
    return logIgnored(datagram, "addressed to the device " + MacText(request.targetMac));
  // Protocols without a password count as accepted and skip checkPassword, so no password line is
  // logged for them.
  bool accepted = !request.info->hasPassword || checkPassword(request);
  if (auto bytes = answer(request, accepted))
    reply(request, std::move(*bytes), datagram.from);
}

bool ManagementServer::checkPassword(const Request &request) {
  // All bytes of the 12-byte Password are compared, including the zero padding after the password.
  bool matches = request.password == identity_.password;
  bool accepted = matches && !faults_.refusePassword;
  auto line = log_.event("password");
  line.text("protocol", request.info->name)
      .number("sequence", request.sequence)
      .flag("accepted", accepted)
      .text("received_hex", ToHex(request.password));
  line.text("reason", !matches   ? "wrong password"
                      : accepted ? "password matches"
                                 : "right password refused by --refuse-password");
  log_.write(line);
  // A wrong password is not a fault. Only a right password refused by refusePassword logs one.
  if (matches && !accepted)
    logFault("refuse-password", request);
  return accepted;
}

std::optional<std::vector<std::uint8_t>> ManagementServer::answer(const Request &request,
                                                                  bool accepted) {
  // A refused request still gets an answer that carries identity_.refusal, which is (1, 2) by
  // default, in the cases below that use outcome.
  const Outcome outcome = accepted ? kSuccess : identity_.refusal;
  switch (request.protocol()) {
  case wire::Protocol::APDP:
  case wire::Protocol::ConfigQuery:
    // APDP and ConfigQuery never look at accepted. Any operation other than a query is logged and
    // gets no reply.
    if (request.operation != wire::kOperationQuery) {
      log_.write(log_.event("ignored")
                     .text("channel", "management")
                     .text("reason", "operation " + std::to_string(request.operation) + " of " +
                                         std::string(request.info->name) + " is not a request"));
      return std::nullopt;
    }
    if (request.protocol() == wire::Protocol::APDP)
      return DiscoveryReply(request, state_, identity_.mac);
    return ConfigQueryReply(request, state_, identity_.mac, identity_.keyMode);

  case wire::Protocol::IpSettings:
    // Addresses are copied only on an accepted set, in network byte order straight from the
    // request. A query or a refused set still gets a result reply.
    if (accepted && request.operation == wire::kOperationSet) {
      for (std::size_t i = 0; i < kAddressCount; ++i)
        std::memcpy(&state_.addresses[i], request.bytes.data() + wire::kIpSettingsAddressOffsets[i],
                    4);
      log_.write(log_.event("ip-settings-applied")
                     .text("address", AddressText(state_.addresses[0]))
                     .text("netmask", AddressText(state_.addresses[1]))
                     .text("gateway", AddressText(state_.addresses[2]))
                     .text("note", "reported addresses only; the sockets stay where they are"));
    }
    return ResultReply(request, identity_.mac, identity_.keyMode, outcome);

  case wire::Protocol::WDCP:
    return answerWdcp(request, accepted);

  case wire::Protocol::BlockTransfer:
    if (!accepted)
      return ResultReply(request, identity_.mac, identity_.keyMode, outcome);
    // An accepted set stores the block and gets a result reply. Any other accepted operation reads
    // the stored block back.
    if (request.operation == wire::kOperationSet) {
      std::memcpy(state_.storedBlock.data(), request.bytes.data() + wire::kRequestBlockOffset,
                  wire::kBlockSize);
      log_.write(log_.event("block-stored")
                     .number("sequence", request.sequence)
                     .text("first_bytes", ToHex(std::span(state_.storedBlock).first(16))));
      return ResultReply(request, identity_.mac, identity_.keyMode, outcome);
    }
    return BlockReadReply(request, identity_.mac, state_, outcome);

  case wire::Protocol::BareCommand:
    log_.write(log_.event("no-reply")
                   .text("protocol", request.info->name)
                   .number("sequence", request.sequence)
                   .text("reason", "BareCommand is never answered"));
    return std::nullopt;
  }
  // Reached only for a protocol value that the switch does not name.
  return std::nullopt;
}

std::vector<std::uint8_t> ManagementServer::answerWdcp(const Request &request, bool accepted) {
  // A refusal answers with identity_.refusal. Past this point every path replies with kSuccess.
  if (!accepted)
    return ResultReply(request, identity_.mac, identity_.keyMode, identity_.refusal);
  if (request.operation == wire::kOperationSet) {
    // The request is decoded into a copy, so a request that turns out to be only a password check
    // leaves state_ untouched.
    DeviceState carried = state_;
    ReadWdcpConfiguration(request.bytes, identity_.keyMode, carried);
    if (IsPasswordCheckOnly(carried)) {
      log_.write(log_.event("password-check")
                     .number("sequence", request.sequence)
                     .text("note", "no ConfigValue and no device name: nothing applied"));
    } else {
      state_ = carried;
      log_.write(log_.event("config-applied")
                     .number("sequence", request.sequence)
                     .object("config", state_.describe()));
    }
  }
  // Queries and other non-set operations get success without changing any state.
  return ResultReply(request, identity_.mac, identity_.keyMode, kSuccess);
}

void ManagementServer::reply(const Request &request, std::vector<std::uint8_t> bytes,
                             const Endpoint &to) {
  // Faults are applied in a fixed order. Silence drops the reply before any change; the sequence,
  // MAC and magic edits then stack on the same bytes; last, the delay decides when they leave.
  const wire::Protocol protocol = request.protocol();
  if (faults_.silent.contains(protocol)) {
    logFault("silent", request);
    return;
  }
  if (faults_.wrongSequence.contains(protocol)) {
    // The sequence wraps at 16 bits, so request 65535 is answered with 0.
    auto wrong = static_cast<std::uint16_t>(request.sequence + 1);
    wire::WriteNumber(bytes, wire::kSequenceOffset, 2, wrong);
    logFault("wrong-sequence", request, JsonLine().number("sent_sequence", wrong));
  }
  if (faults_.wrongMac.contains(protocol)) {
    // The address that the host compares: the device's own for WDCP, else the host's echo.
    std::size_t offset =
        protocol == wire::Protocol::WDCP ? wire::kReplyDeviceMacOffset : wire::kReplyHostMacOffset;
    // Inverting the address's last byte guarantees that it differs from the original.
    bytes[offset + wire::kMacSize - 1] ^= 0xFF;
    logFault("wrong-mac", request,
             JsonLine().number("altered_offset", static_cast<std::int64_t>(offset)));
  }
  if (faults_.noMagic.contains(protocol)) {
    // Writes the magic's bytes in reverse order over the start of the reply.
    std::reverse_copy(wire::kMagic.begin(), wire::kMagic.end(), bytes.begin());
    logFault("no-magic", request, JsonLine().text("sent_magic", ToHex(std::span(bytes).first(4))));
  }
  if (faults_.delay.count() > 0 && faults_.delayed.contains(protocol)) {
    logFault("delay", request, JsonLine().number("delay_ms", faults_.delay.count()));
    // The id lives in a shared_ptr because the callback needs its own id, which exists only after
    // after() returns. The callback removes the id so that the destructor cancels only timers
    // still pending.
    auto id = std::make_shared<EventLoop::TimerId>();
    *id = loop_.after(faults_.delay, [this, bytes = std::move(bytes), to, id] {
      std::erase(delayedReplies_, *id);
      transmit(bytes, to);
    });
    delayedReplies_.push_back(*id);
    return;
  }
  transmit(bytes, to);
}

void ManagementServer::transmit(const std::vector<std::uint8_t> &bytes, const Endpoint &to) {
  // Every reply leaves from the unicast socket, so its source is the device's own address. sendTo
  // returns an errno value, 0 on success.
  int error = unicastSocket_.sendTo(bytes, to);
  auto line = log_.event(error == 0 ? "sent" : "send-failed");
  line.text("channel", "management")
      .text("from", unicastSocket_.local().str())
      .text("to", to.str())
      .unsignedNumber("length", bytes.size())
      .text("bytes", ToHex(bytes));
  DescribePacket(bytes, line);
  if (error != 0)
    line.text("error", std::strerror(error));
  log_.write(line);
}

} // namespace hx300sim
