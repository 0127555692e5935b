/*
 * Runs a TFTP server that only accepts writes. A listening socket takes requests, and each
 * accepted upload gets its own Transfer with a fresh port, a temporary image and one timer.
 * Requests flow through onRequest, startUpload and acknowledge. Data flows through
 * onTransferReadable, onTransferDatagram, onData, acknowledge and armTimer, and timers lead to
 * onTimer, which repeats the last answer, closes the transfer or fails it. Event-loop callbacks
 * capture a transfer id and look it up in transfers_. Ending a transfer only marks it, and
 * reapEnded erases ended transfers once a callback is done with them. Configured faults apply to
 * every upload, or only to the first ones when a limit is set.
 */
#include "tftp/tftp_server.h"

#include "common/hex.h"
#include "common/text.h"
#include "tftp/option_negotiation.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace hx300sim {

struct TftpServer::Transfer {
  std::uint64_t id = 0; // also the upload's number, counted from 1
  Endpoint peer;
  // The port that answers the write request, and (with --reply-port-other) the other
  // port that acknowledges the data.
  UdpSocket answerSocket;
  UdpSocket dataSocket;
  // The agreed block size; a data payload shorter than this marks the last block.
  std::size_t blockSize = tftp::kDefaultBlockSize;
  // How long to wait for the next packet before repeating the last answer. It comes from the
  // negotiated timeout or the configured default.
  std::chrono::milliseconds timeout{0};
  std::uint16_t lastBlock = 0; // block number of the last acknowledgement (0: the request)
  // The 1-based count of accepted blocks. Unlike the 16-bit block numbers it does not wrap, and
  // faults refer to blocks by this count.
  std::uint64_t blocksReceived = 0;
  // Every data packet from the peer: repeats, dropped copies and stray blocks included.
  std::uint64_t dataPackets = 0;
  // The last acknowledgement or option acknowledgement, kept so that a timeout or a repeated
  // packet can send it again.
  std::vector<std::uint8_t> lastAnswer;
  // Repeats still allowed before a timeout fails the upload; every accepted block resets it.
  int retriesLeft = 0;
  // The transfer's only retransmission timer while data is expected, and its closing timer once
  // complete.
  std::optional<EventLoop::TimerId> timer;
  // An acknowledgement held back by --tftp-ack-delay; its packet is lastAnswer.
  std::optional<EventLoop::TimerId> pacedAck;
  // Owns the temporary file. It is reset after publishing or when the transfer ends, and an
  // unpublished file is deleted with it.
  std::unique_ptr<ImageStore::Upload> image;
  bool complete = false; // the last block came: only repeats of its acknowledgement remain
  // Set by end(). The Transfer stays in transfers_ until reapEnded, so code further up the stack
  // can still use it.
  bool ended = false;
  // Decided once from the upload's id; every fault check below requires it.
  bool faultsActive = false;
  // These flags let each fault fire at most once per upload.
  bool dropAckDone = false;
  bool dropLastAckDone = false;
  bool duplicateAckDone = false;
  // The data block (counted from 1) whose first copy a drop fault took; 0: none yet.
  // Later copies of it are taken.
  std::uint64_t droppedCopyOf = 0;

  // Acknowledgements of data go out from the extra port when there is one.
  UdpSocket &ackSocket() { return dataSocket.valid() ? dataSocket : answerSocket; }
  // Before any block arrives, the last answer is the reply to the request, which always goes out
  // from the answer port.
  UdpSocket &lastAnswerSocket() { return blocksReceived == 0 ? answerSocket : ackSocket(); }
};

namespace {

JsonLine optionsObject(const std::vector<tftp::Option> &options) {
  JsonLine line;
  for (const auto &option : options)
    line.text(option.name, option.value);
  return line;
}

} // namespace

