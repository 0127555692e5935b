// The socket shell of the TFTP write: opens the file and the socket, sends the
// write request, waits for datagrams against one deadline, feeds the state
// machine and carries out its answers. Once the peer is known, a second socket on
// the same port, connected to the peer, receives the peer's datagrams apart from
// everyone else's.
#include "indy/id_trivial_ftp.h"

#include "indy/id_anti_freeze.h"
#include "indy/id_exceptions.h"
#include "indy/tftp_write_machine.h"
#include "vcl/registry.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const bool registered = vcl::RegisterClass<TIdTrivialFTP>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode, int>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode>();

using Indy::TFTP::Endpoint;
using Clock = std::chrono::steady_clock;

// Large enough for any UDP datagram over IPv4, so none is cut short.
constexpr std::size_t kReceiveBufferSize = 65536;

[[noreturn]] void RaiseSocketError(int error) {
  throw EIdSocketError(AnsiString("Socket Error # ") + IntToStr(error) + "\n" +
                       std::strerror(error));
}

// The local file, read block by block through a buffer of its own: one read of
// the file serves many blocks, and memory stays the same whatever the file's size.
class LocalFileSource final : public Indy::TFTP::BlockSource {
public:
  explicit LocalFileSource(const AnsiString &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (fd_ >= 0 && (fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0)
      throw EFOpenError(vcl::CannotOpenFileMessage(path));
  }
  ~LocalFileSource() { close(fd_); }
  LocalFileSource(const LocalFileSource &) = delete;
  LocalFileSource &operator=(const LocalFileSource &) = delete;

  std::size_t Read(std::span<std::uint8_t> into) override {
    std::size_t filled = 0;
    while (filled < into.size()) {
      if (next_ == end_ && !Refill())
        break;
      const std::size_t n = std::min(into.size() - filled, end_ - next_);
      std::memcpy(into.data() + filled, buffer_.data() + next_, n);
      next_ += n;
      filled += n;
    }
    return filled;
  }

private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // Reads the next stretch of the file into the buffer; false at its end.
  bool Refill() {
    for (;;) {
      const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw EReadError("Stream read error");
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }

  int fd_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBufferSize);
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

class UdpSocket {
public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0)
      RaiseSocketError(errno);
  }
  ~UdpSocket() { close(fd_); }
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;

  // False when the datagram could not be sent; errno tells why.
  bool SendTo(std::span<const std::uint8_t> bytes, Endpoint to) {
    const sockaddr_in address = SocketAddress(to);
    for (;;) {
      const ssize_t n = sendto(fd_, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr *>(&address), sizeof address);
      if (n >= 0)
        return true;
      if (errno != EINTR)
        return false;
    }
  }

  // Sends to the connected peer: the route is the socket's own, not looked up for
  // every datagram. An ICMP report that the socket holds from earlier fails one
  // send and is cleared by it; the datagram then goes out with the next try, as it
  // would from an unconnected socket.
  bool Send(std::span<const std::uint8_t> bytes) {
    for (int reports = 0;;) {
      if (send(fd_, bytes.data(), bytes.size(), 0) >= 0)
        return true;
      if (errno == EINTR || (IsNetworkReport(errno) && reports++ == 0))
        continue;
      return false;
    }
  }

