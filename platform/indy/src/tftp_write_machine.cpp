#include "indy/tftp_write_machine.h"

#include <algorithm>
#include <limits>

namespace Indy::TFTP {
namespace {

// The answer to a datagram from anyone but the transfer's peer (RFC 1350, 4).
constexpr std::string_view kUnknownTransferIdText = "Unknown transfer ID";
// Why this side ends a transfer, as its error packets tell the peer.
constexpr std::string_view kBlockSizeNotANumberText = "Block size is not a number";
constexpr std::string_view kEmptyDatagramText = "Zero-length datagram received";

constexpr std::size_t kHeaderSize = 4; // opcode and block number (or error code)

std::uint16_t NumberAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void PutNumber(std::uint8_t *at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The text at the start of `bytes`, up to its first zero byte or its end; `rest`
// is what follows the zero byte (empty when there is none).
std::string_view TextAt(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> *rest) {
  const auto zero = std::find(bytes.begin(), bytes.end(), 0);
  const auto length = static_cast<std::size_t>(zero - bytes.begin());
  if (rest != nullptr)
    *rest = zero == bytes.end() ? bytes.subspan(bytes.size()) : bytes.subspan(length + 1);
  return {reinterpret_cast<const char *>(bytes.data()), length};
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  return text.size() == lowerCase.size() &&
         std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// A decimal number with an optional sign that fits an int, as the class library's
// StrToInt reads it; nothing otherwise.
std::optional<int> DecimalNumber(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    at = 1;
  if (at == text.size())
    return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return std::nullopt;
    value = value * 10 + (text[at] - '0');
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1)
      return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

FailureClass ClassOfErrorCode(std::uint16_t code) {
  if (code >= 1 && code <= 8)
    return static_cast<FailureClass>(code);
  return FailureClass::TFTPException;
}

} // namespace

std::vector<std::uint8_t> ErrorPacket(std::uint16_t code, std::string_view text) {
  std::vector<std::uint8_t> packet(kHeaderSize + text.size() + 1);
  PutNumber(packet.data(), kError);
  PutNumber(packet.data() + 2, code);
  std::copy(text.begin(), text.end(), packet.data() + kHeaderSize);
  return packet; // ends with the zero byte
}

std::vector<std::uint8_t> WriteRequest(std::string_view remoteFile, std::string_view mode,
                                       std::optional<int> blockSize) {
  std::vector<std::uint8_t> packet{0, kWriteRequest};
  auto put = [&packet](std::string_view text) {
    packet.insert(packet.end(), text.begin(), text.end());
    packet.push_back(0);
  };
  put(remoteFile);
  put(mode);
  if (blockSize) {
    put("blksize");
    put(std::to_string(*blockSize));
  }
  return packet;
}

WriteMachine::WriteMachine(std::uint32_t hostAddress, BlockSource &source)
    : hostAddress_(hostAddress), source_(source), data_(kHeaderSize + kMaxBlockSize),
      unknownTransferId_(ErrorPacket(kErrorUnknownTransferId, kUnknownTransferIdText)) {}

WriteMachine::Packet WriteMachine::Classify(std::span<const std::uint8_t> datagram) {
  Packet packet;
  if (datagram.empty()) {
    packet.event = Event::Empty;
    return packet;
  }
  if (datagram.size() < 2)
    return packet;
  const std::uint16_t opcode = NumberAt(datagram, 0);
  if (opcode == kOptionAck) {
    packet.event = Event::OptionAck;
    packet.rest = datagram.subspan(2);
  } else if ((opcode == kAck || opcode == kError) && datagram.size() >= kHeaderSize) {
    packet.event = opcode == kAck ? Event::Ack : Event::Error;
    packet.number = NumberAt(datagram, 2);
    packet.rest = datagram.subspan(kHeaderSize);
  }
  return packet;
}

Step WriteMachine::OnDatagram(std::span<const std::uint8_t> datagram, Endpoint from,
                              Clock::time_point now, bool late) {
  Step step;
  late_ = late;
  if (state_ == State::Succeeded || state_ == State::Failed)
    return step;
  // The transfer belongs to the host's first answer, from whatever port it comes
  // (servers answer from a new one); afterwards only that address and port count.
  const bool fromPeer = peer_ ? from == *peer_ : from.address == hostAddress_;
  if (!fromPeer) {
    step.send = unknownTransferId_;
    step.sendTo = from;
    return step;
  }
  const Packet packet = Classify(datagram);
  if (!peer_) {
    // Only an answer to the write request opens the transfer (or an empty
    // datagram, which ends it): a stray datagram of the host from another port
    // must not take the peer's place.
    const bool answers = packet.event == Event::OptionAck || packet.event == Event::Error ||
                         packet.event == Event::Empty ||
                         (packet.event == Event::Ack && packet.number == 0);
    if (!answers)
      return step;
    peer_ = from;
  }
  step.fromPeer = true;
  switch (state_) {
  case State::AwaitingReply:
    OnAwaitingReply(packet, step, now);
    break;
  case State::AwaitingAck:
    OnAwaitingAck(packet, step, now);
    break;
  case State::AwaitingLastAck:
    OnAwaitingLastAck(packet, step, now);
    break;
  case State::Succeeded:
  case State::Failed:
    break;
  }
  return step;
}

Step WriteMachine::OnTimeout() {
  Step step;
  Packet timeout;
  timeout.event = Event::Timeout;
  switch (state_) {
  // A timeout sends nothing, so the time does not matter.
  case State::AwaitingReply:
    OnAwaitingReply(timeout, step, sentAt_);
    break;
  case State::AwaitingAck:
    OnAwaitingAck(timeout, step, sentAt_);
    break;
  case State::AwaitingLastAck:
    OnAwaitingLastAck(timeout, step, sentAt_);
    break;
  case State::Succeeded:
  case State::Failed:
    break;
  }
  return step;
}

Step WriteMachine::OnPeerGone() {
  Step step;
  if (state_ == State::AwaitingAck || state_ == State::AwaitingLastAck) {
    Fail(FailureClass::TFTPException, kTimeoutMessage, step);
    failure_.peerGone = true;
  }
  return step;
}

// The write request is out. An acknowledgement of block 0 (512-byte blocks) or an
// option acknowledgement starts the data; nothing else has a packet to repeat.
void WriteMachine::OnAwaitingReply(const Packet &packet, Step &step, Clock::time_point now) {
  if (FailOnCommon(packet, step))
    return;
  if (packet.event == Event::OptionAck) {
    if (ApplyOptionAck(packet.rest, step))
      SendNextBlock(step, now);
  } else if (packet.event == Event::Ack && packet.number == lastBlock_) {
    SendNextBlock(step, now);
  }
}

// A data block is out: its acknowledgement brings the next one; any other
// datagram of the peer may have it sent again (RepeatIfDue). Block numbers wrap
// at 65536.
void WriteMachine::OnAwaitingAck(const Packet &packet, Step &step, Clock::time_point now) {
  if (FailOnCommon(packet, step))
    return;
  if (packet.event == Event::Ack && packet.number == lastBlock_)
    SendNextBlock(step, now);
  else
    RepeatIfDue(step, now);
}

// The last block is out: only its acknowledgement tells that the peer has the
// whole image. A quiet wait ends the transfer too when it can only mean that (the
// last acknowledgement may be lost, and a peer that missed the block would have
// repeated its answer; see OnDatagram); anything else is treated as in the
// middle of the transfer.
void WriteMachine::OnAwaitingLastAck(const Packet &packet, Step &step, Clock::time_point now) {
  if ((packet.event == Event::Ack && packet.number == lastBlock_) ||
      (packet.event == Event::Timeout && quietMeansStored_)) {
    state_ = State::Succeeded;
    step.finished = true;
    return;
  }
  if (FailOnCommon(packet, step))
    return;
  // An unanswered datagram of the peer leaves its question open.
  quietMeansStored_ = RepeatIfDue(step, now) && !late_;
}

bool WriteMachine::FailOnCommon(const Packet &packet, Step &step) {
  switch (packet.event) {
  case Event::Error:
    Fail(ClassOfErrorCode(packet.number), std::string(TextAt(packet.rest, nullptr)), step);
    failure_.fromPeer = true;
    return true;
  case Event::Empty:
    FailAndTellPeer(FailureClass::SocketError, "UDP Receive Error = 0.", kErrorNotDefined,
                    kEmptyDatagramText, step);
    return true;
  case Event::Timeout:
    Fail(FailureClass::TFTPException, kTimeoutMessage, step);
    failure_.timedOut = true;
    return true;
  case Event::OptionAck:
  case Event::Ack:
  case Event::Other:
    break;
  }
  return false;
}

// Only the first option counts, and only when it is "blksize" (in any letter
// case). A value that is not a number, or a block size outside RFC 2348's range,
// is refused with error 8 to the peer: 0 would never end the transfer, and more
// than 65464 does not fit a datagram.
bool WriteMachine::ApplyOptionAck(std::span<const std::uint8_t> options, Step &step) {
  std::span<const std::uint8_t> afterName;
  if (!EqualsIgnoringCase(TextAt(options, &afterName), "blksize"))
    return true;
  const std::string_view text = TextAt(afterName, nullptr);
  const auto value = DecimalNumber(text);
  if (!value) {
    FailAndTellPeer(FailureClass::ConvertError,
                    "'" + std::string(text) + "' is not a valid integer value",
                    kErrorOptionNegotiation, kBlockSizeNotANumberText, step);
    return false;
  }
  if (*value < kMinBlockSize || *value > kMaxBlockSize) {
    std::string message = "Block size " + std::to_string(*value) + " outside " +
                          std::to_string(kMinBlockSize) + " to " + std::to_string(kMaxBlockSize);
    const std::string reason = message;
    FailAndTellPeer(FailureClass::OptionNegotiationFailed, std::move(message),
                    kErrorOptionNegotiation, reason, step);
    return false;
  }
  blockSize_ = static_cast<std::size_t>(*value);
  return true;
}

void WriteMachine::SendNextBlock(Step &step, Clock::time_point now) {
  const auto block = static_cast<std::uint16_t>(lastBlock_ + 1);
  // Read first: when the source throws, nothing has changed.
  const std::size_t length =
      std::min(source_.Read(std::span(data_).subspan(kHeaderSize, blockSize_)), blockSize_);
  PutNumber(data_.data(), kData);
  PutNumber(data_.data() + 2, block);
  dataLength_ = kHeaderSize + length;
  lastBlock_ = block;
  bytesPlaced_ += static_cast<std::int64_t>(length);
  state_ = length < blockSize_ ? State::AwaitingLastAck : State::AwaitingAck;
  quietMeansStored_ = !late_;
  step.workCount = bytesPlaced_;
  SendCurrent(step, now);
}

bool WriteMachine::RepeatIfDue(Step &step, Clock::time_point now) {
  if (dataLength_ == 0 || now - sentAt_ < kRepeatAfter)
    return false;
  SendCurrent(step, now);
  return true;
}

void WriteMachine::SendCurrent(Step &step, Clock::time_point now) {
  step.send = std::span(data_).first(dataLength_);
  step.sendTo = *peer_;
  sentAt_ = now;
}

void WriteMachine::Fail(FailureClass exceptionClass, std::string message, Step &step) {
  state_ = State::Failed;
  failure_ = Failure{exceptionClass, std::move(message)};
  step.finished = true;
}

void WriteMachine::FailAndTellPeer(FailureClass exceptionClass, std::string message,
                                   std::uint16_t code, std::string_view reason, Step &step) {
  errorPacket_ = ErrorPacket(code, reason);
  step.send = errorPacket_;
  step.sendTo = *peer_;
  Fail(exceptionClass, std::move(message), step);
}

} // namespace Indy::TFTP
