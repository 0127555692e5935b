// Which options of a write request are acknowledged, and the packets the server reads.
#include "tftp/option_negotiation.h"

#include <gtest/gtest.h>

namespace hx300sim::tftp {
namespace {

// The table pins the accepted options. Only blksize, timeout and tsize are acknowledged, and an
// option name matches in any case but is acknowledged in lower case. A blksize below 8 is dropped,
// one above 65464 is lowered to 65464, and a non-numeric or empty one is dropped. A timeout of 0
// or 256 is dropped, and of two blksize options the first is kept. Whenever blksize is not
// acknowledged, the block size stays 512.
TEST(OptionNegotiation, AcknowledgesBlockSizeTimeoutAndTransferSizeOnly) {
  struct Case {
    std::vector<Option> requested;
    std::vector<Option> acknowledged;
    std::size_t blockSize;
  };
  const std::vector<Case> cases{
      {{}, {}, 512},
      {{{"blksize", "1024"}}, {{"blksize", "1024"}}, 1024},
      {{{"BLKSIZE", "1428"}}, {{"blksize", "1428"}}, 1428},
      {{{"blksize", "8"}}, {{"blksize", "8"}}, 8},
      {{{"blksize", "7"}}, {}, 512},
      {{{"blksize", "70000"}}, {{"blksize", "65464"}}, 65464},
      {{{"blksize", "1k"}}, {}, 512},
      {{{"blksize", ""}}, {}, 512},
      {{{"windowsize", "4"}, {"blksize", "1024"}}, {{"blksize", "1024"}}, 1024},
      {{{"timeout", "3"}, {"tsize", "3000"}}, {{"timeout", "3"}, {"tsize", "3000"}}, 512},
      {{{"timeout", "0"}, {"timeout", "256"}}, {}, 512},
      {{{"blksize", "1024"}, {"blksize", "512"}}, {{"blksize", "1024"}}, 1024},
  };
  for (const auto &c : cases) {
    auto negotiated = NegotiateOptions(c.requested);
    // The label names only the first requested option, so a failing case with two options is
    // recognised by its first one.
    std::string label =
        c.requested.empty() ? "none" : c.requested[0].name + "=" + c.requested[0].value;
    EXPECT_EQ(negotiated.acknowledged, c.acknowledged) << label;
    EXPECT_EQ(negotiated.blockSize, c.blockSize) << label;
  }
}

// A write request is opcode 2 in two big-endian bytes, then the filename, the mode and option
// name/value pairs, each ended by a zero byte.
TEST(TftpPackets, ReadsWriteRequestsAndRejectsMalformedOnes) {
  const std::vector<std::uint8_t> wrq{0,   2,   '/', 0,   'o', 'c', 't', 'e', 't', 0,   'b', 'l',
                                      'k', 's', 'i', 'z', 'e', 0,   '1', '0', '2', '4', 0};
  auto parsed = ParseTransferRequest(wrq);
  ASSERT_TRUE(std::holds_alternative<TransferRequest>(parsed));
  const auto &request = std::get<TransferRequest>(parsed);
  EXPECT_EQ(request.opcode, Opcode::WriteRequest);
  EXPECT_EQ(request.filename, "/");
  EXPECT_EQ(request.mode, "octet");
  EXPECT_EQ(request.options, (std::vector<Option>{{"blksize", "1024"}}));

  // In order: no filename, no mode, a mode without its zero byte, an option name without a value,
  // and opcode 3, which is not a request at all.
  const std::vector<std::vector<std::uint8_t>> malformed{
      {0, 2},
      {0, 2, '/', 0},
      {0, 2, '/', 0, 'o', 'c', 't', 'e', 't'},
      {0, 2, '/', 0, 'o', 'c', 't', 'e', 't', 0, 'b', 0},
      {0, 3, 0, 1},
  };
  // A refused packet comes back as the string alternative of the result, not as a TransferRequest.
  for (const auto &packet : malformed)
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseTransferRequest(packet)))
        << packet.size() << " bytes";
}

} // namespace
} // namespace hx300sim::tftp
