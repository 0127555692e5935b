// Whole request packets, byte for byte, for every protocol id in key modes 1, 2 and
// others. The scrambled bytes were computed by hand from the key texts and the
// context (TargetMac 00 1A 2B 3C 4D 5E, host 02 00 00 00 00 01).
#include "wire/request_builder.h"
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

// The first packet of a family after loading: sequence number 0.
std::vector<std::uint8_t> BuildFirst(const NALD_REQUEST &request, KeyMode mode) {
  // A fresh table per call, so the built packet carries the family's first sequence number, 0, in
  // bytes 6 and 7.
  nald::FamilyTable families;
  const nald::BuiltRequest built = nald::BuildRequest(request, kHost, mode, families);
  EXPECT_EQ(built.result, NALD_OK);
  // Copied out so callers can compare plain vectors through HexDump.
  return {built.packet.begin(), built.packet.end()};
}

// The expected password field per key mode: in modes 1 and 2 the builder scrambles the twelve
// bytes, while every other mode sends the plain "admin" padded with zeros.
constexpr std::string_view kPasswordMode1 = "1B 1E 14 06 16 68 70 7A 7A 7A 7A 65";
constexpr std::string_view kPasswordMode2 = "2C 0C 00 24 0F 6F 61 4D 4D 4D 4D 65";
constexpr std::string_view kPasswordPlain = "61 64 6D 69 6E 00 00 00 00 00 00 00"; // "admin"

std::string_view PasswordFor(KeyMode mode) {
  return mode == 1 ? kPasswordMode1 : mode == 2 ? kPasswordMode2 : kPasswordPlain;
}

// Bytes 0 to 31 shared by IpSettings, WDCP, BlockTransfer and BareCommand.
ByteImage AddressedPacket(std::size_t length, std::string_view protocolAndOperation, KeyMode mode) {
  // Marker 87 65 43 21, protocol and operation at 4 and 5, sequence number 0 at 6 and 7, password
  // at 8 to 19, the target's MAC at 20 and the host's at 26; callers add their protocol's payload
  // from 32.
  ByteImage packet(length);
  packet.Hex(0, "87 65 43 21").Hex(4, protocolAndOperation).Hex(6, "00 00");
  packet.Hex(8, PasswordFor(mode)).Mac(20, kDevice).Mac(26, kHost);
  return packet;
}

// Modes 0, 3 and 65535 stand for any mode other than 1 and 2; 65535 is the largest 16-bit mode.
const KeyMode kEveryKindOfKeyMode[] = {0, 1, 2, 3, 65535};

TEST(RequestBuilderTest, ApdpAndConfigQueryCarryOnlyTheHeaderAndTheHost) {
  for (const std::uint8_t protocol : {std::uint8_t{APDP}, std::uint8_t{ConfigQuery}}) {
    for (const std::uint8_t operation : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
      for (const KeyMode mode : kEveryKindOfKeyMode) {
        SCOPED_TRACE(testing::Message() << "protocol " << int{protocol} << ", operation "
                                        << int{operation} << ", key mode " << mode);
        // Everything past Operation is ignored, however it is filled.
        NALD_REQUEST request = wiretest::MakeWdcpRequest();
        request.Protocol = protocol;
        request.Operation = operation;
        // Sixteen bytes: marker, protocol, operation, sequence, the host MAC at 8 to 13 and two
        // zero bytes, with no password and no target MAC.
        ByteImage expected(16);
        expected.Hex(0, "87 65 43 21").bytes[4] = protocol;
        expected.bytes[5] = operation;
        expected.Mac(8, kHost);
        EXPECT_EQ(HexDump(BuildFirst(request, mode)), HexDump(expected.bytes));
      }
    }
  }
}

