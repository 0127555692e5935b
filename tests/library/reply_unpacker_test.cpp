// Unpacking accepted replies: every field of every reply type, compared as whole
// 796-byte records so that a byte written where it does not belong shows too.
#include "wire/reply_acceptor.h"
#include "wire/reply_unpacker.h"
#include "wire_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

using nald::KeyMode;
using wiretest::ByteImage;
using wiretest::HexDump;
using wiretest::kDevice;
using wiretest::kHost;

// The address AcceptReply receives as the reply's source; ExpectedResponse writes the same address
// as text, so the two must change together.
const nald::Ipv4Address kDeviceAddress{192, 168, 1, 225};

// A record that starts as 796 zero bytes, with the common fields of a reply from
// kDevice at 192.168.1.225.
NALD_RESPONSE ExpectedResponse(std::uint8_t protocol, std::uint8_t operation) {
  NALD_RESPONSE response;
  // Zeroing every byte, padding included, lets HexDump compare whole records; any field a test
  // does not set must come out of unpacking as zero.
  std::memset(&response, 0, sizeof response);
  // Thirteen characters and no terminator: the terminator and the rest of SourceIp come from the
  // zeroing above.
  std::memcpy(response.SourceIp, "192.168.1.225", 13);
  std::memcpy(response.DeviceMac, kDevice.data(), kDevice.size());
  response.Protocol = protocol;
  response.Operation = operation;
  return response;
}

// Build has to run before Accept in each test, because the reply is accepted against the family
// table that building the request filled; this is why the ConfigQuery case builds an APDP request
// first.
class ReplyUnpackerTest : public testing::Test {
protected:
  // Every request here is built with operation 0x10; the reply's own operation comes from the
  // ReplyTo call.
  void Build(std::uint8_t protocol, KeyMode mode) {
    ASSERT_EQ(
        nald::BuildRequest(wiretest::MakeRequest(protocol, 0x10), kHost, mode, families).result,
        NALD_OK);
  }

  // Accepts the reply into a record that held garbage before.
  NALD_RESPONSE Accept(const std::vector<std::uint8_t> &reply, KeyMode mode) {
    NALD_RESPONSE response;
    // The 0xA5 fill differs from the zero bytes ExpectedResponse starts from, so a byte
    // AcceptReply leaves unwritten shows up in the dump comparison.
    std::memset(&response, 0xA5, sizeof response);
    // EXPECT rather than ASSERT lets the test go on, so a failed acceptance still shows the
    // record's dump in the comparison that follows.
    EXPECT_TRUE(nald::AcceptReply(reply, kDeviceAddress, mode, families, response));
    return response;
  }

  nald::FamilyTable families;
};

TEST_F(ReplyUnpackerTest, SourceAddressBecomesDottedText) {
  Build(IpSettings, 2);
  // One reply serves every case: the source address comes from AcceptReply's argument, not from
  // the packet bytes.
  const std::vector<std::uint8_t> reply = wiretest::ReplyTo(families, IpSettings, 0).bytes;
  const struct {
    nald::Ipv4Address source;
    std::string_view text;
  } cases[] = {
      {{192, 168, 1, 225}, "192.168.1.225"},
      {{255, 255, 255, 255}, "255.255.255.255"},
      {{10, 0, 0, 1}, "10.0.0.1"},
  };
  for (const auto &c : cases) {
    NALD_RESPONSE response;
    // Filling with 'x' makes a missing terminator or a short text visible, since the expected
    // buffer is zero past the text.
    std::memset(&response, 'x', sizeof response);
    ASSERT_TRUE(nald::AcceptReply(reply, c.source, 2, families, response));
    char expected[NALD_IP_TEXT_SIZE] = {};
    std::memcpy(expected, c.text.data(), c.text.size());
    EXPECT_EQ(std::memcmp(response.SourceIp, expected, sizeof expected), 0) << c.text;
  }
}

