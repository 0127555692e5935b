// The image to upload, opened once: it is measured before anything is sent, and
// the upload reads it through the same descriptor, so that the bytes sent are the
// bytes of the file that was checked, whatever its name's bytes. Unlike the
// window, which finds a missing image only when the upload opens it, the command
// line refuses a missing, unreadable or empty image at once.
#pragma once

#include <cstdint>
#include <string>

class FirmwareImage {
public:
  // Opens and measures the image. Throws Failure (image unusable) when it is
  // missing, a folder, not readable or empty.
  static FirmwareImage Open(const std::string &path);

  ~FirmwareImage();
  FirmwareImage(FirmwareImage &&other) noexcept;
  FirmwareImage &operator=(FirmwareImage &&) = delete;
  FirmwareImage(const FirmwareImage &) = delete;
  FirmwareImage &operator=(const FirmwareImage &) = delete;

  const std::string &path() const { return path_; }
  // The size measured when it was opened.
  std::uint64_t size() const { return size_; }
  // The open descriptor, read from its start by the upload.
  int descriptor() const { return fd_; }

private:
  FirmwareImage(std::string path, int fd, std::uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  std::string path_;
  int fd_;
  std::uint64_t size_;
};
