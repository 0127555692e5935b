#include "indy/tftp_write_machine.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Indy::TFTP {
namespace {

// The answer to a datagram from anyone but the transfer's peer (RFC 1350, 4).
constexpr std::string_view kUnknownTransferIdText = "Unknown transfer ID";
constexpr auto kUnknownTransferIdPacket = [] {
  std::array<std::uint8_t, 4 + kUnknownTransferIdText.size() + 1> packet{0, kError, 0,
                                                                         kErrorUnknownTransferId};
  for (std::size_t i = 0; i < kUnknownTransferIdText.size(); ++i)
    packet[4 + i] = static_cast<std::uint8_t>(kUnknownTransferIdText[i]);
  return packet; // ends with the zero byte
}();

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
    : hostAddress_(hostAddress), source_(source), data_(kHeaderSize + kMaxBlockSize) {}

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

Step WriteMachine::OnDatagram(std::span<const std::uint8_t> datagram, Endpoint from) {
  Step step;
  if (state_ == State::Succeeded || state_ == State::Failed)
    return step;
  // The transfer belongs to the host's first reply, from whatever port it comes
  // (servers answer from a new one); afterwards only that address and port count.
  const bool fromPeer = peer_ ? from == *peer_ : from.address == hostAddress_;
  if (!fromPeer) {
    step.send = kUnknownTransferIdPacket;
    step.sendTo = from;
    return step;
  }
  if (!peer_)
    peer_ = from;
  step.fromPeer = true;
  const Packet packet = Classify(datagram);
  switch (state_) {
  case State::AwaitingReply:
    OnAwaitingReply(packet, step);
    break;
  case State::AwaitingAck:
    OnAwaitingAck(packet, step);
    break;
  case State::AwaitingLastAck:
    OnAwaitingLastAck(packet, step);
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
  case State::AwaitingReply:
    OnAwaitingReply(timeout, step);
    break;
  case State::AwaitingAck:
    OnAwaitingAck(timeout, step);
    break;
  case State::AwaitingLastAck:
    OnAwaitingLastAck(timeout, step);
    break;
  case State::Succeeded:
  case State::Failed:
    break;
  }
  return step;
}

// The write request is out. An acknowledgement of block 0 (512-byte blocks) or an
// option acknowledgement starts the data; nothing else has a packet to repeat.
void WriteMachine::OnAwaitingReply(const Packet &packet, Step &step) {
  if (FailOnCommon(packet, step))
    return;
  if (packet.event == Event::OptionAck) {
    if (ApplyOptionAck(packet.rest, step))
      SendNextBlock(step);
  } else if (packet.event == Event::Ack && packet.number == lastBlock_) {
    SendNextBlock(step);
  }
}

// A data block is out: its acknowledgement brings the next one, any other
// datagram of the peer has it sent again. Block numbers wrap at 65536.
void WriteMachine::OnAwaitingAck(const Packet &packet, Step &step) {
  if (FailOnCommon(packet, step))
    return;
  if (packet.event == Event::Ack && packet.number == lastBlock_)
    SendNextBlock(step);
  else
    ResendCurrent(step);
}

// The last block is out: any acknowledgement ends the transfer, and so does a
// quiet wait (the last acknowledgement may be lost; the peer has the data).
void WriteMachine::OnAwaitingLastAck(const Packet &packet, Step &step) {
  if (packet.event == Event::Ack || packet.event == Event::Timeout) {
    state_ = State::Succeeded;
    step.finished = true;
    return;
  }
  if (FailOnCommon(packet, step))
    return;
  ResendCurrent(step);
}

bool WriteMachine::FailOnCommon(const Packet &packet, Step &step) {
  switch (packet.event) {
  case Event::Error:
    Fail(ClassOfErrorCode(packet.number), std::string(TextAt(packet.rest, nullptr)), step);
    return true;
  case Event::Empty:
    Fail(FailureClass::SocketError, "UDP Receive Error = 0.", step);
    return true;
  case Event::Timeout:
    Fail(FailureClass::TFTPException, kTimeoutMessage, step);
    return true;
  case Event::OptionAck:
  case Event::Ack:
  case Event::Other:
    break;
  }
  return false;
}

// Only the first option counts, and only when it is "blksize" (in any letter
// case). A block size outside RFC 2348's range is refused with error 8 to the
// peer: 0 would never end the transfer, and more than 65464 does not fit a
// datagram.
bool WriteMachine::ApplyOptionAck(std::span<const std::uint8_t> options, Step &step) {
  std::span<const std::uint8_t> afterName;
  if (!EqualsIgnoringCase(TextAt(options, &afterName), "blksize"))
    return true;
  const std::string_view text = TextAt(afterName, nullptr);
  const auto value = DecimalNumber(text);
  if (!value) {
    Fail(FailureClass::ConvertError, "'" + std::string(text) + "' is not a valid integer value",
         step);
    return false;
  }
  if (*value < kMinBlockSize || *value > kMaxBlockSize) {
    std::string message = "Block size " + std::to_string(*value) + " outside " +
                          std::to_string(kMinBlockSize) + " to " + std::to_string(kMaxBlockSize);
    errorPacket_ = {0, kError, 0, kErrorOptionNegotiation};
    errorPacket_.insert(errorPacket_.end(), message.begin(), message.end());
    errorPacket_.push_back(0);
    step.send = errorPacket_;
    step.sendTo = *peer_;
    Fail(FailureClass::OptionNegotiationFailed, std::move(message), step);
    return false;
  }
  blockSize_ = static_cast<std::size_t>(*value);
  return true;
}

void WriteMachine::SendNextBlock(Step &step) {
  const auto block = static_cast<std::uint16_t>(lastBlock_ + 1);
  const std::size_t length =
      std::min(source_.Read(std::span(data_).subspan(kHeaderSize, blockSize_)), blockSize_);
  PutNumber(data_.data(), kData);
  PutNumber(data_.data() + 2, block);
  dataLength_ = kHeaderSize + length;
  lastBlock_ = block;
  bytesPlaced_ += static_cast<std::int64_t>(length);
  state_ = length < blockSize_ ? State::AwaitingLastAck : State::AwaitingAck;
  step.workCount = bytesPlaced_;
  ResendCurrent(step);
}

void WriteMachine::ResendCurrent(Step &step) const {
  if (dataLength_ == 0)
    return;
  step.send = std::span(data_).first(dataLength_);
  step.sendTo = *peer_;
}

void WriteMachine::Fail(FailureClass exceptionClass, std::string message, Step &step) {
  state_ = State::Failed;
  failure_ = Failure{exceptionClass, std::move(message)};
  step.finished = true;
}

} // namespace Indy::TFTP