// Fills bytes from 20 on, behind the common header that ReplyTo supplies; the name length at 63 is
// left to the caller so one image serves every length case.
ByteImage ApdpReply(const nald::FamilyTable &families, std::uint8_t nameLength) {
  ByteImage reply = wiretest::ReplyTo(families, APDP, 0x10);
  reply
      .Hex(20, "DE AD BE EF")                           // InfoWord
      .Hex(24, "00 00 01 2C")                           // ConfigValue, as received
      .Text(28, "second-text-0123456789abcdefghij")     // 32 bytes
      .Hex(60, "99")                                    // not read
      .Hex(61, "07 A5")                                 // Setting70; Setting75 and KeyLengthFlag
      .Hex(64, "C0 A8 01 E1")                           // first address
      .Text(68, "HX300-Bridge-with-a-longer-name-XYZW") // 36 bytes of room
      .Hex(104, "FF FF FF 00 C0 A8 01 01")              // second and third address
      .Fill(112, 72, 0xEE);                             // not read
  // Written after the Hex calls, which cover only 61 and 62, so byte 63 holds nothing but the
  // requested length.
  reply.bytes[63] = nameLength;
  return reply;
}

// nameBytes is how many leading characters of the name the unpacker should keep, with the rest of
// DeviceName zero. The three address texts are the dotted forms of the reply bytes at 64, 104 and
// 108, e.g. C0 A8 01 E1 becomes 192.168.1.225.
NALD_RESPONSE ExpectedApdp(std::size_t nameBytes) {
  NALD_RESPONSE expected = ExpectedResponse(APDP, 0x10);
  auto &part = expected.DevicePart;
  std::memcpy(part.InfoWord, "\xDE\xAD\xBE\xEF", 4);
  std::memcpy(&part.Config.ConfigValue, "\x00\x00\x01\x2C", 4);
  std::memcpy(part.Config.SecondText, "second-text-0123456789abcdefghij", 32);
  // Reply byte 61 goes straight to Setting70, while byte 62 (0xA5) splits into its high nibble
  // 0x0A for Setting75 and its low nibble 0x05 for KeyLengthFlag.
  part.Config.Setting70 = 0x07;
  part.Config.Setting75 = 0x0A;
  part.Config.KeyLengthFlag = 0x05;
  std::memcpy(part.Config.DeviceName, "HX300-Bridge-with-a-longer-name-XYZW", nameBytes);
  std::memcpy(part.AddressText[0], "192.168.1.225", 13);
  std::memcpy(part.AddressText[1], "255.255.255.0", 13);
  std::memcpy(part.AddressText[2], "192.168.1.1", 11);
  return expected;
}

TEST_F(ReplyUnpackerTest, ApdpReply) {
  Build(APDP, 2);
  // A length byte of 6 keeps "HX300-" of the 36-character name.
  const NALD_RESPONSE response = Accept(ApdpReply(families, 6).bytes, 2);
  EXPECT_EQ(HexDump(response), HexDump(ExpectedApdp(6)));
  // A six-byte name stands at 32 to 37 and a zero follows it.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char *>(&response) + 32, "HX300-\0", 7), 0);
}

// The name's length byte may say up to 255, with 36 bytes of room in the reply: the
// record takes at most 32, keeps DeviceName[32] zero and never reaches SecondText.
TEST_F(ReplyUnpackerTest, ApdpNameLengthAbove32IsCut) {
  Build(APDP, 2);
  // Lengths 33, 36 and 37 lie within or just past the 36 bytes of room and 255 far beyond; each
  // keeps 32 characters, while 0 to 32 keep exactly the stated count.
  const struct {
    std::uint8_t length;
    std::size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {31, 31}, {32, 32}, {33, 32}, {36, 32}, {37, 32}, {255, 32}};
  for (const auto &c : cases) {
    const NALD_RESPONSE response = Accept(ApdpReply(families, c.length).bytes, 2);
    EXPECT_EQ(HexDump(response), HexDump(ExpectedApdp(c.kept))) << "length " << int{c.length};
    EXPECT_EQ(response.DevicePart.Config.DeviceName[32], '\0');
  }
}