// The listener is bound with address reuse, and each time it becomes readable onListenerReadable
// runs.
TftpServer::TftpServer(EventLoop &loop, Log &log, ImageStore &store, const TftpSettings &settings,
                       const TftpFaults &faults)
    : loop_(loop), log_(log), store_(store), settings_(settings), faults_(faults),
      listener_(UdpSocket::Bind(Endpoint{settings.address, settings.port},
                                UdpSocket::Options{.reuseAddress = true})) {
  loop_.watch(listener_.fd(), [this] { onListenerReadable(); });
}

TftpServer::~TftpServer() {
  // Complete uploads are ended quietly, while unfinished ones are logged as failed; either way
  // end() deletes any unpublished temporary file.
  for (auto &[id, transfer] : transfers_) {
    if (transfer->ended)
      continue;
    if (transfer->complete)
      end(*transfer);
    else
      fail(*transfer, "the simulator stopped");
  }
  transfers_.clear();
  loop_.unwatch(listener_.fd());
}

void TftpServer::logPacket(std::string_view event, std::optional<std::uint64_t> transfer,
                           const Endpoint &from, const Endpoint &to,
                           std::span<const std::uint8_t> packet) {
  auto line = log_.event(event);
  line.text("channel", "tftp");
  if (transfer)
    line.unsignedNumber("transfer", *transfer);
  line.text("from", from.str())
      .text("to", to.str())
      .unsignedNumber("length", packet.size())
      .text("bytes", ToHex(packet));
  tftp::DescribePacket(packet, line);
  log_.write(line);
}

void TftpServer::logFault(const Transfer &transfer, std::string_view fault,
                          const JsonLine &details) {
  auto line = log_.event("fault");
  line.text("fault", fault).text("protocol", "TFTP").unsignedNumber("transfer", transfer.id);
  if (!details.empty())
    line.object("details", details);
  log_.write(line);
}

void TftpServer::onListenerReadable() {
  // Drains every waiting datagram first, then erases the transfers that ended while those were
  // handled.
  while (auto datagram = listener_.receive())
    onRequest(*datagram);
  reapEnded();
}

// Answers to requests that get no transfer go out from a fresh ephemeral port. A bind failure is
// logged rather than thrown.
void TftpServer::sendFromNewPort(std::span<const std::uint8_t> packet, const Endpoint &to) {
  try {
    UdpSocket socket = UdpSocket::Bind(Endpoint{settings_.address, 0}, {});
    int error = socket.sendTo(packet, to);
    logPacket(error == 0 ? "sent" : "send-failed", std::nullopt, socket.local(), to, packet);
  } catch (const std::exception &e) {
    log_.write(log_.event("error").text("channel", "tftp").text("message", e.what()));
  }
}

