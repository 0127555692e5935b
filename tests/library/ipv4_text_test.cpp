#include "wire/ipv4_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using nald::Ipv4Address;
using Field = std::array<char, NALD_IP_TEXT_SIZE>;

Field FieldOf(std::string_view text) {
  Field field{};
  std::memcpy(field.data(), text.data(), text.size());
  return field;
}

const Ipv4Address kAllOnes{255, 255, 255, 255};

TEST(Ipv4TextTest, TextToAddressFollowsTheInetAddrRule) {
  const struct {
    std::string_view text;
    Ipv4Address address;
  } cases[] = {
      {"192.168.1.225", {192, 168, 1, 225}},
      {"0.0.0.0", {0, 0, 0, 0}},
      {"255.255.255.255", {255, 255, 255, 255}},
      {"10.0.0.1", {10, 0, 0, 1}},
      {"1.2.3", {1, 2, 0, 3}},     // the last part fills the low 16 bits
      {"0x7f.1", {127, 0, 0, 1}},  // hex parts
      {"010.0.0.1", {8, 0, 0, 1}}, // octal parts
      // Not an address: all ones.
      {"", kAllOnes},
      {"not an address", kAllOnes},
      {"192.168.1.256", kAllOnes},
      {"192.168.1.", kAllOnes},
      {"1.2.3.4.5", kAllOnes},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(nald::Ipv4FromText(FieldOf(c.text)), c.address)
        << "text \"" << std::string(c.text) << "\"";
  }
}

// A field without a terminator is read for its 16 bytes and not one more.
TEST(Ipv4TextTest, TextWithoutTerminatorIsReadWithinItsField) {
  auto field = std::make_unique<char[]>(NALD_IP_TEXT_SIZE); // exactly 16 bytes
  std::memset(field.get(), '1', NALD_IP_TEXT_SIZE);
  EXPECT_EQ(nald::Ipv4FromText(nald::ConstAddressTextField(field.get(), NALD_IP_TEXT_SIZE)),
            kAllOnes);

  // 16 characters that name an address on their own; the bytes after the field
  // would change it.
  const char record[] = "0000000010.0.0.15";
  EXPECT_EQ(nald::Ipv4FromText(nald::ConstAddressTextField(record, NALD_IP_TEXT_SIZE)),
            (Ipv4Address{8, 0, 0, 1}));
}

TEST(Ipv4TextTest, AddressToDottedDecimalWithZeroFill) {
  const struct {
    Ipv4Address address;
    std::string_view text;
  } cases[] = {
      {{192, 168, 1, 225}, "192.168.1.225"},
      {{0, 0, 0, 0}, "0.0.0.0"},
      {{255, 255, 255, 255}, "255.255.255.255"}, // 15 characters and the terminator
      {{10, 0, 100, 9}, "10.0.100.9"},
  };
  for (const auto &c : cases) {
    Field text;
    text.fill('x');
    nald::Ipv4ToText(c.address, text);
    const std::string expected =
        std::string(c.text) + std::string(NALD_IP_TEXT_SIZE - c.text.size(), '\0');
    EXPECT_EQ(std::string(text.data(), text.size()), expected);
  }
}

} // namespace
