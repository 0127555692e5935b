// The socket shell of the TFTP write: sends the write request, waits for
// datagrams against one deadline, feeds the state machine and carries out its
// answers, and tells the front end through its observer.
#include "indy/tftp_upload.h"

#include "udp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Indy::TFTP {
namespace {

// Large enough for any UDP datagram over IPv4, so none is cut short.
constexpr std::size_t kReceiveBufferSize = 65536;
// Datagrams of others taken from the first socket per wait while the peer has a
// socket of its own: a flood there cannot hold up the peer's next datagram.
constexpr int kOthersPerTurn = 4;
// The most datagrams taken at once from what waits on a socket: right after the
// peer's socket opened (the peer's own from before then can only be on the first
// socket), and before a wait is taken for silence.
constexpr int kWaitingDatagramsLimit = 64;
// The text of the error packet that tells the peer that this side's socket failed.
constexpr std::string_view kAbortSocketText = "Network error at the client";

// The end of the current wait for the peer: the timeout after the peer's last
// datagram (or after the write request went out).
class Deadline {
public:
  explicit Deadline(int timeoutMs) : timeout_(timeoutMs) {}
  void Restart(Clock::time_point now) { end_ = now + timeout_; }
  bool Unlimited() const { return timeout_.count() < 0; }
  bool Passed(Clock::time_point now) const { return !Unlimited() && now >= end_; }
  // Milliseconds left, rounded up so that a wait of that length reaches the end;
  // -1 without limit.
  int RemainingMs(Clock::time_point now) const {
    if (Unlimited())
      return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - now);
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }

private:
  std::chrono::milliseconds timeout_;
  Clock::time_point end_;
};

class Transfer {
public:
  Transfer(BlockSource &source, const UploadSettings &settings, UploadObserver &observer)
      : settings_(settings), observer_(observer), machine_(settings.host.address, source),
        deadline_(settings.timeoutMs), buffer_(kReceiveBufferSize) {}

  void Run() {
    const auto request = WriteRequest(settings_.remoteFile, settings_.mode, settings_.blockSize);
    if (const int error = socket_.SendTo(request, settings_.host))
      throw SocketFailure(error);
    deadline_.Restart(Clock::now());
    while (!Turn()) {
    }
  }

private:
  enum class Taken { Nothing, Handled, Finished };

  // One wait and what it brought; true once the transfer is over.
  bool Turn() {
    std::array<pollfd, 2> waits{};
    nfds_t count = 0;
    if (twin_)
      waits[count++] = pollfd{twin_->fd(), POLLIN, 0};
    waits[count++] = pollfd{socket_.fd(), POLLIN, 0};
    const bool twinPolled = count == 2;
    const int ready = poll(waits.data(), count, NextWaitMs());
    if (ready < 0 && errno != EINTR)
      FailOnSocket(errno);
    if (ready <= 0) {
      // The slice ended without a datagram (or a signal cut it short).
      Idle(true);
      return Expired();
    }
    // The peer's datagram first, then a few of the others: the peer's are never
    // held up behind a crowd on the first socket.
    if (twinPolled && waits[0].revents != 0 && TakeFrom(*twin_) == Taken::Finished)
      return true;
    if (waits[count - 1].revents != 0 && TakeWaiting(socket_, twinPolled ? kOthersPerTurn : 1))
      return true;
    // Datagrams of strangers do not extend the wait.
    return Expired();
  }

  // Ends the transfer with the machine's timeout once the wait is over; true then.
  // The wait is over only when nothing from the peer is waiting: a callback that
  // took long (a window busy painting, a terminal held with Ctrl-S) must not make
  // the peer's answer, queued meanwhile, look like silence. After the last block
  // such silence counts as success, so a repeat of an older acknowledgement that
  // waits there would otherwise be lost along with the block it asks for.
  bool Expired() {
    if (!deadline_.Passed(Clock::now()))
      return false;
    if (TakeWaiting(twin_ ? *twin_ : socket_))
      return true;
    // A datagram of the peer among them started the wait again.
    return deadline_.Passed(Clock::now()) && CarryOut(machine_.OnTimeout());
  }

  int NextWaitMs() const {
    int wait = deadline_.RemainingMs(Clock::now());
    if (settings_.idleSliceMs >= 0) {
      const int slice = std::max(1, settings_.idleSliceMs);
      wait = wait < 0 ? slice : std::min(wait, slice);
    }
    return wait;
  }

  Taken TakeFrom(const UdpSocket &socket) {
    Endpoint from;
    std::size_t length = 0;
    const UdpSocket::Arrival arrival =
        Telling(kAbortSocketText, [&] { return socket.ReceiveNow(buffer_, length, from); });
    if (arrival == UdpSocket::Arrival::Nothing)
      return Taken::Nothing;
    if (arrival == UdpSocket::Arrival::PeerUnreachable)
      return CarryOut(machine_.OnPeerGone()) ? Taken::Finished : Taken::Handled;
    if (Handle(length, from))
      return Taken::Finished;
    Idle(false);
    return Taken::Handled;
  }