TEST(RequestBuilderTest, ApdpRequestsDifferOnlyInTheSequenceNumber) {
  nald::FamilyTable families;
  NALD_REQUEST plain = wiretest::MakeRequest(APDP, 0);
  // The second request fills every field past Operation with other values, TargetMac with 0xEE, to
  // show that none of them reaches the packet.
  NALD_REQUEST filled = wiretest::MakeWdcpRequest();
  filled.Protocol = APDP;
  filled.Operation = 0;
  std::memset(filled.TargetMac, 0xEE, sizeof filled.TargetMac);
  const auto first = nald::BuildRequest(plain, kHost, 2, families).packet;
  const std::vector<std::uint8_t> firstBytes(first.begin(), first.end());
  const auto second = nald::BuildRequest(filled, kHost, 2, families).packet;
  std::vector<std::uint8_t> secondBytes(second.begin(), second.end());
  // Both builds share one table, so the second packet of the APDP family carries sequence number 1
  // in byte 7; clearing it must leave exactly the first packet's bytes.
  EXPECT_EQ(secondBytes[7], 1);
  secondBytes[7] = 0;
  EXPECT_EQ(HexDump(secondBytes), HexDump(firstBytes));
}

TEST(RequestBuilderTest, IpSettingsCarriesTheAddressesOnlyWithOperation0x10) {
  NALD_REQUEST request = wiretest::MakeRequest(IpSettings, 0x10);
  std::memcpy(request.IpSettingsPart.AddressText[0], "192.168.1.225", 13);
  std::memcpy(request.IpSettingsPart.AddressText[1], "10.0.0.1", 8);
  // Text that is not an address goes out as FF FF FF FF.
  std::memcpy(request.IpSettingsPart.AddressText[2], "not an address", 14);
  for (const KeyMode mode : kEveryKindOfKeyMode) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    ByteImage expected = AddressedPacket(44, "21 10", mode);
    expected.Hex(32, "C0 A8 01 E1").Hex(36, "0A 00 00 01").Hex(40, "FF FF FF FF");
    EXPECT_EQ(HexDump(BuildFirst(request, mode)), HexDump(expected.bytes));
  }
  // Any other operation leaves the addresses zero, whatever the texts hold.
  for (const std::uint8_t operation : {std::uint8_t{0x00}, std::uint8_t{0x11}}) {
    // For operations 0x00 and 0x11 the packet keeps its 44-byte length, with zeros at 32 to 43.
    request.Operation = operation;
    ByteImage expected = AddressedPacket(44, "21 00", 2);
    expected.bytes[5] = operation;
    EXPECT_EQ(HexDump(BuildFirst(request, 2)), HexDump(expected.bytes));
  }
}