void TftpServer::onRequest(const Datagram &datagram) {
  logPacket("received", std::nullopt, datagram.from, listener_.local(), datagram.bytes);
  auto ignore = [&](const std::string &reason) {
    log_.write(log_.event("ignored")
                   .text("channel", "tftp")
                   .text("from", datagram.from.str())
                   .text("reason", reason));
  };
  auto refuse = [&](std::uint16_t code, const std::string &message) {
    log_.write(log_.event("request-refused")
                   .text("from", datagram.from.str())
                   .number("code", code)
                   .text("message", message));
    sendFromNewPort(tftp::ErrorPacket(code, message), datagram.from);
  };

  auto opcode = tftp::OpcodeOf(datagram.bytes);
  // Read requests get through here so they can be refused with an error below; any other packet
  // gets no answer at all.
  if (!opcode || (*opcode != tftp::Opcode::WriteRequest && *opcode != tftp::Opcode::ReadRequest))
    return ignore("not a read or write request");

  // A client that repeats its write request has not seen the answer yet.
  for (auto &[id, transfer] : transfers_) {
    // Only a live transfer with the same peer address and port is considered.
    if (transfer->ended || transfer->peer != datagram.from)
      continue;
    // A client that starts over may have ended its upload with an error packet sent just
    // before this request; it may wait unread on the transfer's port, since the sockets
    // are served in the order of their descriptors. Take what waits there first.
    onTransferReadable(*transfer, transfer->answerSocket);
    if (transfer->dataSocket.valid())
      onTransferReadable(*transfer, transfer->dataSocket);
    if (transfer->ended)
      continue;
    // A complete upload that was only waiting for repeats is closed, and the new request starts a
    // fresh upload.
    if (transfer->complete) {
      end(*transfer);
      break;
    }
    // With no block received yet, the client never saw the answer, so the same answer is sent
    // again instead of starting a second upload.
    if (transfer->blocksReceived == 0)
      return repeatLastAnswer(*transfer, "repeated write request");
    return ignore("write request from a client whose upload is running");
  }

  auto parsed = tftp::ParseTransferRequest(datagram.bytes);
  if (auto *reason = std::get_if<std::string>(&parsed))
    return refuse(tftp::kIllegalOperation, "Malformed request: " + *reason);
  const auto &request = std::get<tftp::TransferRequest>(parsed);
  if (request.opcode == tftp::Opcode::ReadRequest)
    return refuse(tftp::kAccessViolation, "The device accepts write requests only");
  // The mode is compared in any letter case, so "OCTET" is accepted.
  if (ToLower(request.mode) != "octet")
    return refuse(tftp::kIllegalOperation, "Only octet mode is supported");
  startUpload(datagram, request);
}

void TftpServer::startUpload(const Datagram &datagram, const tftp::TransferRequest &request) {
  tftp::Negotiated negotiated;
  // With plainAck, negotiated keeps its defaults: 512-byte blocks, no timeout of its own and no
  // tsize. The answer is then an acknowledgement of block 0.
  if (settings_.plainAck) {
    if (!request.options.empty())
      log_.write(log_.event("options-ignored")
                     .text("reason", "--plain-ack: answering with an acknowledgement of block 0")
                     .object("options", optionsObject(request.options)));
  } else {
    negotiated = tftp::NegotiateOptions(request.options);
  }
  // Checked before any port or file is made. A declared size above the limit gets a disk-full
  // error from a fresh port.
  if (negotiated.transferSize && *negotiated.transferSize > settings_.maxImageSize) {
    std::string message = "Image larger than " + std::to_string(settings_.maxImageSize) + " bytes";
    log_.write(log_.event("request-refused")
                   .text("from", datagram.from.str())
                   .number("code", tftp::kDiskFull)
                   .text("message", message));
    return sendFromNewPort(tftp::ErrorPacket(tftp::kDiskFull, message), datagram.from);
  }

  auto transfer = std::make_unique<Transfer>();
  Transfer &t = *transfer;
  // Ids count every started upload from 1, including uploads that fail to get sockets or a file
  // below.
  t.id = ++uploadsStarted_;
  t.peer = datagram.from;
  t.blockSize = negotiated.blockSize;
  // Example: a negotiated timeout of 3 seconds becomes 3000 ms.
  t.timeout = negotiated.timeout
                  ? std::chrono::duration_cast<std::chrono::milliseconds>(*negotiated.timeout)
                  : settings_.timeout;
  t.retriesLeft = settings_.retries;
  // Example: with the limit at 2, uploads 1 and 2 get the faults and later ones do not; with no
  // limit every upload does.
  t.faultsActive = !faults_.uploads || t.id <= *faults_.uploads;
  try {
    t.answerSocket = UdpSocket::Bind(Endpoint{settings_.address, 0}, {});
    if (faults_.replyPortOther && t.faultsActive)
      t.dataSocket = UdpSocket::Bind(Endpoint{settings_.address, 0}, {});
    t.image = store_.begin();
  } catch (const std::exception &e) {
    log_.write(log_.event("error").text("channel", "tftp").text("message", e.what()));
    return sendFromNewPort(
        tftp::ErrorPacket(tftp::kNotDefined, "The device cannot store the image"), datagram.from);
  }

  const std::uint64_t id = t.id;
  // The callback looks the transfer up by id, so a socket event that comes after the transfer was
  // erased does nothing.
  auto watchSocket = [this, id](UdpSocket &socket, bool answerPort) {
    loop_.watch(socket.fd(), [this, id, answerPort] {
      auto it = transfers_.find(id);
      if (it == transfers_.end())
        return;
      Transfer &tr = *it->second;
      onTransferReadable(tr, answerPort ? tr.answerSocket : tr.dataSocket);
      reapEnded();
    });
  };
  watchSocket(t.answerSocket, true);
  if (t.dataSocket.valid())
    watchSocket(t.dataSocket, false);
  // t stays valid after the move, because the unique_ptr keeps the Transfer at the same address.
  transfers_.emplace(id, std::move(transfer));

  const auto ackDelayMs = static_cast<std::uint64_t>(settings_.ackDelay.count());
  log_.write(log_.event("upload-started")
                 .unsignedNumber("transfer", t.id)
                 .text("peer", t.peer.str())
                 .text("filename", request.filename)
                 .text("mode", request.mode)
                 .object("options_requested", optionsObject(request.options))
                 .object("options_acknowledged", optionsObject(negotiated.acknowledged))
                 .unsignedNumber("block_size", t.blockSize)
                 .text("answer", negotiated.acknowledged.empty() ? "ack 0" : "oack")
                 .text("transfer_port", t.answerSocket.local().str())
                 .unsignedNumber("ack_delay_ms", ackDelayMs));
  if (t.dataSocket.valid())
    logFault(t, "reply-port-other",
             JsonLine()
                 .text("answer_port", t.answerSocket.local().str())
                 .text("data_port", t.dataSocket.local().str()));

  // An error fault at block 0 answers the request itself with the configured error, sent from the
  // answer port.
  if (t.faultsActive && faults_.error && faults_.error->block == 0) {
    logFault(t, "tftp-error",
             JsonLine().unsignedNumber("block", 0).number("code", faults_.error->code));
    send(t, t.answerSocket, tftp::ErrorPacket(faults_.error->code, faults_.error->message));
    return fail(t, "error fault at the write request");
  }
  auto answer = negotiated.acknowledged.empty() ? tftp::AckPacket(0)
                                                : tftp::OptionAckPacket(negotiated.acknowledged);
  // Index 0 marks the answer to the request, and acknowledge never paces it. The timer then waits
  // for block 1.
  acknowledge(t, std::move(answer), 0, false);
  armTimer(t, t.timeout);
}