  // Waits up to timeoutMs (-1: without limit) for a datagram and takes it; nothing
  // when none came in time or a signal ended the wait. A finite wait is one
  // receive call with the socket's receive timeout (set only when it changes),
  // rather than a poll() and a receive for every datagram.
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Endpoint &from,
                                     int timeoutMs) {
    int flags = 0;
    if (timeoutMs == 0) {
      flags = MSG_DONTWAIT;
    } else if (timeoutMs < 0) {
      // Without limit, a signal must still end the wait, as it ends poll().
      pollfd entry{fd_, POLLIN, 0};
      if (poll(&entry, 1, -1) < 0) {
        if (errno != EINTR)
          RaiseSocketError(errno);
        return std::nullopt;
      }
      flags = MSG_DONTWAIT;
    } else if (timeoutMs != receiveTimeoutMs_) {
      const timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
      if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        RaiseSocketError(errno);
      receiveTimeoutMs_ = timeoutMs;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), flags,
                               reinterpret_cast<sockaddr *>(&address), &length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return std::nullopt;
      // A connected socket hears of the ICMP errors that its peer's address sends
      // back; the unconnected socket never did, and the transfer does not stop for
      // them either: it waits on until the peer answers or the wait ends.
      if (connected_ && IsNetworkReport(errno))
        return std::nullopt;
      RaiseSocketError(errno);
    }
    from = Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    return static_cast<std::size_t>(n);
  }

  // Opens a second socket on this socket's local port, connected to `peer`, or
  // nothing when the system refuses any step. The kernel hands each datagram to
  // the socket that matches it most closely, so the peer's datagrams then queue
  // on the new socket alone: a flood from other senders that fills this socket's
  // queue cannot crowd them out. Two sockets share a port only while both allow
  // it; both stop allowing it at once, so no third socket can join.
  std::unique_ptr<UdpSocket> OpenConnectedTwin(Endpoint peer) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        local.sin_port == 0 || !SetAddressReuse(true))
      return nullptr;
    auto twin = std::make_unique<UdpSocket>();
    const sockaddr_in remote = SocketAddress(peer);
    const bool opened =
        twin->SetAddressReuse(true) &&
        bind(twin->fd_, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
        connect(twin->fd_, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0;
    const bool closedAgain = twin->SetAddressReuse(false) && SetAddressReuse(false);
    if (!opened || !closedAgain)
      return nullptr;
    twin->connected_ = true;
    return twin;
  }

private:
  static sockaddr_in SocketAddress(Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
  }

  // The errors by which the kernel passes on an ICMP report about the peer.
  static bool IsNetworkReport(int error) {
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EHOSTDOWN || error == ENETDOWN || error == EPROTO || error == EMSGSIZE;
  }

  bool SetAddressReuse(bool allow) {
    const int value = allow ? 1 : 0;
    return setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
  }

  int fd_;
  int receiveTimeoutMs_ = 0; // the receive timeout set on the socket; 0: none
  bool connected_ = false;
};

// Dotted IPv4 text as it stands; any other name through the resolver.
std::uint32_t ResolveHost(const AnsiString &host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1)
    return ntohl(address.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr)
    throw EIdSocketError(AnsiString("Host not found: \"") + host + "\" (" +
                         (error != 0 ? gai_strerror(error) : "no IPv4 address") + ")");
  const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
  const std::uint32_t result = ntohl(ipv4->sin_addr.s_addr);
  freeaddrinfo(found);
  return result;
}

// The end of the current wait for the peer: ReceiveTimeout after the peer's last
// datagram was answered (or after the write request went out).
class Deadline {
public:
  explicit Deadline(int timeoutMs) : timeout_(timeoutMs) { Restart(); }
  void Restart() { end_ = Clock::now() + timeout_; }
  bool Unlimited() const { return timeout_.count() < 0; }
  bool Passed() const { return !Unlimited() && Clock::now() >= end_; }
  // Milliseconds left, rounded up so that a wait of that length reaches the end;
  // -1 without limit.
  int RemainingMs() const {
    if (Unlimited())
      return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }

private:
  std::chrono::milliseconds timeout_;
  Clock::time_point end_;
};

// The length of the next wait: up to the deadline, in slices of the anti-freeze.
int NextWaitMs(const Deadline &deadline) {
  int wait = deadline.RemainingMs();
  if (const TIdAntiFreeze *antiFreeze = TIdAntiFreeze::ActiveInstance()) {
    const int slice = std::max(1, antiFreeze->IdleTimeOut.get());
    wait = wait < 0 ? slice : std::min(wait, slice);
  }
  return wait;
}

const char *ModeText(TIdTFTPMode mode) {
  return mode == tfNetAscii ? "netascii" : "octet";
}

} // namespace

void TIdTrivialFTP::Put(const AnsiString &LocalFile, const AnsiString &RemoteFile) {
  LocalFileSource file(LocalFile);
  // Work begins here: the count starts at 0 with the first data block.
  try {
    Transfer(file, RemoteFile);
  } catch (...) {
    if (OnWorkEnd)
      OnWorkEnd(this, wmWrite);
    throw;
  }
  if (OnWorkEnd)
    OnWorkEnd(this, wmWrite);
}

