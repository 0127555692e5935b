// SHA-256 (FIPS 180-4): the digest of a firmware image, as the command line reports
// the bytes it sent and the simulated device the bytes it stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Sha256 {
public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  Sha256();
  // Adds bytes to the message; may be called any number of times.
  void update(std::span<const std::uint8_t> bytes);
  // Pads the message and returns its digest. The object must not be updated afterwards.
  Digest finish();

private:
  static constexpr std::size_t kBlockSize = 64;
  void compress(const std::uint8_t *block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, kBlockSize> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t messageBytes_ = 0;
};

// A digest as 64 lower-case hex digits, as sha256sum prints it.
std::string DigestHex(const Sha256::Digest &digest);

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