// A ConfigQuery reply: the configuration block as received but for the four 16-bit
// values, the keys unscrambled with the reply's addresses (host first) and written
// as text, and three addresses.
ByteImage ConfigQueryReply(const nald::FamilyTable &families, KeyMode mode,
                           std::uint8_t keyLengthFlag) {
  // Each field here sits eight bytes below where a key mode 1 WDCP request carries it: ConfigValue
  // at 24, the name at 28, the keys from 120.
  ByteImage reply = wiretest::ReplyTo(families, ConfigQuery, 0x10);
  reply
      .Hex(20, "01 02 03 04") // InfoWord
      .Hex(24, "11 22 33 44") // ConfigValue
      .Text(28, "HX300")      // DeviceName
      .Text(61, wiretest::kSecondText)
      .Hex(94, "70 71 72 73 74 75 76 77")  // config 70 to 77
      .Hex(102, "01 2C 80 81 82 83 84 85") // Value78 to Value84, network order
      .Hex(110, "86 87 88 89 90 91 92 93 00 95");
  // Byte 118 was written as 00 by the Hex call above; the caller's flag replaces it, and byte 119
  // (0x95) becomes Unnamed95.
  reply.bytes[118] = keyLengthFlag;
  // Four 13-byte key slots at 120, 133, 146 and 159. In modes 1 and 2 the bytes are scrambled so
  // that unpacking yields the same keys as the unscrambled rows below, since ExpectedConfigQuery
  // does not depend on the mode.
  if (mode == 1) {
    reply.Hex(120, "71 78 79 7E 7F 63 7D 72 70 65 73 64 7D")
        .Hex(133, "D1 C8 B9 AE 9F 93 7D 62 50 55 33 34 1D")
        .Hex(146, "7A 71 76 77 74 6A 6A 6B 6B 7C 6C 7D 66")
        .Hex(159, "8F 85 85 85 85 9A 85 85 86 90 87 97 8F");
  } else if (mode == 2) {
    reply.Hex(120, "60 4F 4E 49 48 63 4A 60 64 47 6A 63 6C")
        .Hex(133, "C0 FF 8E 99 A8 93 4A 70 44 77 2A 33 0C")
        .Hex(146, "6B 46 41 40 43 6A 5D 79 7F 5E 75 7A 77")
        .Hex(159, "9E B2 B2 B2 B2 9A B2 97 92 B2 9E 90 9E");
  } else { // unscrambled
    // Key modes other than 1 and 2, such as 0 and 3, take the key bytes as they stand.
    reply.Hex(120, "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D")
        .Hex(133, "A1 B2 C3 D4 E5 F6 07 18 29 3A 4B 5C 6D")
        .Hex(146, "0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16")
        .Hex(159, "FF FF FF FF FF FF FF FF FF FF FF FF FF");
  }
  reply.Hex(172, "C0 A8 01 E1 FF FF FF 00 C0 A8 01 01");
  return reply;
}