void TIdTrivialFTP::Transfer(Indy::TFTP::BlockSource &file, const AnsiString &RemoteFile) {
  using namespace Indy::TFTP;
  if (port_ < 1 || port_ > 65535)
    throw EIdSocketError("Invalid port " + IntToStr(port_));
  const Endpoint host{ResolveHost(host_), static_cast<std::uint16_t>(port_)};
  UdpSocket socket;
  WriteMachine machine(host.address, file);

  const bool askBlockSize =
      requestedBlockSize_ >= kMinBlockSize && requestedBlockSize_ <= kMaxBlockSize;
  const auto request =
      WriteRequest(RemoteFile.str(), ModeText(transferMode_),
                   askBlockSize ? std::optional<int>(requestedBlockSize_) : std::nullopt);
  if (!socket.SendTo(request, host))
    RaiseSocketError(errno);
  Deadline deadline(receiveTimeout_);

  // Once the peer is known, its datagrams come to a socket of their own, which
  // also sends to it; the first socket then takes only what others send to the
  // port, and answers them.
  std::unique_ptr<UdpSocket> peerSocket;
  bool peerSocketTried = false;
  auto send = [&](const Step &step) {
    if (peerSocket && step.sendTo == *machine.peer())
      return peerSocket->Send(step.send);
    return socket.SendTo(step.send, step.sendTo);
  };

  // Reports the work, sends, and raises the failure; true once the transfer is over.
  auto carryOut = [&](const Step &step) {
    if (step.workCount && OnWork)
      OnWork(this, wmWrite, static_cast<int>(*step.workCount));
    // An answer to a stranger is a courtesy, and the refusal that ends a transfer
    // comes with a failure of its own: only data that cannot go out ends it here.
    if (!step.send.empty() && !send(step) && step.fromPeer && !step.finished)
      RaiseSocketError(errno);
    if (step.finished && machine.state() == State::Failed)
      RaiseTFTPFailure(machine.failure());
    return step.finished;
  };

  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  // Feeds one datagram to the machine and carries out its answer; true once the
  // transfer is over.
  auto take = [&](std::size_t length, Endpoint from) {
    const Step step = machine.OnDatagram(std::span(buffer).first(length), from);
    // Before anything is answered: the peer's reply to it must find the socket.
    if (!peerSocketTried && machine.peer()) {
      peerSocketTried = true;
      peerSocket = socket.OpenConnectedTwin(*machine.peer());
    }
    if (carryOut(step))
      return true;
    if (step.fromPeer)
      deadline.Restart();
    return false;
  };
  // With a socket for the peer, what waits on the first one (other senders, or
  // the peer's datagrams from before the second socket was there) is taken a few
  // at a time after every few of the peer's datagrams and at the end of every
  // wait, so that neither a flood nor looking for one costs the upload much.
  int peerDatagrams = 0;
  auto takeOthers = [&] {
    if (!peerSocket)
      return false;
    constexpr int kOthersPerTurn = 4;
    for (int i = 0; i < kOthersPerTurn; ++i) {
      Endpoint from;
      const auto length = socket.Receive(buffer, from, 0);
      if (!length)
        break;
      if (take(*length, from))
        return true;
    }
    return false;
  };

  for (;;) {
    UdpSocket &waitOn = peerSocket ? *peerSocket : socket;
    Endpoint from;
    if (const auto length = waitOn.Receive(buffer, from, NextWaitMs(deadline))) {
      constexpr int kPeerDatagramsPerLook = 8;
      if (take(*length, from) || (++peerDatagrams % kPeerDatagramsPerLook == 0 && takeOthers()))
        return;
      TIdAntiFreeze::DoProcess(false);
      // Datagrams of strangers do not extend the wait.
      if (!deadline.Passed())
        continue;
    } else {
      if (takeOthers())
        return;
      const bool expired = deadline.Passed();
      TIdAntiFreeze::DoProcess(true);
      if (!expired)
        continue;
    }
    if (carryOut(machine.OnTimeout()))
      return;
  }
}
