#include "firmware_image.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

std::string OpenFailure(int error) {
  switch (error) {
  case ENOENT:
    return "no such file";
  case ENOTDIR:
    return "no such folder";
  case EACCES:
    return "permission denied";
  default:
    return std::strerror(error);
  }
}

} // namespace

FirmwareImage FirmwareImage::Open(const std::string &path) {
  // Without blocking, so that a named pipe given as the image is refused below
  // instead of holding the program; reads of a regular file are not affected.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw Failure(ExitCode::ImageUnusable,
                  "cannot open the image " + path + ": " + OpenFailure(errno));
  FirmwareImage image(path, fd, 0);
  struct stat status {};
  if (fstat(fd, &status) != 0)
    throw Failure(ExitCode::ImageUnusable,
                  "cannot measure the image " + path + ": " + std::strerror(errno));
  if (S_ISDIR(status.st_mode))
    throw Failure(ExitCode::ImageUnusable, "the image " + path + " is a directory");
  if (!S_ISREG(status.st_mode))
    throw Failure(ExitCode::ImageUnusable, "the image " + path + " is not a regular file");
  // A regular file: its reads block as usual again (a network file system may
  // otherwise answer a read with "try again").
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  image.size_ = static_cast<std::uint64_t>(status.st_size);
  if (image.size_ == 0)
    throw Failure(ExitCode::ImageUnusable, "the image " + path + " is empty");
  return image;
}

FirmwareImage::FirmwareImage(FirmwareImage &&other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FirmwareImage::~FirmwareImage() {
  if (fd_ >= 0)
    close(fd_);
}
