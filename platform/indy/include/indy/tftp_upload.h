// A whole TFTP write from a block source to an endpoint, without Qt: the socket
// shell around the state machine of indy/tftp_write_machine.h. The window's
// TIdTrivialFTP::Put and reflasher-cli both run their uploads through Upload();
// what each front end adds (work events, idle processing, cancellation, its
// exceptions) comes in through the observer.
#pragma once

#include "indy/tftp_write_machine.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Indy::TFTP {

struct UploadSettings {
  // Where the write request goes; only replies from its address open the transfer.
  Endpoint host;
  std::string remoteFile;
  std::string mode = "octet";
  // Asked for with the "blksize" option when set; Upload refuses a value outside
  // 8 to 65464 (std::invalid_argument) before it sends anything.
  std::optional<int> blockSize;
  // How long each wait for the peer lasts, from its last datagram (or from the
  // write request); negative: without limit.
  int timeoutMs = 4000;
  // The longest stretch between two calls of UploadObserver::Idle while nothing
  // arrives (0 counts as 1); negative: the waits are not cut.
  int idleSliceMs = -1;
};

// What a front end hears of an upload, and how it stops one. Every callback may
// throw: the upload then ends at once, the peer (when known) is told with an error
// packet, the sockets are closed and the exception reaches the caller of Upload.
class UploadObserver {
public:
  // The number of file bytes placed in data packets so far, once per data block
  // (an empty last block reports an unchanged count).
  virtual void Work(std::int64_t count) = 0;
  // After every datagram (`sliceEnded` false) and after every wait slice that
  // ended without one (`sliceEnded` true).
  virtual void Idle(bool sliceEnded) = 0;

protected:
  ~UploadObserver() = default;
};

// A transfer that ended badly: the peer's error packet, "Timeout", a socket
// failure ("Socket Error # N" and the system's text, or "Host not found: ..."), a
// datagram of zero length, an unusable option acknowledgement. `failure()` tells
// the class the window turns it into.
class TransferError : public std::runtime_error {
public:
  explicit TransferError(Failure failure)
      : std::runtime_error(failure.message), failure_(std::move(failure)) {}
  const Failure &failure() const { return failure_; }

private:
  Failure failure_;
};

// The texts of the error packet (code 0) that tells the peer that this side
// stopped the transfer: the source could not be read, or a callback ended it.
inline constexpr const char *kAbortReadText = "Cannot read the local file";
inline constexpr const char *kAbortCancelText = "Transfer cancelled by the client";

// The IPv4 address of `host` in host byte order: dotted text as it stands, any
// other name through the system's resolver. Throws TransferError
// (FailureClass::SocketError, "Host not found: ...") when there is none.
std::uint32_t ResolveHost(const std::string &host);

// Writes the source's bytes to `settings.host` under `settings.remoteFile` and
// returns when the transfer has succeeded (the peer acknowledged the last block,
// or stayed quiet after it). Throws TransferError, or what the source or a
// callback threw, unchanged. Before it throws, the peer (once known) gets one
// error packet unless it ended the transfer itself or the wait for it timed out:
// code 0 with kAbortReadText when the source threw, with kAbortCancelText when a
// callback threw, with a short text of its own when a socket of this side failed.
//
// The waits are one poll() on the transfer's sockets: the first one, and once the
// peer is known a second one on the same port connected to it, which receives
// the peer's datagrams apart from everyone else's (when the system refuses that
// socket, the first one serves alone). Anyone but the peer gets error 5 and does
// not extend the wait. Nothing is allocated per block.
void Upload(BlockSource &source, const UploadSettings &settings, UploadObserver &observer);

} // namespace Indy::TFTP