TEST(RequestBuilderTest, BlockTransferCarriesTheBlockOnlyWithOperation0x10) {
  NALD_REQUEST request = wiretest::MakeRequest(BlockTransfer, 0x10);
  for (std::size_t i = 0; i < NALD_BLOCK_SIZE; ++i) {
    // i * 7 + 3 wraps modulo 256 in the cast, tying each block byte to its position so a shifted
    // copy would show.
    request.BlockTransferPart.Block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  for (const KeyMode mode : kEveryKindOfKeyMode) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    ByteImage expected = AddressedPacket(800, "60 10", mode);
    for (std::size_t i = 0; i < NALD_BLOCK_SIZE; ++i) {
      expected.bytes[32 + i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    EXPECT_EQ(HexDump(BuildFirst(request, mode)), HexDump(expected.bytes));
  }
  // Operation 0x30 keeps the 800-byte length but sends zeros where the block would be.
  request.Operation = 0x30;
  ByteImage expected = AddressedPacket(800, "60 30", 1);
  EXPECT_EQ(HexDump(BuildFirst(request, 1)), HexDump(expected.bytes));
}

TEST(RequestBuilderTest, BareCommandCarriesBytes0To31Only) {
  NALD_REQUEST request = wiretest::MakeWdcpRequest(); // a filled protocol part is not read
  request.Protocol = BareCommand;
  request.Operation = 0x05;
  for (const KeyMode mode : kEveryKindOfKeyMode) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    // Thirty-two bytes: the addressed header and nothing after it.
    EXPECT_EQ(HexDump(BuildFirst(request, mode)),
              HexDump(AddressedPacket(32, "A0 05", mode).bytes));
  }
}

TEST(RequestBuilderTest, PasswordTravelsAsTwelveBytesWithoutTerminator) {
  NALD_REQUEST request = wiretest::MakeRequest(BareCommand, 0);
  // Twelve characters leave no room for a terminator; key mode 0 sends them as given.
  std::memcpy(request.Password, "0123456789AB", 12);
  request.Reserved[32] = 'X';                // the byte before Password
  std::memset(request.ProtocolPart, 'Y', 1); // the byte after it
  ByteImage expected = AddressedPacket(32, "A0 00", 0);
  expected.Text(8, "0123456789AB");
  EXPECT_EQ(HexDump(BuildFirst(request, 0)), HexDump(expected.bytes));
}

// Key mode 1: config bytes 0 to 95 at 32, five numbers in network order, four keys
// and the three addresses, scrambled.
TEST(RequestBuilderTest, WdcpInKeyMode1) {
  // Value78 = 300 goes out as 01 2C at 110, KeyLengthFlag 01 travels at 126, the four 13-byte keys
  // start at 128, 141, 154 and 167, and the scrambled addresses fill 180 to 191.
  ByteImage expected = AddressedPacket(192, "41 10", 1);
  expected.Hex(32, "11 22 33 44")
      .Text(36, "HX300-Bridge")
      .Text(69, wiretest::kSecondText)
      .Hex(102, "70 71 72 73 74 75 76 77")
      .Hex(110, "01 2C 80 81 82 83 84 85")
      .Hex(118, "86 87 88 89 90 91 92 93 01 95")
      .Hex(128, "7B 78 7A 6B 7D 6E 77 72 73 70 71 69 77")
      .Hex(141, "DB C8 BA BB 9D 9E 77 62 53 40 31 39 17")
      .Hex(154, "85 94 A4 A3 C3 C2 E9 F2 0D 1C 2F 21 49")
      .Hex(167, "65 AA A9 BF A8 B8 A0 AA AA AA AA B5 AA")
      .Hex(180, "BA D2 78 8E B8 C0 71 7B 85 85 85 65");
  // KeyModeFromInitArgument(65537) must give the same packet as mode 1, since 65537 is 0x10001 and
  // its low 16 bits are 1.
  EXPECT_EQ(HexDump(BuildFirst(wiretest::MakeWdcpRequest(), 1)), HexDump(expected.bytes));
  // Only the low 16 bits of the key mode count.
  EXPECT_EQ(HexDump(BuildFirst(wiretest::MakeWdcpRequest(), nald::KeyModeFromInitArgument(65537))),
            HexDump(expected.bytes));
}

// Key mode 2: selected fields in their own order, keys scrambled, the name at 132.
TEST(RequestBuilderTest, WdcpInKeyMode2) {
  // Bytes 32 and 33 carry the last two ConfigValue bytes, Value78 sits at 72 and KeyLengthFlag
  // (01) at 76, the keys start at 80, 93, 106 and 119, and the name follows at 132.
  ByteImage expected = AddressedPacket(192, "41 10", 2);
  expected.Hex(32, "33 44 75 70")
      .Text(36, wiretest::kSecondText.substr(0, 32))
      .Hex(68, "73 74 00 00 01 2C 80 81 01 93 91 90")
      .Hex(80, "4C 6A 6E 49 64 69 66 45 44 47 46 69 40")
      .Hex(93, "EC DA AE 99 84 99 66 55 64 77 06 39 20")
      .Hex(106, "B2 86 B0 81 DA C5 F8 C5 3A 2B 18 21 7E")
      .Hex(119, "52 B8 BD 9D B1 BF B1 9D 9D 9D 9D B5 9D")
      .Text(132, "HX300-Bridge");
  EXPECT_EQ(HexDump(BuildFirst(wiretest::MakeWdcpRequest(), 2)), HexDump(expected.bytes));
}

TEST(RequestBuilderTest, WdcpInOtherKeyModesCarriesNoPayload) {
  // The packet keeps its 192-byte length, but every byte past 31 is zero.
  for (const KeyMode mode : {KeyMode{0}, KeyMode{3}, KeyMode{65535}}) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    EXPECT_EQ(HexDump(BuildFirst(wiretest::MakeWdcpRequest(), mode)),
              HexDump(AddressedPacket(192, "41 10", mode).bytes));
  }
}

