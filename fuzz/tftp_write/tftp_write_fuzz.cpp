// libFuzzer target: the TFTP client's write machine (Indy::TFTP::WriteMachine) fed a
// scripted sequence of datagrams from several senders and timeouts at scripted times
// (tftp_script.h), uploading a small image from memory. Beyond the sanitizers, every
// step is checked against what the upload must keep to whatever arrives:
// - work counts never decrease and never exceed the image's size;
// - every data packet goes to the peer and carries the current block's number and
//   exactly the image's bytes of that block, at most one block size of them; the
//   first block shorter than the block size is the last;
// - a data packet goes again only in answer to a datagram that arrives at least
//   kRepeatAfter after its last send, never sooner;
// - anyone but the peer gets error 5 and nothing else, and changes nothing;
// - the upload succeeds only once the whole image has gone out, and then only on the
//   acknowledgement of the last block or a timeout after it;
// - an error packet goes to the peer only when this side ends the transfer on the
//   peer's datagram: code 8 for an unusable option acknowledgement, code 0 for a
//   datagram of zero length; never after the peer's own error packet;
// - a finished machine stays as it is and sends nothing.
#include "tftp_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Indy::TFTP::Clock;
using Indy::TFTP::Endpoint;
using Indy::TFTP::FailureClass;
using Indy::TFTP::State;
using Indy::TFTP::Step;
using Indy::TFTP::WriteMachine;
using Bytes = std::span<const std::uint8_t>;

void Require(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "tftp_write: %s\n", what);
    std::abort();
  }
}

std::uint16_t NumberAt(Bytes bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

bool Finished(State state) {
  return state == State::Succeeded || state == State::Failed;
}

class MemoryImage final : public Indy::TFTP::BlockSource {
public:
  explicit MemoryImage(std::size_t size) : size_(size) {}
  std::size_t Read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), size_ - offset_);
    for (std::size_t i = 0; i < n; ++i)
      into[i] = tftp_fuzz::ImageByte(offset_ + i);
    offset_ += n;
    return n;
  }
  std::size_t size() const { return size_; }

private:
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Runs one script and checks each step.
class Upload {
public:
  explicit Upload(std::size_t imageSize) : image_(imageSize), machine_(tftp_fuzz::kHost, image_) {}

  void Pass(std::chrono::milliseconds time) { now_ += time; }

  void Datagram(Bytes datagram, const Endpoint &from) {
    const State before = machine_.state();
    const bool fromPeer = peer_ ? from == *peer_ : from.address == tftp_fuzz::kHost;
    const std::uint16_t blockBefore = machine_.lastBlock();
    const Step step = machine_.OnDatagram(datagram, from, now_);
    if (Finished(before)) {
      CheckStillFinished(before, step);
      return;
    }
    if (!fromPeer) {
      CheckAnsweredAsStranger(before, step, from);
      return;
    }
    if (!peer_ && !AnswersTheRequest(datagram)) {
      Require(!step.fromPeer && step.send.empty() && !step.workCount && !step.finished &&
                  machine_.state() == before && !machine_.peer(),
              "a stray datagram of the host opened the transfer or was answered");
      return;
    }
    Require(step.fromPeer, "a datagram of the peer was not taken as the peer's");
    if (!peer_)
      peer_ = from;
    Input input;
    input.lastBlockAcknowledged = datagram.size() >= 4 &&
                                  NumberAt(datagram, 0) == Indy::TFTP::kAck &&
                                  NumberAt(datagram, 2) == blockBefore;
    input.peerError = datagram.size() >= 4 && NumberAt(datagram, 0) == Indy::TFTP::kError;
    Check(before, step, input);
  }

  void Timeout() {
    const State before = machine_.state();
    const Step step = machine_.OnTimeout();
    if (Finished(before)) {
      CheckStillFinished(before, step);
      return;
    }
    Require(!step.fromPeer, "a timeout counted as a datagram of the peer");
    Require(step.send.empty(), "sent something on a timeout");
    Input input;
    input.timeout = true;
    Check(before, step, input);
  }

  // The number of the block sent last (0 before the first).
  std::uint16_t lastBlock() const { return machine_.lastBlock(); }

private:
  // What opens the transfer: an answer to the write request (an acknowledgement of
  // block 0, an option acknowledgement, an error), or an empty datagram, which ends
  // it. Anything else of the host before then is a stray.
  static bool AnswersTheRequest(Bytes datagram) {
    if (datagram.empty())
      return true;
    if (datagram.size() < 2)
      return false;
    const std::uint16_t opcode = NumberAt(datagram, 0);
    if (opcode == Indy::TFTP::kOptionAck)
      return true;
    return datagram.size() >= 4 && (opcode == Indy::TFTP::kError ||
                                    (opcode == Indy::TFTP::kAck && NumberAt(datagram, 2) == 0));
  }

  void CheckStillFinished(State before, const Step &step) const {
    Require(machine_.state() == before, "a finished machine changed its state");
    Require(step.send.empty() && !step.workCount && !step.finished, "a finished machine acted");
  }

  void CheckAnsweredAsStranger(State before, const Step &step, const Endpoint &from) const {
    static constexpr std::uint8_t kError5[] = {0,   5,   0,   5,   'U', 'n', 'k', 'n',
                                               'o', 'w', 'n', ' ', 't', 'r', 'a', 'n',
                                               's', 'f', 'e', 'r', ' ', 'I', 'D', 0};
    Require(!step.fromPeer, "a stranger's datagram counted as the peer's");
    Require(std::ranges::equal(step.send, Bytes(kError5)) && step.sendTo == from,
            "a stranger got something other than error 5");
    Require(!step.workCount && !step.finished && machine_.state() == before,
            "a stranger's datagram changed the upload");
  }

