// The IP helper's three queries over a made-up network: sizes, ordering,
// descriptions, addresses and errors.
#include <iphlpapi.h>
#include <winsock2.h>

#include "win32/ip_helper_seams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::uint32_t ip(const char *text) {
  // inet_addr gives network byte order, the same form as dwAddr and dwMask in the rows.
  return inet_addr(text);
}

win32::NetworkInterface makeInterface(DWORD index, std::string name, std::string description,
                                      DWORD type, std::vector<BYTE> mac,
                                      std::vector<win32::Ipv4Assignment> addresses) {
  win32::NetworkInterface i;
  i.index = index;
  i.name = std::move(name);
  i.description = std::move(description);
  i.type = type;
  i.physicalAddress = std::move(mac);
  i.addresses = std::move(addresses);
  return i;
}

// A network listed out of index order: a PPP link, the loopback interface, an
// Ethernet card with two addresses, a token-ring card without any address.
win32::FakeNetwork sampleNetwork() {
  // Listed in index order 7, 1, 3, 2, so sorted and unsorted queries differ.
  win32::FakeNetwork network;
  network.interfaces = {
      makeInterface(7, "ppp0", "PPP Adapter.", MIB_IF_TYPE_PPP, {},
                    {{ip("10.64.0.2"), ip("255.255.255.255")}}),
      makeInterface(1, "lo", "MS TCP Loopback interface", MIB_IF_TYPE_LOOPBACK, {0, 0, 0, 0, 0, 0},
                    {{ip("127.0.0.1"), ip("255.0.0.0")}}),
      makeInterface(3, "eth0", "eth0", MIB_IF_TYPE_ETHERNET, {0x00, 0x0C, 0x29, 0x12, 0x34, 0x56},
                    {{ip("192.168.1.10"), ip("255.255.255.0")}, {ip("10.0.0.5"), ip("255.0.0.0")}}),
      makeInterface(2, "tr0", "tr0", MIB_IF_TYPE_TOKENRING,
                    {0x10, 0x00, 0x5A, 0x01, 0x02, 0x03, 0x04, 0x05}, {}),
  };
  return network;
}

class IpHelper : public ::testing::Test {
protected:
  // Each test starts from the sample network; std::nullopt at teardown keeps the fake from
  // carrying over to other tests.
  void SetUp() override { win32::SetFakeNetwork(sampleNetwork()); }
  void TearDown() override { win32::SetFakeNetwork(std::nullopt); }

