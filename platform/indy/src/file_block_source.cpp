/*
 * Hands out a file descriptor's bytes in blocks of any size: Read copies from a buffer that Refill
 * loads whenever it runs dry, so only end of file makes a block short.
 */
#include "indy/file_block_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Indy::TFTP {

std::size_t FileBlockSource::Read(std::span<std::uint8_t> into) {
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

bool FileBlockSource::Refill() {
  for (;;) {
    const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
    // Retried on a signal; zero bytes empty the buffer and report end of file.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw ReadError(std::string("Cannot read the file: ") + std::strerror(errno));
    next_ = 0;
    end_ = static_cast<std::size_t>(n);
    return n > 0;
  }
}

} // namespace Indy::TFTP
