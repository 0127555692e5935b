// Filling the interface table by both methods over made-up networks: which
// interfaces give rows, in which order, with which addresses, and the -4 and -5
// results.
#include "interface_table.h"

#include "win32/ip_helper_seams.h"
#include "win32/memory_seams.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Filler = std::function<int(nald::InterfaceTable &)>;

// inet_addr returns the address in network byte order, the form in which rows' Address values are
// compared.
std::uint32_t ip(const char *text) {
  return inet_addr(text);
}

// Builds a fake interface whose name comes from its index, e.g. if5, with the given description,
// type, hardware address and IPv4 assignments.
win32::NetworkInterface interface(DWORD index, const char *description, DWORD type,
                                  std::vector<BYTE> mac,
                                  std::vector<win32::Ipv4Assignment> addresses = {}) {
  win32::NetworkInterface i;
  i.index = index;
  i.name = "if" + std::to_string(index);
  i.description = description;
  i.type = type;
  i.physicalAddress = std::move(mac);
  i.addresses = std::move(addresses);
  return i;
}

// Two Ethernet addresses and a token-ring one that differ in their last three bytes, so each row's
// source can be told apart.
const std::vector<BYTE> kEthernetA{0x00, 0x0C, 0x29, 0xAA, 0xAA, 0xAA};
const std::vector<BYTE> kEthernetB{0x00, 0x0C, 0x29, 0xBB, 0xBB, 0xBB};
const std::vector<BYTE> kTokenRing{0x10, 0x00, 0x5A, 0xCC, 0xCC, 0xCC};

win32::NetworkInterface loopback() {
  return interface(1, "MS TCP Loopback interface", 24, {}, {{ip("127.0.0.1"), ip("255.0.0.0")}});
}

// Type 23 with a six-byte address and a host mask; neither method gives it a row.
win32::NetworkInterface dialUp(DWORD index) {
  return interface(index, "PPP Adapter.", 23, {0x44, 0x45, 0x53, 0x54, 0, 0},
                   {{ip("10.64.0.2"), ip("255.255.255.255")}});
}

class InterfaceTableFill : public ::testing::Test {
protected:
  // The fake network and the allocation failure are process-wide settings, so they are cleared
  // after each test and later tests do not inherit them.
  void TearDown() override {
    win32::SetFakeNetwork(std::nullopt);
    win32::SetGlobalAllocFailing(false);
  }

  static void network(std::vector<win32::NetworkInterface> interfaces) {
    win32::FakeNetwork fake;
    fake.interfaces = std::move(interfaces);
    win32::SetFakeNetwork(fake);
  }

  // Reads length bytes of the row's hardware address, six by default; a larger length also shows
  // the bytes past a short address.
  static std::vector<BYTE> hardwareOf(const ADAPTER_ENTRY &row, std::size_t length = 6) {
    return {row.HardwareAddress, row.HardwareAddress + length};
  }
};

TEST_F(InterfaceTableFill, InterfacesComeInIndexOrderWithoutLoopbackAndDialUp) {
  // Listed out of order; the token-ring card has the lowest usable index.
  network({interface(5, "eth1", 6, kEthernetB, {{ip("192.168.1.11"), ip("255.255.255.0")}}),
           dialUp(2), loopback(),
           interface(4, "tr0", 9, kTokenRing, {{ip("10.1.1.1"), ip("255.0.0.0")}}),
           interface(3, "eth0", 6, kEthernetA, {{ip("192.168.1.10"), ip("255.255.255.0")}})});
  nald::InterfaceTable table;
  ASSERT_EQ(nald::FillTableFromInterfaces(table), 0);
  ASSERT_EQ(table.Size(), 3u);
  EXPECT_EQ(hardwareOf(table.Row(0)), kEthernetA);
  EXPECT_EQ(table.Row(0).Address, ip("192.168.1.10"));
  EXPECT_EQ(hardwareOf(table.Row(1)), kTokenRing) << "no test of the interface type";
  EXPECT_EQ(hardwareOf(table.Row(2)), kEthernetB);
  const nald::HardwareAddress host = table.HostHardwareAddress();
  EXPECT_EQ(std::vector<BYTE>(host.begin(), host.end()), kEthernetA);
}

TEST_F(InterfaceTableFill, AdaptersComeInIndexOrderAndOnlyEthernetOnesWithoutDialUp) {
  // The adapter list keeps only type 6 here: the token-ring card at 4 gives no row, and neither
  // does the type 6 interface at 6 whose description and address resemble the dial-up one.
  network({interface(5, "eth1", 6, kEthernetB, {{ip("192.168.1.11"), ip("255.255.255.0")}}),
           interface(6, "PPP Adapter.", 6, {0x44, 0x45, 0x53, 0x54, 0, 1}), dialUp(2), loopback(),
           interface(4, "tr0", 9, kTokenRing, {{ip("10.1.1.1"), ip("255.0.0.0")}}),
           interface(3, "eth0", 6, kEthernetA, {{ip("192.168.1.10"), ip("255.255.255.0")}})});
  nald::InterfaceTable table;
  ASSERT_EQ(nald::FillTableFromAdapters(table), 0);
  ASSERT_EQ(table.Size(), 2u) << "token ring is no Ethernet; a dial-up adapter gives no row";
  EXPECT_EQ(hardwareOf(table.Row(0)), kEthernetA);
  EXPECT_EQ(table.Row(0).Address, ip("192.168.1.10"));
  EXPECT_EQ(hardwareOf(table.Row(1)), kEthernetB);
}

