// Random and mutated datagrams, from a fixed seed: whatever arrives, the acceptor
// reads nothing past the datagram's length (each one lies in a heap block of exactly
// its size, so the address sanitizer sees any stray read), leaves the record alone
// when it drops the datagram, and hands out only well-formed records.
#include "wire/reply_acceptor.h"
#include "wire/reply_unpacker.h"
#include "wire_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using nald::KeyMode;

// Matches the size the tests give to the receive buffer; random datagrams have 0 to 1513 bytes and
// extensions stop there.
constexpr std::size_t kReceiveBufferSize = 1513;
// Twenty thousand datagrams in each of the three key modes, all from a fixed seed, so a failure
// repeats on the next run.
constexpr int kDatagramsPerKeyMode = 20000;
// Every byte of the record is set to this value before each call, so any write by a rejected
// datagram shows.
constexpr std::uint8_t kUntouched = 0xA5;

// Searches only the field's own bytes, never past its end.
bool HasTerminator(const char *field, std::size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}

// Produces datagrams one at a time: one in four is purely random bytes, and the rest are a copy of
// a good reply changed by one to four mutations.
class DatagramSource {
public:
  DatagramSource(std::uint32_t seed, std::vector<std::vector<std::uint8_t>> seeds)
      : random_(seed), seeds_(std::move(seeds)) {}