// With KeyLengthFlag zero each key has 5 bytes: 10 characters are read and the rest
// of the 13-byte slot is zero before it is scrambled.
TEST(RequestBuilderTest, WdcpShortKeys) {
  NALD_REQUEST request = wiretest::MakeWdcpRequest();
  request.WdcpPart.Config.KeyLengthFlag = 0;
  // The slots are where the full-length tests put each key. Each key's first five scrambled bytes
  // match the 13-byte case, and the remaining eight are the same in all four keys of a mode
  // because each is scrambled from zeros.
  const struct {
    KeyMode mode;
    std::array<std::size_t, 4> slots;
    std::array<std::string_view, 4> keys;
  } cases[] = {
      {1,
       {128, 141, 154, 167},
       {"7B 78 7A 6B 7D 68 70 7A 7A 7A 7A 65 7A", "DB C8 BA BB 9D 68 70 7A 7A 7A 7A 65 7A",
        "85 94 A4 A3 C3 68 70 7A 7A 7A 7A 65 7A", "65 AA A9 BF A8 68 70 7A 7A 7A 7A 65 7A"}},
      {2,
       {80, 93, 106, 119},
       {"4C 6A 6E 49 64 6F 61 4D 4D 4D 4D 65 4D", "EC DA AE 99 84 6F 61 4D 4D 4D 4D 65 4D",
        "B2 86 B0 81 DA 6F 61 4D 4D 4D 4D 65 4D", "52 B8 BD 9D B1 6F 61 4D 4D 4D 4D 65 4D"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "key mode " << c.mode);
    const std::vector<std::uint8_t> packet = BuildFirst(request, c.mode);
    for (std::size_t key = 0; key < 4; ++key) {
      EXPECT_EQ(HexDump(std::span(packet).subspan(c.slots[key], 13)),
                HexDump(wiretest::FromHex(c.keys[key])))
          << "key " << key + 1;
    }
    // The flag sits at 126 in mode 1 and at 76 in mode 2, the same places that carry 01 in the
    // full-length tests.
    EXPECT_EQ(packet[c.mode == 1 ? 126 : 76], 0) << "KeyLengthFlag travels as given";
  }
}

TEST(RequestBuilderTest, WdcpValue78At72InKeyMode2AndAt110InKeyMode1) {
  // A request with only Value78 set: 300 is 0x012C and must appear high byte first in both
  // layouts.
  NALD_REQUEST request = wiretest::MakeRequest(WDCP, 0x10);
  request.WdcpPart.Config.Value78 = 300;
  const std::vector<std::uint8_t> mode2 = BuildFirst(request, 2);
  EXPECT_EQ(mode2[72], 0x01);
  EXPECT_EQ(mode2[73], 0x2C);
  const std::vector<std::uint8_t> mode1 = BuildFirst(request, 1);
  EXPECT_EQ(mode1[110], 0x01);
  EXPECT_EQ(mode1[111], 0x2C);
}

TEST(RequestBuilderTest, UnsupportedProtocolIdsBuildNothing) {
  // 0x42, 0x61 and 0xA1 lie one above the WDCP, BlockTransfer and BareCommand ids seen in the
  // packets above (0x41, 0x60, 0xA0), so the id must match exactly.
  for (const int protocol : {0x00, 0x10, 0x13, 0x20, 0x40, 0x42, 0x61, 0x9F, 0xA1, 0xFF}) {
    nald::FamilyTable families;
    const nald::BuiltRequest built = nald::BuildRequest(
        wiretest::MakeRequest(static_cast<std::uint8_t>(protocol), 0), kHost, 2, families);
    EXPECT_EQ(built.result, NALD_ERR_PROTOCOL) << "protocol " << protocol;
    // A refused protocol yields an empty packet, not a bare header.
    EXPECT_TRUE(built.packet.empty()) << "protocol " << protocol;
  }
}

} // namespace