  // Two calls: the first, with no buffer, must answer ERROR_INSUFFICIENT_BUFFER and set size. The
  // rows are copied out so the buffer can be freed on return.
  static std::vector<MIB_IFROW> ifTable(BOOL order) {
    ULONG size = 0;
    EXPECT_EQ(GetIfTable(nullptr, &size, order), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IFTABLE *>(buffer.data());
    EXPECT_EQ(GetIfTable(table, &size, order), static_cast<DWORD>(NO_ERROR));
    const MIB_IFROW *rows = table->table;
    return {rows, rows + table->dwNumEntries};
  }

  // Same two-call pattern and copy as ifTable, for address rows.
  static std::vector<MIB_IPADDRROW> ipAddrTable(BOOL order) {
    ULONG size = 0;
    EXPECT_EQ(GetIpAddrTable(nullptr, &size, order), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IPADDRTABLE *>(buffer.data());
    EXPECT_EQ(GetIpAddrTable(table, &size, order), static_cast<DWORD>(NO_ERROR));
    const MIB_IPADDRROW *rows = table->table;
    return {rows, rows + table->dwNumEntries};
  }
};

std::string descriptionOf(const MIB_IFROW &row) {
  return std::string(reinterpret_cast<const char *>(row.bDescr));
}

std::vector<DWORD> indexesOf(const std::vector<MIB_IFROW> &rows) {
  std::vector<DWORD> indexes;
  for (const MIB_IFROW &r : rows)
    indexes.push_back(r.dwIndex);
  return indexes;
}

TEST_F(IpHelper, TheSortFlagOrdersInterfacesByIndexAndAddressesByValue) {
  // Unsorted, the rows keep the fake's list order.
  EXPECT_EQ(indexesOf(ifTable(TRUE)), (std::vector<DWORD>{1, 2, 3, 7}));
  EXPECT_EQ(indexesOf(ifTable(FALSE)), (std::vector<DWORD>{7, 1, 3, 2})) << "the system's order";

  std::vector<std::string> addresses;
  for (const MIB_IPADDRROW &r : ipAddrTable(TRUE)) {
    in_addr a{};
    a.s_addr = r.dwAddr;
    addresses.push_back(inet_ntoa(a));
  }
  EXPECT_EQ(addresses,
            (std::vector<std::string>{"10.0.0.5", "10.64.0.2", "127.0.0.1", "192.168.1.10"}));
}

TEST_F(IpHelper, InterfaceRowsCarryTypeDescriptionAndHardwareAddress) {
  std::vector<MIB_IFROW> rows = ifTable(TRUE);
  // Sorted by index: rows are lo (1), tr0 (2), eth0 (3), ppp0 (7).
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(descriptionOf(rows[0]), "MS TCP Loopback interface");
  EXPECT_EQ(rows[0].dwType, static_cast<DWORD>(MIB_IF_TYPE_LOOPBACK));
  EXPECT_EQ(rows[1].dwType, static_cast<DWORD>(MIB_IF_TYPE_TOKENRING));
  EXPECT_EQ(rows[1].dwPhysAddrLen, 8u) << "up to eight bytes of hardware address";
  EXPECT_EQ(rows[1].bPhysAddr[7], 0x05);
  EXPECT_EQ(descriptionOf(rows[2]), "eth0");
  EXPECT_EQ(rows[2].dwPhysAddrLen, 6u);
  EXPECT_EQ(rows[2].bPhysAddr[5], 0x56);
  // "eth0" has four characters; the NUL makes five.
  EXPECT_EQ(rows[2].dwDescrLen, 5u) << "the length counts the terminating NUL";
  EXPECT_EQ(descriptionOf(rows[3]), "PPP Adapter.");
  // ppp0 was given no hardware address.
  EXPECT_EQ(rows[3].dwPhysAddrLen, 0u);
}

TEST_F(IpHelper, AddressRowsNameTheirInterfaceAndAnInterfaceWithoutAddressHasNone) {
  std::vector<MIB_IPADDRROW> rows = ipAddrTable(FALSE);
  ASSERT_EQ(rows.size(), 4u);
  std::vector<DWORD> indexes;
  for (const MIB_IPADDRROW &r : rows)
    indexes.push_back(r.dwIndex);
  // Unsorted: one row each for ppp0 and lo, two for eth0, none for tr0. So rows[2] is eth0's first
  // address.
  EXPECT_EQ(indexes, (std::vector<DWORD>{7, 1, 3, 3})) << "interface 2 has no IPv4 address";
  EXPECT_EQ(rows[2].dwAddr, ip("192.168.1.10"));
  EXPECT_EQ(rows[2].dwMask, ip("255.255.255.0"));
}

TEST_F(IpHelper, SizeQueriesReportTheRoomNeededAndASmallBufferGetsNothing) {
  ULONG size = 0;
  ASSERT_EQ(GetIfTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The room needed is the count DWORD plus one row per interface.
  EXPECT_EQ(size, sizeof(DWORD) + 4 * sizeof(MIB_IFROW));
  std::vector<unsigned char> buffer(size, 0xEE);
  // One byte short is still refused. size is set back to the full need, and the buffer's first
  // byte keeps its 0xEE fill.
  ULONG small = size - 1;
  EXPECT_EQ(GetIfTable(reinterpret_cast<MIB_IFTABLE *>(buffer.data()), &small, TRUE),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, size);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing written";

  ASSERT_EQ(GetIpAddrTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, sizeof(DWORD) + 4 * sizeof(MIB_IPADDRROW));

  size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  // At least three adapter records: four interfaces minus the loopback one.
  EXPECT_GE(size, 3 * sizeof(IP_ADAPTER_INFO));

  // A null size pointer is a parameter error, not a size query.
  EXPECT_EQ(GetIfTable(nullptr, nullptr, TRUE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetIpAddrTable(nullptr, nullptr, TRUE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IpHelper, TablesOfAnEmptyNetworkHaveNoRows) {
  win32::SetFakeNetwork(win32::FakeNetwork{});
  // ifTable still expects ERROR_INSUFFICIENT_BUFFER on its size call, because even an empty table
  // needs room for its count.
  EXPECT_TRUE(ifTable(TRUE).empty());
  EXPECT_TRUE(ipAddrTable(TRUE).empty());
  ULONG size = 0;
  // Adapters differ here: with none to list, the answer is ERROR_NO_DATA.
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_NO_DATA));
}

TEST_F(IpHelper, AdaptersAreListedInIndexOrderWithoutTheLoopbackInterface) {
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  std::vector<unsigned char> buffer(size);
  auto *first = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(first, &size), static_cast<DWORD>(NO_ERROR));

  struct Seen {
    DWORD index;
    std::string description;
    UINT type;
    std::vector<std::string> addresses;
  };
  std::vector<Seen> seen;
  for (const IP_ADAPTER_INFO *a = first; a != nullptr; a = a->Next) {
    Seen s{a->Index, a->Description, a->Type, {}};
    // The first address entry is stored inside the adapter; further ones follow through Next.
    for (const IP_ADDR_STRING *e = &a->IpAddressList; e != nullptr; e = e->Next)
      s.addresses.emplace_back(e->IpAddress.String);
    seen.push_back(s);
  }
  // tr0, eth0 and ppp0, in index order 2, 3, 7 rather than list order.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].index, 2u);
  EXPECT_EQ(seen[0].addresses, std::vector<std::string>{"0.0.0.0"}) << "no address: 0.0.0.0";
  EXPECT_EQ(seen[1].index, 3u);
  EXPECT_EQ(seen[1].type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
  EXPECT_EQ(seen[1].addresses, (std::vector<std::string>{"192.168.1.10", "10.0.0.5"}));
  EXPECT_EQ(seen[2].description, "PPP Adapter.");
  // Indexing first as an array relies on the records lying side by side in the buffer; first[1] is
  // eth0, with 00:0C:29:….
  EXPECT_EQ(first[1].AddressLength, 6u);
  EXPECT_EQ(first[1].Address[0], 0x00);
  EXPECT_EQ(first[1].Address[2], 0x29);
}

TEST_F(IpHelper, EachQueryCanBeMadeToFail) {
  win32::FakeNetwork network = sampleNetwork();
  // Each error field affects only its own query: GetIpAddrTable still answers the size query
  // normally.
  network.ifTableError = ERROR_NOT_SUPPORTED;
  win32::SetFakeNetwork(network);
  ULONG size = 0;
  EXPECT_EQ(GetIfTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetIpAddrTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // 0 means no injected error.
  network.ifTableError = 0;
  network.ipAddrTableError = ERROR_NOT_SUPPORTED;
  network.adaptersInfoError = ERROR_NOT_SUPPORTED;
  win32::SetFakeNetwork(network);
  EXPECT_EQ(GetIfTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetIpAddrTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

} // namespace
