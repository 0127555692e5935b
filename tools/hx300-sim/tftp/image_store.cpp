/*
 * Writes each upload to a temporary file created exclusively in the store folder, and hashes and
 * counts the bytes as they are appended. On publish it gives the file its final name by
 * hard-linking it to the first free numbered name, then removes the temporary name. An Upload
 * keeps a reference to its ImageStore, so the store must outlive every Upload it began. Destroying
 * an Upload that was not published closes and deletes its temporary file.
 */
#include "tftp/image_store.h"

#include "common/hex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace hx300sim {

ImageStore::ImageStore(std::filesystem::path folder, std::string deviceTag)
    : folder_(std::move(folder)), deviceTag_(std::move(deviceTag)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // is_directory catches a path that exists but is not a folder, even when no error was reported.
  if (error || !std::filesystem::is_directory(folder_))
    throw std::runtime_error("cannot use " + folder_.string() + " as the image store" +
                             (error ? ": " + error.message() : ": not a folder"));
}

std::unique_ptr<ImageStore::Upload> ImageStore::begin() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The process id and a per-store counter keep temporary names apart between processes and
    // within one. A name that is already taken only moves the loop on to the next number.
    auto temporary = folder_ / (".partial-" + deviceTag_ + "-" + std::to_string(getpid()) + "-" +
                                std::to_string(nextTemporary_++));
    // O_EXCL refuses an existing file, so two uploads never share a file. EEXIST is the only error
    // that leads to another attempt.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
      return std::make_unique<Upload>(*this, temporary, fd);
    if (errno != EEXIST)
      throw std::runtime_error("cannot create " + temporary.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("cannot find a free temporary name in " + folder_.string());
}

ImageStore::Upload::Upload(const ImageStore &store, std::filesystem::path temporary, int fd)
    : store_(store), temporary_(std::move(temporary)), fd_(fd) {}

ImageStore::Upload::~Upload() {
  if (fd_ >= 0)
    close(fd_);
  if (!published_)
    unlink(temporary_.c_str());
}

bool ImageStore::Upload::append(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  // The hash and size cover only bytes that were fully written. After a false return the file may
  // hold a partial write that size_ does not count.
  hash_.update(bytes);
  size_ += bytes.size();
  return true;
}

StoredImage ImageStore::Upload::publish() {
  // fd_ is set to -1 on both paths, so the destructor never closes the descriptor a second time.
  if (close(fd_) != 0) {
    fd_ = -1;
    throw std::runtime_error("cannot complete " + temporary_.string() + ": " +
                             std::strerror(errno));
  }
  fd_ = -1;
  // link() never replaces an existing file: take the first free number.
  for (unsigned n = 1; n < 1'000'000; ++n) {
    auto target = store_.folder_ / (store_.deviceTag_ + "-upload-" + std::to_string(n) + ".bin");
    // link fails with EEXIST instead of replacing an existing image. On success the image remains
    // only under its new name.
    if (link(temporary_.c_str(), target.c_str()) == 0) {
      unlink(temporary_.c_str());
      // Marked before returning so the destructor leaves the temporary path alone.
      published_ = true;
      return StoredImage{target, size_, DigestHex(hash_.finish())};
    }
    if (errno != EEXIST)
      throw std::runtime_error("cannot publish " + target.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("no free image name in " + store_.folder_.string());
}

} // namespace hx300sim
