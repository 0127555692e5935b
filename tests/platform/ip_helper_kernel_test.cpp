// The IP helper on the kernel's interfaces, inside the private test network: the
// PC namespace has the loopback interface and pc0 (02:00:00:00:00:01,
// 192.168.1.10/24); the test adds a point-to-point link, a link without IPv4
// address and a second address.
#include <iphlpapi.h>
#include <winsock2.h>

#include "testnet.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct IfRow {
  DWORD type;
  std::string description;
  std::vector<BYTE> mac;
};

std::map<DWORD, IfRow> interfaceRows() {
  ULONG size = 0;
  // The first call only learns the size; its return value is ignored.
  GetIfTable(nullptr, &size, TRUE);
  std::vector<unsigned char> buffer(size);
  auto *table = reinterpret_cast<MIB_IFTABLE *>(buffer.data());
  EXPECT_EQ(GetIfTable(table, &size, TRUE), static_cast<DWORD>(NO_ERROR));
  std::map<DWORD, IfRow> rows;
  DWORD previous = 0;
  const MIB_IFROW *row = table->table;
  for (DWORD n = 0; n < table->dwNumEntries; ++n, ++row) {
    // TRUE asks for sorting, so indexes must rise strictly.
    EXPECT_GT(row->dwIndex, previous) << "sorted by index";
    previous = row->dwIndex;
    rows[row->dwIndex] =
        IfRow{row->dwType, reinterpret_cast<const char *>(row->bDescr),
              std::vector<BYTE>(row->bPhysAddr, row->bPhysAddr + row->dwPhysAddrLen)};
  }
  return rows;
}

// A multimap, because one interface may have several addresses; rows with equal index keep their
// insertion order.
std::multimap<DWORD, std::string> addressRows() {
  ULONG size = 0;
  GetIpAddrTable(nullptr, &size, TRUE);
  std::vector<unsigned char> buffer(size);
  auto *table = reinterpret_cast<MIB_IPADDRTABLE *>(buffer.data());
  EXPECT_EQ(GetIpAddrTable(table, &size, TRUE), static_cast<DWORD>(NO_ERROR));
  std::multimap<DWORD, std::string> rows;
  const MIB_IPADDRROW *row = table->table;
  for (DWORD n = 0; n < table->dwNumEntries; ++n, ++row) {
    in_addr a{};
    a.s_addr = row->dwAddr;
    rows.emplace(row->dwIndex, inet_ntoa(a));
  }
  return rows;
}

TEST(IpHelperOnTheKernel, ReportsThePcNamespaceAsThePlatformWould) {
  REQUIRE_TEST_NETWORK();
  // Indexes come from the kernel, so the expected rows are looked up by name.
  const DWORD lo = if_nametoindex("lo");
  const DWORD pc0 = if_nametoindex("pc0");
  std::map<DWORD, IfRow> rows = interfaceRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[lo].description, "MS TCP Loopback interface");
  EXPECT_EQ(rows[lo].type, static_cast<DWORD>(MIB_IF_TYPE_LOOPBACK));
  EXPECT_EQ(rows[pc0].description, "pc0");
  EXPECT_EQ(rows[pc0].type, static_cast<DWORD>(MIB_IF_TYPE_ETHERNET));
  EXPECT_EQ(rows[pc0].mac, (std::vector<BYTE>{0x02, 0, 0, 0, 0, 0x01}));

  std::multimap<DWORD, std::string> addresses = addressRows();
  EXPECT_EQ(addresses,
            (std::multimap<DWORD, std::string>{{lo, "127.0.0.1"}, {pc0, "192.168.1.10"}}));

  ULONG size = 0;
  // A null buffer reports ERROR_BUFFER_OVERFLOW with the size needed.
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  std::vector<unsigned char> buffer(size);
  auto *adapter = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(adapter, &size), static_cast<DWORD>(NO_ERROR));
  // The loopback interface is left out, so pc0 is the only adapter.
  EXPECT_EQ(adapter->Next, nullptr) << "the loopback interface is no adapter";
  EXPECT_EQ(adapter->Index, pc0);
  EXPECT_EQ(adapter->Type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
  EXPECT_STREQ(adapter->IpAddressList.IpAddress.String, "192.168.1.10");
  EXPECT_STREQ(adapter->IpAddressList.IpMask.String, "255.255.255.0");
}

TEST(IpHelperOnTheKernel, PointToPointLinksLinksWithoutAddressAndSecondAddresses) {
  REQUIRE_TEST_NETWORK();
  // Joined with &&, so any failing step fails the assertion. It makes a tun link with a /32
  // address, a veth pair with no address, and a second address on pc0.
  ASSERT_EQ(std::system("ip tuntap add dev tun7 mode tun && ip addr add 10.64.0.2/32 dev tun7 && "
                        "ip link add v7a type veth peer name v7b && "
                        "ip addr add 192.168.1.20/24 dev pc0"),
            0);
  const DWORD pc0 = if_nametoindex("pc0");
  const DWORD tun = if_nametoindex("tun7");
  const DWORD veth = if_nametoindex("v7a");
  std::map<DWORD, IfRow> rows = interfaceRows();
  // A tun link is reported as a PPP adapter with this fixed description.
  EXPECT_EQ(rows[tun].description, "PPP Adapter.");
  EXPECT_EQ(rows[tun].type, static_cast<DWORD>(MIB_IF_TYPE_PPP));
  EXPECT_EQ(rows[veth].description, "v7a");
  // A veth link reports a six-byte hardware address.
  EXPECT_EQ(rows[veth].mac.size(), 6u);

  std::multimap<DWORD, std::string> addresses = addressRows();
  EXPECT_EQ(addresses.count(veth), 0u) << "a link without IPv4 address has no address row";
  EXPECT_EQ(addresses.count(tun), 1u);
  auto [first, last] = addresses.equal_range(pc0);
  std::vector<std::string> pcAddresses;
  for (auto it = first; it != last; ++it)
    pcAddresses.push_back(it->second);
  // equal_range keeps the rows' order, so the first address comes before the added one.
  EXPECT_EQ(pcAddresses, (std::vector<std::string>{"192.168.1.10", "192.168.1.20"}));

  // The commands are joined with ';' so each cleanup step runs even if an earlier one fails; this
  // line runs unless the assertion at the top stops the test.
  std::system(
      "ip tuntap del dev tun7 mode tun; ip link del v7a; ip addr del 192.168.1.20/24 dev pc0");
}

} // namespace