// The 16-bit values arrive in network order and are stored as numbers: 01 2C becomes Value78 = 300
// and 80 81 becomes 0x8081, while ConfigValue keeps its received byte order.
NALD_RESPONSE ExpectedConfigQuery(std::uint8_t keyLengthFlag) {
  NALD_RESPONSE expected = ExpectedResponse(ConfigQuery, 0x10);
  auto &part = expected.DevicePart;
  DEVICE_CONFIG &config = part.Config;
  std::memcpy(part.InfoWord, "\x01\x02\x03\x04", 4);
  std::memcpy(&config.ConfigValue, "\x11\x22\x33\x44", 4); // as received
  std::memcpy(config.DeviceName, "HX300", 5);
  std::memcpy(config.SecondText, wiretest::kSecondText.data(), 33);
  config.Setting70 = 0x70;
  config.Unnamed71[0] = 0x71;
  config.Unnamed71[1] = 0x72;
  config.Setting73 = 0x73;
  config.Setting74 = 0x74;
  config.Setting75 = 0x75;
  config.Unnamed76[0] = 0x76;
  config.Unnamed76[1] = 0x77;
  config.Value78 = 300;
  config.Value80 = 0x8081;
  config.Value82 = 0x8283;
  config.Value84 = 0x8485;
  std::memcpy(config.Unnamed86, "\x86\x87\x88\x89", 4);
  config.Setting90 = 0x90;
  config.Setting91 = 0x91;
  config.Unnamed92 = 0x92;
  config.Setting93 = 0x93;
  config.KeyLengthFlag = keyLengthFlag;
  config.Unnamed95 = 0x95;
  // Each key byte becomes two upper-case hex digits, so the key 01 02 … 0D reads 0102…0D; with a
  // zero flag the bytes past the fifth are not turned into text.
  if (keyLengthFlag != 0) { // 13-byte keys fill their fields without terminator
    std::memcpy(config.KeyText[0], "0102030405060708090A0B0C0D", 26);
    std::memcpy(config.KeyText[1], "A1B2C3D4E5F60718293A4B5C6D", 26);
    std::memcpy(config.KeyText[2], "0A0B0C0D0E0F10111213141516", 26);
    std::memcpy(config.KeyText[3], "FFFFFFFFFFFFFFFFFFFFFFFFFF", 26);
  } else { // 10 digits and 16 zero bytes
    std::memcpy(config.KeyText[0], "0102030405", 10);
    std::memcpy(config.KeyText[1], "A1B2C3D4E5", 10);
    std::memcpy(config.KeyText[2], "0A0B0C0D0E", 10);
    std::memcpy(config.KeyText[3], "FFFFFFFFFF", 10);
  }
  std::memcpy(part.AddressText[0], "192.168.1.225", 13);
  std::memcpy(part.AddressText[1], "255.255.255.0", 13);
  std::memcpy(part.AddressText[2], "192.168.1.1", 11);
  return expected;
}

TEST_F(ReplyUnpackerTest, ConfigQueryReplyInEveryKeyMode) {
  // Mode 3 with flag 1 checks that a mode other than 0, 1 or 2 also reads the keys unscrambled.
  const struct {
    KeyMode mode;
    std::uint8_t keyLengthFlag;
  } cases[] = {{1, 1}, {2, 1}, {0, 1}, {3, 1}, {1, 0}, {2, 0}, {0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "key mode " << c.mode << ", KeyLengthFlag " << int{c.keyLengthFlag});
    // A fresh table per case, so each build starts from the same family state rather than from the
    // previous case's request.
    nald::FamilyTable fresh;
    families = fresh;
    Build(APDP, c.mode); // the shared family: a ConfigQuery reply answers an APDP request
    const NALD_RESPONSE response =
        Accept(ConfigQueryReply(families, c.mode, c.keyLengthFlag).bytes, c.mode);
    EXPECT_EQ(HexDump(response), HexDump(ExpectedConfigQuery(c.keyLengthFlag)));
  }
}

TEST_F(ReplyUnpackerTest, IpSettingsReply) {
  Build(IpSettings, 2);
  ByteImage reply = wiretest::ReplyTo(families, IpSettings, 0);
  // Result and ResultDetail are read as 16-bit big-endian numbers: 01 02 gives 0x0102 and 80 04
  // gives 0x8004.
  reply.Hex(20, "01 02 80 04");
  NALD_RESPONSE expected = ExpectedResponse(IpSettings, 0);
  expected.IpSettingsPart.Result = 0x0102;
  expected.IpSettingsPart.ResultDetail = 0x8004;
  EXPECT_EQ(HexDump(Accept(reply.bytes, 2)), HexDump(expected));
}

