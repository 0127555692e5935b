// Put as the window's adapter over the Qt-free upload core (indy/tftp_upload.h):
// the component's properties become the upload's settings, its events and the
// anti-freeze its observer, and the core's exceptions the component's own.
#include "indy/id_trivial_ftp.h"

#include "indy/file_block_source.h"
#include "indy/id_anti_freeze.h"
#include "indy/id_exceptions.h"
#include "indy/tftp_upload.h"
#include "vcl/registry.h"

#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const bool registered = vcl::RegisterClass<TIdTrivialFTP>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode, int>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode>();

// The local file, open for reading; EFOpenError when it cannot be opened or is a
// folder.
class OpenFile {
public:
  explicit OpenFile(const AnsiString &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (fd_ >= 0 && (fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0)
      throw EFOpenError(vcl::CannotOpenFileMessage(path));
  }
  ~OpenFile() { close(fd_); }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// The component's work events and the anti-freeze's processing.
class ComponentObserver final : public Indy::TFTP::UploadObserver {
public:
  explicit ComponentObserver(TIdTrivialFTP &component) : component_(component) {}
  void Work(std::int64_t count) override {
    if (component_.OnWork)
      component_.OnWork(&component_, wmWrite, static_cast<int>(count));
  }
  void Idle(bool sliceEnded) override { TIdAntiFreeze::DoProcess(sliceEnded); }

private:
  TIdTrivialFTP &component_;
};

const char *ModeText(TIdTFTPMode mode) {
  return mode == tfNetAscii ? "netascii" : "octet";
}

// Raises the component's exception for what the core threw; anything else (what
// a handler threw) goes on unchanged.
[[noreturn]] void RaiseAsComponent(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Indy::TFTP::TransferError &e) {
    RaiseTFTPFailure(e.failure());
  } catch (const Indy::TFTP::ReadError &) {
    throw EReadError("Stream read error");
  }
}

} // namespace

void TIdTrivialFTP::Put(const AnsiString &LocalFile, const AnsiString &RemoteFile) {
  OpenFile file(LocalFile);
  // Work begins here: the count starts at 0 with the first data block.
  std::exception_ptr failure;
  try {
    Transfer(file.fd(), RemoteFile);
  } catch (...) {
    failure = std::current_exception();
  }
  if (OnWorkEnd)
    OnWorkEnd(this, wmWrite);
  if (failure)
    RaiseAsComponent(failure);
}

void TIdTrivialFTP::Transfer(int fd, const AnsiString &RemoteFile) {
  using namespace Indy::TFTP;
  if (port_ < 1 || port_ > 65535)
    throw EIdSocketError("Invalid port " + IntToStr(port_));
  UploadSettings settings;
  settings.host = Endpoint{ResolveHost(host_.str()), static_cast<std::uint16_t>(port_)};
  settings.remoteFile = RemoteFile.str();
  settings.mode = ModeText(transferMode_);
  if (requestedBlockSize_ >= kMinBlockSize && requestedBlockSize_ <= kMaxBlockSize)
    settings.blockSize = requestedBlockSize_;
  settings.timeoutMs = receiveTimeout_;
  if (const TIdAntiFreeze *antiFreeze = TIdAntiFreeze::ActiveInstance())
    settings.idleSliceMs = std::max(1, antiFreeze->IdleTimeOut.get());
  FileBlockSource source(fd);
  ComponentObserver observer(*this);
  Upload(source, settings, observer);
}