void TftpServer::onTransferReadable(Transfer &transfer, UdpSocket &socket) {
  // Stops reading once the transfer has ended, and leaves any later datagrams unread.
  while (!transfer.ended) {
    auto datagram = socket.receive();
    if (!datagram)
      break;
    onTransferDatagram(transfer, socket, *datagram);
  }
}

void TftpServer::onTransferDatagram(Transfer &t, UdpSocket &socket, const Datagram &datagram) {
  logPacket("received", t.id, datagram.from, socket.local(), datagram.bytes);
  // A packet from another endpoint gets an error sent from this port, but the transfer's state and
  // timer stay as they are.
  if (datagram.from != t.peer) {
    // Another sender: tell it so and carry on with the upload (RFC 1350, section 4).
    auto error = tftp::ErrorPacket(tftp::kUnknownTransferId, "Unknown transfer ID");
    int failure = socket.sendTo(error, datagram.from);
    logPacket(failure == 0 ? "sent" : "send-failed", t.id, socket.local(), datagram.from, error);
    return;
  }
  auto opcode = tftp::OpcodeOf(datagram.bytes);
  // Counted before any check, so short, out-of-order and dropped data packets all appear in the
  // totals.
  if (opcode == tftp::Opcode::Data)
    ++t.dataPackets;
  // A DATA packet shorter than the block header falls through and is logged as ignored.
  if (opcode == tftp::Opcode::Data && datagram.bytes.size() >= tftp::kBlockHeaderSize)
    return onData(t, datagram);
  if (opcode == tftp::Opcode::Error) {
    // After the last block, an error from the client only closes the transfer; before it, the
    // upload fails.
    if (t.complete)
      return end(t);
    return fail(t, "the client sent an error packet");
  }
  log_.write(log_.event("ignored")
                 .text("channel", "tftp")
                 .unsignedNumber("transfer", t.id)
                 .text("reason", "not a data packet"));
}

