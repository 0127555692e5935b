// The image's bytes as the upload reads them for its data packets: each byte is
// read once, hashed as it goes, and held to the size measured before the upload.
// An image that is cut short or grows while it is sent ends the upload before a
// wrong last block goes out, so the device is told to discard it and the summary
// never describes bytes that were not sent.
#pragma once

#include "core/sha256.h"
#include "indy/tftp_write_machine.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class ImageChanged : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class SentImage final : public Indy::TFTP::BlockSource {
public:
  // `file` gives the image's bytes from its start; `measuredSize` is what the
  // image measured before the upload.
  SentImage(Indy::TFTP::BlockSource &file, std::uint64_t measuredSize)
      : file_(file), measuredSize_(measuredSize) {}

  // Throws ImageChanged when the bytes do not end exactly at the measured size.
  std::size_t Read(std::span<std::uint8_t> into) override;

  // The bytes read so far.
  std::uint64_t bytes() const { return bytes_; }
  // The SHA-256 of the bytes read, in lower-case hex; call once, at the end.
  std::string Sha256Hex() { return DigestHex(hash_.finish()); }

private:
  Indy::TFTP::BlockSource &file_;
  std::uint64_t measuredSize_;
  std::uint64_t bytes_ = 0;
  Sha256 hash_;
};
