// Helpers of the wire-format tests: byte images written by offset, hex dumps that
// show where two packets differ, and the requests and replies that the tests share.
#pragma once

#include "nald.h"
#include "wire/family_table.h"
#include "wire/request_builder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wiretest {

// The host in the private test network, and the devices the tests talk to.
inline constexpr nald::HardwareAddress kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr nald::HardwareAddress kDevice{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
inline constexpr nald::HardwareAddress kOtherDevice{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};

// "87 65 43 21" -> the four bytes; blanks are ignored.
std::vector<std::uint8_t> FromHex(std::string_view hex);

// 16 bytes a line, each line led by its offset, so that a failed comparison of two
// dumps points at the bytes that differ.
std::string HexDump(std::span<const std::uint8_t> bytes);
std::string HexDump(const NALD_RESPONSE &response);

// A packet or record written field by field at fixed offsets; bytes not written are
// zero.
class ByteImage {
public:
  explicit ByteImage(std::size_t length) : bytes(length, 0) {}
  ByteImage &Hex(std::size_t offset, std::string_view hex);
  ByteImage &Text(std::size_t offset, std::string_view text);
  ByteImage &Mac(std::size_t offset, const nald::HardwareAddress &mac);
  ByteImage &Fill(std::size_t offset, std::size_t count, std::uint8_t value);

  std::vector<std::uint8_t> bytes;
};

// A request with every byte zero but TargetMac (kDevice), Protocol, Operation and
// the password "admin".
NALD_REQUEST MakeRequest(std::uint8_t protocol, std::uint8_t operation);

// A WDCP request (operation 0x10) whose configuration block holds a distinct value
// in every byte that any key mode reads: ConfigValue 0x11223344, DeviceName
// "HX300-Bridge", a SecondText of 33 characters, each setting byte equal to its
// config offset in hex (Setting70 = 0x70 ...), Value78 = 300, Value80/82/84 =
// 0x8081/0x8283/0x8485, KeyLengthFlag 1, four key texts and three addresses.
NALD_REQUEST MakeWdcpRequest();

inline constexpr std::string_view kSecondText = "0123456789abcdefghijklmnopqrstuvw";

// The nominal reply of a protocol to the kept request packet of its family: the
// header with the kept packet's sequence number, the hardware addresses that it must
// echo (kDevice as the replying device) and the protocol's full length; the payload
// is zero.
ByteImage ReplyTo(const nald::FamilyTable &families, std::uint8_t protocol, std::uint8_t operation);

// The operation that a reply of the protocol carries when all is well.
std::uint8_t ReplyOperation(std::uint8_t protocol);

// The nominal length of a reply of the protocol (with the block for BlockTransfer
// operation 0x30).
std::size_t NominalReplyLength(std::uint8_t protocol, std::uint8_t operation);

} // namespace wiretest