  // Feeds one datagram to the machine and carries out its answer; true once the
  // transfer is over.
  bool Handle(std::size_t length, Endpoint from) {
    const Clock::time_point now = Clock::now();
    // Read after its wait had ended: this side was held up (the peer may have
    // given up meanwhile), or the loop took it in Expired().
    const bool late = deadline_.Passed(now);
    // Only the source throws there (and allocation).
    const Step step = Telling(kAbortReadText, [&] {
      return machine_.OnDatagram(std::span(buffer_).first(length), from, now, late);
    });
    // Before anything is answered: the peer's reply to it must find its socket.
    const bool twinOpened = !twinTried_ && machine_.peer() && OpenTwin();
    if (CarryOut(step))
      return true;
    // The wait runs from when the answer went out, after the work callback: a
    // slow callback must not eat into the peer's time to answer.
    if (step.fromPeer)
      deadline_.Restart(Clock::now());
    // What the peer sent before its socket was there waits on the first socket:
    // taken now, before anything that comes later on the peer's socket.
    return twinOpened && TakeWaiting(socket_);
  }

  bool OpenTwin() {
    twinTried_ = true;
    twin_ = Telling(kAbortSocketText, [&] { return socket_.OpenConnectedTwin(*machine_.peer()); });
    return twin_ != nullptr;
  }

  // Takes what already waits on `socket`, in order, up to `limit` datagrams; true
  // once the transfer is over.
  bool TakeWaiting(const UdpSocket &socket, int limit = kWaitingDatagramsLimit) {
    for (int i = 0; i < limit; ++i) {
      const Taken taken = TakeFrom(socket);
      if (taken == Taken::Finished)
        return true;
      if (taken == Taken::Nothing)
        break;
    }
    return false;
  }

  // Reports the work, sends, and throws the failure; true once the transfer is over.
  bool CarryOut(const Step &step) {
    if (step.workCount)
      Telling(kAbortCancelText, [&] { observer_.Work(*step.workCount); });
    // An answer to a stranger is a courtesy, and the refusal that ends a transfer
    // comes with a failure of its own: only data that cannot go out ends it here.
    if (!step.send.empty()) {
      if (const int error = Send(step.send, step.sendTo);
          error != 0 && step.fromPeer && !step.finished)
        FailOnSocket(error);
    }
    if (step.finished && machine_.state() == State::Failed)
      throw TransferError(machine_.failure());
    return step.finished;
  }

  int Send(std::span<const std::uint8_t> bytes, Endpoint to) const {
    if (twin_ && to == *machine_.peer())
      return twin_->Send(bytes);
    return socket_.SendTo(bytes, to);
  }

  void Idle(bool sliceEnded) {
    Telling(kAbortCancelText, [&] { observer_.Idle(sliceEnded); });
  }

  // Makes a call whose exception ends the transfer: the peer hears `text` before
  // the exception goes on.
  template <typename Call>
  std::invoke_result_t<const Call &> Telling(std::string_view text, const Call &call) {
    try {
      return call();
    } catch (...) {
      TellPeer(text);
      throw;
    }
  }

  [[noreturn]] void FailOnSocket(int error) {
    TellPeer(kAbortSocketText);
    throw SocketFailure(error);
  }

  // The one error packet that tells a known peer that this side ends the
  // transfer. Best effort: nothing that goes wrong here stops the exception that
  // is on its way.
  void TellPeer(std::string_view text) const noexcept {
    if (!machine_.peer())
      return;
    try {
      Send(ErrorPacket(kErrorNotDefined, text), *machine_.peer());
    } catch (...) { // NOLINT(bugprone-empty-catch): the packet is a courtesy
    }
  }

  const UploadSettings &settings_;
  UploadObserver &observer_;
  UdpSocket socket_;
  // The second socket on the first one's port, connected to the peer, once
  // opened; null before, or when the system refused it.
  std::unique_ptr<UdpSocket> twin_;
  bool twinTried_ = false;
  WriteMachine machine_;
  Deadline deadline_;
  std::vector<std::uint8_t> buffer_;
};

} // namespace

std::uint32_t ResolveHost(const std::string &host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1)
    return ntohl(address.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr) {
    if (found != nullptr)
      freeaddrinfo(found);
    throw TransferError(Failure{FailureClass::SocketError,
                                "Host not found: \"" + host + "\" (" +
                                    (error != 0 ? gai_strerror(error) : "no IPv4 address") + ")"});
  }
  const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
  const std::uint32_t result = ntohl(ipv4->sin_addr.s_addr);
  freeaddrinfo(found);
  return result;
}

void Upload(BlockSource &source, const UploadSettings &settings, UploadObserver &observer) {
  if (settings.blockSize &&
      (*settings.blockSize < kMinBlockSize || *settings.blockSize > kMaxBlockSize))
    throw std::invalid_argument("TFTP block size " + std::to_string(*settings.blockSize) +
                                " outside " + std::to_string(kMinBlockSize) + " to " +
                                std::to_string(kMaxBlockSize));
  if (settings.host.port == 0)
    throw TransferError(Failure{FailureClass::SocketError, "Invalid port 0"});
  Transfer(source, settings, observer).Run();
}

} // namespace Indy::TFTP
