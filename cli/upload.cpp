/*
 * Runs the image upload through the TFTP core and turns its endings into Failure exit codes.
 * Upload builds the core's settings from the command's settings and reads the image through a
 * block source wrapped in SentImage, whose bytes() and Sha256Hex() make up the result. It also
 * passes a ProgressObserver that forwards each block's count to the reporter and checks for a
 * pending signal on every block and every idle slice. The core's exceptions are caught and
 * rethrown as Failure with the device's address in the text, while Interrupted is not caught here.
 */
#include "upload.h"

#include "core/attempt.h"
#include "failure.h"
#include "indy/file_block_source.h"
#include "indy/tftp_upload.h"
#include "sent_image.h"
#include "signals.h"

#include <arpa/inet.h>

#include <chrono>

namespace {

constexpr std::uint16_t TftpPort = 69;
// Each wait for the device is cut into slices this long, so that a signal ends
// the upload at once.
constexpr int IdleSliceMs = 50;

// Hands each block's progress to the reporter; a signal ends the transfer here,
// between two blocks or two wait slices.
class ProgressObserver final : public Indy::TFTP::UploadObserver {
public:
  explicit ProgressObserver(Reporter &reporter) : reporter_(reporter) {}
  // Progress is reported before the signal check, so the last block counted still shows when an
  // interrupt unwinds the transfer.
  void Work(std::int64_t count) override {
    reporter_.Progress(static_cast<std::uint64_t>(count));
    ThrowIfInterrupted();
  }
  // The flag is not used: during a wait, only the pending-signal check matters.
  void Idle(bool) override { ThrowIfInterrupted(); }

private:
  Reporter &reporter_;
};

Indy::TFTP::Endpoint DeviceEndpoint(const std::string &host) {
  in_addr address{};
  // Only dotted IPv4 text is accepted, not a host name, because inet_pton returns 1 only on a
  // parse. The address is then turned to host byte order for the endpoint.
  if (inet_pton(AF_INET, host.c_str(), &address) != 1)
    throw Failure(ExitCode::Usage, "not an IPv4 address: " + host);
  return {ntohl(address.s_addr), TftpPort};
}

Failure TransferFailure(const Indy::TFTP::TransferError &error, const UploadSettings &settings) {
  using Indy::TFTP::FailureClass;
  const Indy::TFTP::Failure &failure = error.failure();
  // The flags are tested in order (timeout, peer gone, peer's error, socket error), so a failure
  // with several flags gets the first matching code. Both of the first two map to UploadTimeout.
  if (failure.timedOut)
    return Failure(ExitCode::UploadTimeout,
                   failure.message + " (" + settings.host + " did not answer for " +
                       std::to_string(settings.timeoutMs) + " ms during the upload)");
  if (failure.peerGone)
    return Failure(ExitCode::UploadTimeout,
                   failure.message + " (" + settings.host +
                       " closed its side of the transfer before it acknowledged the last "
                       "block: it does not have the whole image)");
  if (failure.fromPeer)
    return Failure(ExitCode::DeviceError,
                   failure.message + " (TFTP error from " + settings.host + ")");
  if (failure.exceptionClass == FailureClass::SocketError)
    return Failure(ExitCode::OtherFailure, "network failure: " + failure.message);
  // An answer of the device that this side could not use (an option it refused).
  return Failure(ExitCode::OtherFailure,
                 "unusable answer from " + settings.host + ": " + failure.message);
}

} // namespace

UploadResult Upload(const FirmwareImage &image, const UploadSettings &settings,
                    Reporter &reporter) {
  Indy::TFTP::UploadSettings transfer;
  transfer.host = DeviceEndpoint(settings.host);
  transfer.remoteFile = RemoteFileName;
  transfer.blockSize = settings.blockSize;
  transfer.timeoutMs = settings.timeoutMs;
  transfer.idleSliceMs = IdleSliceMs;

  // SentImage sits between the descriptor's blocks and the transfer, so the bytes and hash in the
  // result describe exactly what went out.
  Indy::TFTP::FileBlockSource file(image.descriptor());
  SentImage sent(file, image.size());
  ProgressObserver observer(reporter);

  // The reporter learns the total before the clock starts, so the measured seconds cover the
  // transfer alone.
  reporter.UploadStarted(image.size());
  const auto start = std::chrono::steady_clock::now();
  try {
    Indy::TFTP::Upload(sent, transfer, observer);
  } catch (const Indy::TFTP::TransferError &error) {
    throw TransferFailure(error, settings);
  } catch (const Indy::TFTP::ReadError &error) {
    throw Failure(ExitCode::ImageUnusable, "cannot read the image " + image.path() + ": " +
                                               error.what() + "; " + settings.host +
                                               " was told to discard the upload");
  } catch (const ImageChanged &changed) {
    throw Failure(ExitCode::ImageChanged, std::string(changed.what()) + "; " + settings.host +
                                              " was told to discard the upload");
  }
  // steady_clock keeps a change of the wall clock during the upload from skewing the duration.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return UploadResult{seconds, sent.bytes(), sent.Sha256Hex()};
}