  // What the step answered.
  struct Input {
    bool timeout = false;
    bool lastBlockAcknowledged = false; // an acknowledgement of the block sent last
    bool peerError = false;             // an error packet of the peer
  };

  void Check(State before, const Step &step, const Input &input) {
    const State after = machine_.state();
    Require(step.finished == Finished(after), "finished differs from the state");
    if (step.workCount) {
      Require(!lastBlockSent_, "a block after the short one that ends the transfer");
      Require(!step.send.empty(), "work reported without its block");
      Require(*step.workCount >= reported_, "the work count went down");
      Require(*step.workCount <= static_cast<std::int64_t>(image_.size()),
              "the work count exceeds the image");
      blockStart_ = static_cast<std::size_t>(reported_);
      reported_ = *step.workCount;
    }
    if (!step.send.empty())
      CheckSent(step, input);
    if (step.workCount)
      lastBlockSent_ = step.send.size() - 4 < machine_.blockSize();
    if (after == State::Succeeded) {
      Require(before == State::AwaitingLastAck &&
                  reported_ == static_cast<std::int64_t>(image_.size()),
              "succeeded before the whole image went out");
      Require(input.timeout || input.lastBlockAcknowledged,
              "succeeded on something other than the last block's acknowledgement or a timeout");
    }
    if (after == State::Failed)
      Require(!step.workCount, "a failing step reported work");
  }

  void CheckSent(const Step &step, const Input &input) {
    Require(peer_.has_value() && step.sendTo == *peer_, "sent to someone other than the peer");
    Require(step.send.size() >= 4, "sent a packet shorter than its header");
    const std::uint16_t opcode = NumberAt(step.send, 0);
    if (opcode == Indy::TFTP::kError) {
      Require(machine_.state() == State::Failed && step.finished && !input.peerError,
              "an error packet to the peer while the transfer goes on, or after its own");
      const FailureClass failure = machine_.failure().exceptionClass;
      const std::uint16_t code = NumberAt(step.send, 2);
      Require((code == Indy::TFTP::kErrorOptionNegotiation &&
               (failure == FailureClass::ConvertError ||
                failure == FailureClass::OptionNegotiationFailed)) ||
                  (code == Indy::TFTP::kErrorNotDefined && failure == FailureClass::SocketError),
              "an error packet to the peer that does not fit the failure");
      Require(step.send.back() == 0, "an error packet without its terminating zero");
      return;
    }
    Require(opcode == Indy::TFTP::kData, "sent a packet that is neither data nor error");
    Require(NumberAt(step.send, 2) == machine_.lastBlock(), "data with the wrong block number");
    if (!step.workCount)
      Require(now_ - lastDataSent_ >= Indy::TFTP::kRepeatAfter,
              "a data packet sent again sooner than kRepeatAfter after its last send");
    lastDataSent_ = now_;
    const Bytes payload = step.send.subspan(4);
    Require(payload.size() <= machine_.blockSize(), "data longer than the block size");
    Require(blockStart_ + payload.size() == static_cast<std::size_t>(reported_),
            "data of another length than the block's");
    for (std::size_t i = 0; i < payload.size(); ++i)
      Require(payload[i] == tftp_fuzz::ImageByte(blockStart_ + i), "data not the image's bytes");
  }

  MemoryImage image_;
  WriteMachine machine_;
  std::optional<Endpoint> peer_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point lastDataSent_; // when a data packet last went out
  std::int64_t reported_ = 0;
  std::size_t blockStart_ = 0;
  bool lastBlockSent_ = false; // a block shorter than the block size went out
};

std::vector<std::uint8_t> AckOf(std::uint16_t block) {
  return {0, Indy::TFTP::kAck, static_cast<std::uint8_t>(block >> 8),
          static_cast<std::uint8_t>(block)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  const std::size_t imageSize =
      static_cast<std::size_t>(data[0] << 8 | data[1]) % (tftp_fuzz::kMaxImageSize + 1);
  Upload upload(imageSize);
  std::size_t at = 2;
  while (at < size) {
    const std::uint8_t code = data[at] % 8;
    upload.Pass(tftp_fuzz::kTimeStep * (data[at] >> 3));
    ++at;
    switch (code) {
    case tftp_fuzz::kTimeout:
      upload.Timeout();
      break;
    case tftp_fuzz::kAckLast:
      upload.Datagram(AckOf(upload.lastBlock()), tftp_fuzz::kSenders[0]);
      break;
    case tftp_fuzz::kAckLastOtherPort:
      upload.Datagram(AckOf(upload.lastBlock()), tftp_fuzz::kSenders[1]);
      break;
    case tftp_fuzz::kAckPrevious:
      upload.Datagram(AckOf(static_cast<std::uint16_t>(upload.lastBlock() - 1)),
                      tftp_fuzz::kSenders[0]);
      break;
    default: {
      std::size_t length = 0;
      if (at < size) {
        length = data[at++];
        length = std::min(length, size - at);
      }
      // A heap block of exactly the datagram's size, as a receive buffer would be
      // read: the address sanitizer sees any read past its end.
      const auto datagram = std::make_unique<std::uint8_t[]>(length);
      std::copy_n(data + at, length, datagram.get());
      upload.Datagram(Bytes(datagram.get(), length), tftp_fuzz::kSenders[code]);
      at += length;
      break;
    }
    }
  }
  return 0;
}