void TftpServer::onData(Transfer &t, const Datagram &datagram) {
  const std::uint16_t block = tftp::BlockOf(datagram.bytes);
  const auto payload = std::span(datagram.bytes).subspan(tftp::kBlockHeaderSize);
  auto ignore = [&](const std::string &reason) {
    log_.write(log_.event("ignored")
                   .text("channel", "tftp")
                   .unsignedNumber("transfer", t.id)
                   .text("reason", reason));
  };
  // Example: with lastBlock 3, block 4 is expected; a repeat of block 3 gets the last
  // acknowledgement again, and block 6 is ignored. Once complete, every data packet lands here.
  // The expected number wraps, so block 0 follows 65535.
  if (block != static_cast<std::uint16_t>(t.lastBlock + 1) || t.complete) {
    // blocksReceived > 0 keeps a block 0 from matching the initial lastBlock of 0 before any data
    // has come.
    if (t.blocksReceived > 0 && block == t.lastBlock)
      return repeatLastAnswer(t, t.complete ? "repeated last data block" : "duplicate data block");
    return ignore("data block " + std::to_string(block) + " out of order");
  }
  const std::uint64_t index = t.blocksReceived + 1;
  if (t.faultsActive && t.droppedCopyOf != index) {
    // The first copy of the block is lost on its way in: nothing about the upload changes,
    // and the timer that runs since the last acknowledgement repeats it in time.
    std::string_view fault;
    // Example: with dropData at 2, the first copy of the second block is dropped and its next copy
    // is accepted.
    if (faults_.dropData == index)
      fault = "drop-data";
    else if (faults_.dropLastData && payload.size() < t.blockSize)
      fault = "drop-last-data";
    if (!fault.empty()) {
      t.droppedCopyOf = index;
      return logFault(t, fault,
                      JsonLine()
                          .unsignedNumber("block", index)
                          .unsignedNumber("block_number", block)
                          .unsignedNumber("data_length", payload.size()));
    }
  }
  auto refuse = [&](std::uint16_t code, const std::string &message) {
    send(t, t.ackSocket(), tftp::ErrorPacket(code, message));
    fail(t, message);
  };
  // Refused rather than truncated: a longer payload ends the upload with an error.
  if (payload.size() > t.blockSize)
    return refuse(tftp::kIllegalOperation, "Data packet longer than the block size");
  if (t.faultsActive && faults_.error && faults_.error->block == index) {
    logFault(t, "tftp-error",
             JsonLine().unsignedNumber("block", index).number("code", faults_.error->code));
    send(t, t.ackSocket(), tftp::ErrorPacket(faults_.error->code, faults_.error->message));
    return fail(t, "error fault at data block " + std::to_string(index));
  }
  // The running size is checked, so an upload without tsize is stopped at the first block that
  // would cross the limit.
  if (t.image->size() + payload.size() > settings_.maxImageSize)
    return refuse(tftp::kDiskFull,
                  "Image larger than " + std::to_string(settings_.maxImageSize) + " bytes");
  if (!t.image->append(payload))
    return refuse(tftp::kDiskFull, "The device cannot store the image");

  // The transfer's state advances only after the block has been stored.
  t.blocksReceived = index;
  t.lastBlock = block;
  t.retriesLeft = settings_.retries;
  // Example: with 512-byte blocks, a 1000-byte image arrives as 512 then 488 bytes, so block 2 is
  // last; a 1024-byte image needs an empty third block.
  const bool last = payload.size() < t.blockSize;
  if (last) {
    try {
      // publish throws when closing or linking fails, and the client then gets an error instead of
      // the final acknowledgement.
      StoredImage stored = t.image->publish();
      log_.write(log_.event("upload-complete")
                     .unsignedNumber("transfer", t.id)
                     .text("peer", t.peer.str())
                     .unsignedNumber("size", stored.size)
                     .text("sha256", stored.sha256)
                     .text("path", stored.path.string())
                     .unsignedNumber("blocks", t.blocksReceived)
                     .unsignedNumber("block_size", t.blockSize)
                     .unsignedNumber("data_packets", t.dataPackets));
    } catch (const std::exception &e) {
      return refuse(tftp::kNotDefined, e.what());
    }
    t.image.reset();
    t.complete = true;
  }
  // Example of the wait set below: a 2 s timeout, 3 retries and no ack delay give 8 s after the
  // last block and 2 s after any other block.
  acknowledge(t, tftp::AckPacket(block), index, last);
  // The wait for the next block starts when the acknowledgement has gone out. After the
  // last one, stay as long as the client may repeat its last block.
  armTimer(t, settings_.ackDelay + (last ? t.timeout * (settings_.retries + 1) : t.timeout));
}

