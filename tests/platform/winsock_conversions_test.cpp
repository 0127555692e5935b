// The IPv4 text and byte-order conversions, as the platform's callers rely on them.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WinsockConversions, DottedTextBecomesFourBytesInNetworkOrderAndBack) {
  struct Case {
    const char *text;
    unsigned char bytes[4];
  };
  // Each case pairs dotted text with the bytes inet_addr must store, first octet first in memory.
  // For example 192 is 0xC0, 168 is 0xA8 and 225 is 0xE1.
  for (const Case &c : {Case{"192.168.1.225", {0xC0, 0xA8, 0x01, 0xE1}},
                        Case{"0.0.0.0", {0, 0, 0, 0}}, Case{"10.0.0.5", {10, 0, 0, 5}}}) {
    const unsigned long address = inet_addr(c.text);
    unsigned char bytes[4];
    // Copying the raw bytes checks memory order directly, whatever the host's byte order.
    std::memcpy(bytes, &address, 4);
    EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0) << c.text;
    in_addr a{};
    a.s_addr = static_cast<in_addr_t>(address);
    // Going back through inet_ntoa must give the same text.
    EXPECT_EQ(std::string(inet_ntoa(a)), c.text);
  }
}

TEST(WinsockConversions, TextThatIsNoAddressGivesAllOnes) {
  for (const char *text : {"", "192.168.1.256", "HX300", "1.2.3.4.5"})
    EXPECT_EQ(inet_addr(text), INADDR_NONE) << '"' << text << '"';
}

TEST(WinsockConversions, ByteOrderConversionsPutTheHighByteFirst) {
  const u_short port = htons(4000);
  const u_long magic = htonl(0x87654321);
  // 4000 is 0x0FA0, so its high byte 0x0F comes first in network order.
  EXPECT_EQ(reinterpret_cast<const unsigned char *>(&port)[0], 0x0F);
  EXPECT_EQ(reinterpret_cast<const unsigned char *>(&magic)[0], 0x87);
  EXPECT_EQ(ntohs(port), 4000);
  EXPECT_EQ(ntohl(magic), 0x87654321u);
}

} // namespace
