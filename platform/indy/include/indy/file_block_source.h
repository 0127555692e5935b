// A TFTP upload's blocks read from an open file, without Qt: what Put and
// reflasher-cli hand to Indy::TFTP::Upload.
#pragma once

#include "indy/tftp_write_machine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace Indy::TFTP {

// The file could not be read; what() carries the system's reason.
class ReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reads the file descriptor from where it stands to its end, in stretches of
// 64 KiB: one read serves many blocks, and memory stays the same whatever the
// file's size. The descriptor stays the caller's: it is neither closed nor
// shared. Read throws ReadError when the system fails a read (an interrupted
// read is tried again).
class FileBlockSource final : public BlockSource {
public:
  static constexpr std::size_t kStretch = std::size_t{64} * 1024;

  explicit FileBlockSource(int fd) : fd_(fd) {}

  std::size_t Read(std::span<std::uint8_t> into) override;

private:
  // Reads the next stretch of the file; false at its end.
  bool Refill();

  int fd_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kStretch);
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

} // namespace Indy::TFTP
