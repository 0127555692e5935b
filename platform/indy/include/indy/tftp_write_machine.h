// The client side of a TFTP write (RFC 1350, with the block-size option of
// RFC 2347/2348) as a state machine without sockets, clocks or toolkit. It is fed
// "a datagram of N bytes from address A, port P, at time T" or "the wait timed
// out" and answers with what to do: bytes to send and where, a work count to
// report, and whether the transfer has ended, successfully or with a failure
// (exception class and message). The time is the caller's: the machine reads no
// clock. Indy::TFTP::Upload (indy/tftp_upload.h) is the socket shell around it.
//
// Every field of a received datagram is read within the datagram's length, so
// the machine takes arbitrary bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Indy::TFTP {

inline constexpr std::uint16_t kWriteRequest = 2;
inline constexpr std::uint16_t kData = 3;
inline constexpr std::uint16_t kAck = 4;
inline constexpr std::uint16_t kError = 5;
inline constexpr std::uint16_t kOptionAck = 6;

inline constexpr std::uint16_t kErrorNotDefined = 0;
inline constexpr std::uint16_t kErrorUnknownTransferId = 5;
inline constexpr std::uint16_t kErrorOptionNegotiation = 8;

// The failure's message when the peer stops answering before the last block, when
// a quiet wait after it proves nothing (see WriteMachine::OnDatagram), and when
// the peer's port is reported unreachable (Failure::peerGone tells that apart).
inline constexpr const char *kTimeoutMessage = "Timeout";

// RFC 1350's block size, used until an option acknowledgement sets another.
inline constexpr std::size_t kDefaultBlockSize = 512;
// The block sizes that RFC 2348 allows.
inline constexpr int kMinBlockSize = 8;
inline constexpr int kMaxBlockSize = 65464;

// The clock whose time points the machine is given.
using Clock = std::chrono::steady_clock;

// How long the current data packet must have been out before a datagram of the
// peer that does not acknowledge it has it sent again.
//
// Such a datagram (an older acknowledgement, a repeated option acknowledgement,
// any other packet) comes for one of two reasons. Either the device's own
// retransmission timer ran out because our data packet was lost, and it repeats
// its last answer: that happens a full timer after our packet went out (about
// 1 s on real devices and on the simulator), and the packet must go again, or the
// upload stalls. Or the network or the device sent an answer twice: the copy
// arrives within milliseconds of the original. Answering every copy with the
// current packet would make the device acknowledge that packet twice, which
// would send the next one twice, and so on: one duplicate doubles every later
// block (the "Sorcerer's Apprentice" fault, RFC 1123 4.2.3.1). So a copy that
// comes sooner than this after the packet's last send is ignored. That is safe:
// the device's timer keeps running, and if our packet really was lost, its next
// repeat comes later than this and is answered. Half the device's timer keeps
// both cases apart with room on either side.
inline constexpr std::chrono::milliseconds kRepeatAfter{500};

// An IPv4 address and a UDP port, both in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint &, const Endpoint &) = default;
};

// Where the data blocks come from: fills `into` completely unless the end of the
// data comes first, and returns the number of bytes placed. May throw.
class BlockSource {
public:
  virtual std::size_t Read(std::span<std::uint8_t> into) = 0;

protected:
  ~BlockSource() = default;
};

enum class State {
  AwaitingReply,   // the write request is out; no datagram from the host yet
  AwaitingAck,     // a data block is out and more follow
  AwaitingLastAck, // the last data block is out
  Succeeded,
  Failed,
};

// What a datagram of the transfer's peer is, or that the wait ended without one.
enum class Event {
  OptionAck, // opcode 6
  Ack,       // opcode 4 with its block number
  Error,     // opcode 5 with its error code
  Other,     // any other opcode, or a packet too short for its fields
  Empty,     // a datagram of zero length
  Timeout,
};

// The exception class of a failed transfer. The peer's error codes 1 to 8 select
// the classes in this order; code 0 and codes above 8 give TFTPException.
enum class FailureClass {
  TFTPException,
  FileNotFound,
  AccessViolation,
  AllocationExceeded,
  IllegalOperation,
  UnknownTransferID,
  FileAlreadyExists,
  NoSuchUser,
  OptionNegotiationFailed,
  SocketError,  // a datagram of zero length
  ConvertError, // an option value that is not a decimal number
};

struct Failure {
  FailureClass exceptionClass = FailureClass::TFTPException;
  std::string message;
  // The peer stopped answering: this side's own "Timeout", which a peer's error
  // packet of code 0 with the same text is not.
  bool timedOut = false;
  // The peer ended the transfer with its error packet; otherwise this side ended
  // it (a timeout, an answer it could not use).
  bool fromPeer = false;
  // The peer's port was reported unreachable: it had ended its side already, and
  // will not answer again (the message is the timeout's).
  bool peerGone = false;
};