void TftpServer::acknowledge(Transfer &t, std::vector<std::uint8_t> packet, std::uint64_t index,
                             bool last) {
  // Stored before any fault is applied, so a dropped acknowledgement is still what a timeout or a
  // repeat sends later.
  t.lastAnswer = std::move(packet);
  if (t.faultsActive) {
    // The drop-ack fault matches the block index, and index 0 stands for the answer to the
    // request.
    if (faults_.dropAck && *faults_.dropAck == index && !t.dropAckDone) {
      t.dropAckDone = true;
      return logFault(t, "drop-ack", JsonLine().unsignedNumber("answer_to_block", index));
    }
    if (last && faults_.dropLastAck && !t.dropLastAckDone) {
      t.dropLastAckDone = true;
      return logFault(t, "drop-last-ack", JsonLine().unsignedNumber("answer_to_block", index));
    }
  }
  // Whether to send the acknowledgement twice is decided here, and sendLastAnswer sends the copy,
  // at once or after the ack delay.
  const bool twice = t.faultsActive && faults_.duplicateAck == index && !t.duplicateAckDone;
  if (twice)
    t.duplicateAckDone = true;
  // Only acknowledgements of data are paced; the answer to the request always goes out at once.
  if (index > 0 && settings_.ackDelay.count() > 0)
    return sendPacedAck(t, twice ? index : std::optional<std::uint64_t>());
  sendLastAnswer(t, twice ? index : std::optional<std::uint64_t>());
}

void TftpServer::sendLastAnswer(Transfer &t, std::optional<std::uint64_t> duplicateOf) {
  // Sends whatever lastAnswer holds when called, so a paced send carries the latest
  // acknowledgement.
  send(t, t.lastAnswerSocket(), t.lastAnswer);
  if (!duplicateOf)
    return;
  logFault(t, "duplicate-ack", JsonLine().unsignedNumber("answer_to_block", *duplicateOf));
  send(t, t.lastAnswerSocket(), t.lastAnswer);
}

void TftpServer::sendPacedAck(Transfer &t, std::optional<std::uint64_t> duplicateOf) {
  // A later acknowledgement answers for an earlier one that is still waiting.
  if (t.pacedAck)
    loop_.cancel(*t.pacedAck);
  const std::uint64_t id = t.id;
  // The callback finds the transfer by id and does nothing if it has ended or is gone.
  t.pacedAck = loop_.after(settings_.ackDelay, [this, id, duplicateOf] {
    auto it = transfers_.find(id);
    if (it == transfers_.end() || it->second->ended)
      return;
    Transfer &tr = *it->second;
    // Cleared before sending, so repeatLastAnswer stops holding back repeats from then on.
    tr.pacedAck.reset();
    sendLastAnswer(tr, duplicateOf);
  });
}

