// Sequence numbers and kept request packets of the five protocol families.
#include "wire/family_table.h"
#include "wire/request_builder.h"
#include "wire_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using nald::Family;
using wiretest::kHost;

// Reads the sequence number big-endian from bytes 6 and 7. For example, bytes 0x12 and 0x34 give
// 0x1234.
std::uint16_t SequenceNumberOf(std::span<const std::uint8_t> packet) {
  return static_cast<std::uint16_t>(packet[6] << 8 | packet[7]);
}

// Each call takes one number from the family's counter, using operation 0x10 and key mode 2, and
// fails the test unless the build returns NALD_OK.
std::uint16_t BuildAndReadSequence(nald::FamilyTable &families, std::uint8_t protocol) {
  const nald::BuiltRequest built =
      nald::BuildRequest(wiretest::MakeRequest(protocol, 0x10), kHost, 2, families);
  EXPECT_EQ(built.result, NALD_OK);
  return SequenceNumberOf(built.packet);
}

TEST(FamilyTableTest, ProtocolIdsFormFiveFamilies) {
  // std::nullopt marks an id with no family. The length is the request packet size and is only
  // meaningful when a request family exists.
  const struct {
    std::uint8_t protocol;
    std::optional<Family> request;
    std::optional<Family> reply;
    std::size_t length;
  } cases[] = {
      {APDP, Family::ApdpAndConfigQuery, Family::ApdpAndConfigQuery, 16},
      {ConfigQuery, Family::ApdpAndConfigQuery, Family::ApdpAndConfigQuery, 16},
      {IpSettings, Family::IpSettings, Family::IpSettings, 44},
      {WDCP, Family::Wdcp, Family::Wdcp, 192},
      {BlockTransfer, Family::BlockTransfer, Family::BlockTransfer, 800},
      {BareCommand, Family::BareCommand, std::nullopt, 32}, // never answered
      {0x00, std::nullopt, std::nullopt, 0},
      {0x13, std::nullopt, std::nullopt, 0},
      {0xFF, std::nullopt, std::nullopt, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << int{c.protocol});
    EXPECT_EQ(nald::FamilyOfRequest(c.protocol), c.request);
    EXPECT_EQ(nald::FamilyOfReply(c.protocol), c.reply);
    // RequestPacketLength takes a Family, so the length is checked only for ids that map to one.
    if (c.request) {
      EXPECT_EQ(nald::RequestPacketLength(*c.request), c.length);
    }
  }
}

// APDP and ConfigQuery draw from one counter, giving 0, 1 and 2 across the first three builds.
TEST(FamilyTableTest, ApdpAndConfigQueryShareOneCounter) {
  nald::FamilyTable families;
  EXPECT_EQ(BuildAndReadSequence(families, APDP), 0);
  EXPECT_EQ(BuildAndReadSequence(families, ConfigQuery), 1);
  EXPECT_EQ(BuildAndReadSequence(families, APDP), 2);
  // Every other family starts at 0 on its own.
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 0);
  EXPECT_EQ(BuildAndReadSequence(families, IpSettings), 0);
  EXPECT_EQ(BuildAndReadSequence(families, BlockTransfer), 0);
  EXPECT_EQ(BuildAndReadSequence(families, BareCommand), 0);
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 1);
  // Three builds of the shared family came before this one, so it gets 3.
  EXPECT_EQ(BuildAndReadSequence(families, ConfigQuery), 3);
}

TEST(FamilyTableTest, SequenceNumberWrapsAfter65536Packets) {
  nald::FamilyTable families;
  // Taking 65535 numbers uses up 0 through 65534, so the next build gets 65535.
  for (std::uint32_t i = 0; i < 65535; ++i) {
    families.TakeSequenceNumber(Family::Wdcp);
  }
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 65535);
  // The 16-bit counter wraps from 65535 back to 0 and then keeps counting from there.
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 0);
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 1);
}

TEST(FamilyTableTest, SequenceNumberTravelsInNetworkOrder) {
  nald::FamilyTable families;
  // Taking 0x1234 numbers uses up 0 through 0x1233, so the build gets 0x1234. Its high byte 0x12
  // must come first, at offset 6.
  for (int i = 0; i < 0x1234; ++i) {
    families.TakeSequenceNumber(Family::ApdpAndConfigQuery);
  }
  const nald::BuiltRequest built =
      nald::BuildRequest(wiretest::MakeRequest(APDP, 0), kHost, 2, families);
  EXPECT_EQ(built.packet[6], 0x12);
  EXPECT_EQ(built.packet[7], 0x34);
}

TEST(FamilyTableTest, NoKeptPacketBeforeTheFamilysFirstRequest) {
  nald::FamilyTable families;
  for (const Family family : {Family::ApdpAndConfigQuery, Family::IpSettings, Family::Wdcp,
                              Family::BlockTransfer, Family::BareCommand}) {
    EXPECT_FALSE(families.KeptPacket(family).has_value());
  }
}

