// The image to upload, checked before anything is sent: unlike the window, which
// finds a missing image only when the upload opens it, the command line refuses a
// missing, unreadable or empty image at once.
#pragma once

#include <cstdint>
#include <string>

struct FirmwareImage {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256; // lower-case hex, as sha256sum prints it
};

// Opens and measures the image (CreateFileA, GetFileSize) and computes its
// SHA-256. Throws Failure (image unusable) when it is missing, cannot be read or
// is empty.
FirmwareImage CheckImage(const std::string &path);