// The answer to one input. The shell reports `workCount` first (when set), then
// sends `send` to `sendTo` (when not empty), then stops when `finished`. A
// transfer that this side ends while the peer is known, for a reason other than
// a timeout or the peer's own error packet, comes with an error packet to the peer.
struct Step {
  std::span<const std::uint8_t> send;
  Endpoint sendTo;
  std::optional<std::int64_t> workCount;
  // The datagram came from the transfer's peer (the host, before its first
  // reply): the wait for the next one starts again. Datagrams of other senders
  // do not extend the wait.
  bool fromPeer = false;
  bool finished = false;
};

// An error packet: opcode 5, `code`, `text` and a zero byte. Every error packet
// that this side sends is built here.
std::vector<std::uint8_t> ErrorPacket(std::uint16_t code, std::string_view text);

// The write request's bytes: opcode 2, the remote name, the mode and, when
// `blockSize` is set, the option "blksize" with its decimal value; every text
// followed by a zero byte.
std::vector<std::uint8_t> WriteRequest(std::string_view remoteFile, std::string_view mode,
                                       std::optional<int> blockSize);

class WriteMachine {
public:
  // `hostAddress`: the address the write request goes to; only its replies can
  // open the transfer. The first of them fixes the peer (address and port).
  WriteMachine(std::uint32_t hostAddress, BlockSource &source);
  WriteMachine(const WriteMachine &) = delete;
  WriteMachine &operator=(const WriteMachine &) = delete;

  // `now`: when the datagram arrived. `late`: it was read only after the wait for
  // it had ended (this side was held up for longer than the timeout: a stopped
  // process, a slow disk), so the peer may have given the transfer up meanwhile.
  // Throws what the block source throws (the machine is then unchanged).
  //
  // After the last block, a quiet wait counts as success only when the peer's last
  // word leaves nothing open: the block went out on time, in answer to a datagram
  // read on time. When the last block was sent late, or a datagram of the peer
  // that did not acknowledge it was left unanswered (an early copy of an older
  // acknowledgement), the silence may be that of a peer that gave up, and the
  // transfer ends with a timeout instead.
  Step OnDatagram(std::span<const std::uint8_t> datagram, Endpoint from, Clock::time_point now,
                  bool late = false);
  Step OnTimeout();
  // The system reported the peer's port unreachable (an ICMP report to the
  // socket connected to it): the peer has closed its side, and a transfer that
  // has not succeeded fails without a word to it.
  Step OnPeerGone();

  State state() const { return state_; }
  // Set once the state is Failed.
  const Failure &failure() const { return failure_; }
  std::size_t blockSize() const { return blockSize_; }
  // The transfer's peer, once the host's first reply has fixed it.
  const std::optional<Endpoint> &peer() const { return peer_; }
  // The block number of the data packet sent last (0 before the first).
  std::uint16_t lastBlock() const { return lastBlock_; }

private:
  struct Packet {
    Event event = Event::Other;
    std::uint16_t number = 0; // block number (Ack) or error code (Error)
    std::span<const std::uint8_t> rest;
  };
  static Packet Classify(std::span<const std::uint8_t> datagram);

  void OnAwaitingReply(const Packet &packet, Step &step, Clock::time_point now);
  void OnAwaitingAck(const Packet &packet, Step &step, Clock::time_point now);
  void OnAwaitingLastAck(const Packet &packet, Step &step, Clock::time_point now);
  // Failures that every waiting state shares: the peer's error packet, an empty
  // datagram, a timeout before the last block. False when `packet` is none of them.
  bool FailOnCommon(const Packet &packet, Step &step);

  // Reads the next block into the data packet, reports the count and sends it.
  void SendNextBlock(Step &step, Clock::time_point now);
  // A datagram of the peer that does not move the transfer on: the current data
  // packet goes again when it has been out for kRepeatAfter. True when it went.
  bool RepeatIfDue(Step &step, Clock::time_point now);
  void SendCurrent(Step &step, Clock::time_point now);
  // Ends the transfer and tells the peer why with an error packet.
  void FailAndTellPeer(FailureClass exceptionClass, std::string message, std::uint16_t code,
                       std::string_view reason, Step &step);
  // Applies an option acknowledgement; false when it ended the transfer.
  bool ApplyOptionAck(std::span<const std::uint8_t> options, Step &step);
  void Fail(FailureClass exceptionClass, std::string message, Step &step);

  std::uint32_t hostAddress_;
  BlockSource &source_;
  State state_ = State::AwaitingReply;
  std::optional<Endpoint> peer_;
  std::size_t blockSize_ = kDefaultBlockSize;
  std::uint16_t lastBlock_ = 0;
  std::int64_t bytesPlaced_ = 0;
  // Holds the current data packet, sized once for the largest block.
  std::vector<std::uint8_t> data_;
  std::size_t dataLength_ = 0;
  Clock::time_point sentAt_; // when the current data packet last went out
  bool late_ = false;        // the datagram being handled was read late
  // After the last block: whether a quiet wait now means that the peer has it.
  bool quietMeansStored_ = false;
  const std::vector<std::uint8_t> unknownTransferId_; // the answer to strangers
  std::vector<std::uint8_t> errorPacket_;             // the error packet that ends the transfer
  Failure failure_;
};

} // namespace Indy::TFTP