TEST(FamilyTableTest, BuiltPacketIsTheFamilysKeptPacketUntilTheNextRequest) {
  nald::FamilyTable families;
  const auto apdp = nald::BuildRequest(wiretest::MakeRequest(APDP, 0), kHost, 2, families);
  // The bytes are copied because the built span refers to the family's kept storage, which a later
  // build of the same family overwrites.
  const std::vector<std::uint8_t> apdpBytes(apdp.packet.begin(), apdp.packet.end());
  const auto wdcp = nald::BuildRequest(wiretest::MakeWdcpRequest(), kHost, 2, families);
  const std::vector<std::uint8_t> wdcpBytes(wdcp.packet.begin(), wdcp.packet.end());

  auto kept = families.KeptPacket(Family::ApdpAndConfigQuery);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::vector<std::uint8_t>(kept->begin(), kept->end()), apdpBytes);
  kept = families.KeptPacket(Family::Wdcp);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::vector<std::uint8_t>(kept->begin(), kept->end()), wdcpBytes);
  // No IpSettings request has been built yet, so that family still has no kept packet.
  EXPECT_FALSE(families.KeptPacket(Family::IpSettings));

  // A ConfigQuery request replaces the kept packet of the shared family.
  const auto query = nald::BuildRequest(wiretest::MakeRequest(ConfigQuery, 0), kHost, 2, families);
  kept = families.KeptPacket(Family::ApdpAndConfigQuery);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 16u);
  EXPECT_EQ((*kept)[4], ConfigQuery);
  // APDP took 0 earlier, so this ConfigQuery build gets 1 from the shared counter. Byte 4 carries
  // the protocol id.
  EXPECT_EQ(SequenceNumberOf(*kept), 1);
  // Equal data pointers show that the built packet is a view of the kept storage, not a separate
  // copy.
  EXPECT_EQ(kept->data(), query.packet.data());
}

TEST(FamilyTableTest, KeptPacketHasTheFamilysLength) {
  nald::FamilyTable families;
  const struct {
    std::uint8_t protocol;
    Family family;
    std::size_t length;
  } cases[] = {
      {APDP, Family::ApdpAndConfigQuery, 16},
      {IpSettings, Family::IpSettings, 44},
      {WDCP, Family::Wdcp, 192},
      {BlockTransfer, Family::BlockTransfer, 800},
      {BareCommand, Family::BareCommand, 32},
  };
  for (const auto &c : cases) {
    const auto built =
        nald::BuildRequest(wiretest::MakeRequest(c.protocol, 0x10), kHost, 1, families);
    EXPECT_EQ(built.packet.size(), c.length);
    const auto kept = families.KeptPacket(c.family);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), c.length);
  }
}

// A later, smaller packet of the same family leaves nothing of the earlier one: the
// kept storage is cleared before the new packet is written.
TEST(FamilyTableTest, ReplacedPacketStartsFromZero) {
  nald::FamilyTable families;
  NALD_REQUEST block = wiretest::MakeRequest(BlockTransfer, 0x10);
  // The block is filled with the nonzero byte 0xCC so that any leftover from the first build shows
  // up in the second packet.
  std::memset(block.BlockTransferPart.Block, 0xCC, NALD_BLOCK_SIZE);
  nald::BuildRequest(block, kHost, 2, families);
  block.Operation = 0;
  const auto second = nald::BuildRequest(block, kHost, 2, families);
  // The scan covers every byte from offset 32 to the end of the second packet.
  for (std::size_t i = 32; i < second.packet.size(); ++i) {
    ASSERT_EQ(second.packet[i], 0) << "byte " << i;
  }
}

TEST(FamilyTableTest, UnsupportedProtocolTouchesNoCounterAndNoKeptPacket) {
  nald::FamilyTable families;
  const auto first = nald::BuildRequest(wiretest::MakeRequest(APDP, 0), kHost, 2, families);
  const std::vector<std::uint8_t> firstBytes(first.packet.begin(), first.packet.end());

  // 0x40 is refused along with the ids already shown to have no family. Each refusal must leave
  // the counters and the kept packets as they were.
  for (const int protocol : {0x00, 0x13, 0x40, 0xFF}) {
    const auto refused = nald::BuildRequest(
        wiretest::MakeRequest(static_cast<std::uint8_t>(protocol), 0), kHost, 2, families);
    EXPECT_EQ(refused.result, NALD_ERR_PROTOCOL);
  }
  const auto kept = families.KeptPacket(Family::ApdpAndConfigQuery);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::vector<std::uint8_t>(kept->begin(), kept->end()), firstBytes);
  // Only the first APDP build took a number from the shared counter, so this build gets 1. WDCP
  // was never used, so it starts at 0.
  EXPECT_EQ(BuildAndReadSequence(families, APDP), 1);
  EXPECT_EQ(BuildAndReadSequence(families, WDCP), 0);
}

} // namespace
