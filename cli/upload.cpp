#include "upload.h"

#include "core/attempt.h"
#include "failure.h"
#include "indy/id_exceptions.h"
#include "indy/id_trivial_ftp.h"
#include "indy/tftp_write_machine.h"
#include "interruptible_anti_freeze.h"

#include <chrono>
#include <typeinfo>

namespace {

constexpr int TftpPort = 69;

// Hands each work event of the client to the reporter; a signal ends the transfer
// here too, between two blocks.
class WorkReporter {
public:
  explicit WorkReporter(Reporter &reporter) : reporter_(reporter) {}
  void Work(TObject *, TWorkMode, int AWorkCount) {
    reporter_.Progress(static_cast<std::uint64_t>(static_cast<std::uint32_t>(AWorkCount)));
    ThrowIfInterrupted();
  }

private:
  Reporter &reporter_;
};

bool IsTimeout(const EIdTFTPException &exception) {
  // The client's own failure is of the base class; a device's error packet with
  // code 0 has the same class but its own text.
  return typeid(exception) == typeid(EIdTFTPException) &&
         exception.Message.str() == Indy::TFTP::kTimeoutMessage;
}

} // namespace

double Upload(const FirmwareImage &image, const UploadSettings &settings, Reporter &reporter) {
  TIdTrivialFTP tftp(nullptr);
  tftp.Host = AnsiString(settings.host);
  tftp.Port = TftpPort;
  tftp.ReceiveTimeout = settings.timeoutMs;
  tftp.RequestedBlockSize = settings.blockSize;
  WorkReporter work(reporter);
  tftp.OnWork = TWorkEvent(&work, &WorkReporter::Work);
  InterruptibleAntiFreeze antiFreeze(nullptr);

  reporter.UploadStarted(image.size);
  const auto start = std::chrono::steady_clock::now();
  try {
    tftp.Put(AnsiString(image.path), RemoteFileName);
  } catch (EIdTFTPException &exception) {
    if (IsTimeout(exception))
      throw Failure(ExitCode::UploadTimeout, std::string(Indy::TFTP::kTimeoutMessage) + " (" +
                                                 settings.host + " did not answer for " +
                                                 std::to_string(settings.timeoutMs) +
                                                 " ms during the upload)");
    throw Failure(ExitCode::DeviceError,
                  exception.Message.str() + " (TFTP error from " + settings.host + ")");
  } catch (EFOpenError &exception) {
    // The image went away after it was checked.
    throw Failure(ExitCode::ImageUnusable, exception.Message.str());
  } catch (EIdSocketError &exception) {
    throw Failure(ExitCode::OtherFailure, "network failure: " + exception.Message.str());
  } catch (Exception &exception) {
    throw Failure(ExitCode::OtherFailure, exception.Message.str());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