  std::vector<std::uint8_t> Next() {
    if (Below(4) == 0) {
      return RandomBytes();
    }
    std::vector<std::uint8_t> datagram = seeds_[Below(seeds_.size())];
    const std::size_t mutations = 1 + Below(4);
    for (std::size_t i = 0; i < mutations; ++i) {
      Mutate(datagram);
    }
    return datagram;
  }

private:
  // Gives a uniform value from 0 to bound - 1; every caller passes a bound of at least 1, and Next
  // needs a non-empty seed list.
  std::size_t Below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Below(256)); }

  std::vector<std::uint8_t> RandomBytes() {
    std::vector<std::uint8_t> datagram(Below(kReceiveBufferSize + 1));
    for (auto &byte : datagram) {
      byte = Byte();
    }
    // Half of the random datagrams that are at least 4 bytes long get a fixed four-byte prefix, so
    // some of them reach the checks that come after the first four bytes.
    if (datagram.size() >= 4 && Below(2) == 0) {
      std::memcpy(datagram.data(), "\x87\x65\x43\x21", 4);
    }
    return datagram;
  }

  void Mutate(std::vector<std::uint8_t> &datagram) {
    const std::uint8_t protocols[] = {APDP,          ConfigQuery, IpSettings, WDCP,
                                      BlockTransfer, BareCommand, 0x00,       0xFF};
    switch (Below(7)) {
    case 0: // truncate anywhere, to nothing included
      // Below(size + 1) allows anything from an empty datagram up to the unchanged length.
      datagram.resize(Below(datagram.size() + 1));
      break;
    case 1: // extend up to the receive buffer's size
      // Grows the datagram by 0 up to the room left under 1513 bytes, and every added byte takes
      // one random value; at 1513 bytes it adds nothing.
      datagram.resize(datagram.size() + Below(kReceiveBufferSize - datagram.size() + 1), Byte());
      break;
    case 2: // flip a bit
      if (!datagram.empty()) {
        datagram[Below(datagram.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
      }
      break;
    case 3: // any value in the payload, the APDP name length among others
      if (datagram.size() > 20) {
        datagram[20 + Below(datagram.size() - 20)] = Byte();
      }
      if (datagram.size() > 63) {
        datagram[63] = Byte();
      }
      break;
    case 4: // another protocol id
      if (datagram.size() > 4) {
        datagram[4] = protocols[Below(std::size(protocols))];
      }
      break;
    case 5: // another operation
      if (datagram.size() > 5) {
        datagram[5] = Below(2) == 0 ? Byte() : std::uint8_t{0x30};
      }
      break;
    default: // any byte anywhere
      if (!datagram.empty()) {
        datagram[Below(datagram.size())] = Byte();
      }
      break;
    }
  }

  std::mt19937 random_;
  std::vector<std::vector<std::uint8_t>> seeds_;
};

// Checks that an accepted record matches its datagram and has the terminators that a caller's
// string handling relies on.
void ExpectWellFormed(const NALD_RESPONSE &response, const std::vector<std::uint8_t> &datagram,
                      KeyMode mode) {
  // Indexing bytes 4 and 5 relies on an accepted datagram being at least the 20-byte header; the
  // datagram must also reach the length its protocol reads.
  ASSERT_GE(datagram.size(), nald::ReplyLengthRead(datagram[4], datagram[5], mode));
  ASSERT_EQ(response.Protocol, datagram[4]);
  ASSERT_EQ(response.Operation, datagram[5]);
  ASSERT_TRUE(HasTerminator(response.SourceIp, sizeof response.SourceIp));
  if (response.Protocol == APDP || response.Protocol == ConfigQuery) {
    for (const auto &text : response.DevicePart.AddressText) {
      ASSERT_TRUE(HasTerminator(text, sizeof text));
    }
  }
  if (response.Protocol == APDP) {
    // The device name's last byte, index 32 of 33, must be zero even when the payload gave a
    // longer name.
    ASSERT_EQ(response.DevicePart.Config.DeviceName[32], '\0');
  }
}

TEST(ReplyFuzzTest, ArbitraryDatagramsAreReadWithinTheirLength) {
  for (const KeyMode mode : {KeyMode{0}, KeyMode{1}, KeyMode{2}}) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    nald::FamilyTable families;
    for (const std::uint8_t protocol :
         {std::uint8_t{APDP}, std::uint8_t{IpSettings}, std::uint8_t{WDCP},
          std::uint8_t{BlockTransfer}, std::uint8_t{BareCommand}}) {
      // A WDCP build before each protocol's own build moves the WDCP counter five times, and
      // reusing the WDCP request with only Protocol changed gives every family a kept request; the
      // build results are not checked.
      nald::BuildRequest(wiretest::MakeWdcpRequest(), wiretest::kHost, mode, families);
      NALD_REQUEST request = wiretest::MakeWdcpRequest();
      request.Protocol = protocol;
      nald::BuildRequest(request, wiretest::kHost, mode, families);
    }
    // The seed differs by key mode, so each mode gets its own fixed stream; the six good replies
    // are made after all the builds, so they carry each family's current numbers.
    DatagramSource source(1725u + mode, {
                                            wiretest::ReplyTo(families, APDP, 0x10).bytes,
                                            wiretest::ReplyTo(families, ConfigQuery, 0x10).bytes,
                                            wiretest::ReplyTo(families, IpSettings, 0).bytes,
                                            wiretest::ReplyTo(families, WDCP, 0).bytes,
                                            wiretest::ReplyTo(families, BlockTransfer, 0).bytes,
                                            wiretest::ReplyTo(families, BlockTransfer, 0x30).bytes,
                                        });
    // The bounds checked at the end are more than 20000 / 20 = 1000 accepted and fewer than all
    // 20000.
    int accepted = 0;
    for (int i = 0; i < kDatagramsPerKeyMode; ++i) {
      const std::vector<std::uint8_t> datagram = source.Next();
      auto exact = std::make_unique<std::uint8_t[]>(datagram.size());
      std::copy(datagram.begin(), datagram.end(), exact.get());
      NALD_RESPONSE response;
      std::memset(&response, kUntouched, sizeof response);
      if (nald::AcceptReply(std::span(exact.get(), datagram.size()), {192, 168, 1, 225}, mode,
                            families, response)) {
        ++accepted;
        ExpectWellFormed(response, datagram, mode);
      } else {
        // A rejected datagram must leave every byte of the record at kUntouched; the ASSERT stops
        // at the first changed byte and reports its index.
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(&response);
        for (std::size_t b = 0; b < sizeof response; ++b) {
          ASSERT_EQ(bytes[b], kUntouched) << "a dropped datagram wrote byte " << b;
        }
      }
    }
    // The mix reaches both ways out.
    EXPECT_GT(accepted, kDatagramsPerKeyMode / 20);
    EXPECT_LT(accepted, kDatagramsPerKeyMode);
  }
}

} // namespace
