// Where received firmware images go: each upload is written to a hidden temporary file
// in the store folder and, once complete, published under a file name of its own
// ("<device address>-upload-<n>.bin"). The remote file name never becomes a path.
#pragma once

#include "core/sha256.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace hx300sim {

struct StoredImage {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string sha256;
};

class ImageStore {
public:
  // Creates `folder` when missing; throws std::runtime_error when that fails.
  ImageStore(std::filesystem::path folder, std::string deviceTag);

  class Upload {
  public:
    Upload(const ImageStore &store, std::filesystem::path temporary, int fd);
    // Removes the temporary file unless the upload was published.
    ~Upload();
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;

    // Appends bytes; false when the file cannot be written.
    bool append(std::span<const std::uint8_t> bytes);
    std::uint64_t size() const { return size_; }
    // Publishes the image under a new name; throws std::runtime_error.
    StoredImage publish();

  private:
    const ImageStore &store_;
    std::filesystem::path temporary_;
    int fd_;
    std::uint64_t size_ = 0;
    Sha256 hash_;
    bool published_ = false;
  };

  // Starts an upload; throws std::runtime_error when no temporary file can be made.
  std::unique_ptr<Upload> begin();
  const std::filesystem::path &folder() const { return folder_; }

private:
  std::filesystem::path folder_;
  std::string deviceTag_;
  unsigned nextTemporary_ = 1;
};

} // namespace hx300sim