TEST_F(InterfaceTableFill, AnInterfaceWithoutIpv4AddressStillGivesARowOnBothMethods) {
  network({interface(2, "eth0", 6, kEthernetA)});
  // Both methods run over the same single interface that has no addresses.
  for (const Filler &fill :
       {Filler(nald::FillTableFromInterfaces), Filler(nald::FillTableFromAdapters)}) {
    nald::InterfaceTable table;
    ASSERT_EQ(fill(table), 0);
    ASSERT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Row(0).Address, 0u) << "no address: 0";
    EXPECT_EQ(hardwareOf(table.Row(0)), kEthernetA);
  }
}

TEST_F(InterfaceTableFill, WithSeveralAddressesTheLastOneListedWins) {
  // The address table is sorted by address: 10.0.0.5 comes before 192.168.1.10.
  network(
      {interface(2, "eth0", 6, kEthernetA,
                 {{ip("192.168.1.10"), ip("255.255.255.0")}, {ip("10.0.0.5"), ip("255.0.0.0")}})});
  nald::InterfaceTable byInterfaces;
  ASSERT_EQ(nald::FillTableFromInterfaces(byInterfaces), 0);
  EXPECT_EQ(byInterfaces.Row(0).Address, ip("192.168.1.10"));
  // The adapter's own list keeps the system's order.
  nald::InterfaceTable byAdapters;
  ASSERT_EQ(nald::FillTableFromAdapters(byAdapters), 0);
  EXPECT_EQ(byAdapters.Row(0).Address, ip("10.0.0.5"));
}

TEST_F(InterfaceTableFill, HardwareAddressesKeepTheirReportedLength) {
  // An 8-byte address and a 4-byte one; reading 8 bytes of each row shows the short one padded
  // with zeros.
  network({interface(2, "fddi0", 15, {1, 2, 3, 4, 5, 6, 7, 8}),
           interface(3, "short0", 1, {9, 8, 7, 6})});
  nald::InterfaceTable table;
  ASSERT_EQ(nald::FillTableFromInterfaces(table), 0);
  EXPECT_EQ(hardwareOf(table.Row(0), 8), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(hardwareOf(table.Row(1), 8), (std::vector<BYTE>{9, 8, 7, 6, 0, 0, 0, 0}));
}

TEST_F(InterfaceTableFill, NoUsableInterfaceGivesMinusFiveAndRowsOnlyEverGrow) {
  // -5 means the method found no row to add while the table was still empty; both methods give it
  // here.
  network({loopback(), dialUp(2)});
  nald::InterfaceTable table;
  EXPECT_EQ(nald::FillTableFromInterfaces(table), -5) << "only loopback and dial-up";
  network({dialUp(2)});
  EXPECT_EQ(nald::FillTableFromAdapters(table), -5) << "only a dial-up adapter";
  EXPECT_TRUE(table.Empty());

  // One row for eth0; the next fill appends eth1 and eth0 again in index order, for three rows:
  // eth0, eth1, eth0.
  network({interface(3, "eth0", 6, kEthernetA)});
  ASSERT_EQ(nald::FillTableFromInterfaces(table), 0);
  network({interface(2, "eth1", 6, kEthernetB), interface(3, "eth0", 6, kEthernetA)});
  ASSERT_EQ(nald::FillTableFromInterfaces(table), 0);
  ASSERT_EQ(table.Size(), 3u) << "appended behind the old rows";
  EXPECT_EQ(hardwareOf(table.Row(0)), kEthernetA) << "the first row stays";
  EXPECT_EQ(hardwareOf(table.Row(1)), kEthernetB);

  // With only loopback no row is added, yet the result is 0 because the table already holds rows.
  network({loopback()});
  EXPECT_EQ(nald::FillTableFromInterfaces(table), 0) << "earlier rows count";
}

TEST_F(InterfaceTableFill, UnavailableInformationGivesMinusFour) {
  // Each case makes one system query fail; the fill returns -4 and adds nothing even though eth0
  // would give a row. ERROR_NO_DATA from the adapter list also counts as -4, not -5.
  struct Case {
    const char *what;
    DWORD adaptersError, ifError, addrError;
    Filler fill;
  };
  const Case cases[] = {
      {"adapter list", ERROR_NOT_SUPPORTED, 0, 0, nald::FillTableFromAdapters},
      {"no adapter at all", ERROR_NO_DATA, 0, 0, nald::FillTableFromAdapters},
      {"interface table", 0, ERROR_NOT_SUPPORTED, 0, nald::FillTableFromInterfaces},
      {"address table", 0, 0, ERROR_NOT_SUPPORTED, nald::FillTableFromInterfaces},
  };
  for (const Case &c : cases) {
    win32::FakeNetwork fake;
    fake.interfaces = {interface(2, "eth0", 6, kEthernetA)};
    fake.adaptersInfoError = c.adaptersError;
    fake.ifTableError = c.ifError;
    fake.ipAddrTableError = c.addrError;
    win32::SetFakeNetwork(fake);
    nald::InterfaceTable table;
    EXPECT_EQ(c.fill(table), -4) << c.what;
    EXPECT_TRUE(table.Empty()) << c.what;
  }
}

TEST_F(InterfaceTableFill, BuffersThatCannotBeAllocatedGiveMinusFour) {
  network({interface(2, "eth0", 6, kEthernetA)});
  // A failing GlobalAlloc stops both methods before they add any row.
  win32::SetGlobalAllocFailing(true);
  nald::InterfaceTable table;
  EXPECT_EQ(nald::FillTableFromInterfaces(table), -4);
  EXPECT_EQ(nald::FillTableFromAdapters(table), -4);
  EXPECT_TRUE(table.Empty());
}

} // namespace