void TftpServer::repeatLastAnswer(Transfer &t, std::string_view why) {
  if (t.pacedAck) {
    // The acknowledgement it asks for is on its way; sending it now too would double it.
    log_.write(log_.event("ignored")
                   .text("channel", "tftp")
                   .unsignedNumber("transfer", t.id)
                   .text("reason", std::string(why) + " while its acknowledgement waits"));
    return;
  }
  log_.write(log_.event("repeat").unsignedNumber("transfer", t.id).text("reason", why));
  // A repeat goes out from the same port as the original answer.
  send(t, t.lastAnswerSocket(), t.lastAnswer);
}

void TftpServer::send(Transfer &t, UdpSocket &socket, std::span<const std::uint8_t> packet) {
  // Send failures are only logged; the timer's repeats are what recover from a lost packet.
  int error = socket.sendTo(packet, t.peer);
  logPacket(error == 0 ? "sent" : "send-failed", t.id, socket.local(), t.peer, packet);
}

void TftpServer::armTimer(Transfer &t, std::chrono::milliseconds delay) {
  // A transfer has one timer, and arming a new one replaces the old one.
  if (t.timer)
    loop_.cancel(*t.timer);
  const std::uint64_t id = t.id;
  t.timer = loop_.after(delay, [this, id] {
    auto it = transfers_.find(id);
    if (it == transfers_.end())
      return;
    // Reset before onTimer, so a rearm inside it does not try to cancel a timer that has already
    // fired.
    it->second->timer.reset();
    onTimer(*it->second);
    reapEnded();
  });
}

void TftpServer::onTimer(Transfer &t) {
  // After the last block, the timer only closes the transfer, because the completion was logged
  // when the image was published.
  if (t.complete) {
    log_.write(log_.event("transfer-closed")
                   .unsignedNumber("transfer", t.id)
                   .unsignedNumber("data_packets", t.dataPackets));
    return end(t);
  }
  // Example: with 3 retries the answer is repeated three times, each after a full timeout, and the
  // fourth timeout fails the upload.
  if (t.retriesLeft > 0) {
    --t.retriesLeft;
    repeatLastAnswer(t, "timeout");
    return armTimer(t, t.timeout);
  }
  fail(t, "timeout: no data for " + std::to_string(t.timeout.count()) + " ms after " +
              std::to_string(settings_.retries) + " repeats of the last answer");
}

void TftpServer::fail(Transfer &t, const std::string &reason) {
  log_.write(log_.event("upload-failed")
                 .unsignedNumber("transfer", t.id)
                 .text("peer", t.peer.str())
                 .text("reason", reason)
                 .unsignedNumber("received_bytes", t.image ? t.image->size() : 0)
                 .unsignedNumber("blocks", t.blocksReceived)
                 .unsignedNumber("data_packets", t.dataPackets));
  // Logged first because end() resets the image, after which its received size is gone.
  end(t);
}

void TftpServer::end(Transfer &t) {
  // Both timers are cancelled and both sockets unwatched, so no callback reaches this transfer
  // again. The Transfer itself remains until reapEnded erases it.
  if (t.timer)
    loop_.cancel(*t.timer);
  t.timer.reset();
  if (t.pacedAck)
    loop_.cancel(*t.pacedAck);
  t.pacedAck.reset();
  loop_.unwatch(t.answerSocket.fd());
  if (t.dataSocket.valid())
    loop_.unwatch(t.dataSocket.fd());
  t.image.reset(); // an unfinished image's temporary file goes with it
  t.ended = true;
}

void TftpServer::reapEnded() {
  // Called only at the end of event-loop callbacks, after any code holding a Transfer reference
  // has returned.
  std::erase_if(transfers_, [](const auto &entry) { return entry.second->ended; });
}

} // namespace hx300sim