// The WDCP reply's layout follows the key mode.
TEST_F(ReplyUnpackerTest, WdcpReplyInEveryKeyMode) {
  // In mode 1 the result takes four bytes and the detail two (20 to 25); in mode 2 both take two
  // (20 to 23); in other modes neither is read and both stay zero. The trailing FF bytes lie past
  // what each mode reads, so they must not show up.
  const struct {
    KeyMode mode;
    std::string_view payload; // reply bytes 20 to 27
    std::uint32_t result;
    std::uint16_t detail;
  } cases[] = {
      {1, "00 00 00 00 00 00 FF FF", 0, 0},
      {1, "00 01 00 02 00 07 FF FF", 0x00010002, 7},
      {1, "80 00 00 01 12 34 FF FF", 0x80000001, 0x1234},
      {2, "00 00 00 00 FF FF FF FF", 0, 0},
      {2, "00 01 00 07 FF FF FF FF", 1, 7}, // widened with zeros
      {2, "FF FE 12 34 FF FF FF FF", 0xFFFE, 0x1234},
      {0, "00 01 00 07 FF FF FF FF", 0, 0}, // only the common fields
      {3, "00 01 00 07 FF FF FF FF", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "key mode " << c.mode << ", payload " << c.payload);
    // Reset per case, as in the ConfigQuery test, so every build starts from an empty table.
    nald::FamilyTable fresh;
    families = fresh;
    Build(WDCP, c.mode);
    ByteImage reply = wiretest::ReplyTo(families, WDCP, 0);
    reply.Hex(20, c.payload);
    NALD_RESPONSE expected = ExpectedResponse(WDCP, 0);
    expected.WdcpPart.Result = c.result;
    expected.WdcpPart.ResultDetail = c.detail;
    EXPECT_EQ(HexDump(Accept(reply.bytes, c.mode)), HexDump(expected));
  }
}

TEST_F(ReplyUnpackerTest, BlockTransferReplyCarriesTheBlockOnlyWithOperation0x30) {
  Build(BlockTransfer, 2);
  for (const std::uint8_t operation : {std::uint8_t{0x00}, std::uint8_t{0x30}}) {
    SCOPED_TRACE(testing::Message() << "operation " << int{operation});
    // 792 bytes is the length ReplyLengthRead gives for operation 0x30; operation 0x00 gets the
    // same bytes to show that the block is skipped and not merely absent.
    ByteImage reply(792); // both carry a block's worth of bytes
    const ByteImage header = wiretest::ReplyTo(families, BlockTransfer, operation);
    // Only the 20-byte common header is taken from ReplyTo; result and detail follow at 20 and the
    // block at 24.
    std::memcpy(reply.bytes.data(), header.bytes.data(), 20);
    reply.Hex(20, "00 05 00 09");
    for (std::size_t i = 0; i < NALD_BLOCK_SIZE; ++i) {
      // The xor pattern ties each byte to its index, so a copy shifted by even one position shows
      // in the dump.
      reply.bytes[24 + i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
    NALD_RESPONSE expected = ExpectedResponse(BlockTransfer, operation);
    expected.BlockTransferPart.Result = 5;
    expected.BlockTransferPart.ResultDetail = 9;
    // For operation 0x00 the record's block stays zero although the reply carries one.
    if (operation == 0x30) {
      for (std::size_t i = 0; i < NALD_BLOCK_SIZE; ++i) {
        expected.BlockTransferPart.Block[i] = static_cast<std::uint8_t>(i ^ 0x5A);
      }
    }
    EXPECT_EQ(HexDump(Accept(reply.bytes, 2)), HexDump(expected));
  }
}

// Each length matches where the tests above stop reading: 112 for APDP, whose bytes from 112 are
// marked not read; 184 where the ConfigQuery addresses end; 26, 24 and 20 for WDCP in modes 1, 2
// and any other mode, 65535 included.
TEST_F(ReplyUnpackerTest, LengthReadByEachKindOfReply) {
  const struct {
    std::uint8_t protocol;
    std::uint8_t operation;
    KeyMode mode;
    std::size_t length;
  } cases[] = {
      {APDP, 0x10, 1, 112},
      {ConfigQuery, 0x10, 2, 184},
      {IpSettings, 0, 2, 24},
      {WDCP, 0, 1, 26},
      {WDCP, 0, 2, 24},
      {WDCP, 0, 0, 20},
      {WDCP, 0, 65535, 20},
      {BlockTransfer, 0, 1, 24},
      {BlockTransfer, 0x30, 1, 792},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(nald::ReplyLengthRead(c.protocol, c.operation, c.mode), c.length)
        << "protocol " << int{c.protocol} << ", operation " << int{c.operation} << ", key mode "
        << c.mode;
  }
}

} // namespace
