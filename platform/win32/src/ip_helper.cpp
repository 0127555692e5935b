// The IP helper's three queries, built from one list of interfaces: the kernel's,
// or a made-up one that a test installed.
#include <iphlpapi.h>

#include "win32/ip_helper_seams.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace win32 {
namespace {

// A network is set only while a test installs one; std::nullopt means the kernel's list is used.
struct FakeState {
  std::mutex mutex;
  std::optional<FakeNetwork> network;
};

FakeState &fakeState() {
  static FakeState state;
  return state;
}

enum class Query { AdaptersInfo, IfTable, IpAddrTable };

// The interfaces to report, in the system's order, or the query's error.
struct Snapshot {
  DWORD error = NO_ERROR;
  std::vector<NetworkInterface> interfaces;
};

// An installed fake wins over the kernel, and its error for this query replaces the whole result.
// Its interfaces are copied, so a query may reorder or move them freely. The lock is released
// before the kernel is asked; when the kernel cannot be asked, the result is ERROR_NOT_SUPPORTED.
Snapshot takeSnapshot(Query query) {
  {
    FakeState &state = fakeState();
    std::lock_guard lock(state.mutex);
    if (state.network) {
      const FakeNetwork &fake = *state.network;
      const DWORD error = query == Query::AdaptersInfo ? fake.adaptersInfoError
                          : query == Query::IfTable    ? fake.ifTableError
                                                       : fake.ipAddrTableError;
      return error != NO_ERROR ? Snapshot{error, {}} : Snapshot{NO_ERROR, fake.interfaces};
    }
  }
  auto kernel = KernelNetworkInterfaces();
  if (!kernel)
    return Snapshot{ERROR_NOT_SUPPORTED, {}};
  return Snapshot{NO_ERROR, std::move(*kernel)};
}

// A stable sort keeps interfaces that share an index in the order they arrived.
void sortByIndex(std::vector<NetworkInterface> &interfaces) {
  std::stable_sort(
      interfaces.begin(), interfaces.end(),
      [](const NetworkInterface &a, const NetworkInterface &b) { return a.index < b.index; });
}

// Copies `text` into a fixed field, always leaving a terminating NUL.
template <std::size_t N> void copyText(char (&field)[N], const std::string &text) {
  // Text longer than the field is cut: with N = 4, "eth0" is stored as "eth" plus the NUL.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void copyPhysicalAddress(const NetworkInterface &from, BYTE *to, std::size_t room, DWORD &length) {
  // The length is always written, 0 included, and an address longer than the room is cut to the
  // room.
  length = static_cast<DWORD>(std::min(from.physicalAddress.size(), room));
  if (length != 0)
    std::memcpy(to, from.physicalAddress.data(), length);
}

void fillAddressString(IP_ADDR_STRING &entry, const Ipv4Assignment &assignment) {
  in_addr address{};
  address.s_addr = assignment.address;
  inet_ntop(AF_INET, &address, entry.IpAddress.String, sizeof entry.IpAddress.String);
  address.s_addr = assignment.mask;
  inet_ntop(AF_INET, &address, entry.IpMask.String, sizeof entry.IpMask.String);
}

// The size a table with `rows` rows needs; never less than the declared record,
// which holds one row.
template <typename Table, typename Row> ULONG tableSize(std::size_t rows) {
  // Zero rows still need the whole declared record; three rows need offsetof(Table, table) + 3 *
  // sizeof(Row).
  return static_cast<ULONG>(std::max(sizeof(Table), offsetof(Table, table) + rows * sizeof(Row)));
}

} // namespace

void SetFakeNetwork(std::optional<FakeNetwork> network) {
  FakeState &state = fakeState();
  std::lock_guard lock(state.mutex);
  state.network = std::move(network);
}

} // namespace win32

using win32::NetworkInterface;

extern "C" {

// Neither call touches AdapterInfo when SizePointer is null.
DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  if (SizePointer == nullptr)
    return ERROR_INVALID_PARAMETER;
  win32::Snapshot snapshot = win32::takeSnapshot(win32::Query::AdaptersInfo);
  if (snapshot.error != NO_ERROR)
    return snapshot.error;
  std::vector<NetworkInterface> adapters;
  for (NetworkInterface &i : snapshot.interfaces)
    if (i.type != MIB_IF_TYPE_LOOPBACK) // the loopback interface is no adapter
      adapters.push_back(std::move(i));
  // With only a loopback interface, or none at all, there is nothing to report.
  if (adapters.empty())
    return ERROR_NO_DATA;
  win32::sortByIndex(adapters);

  // Layout: the adapter records, then the address entries beyond each adapter's
  // first (an adapter's first address sits in its own record).
  std::size_t extraAddresses = 0;
  for (const NetworkInterface &a : adapters)
    extraAddresses += a.addresses.size() > 1 ? a.addresses.size() - 1 : 0;
  // For two adapters, one of which has three addresses: 2 * 704 + 2 * 48 = 1504 bytes.
  const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO) +
                                          extraAddresses * sizeof(IP_ADDR_STRING));
  // The caller learns the size from this answer and calls again with a buffer that large.
  if (AdapterInfo == nullptr || *SizePointer < needed) {
    *SizePointer = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroing leaves every unused field empty and every list's last Next pointer null.
  std::memset(AdapterInfo, 0, needed);
  // The extra address entries follow the last adapter record in the same buffer, so each Next
  // pointer points into the caller's buffer and stays valid as long as that buffer does.
  auto *extra = reinterpret_cast<IP_ADDR_STRING *>(AdapterInfo + adapters.size());
  for (std::size_t n = 0; n < adapters.size(); ++n) {
    const NetworkInterface &from = adapters[n];
    IP_ADAPTER_INFO &to = AdapterInfo[n];
    to.Next = n + 1 < adapters.size() ? &AdapterInfo[n + 1] : nullptr;
    to.ComboIndex = from.index;
    win32::copyText(to.AdapterName, from.name);
    win32::copyText(to.Description, from.description);
    DWORD length = 0;
    win32::copyPhysicalAddress(from, to.Address, sizeof to.Address, length);
    to.AddressLength = length;
    to.Index = from.index;
    to.Type = from.type;
    if (from.addresses.empty()) {
      win32::fillAddressString(to.IpAddressList, win32::Ipv4Assignment{});
      continue;
    }
    IP_ADDR_STRING *entry = &to.IpAddressList;
    for (std::size_t k = 0; k < from.addresses.size(); ++k) {
      // Every address after the first takes the next free extra entry and is linked to the one
      // before it.
      if (k > 0) {
        entry->Next = extra;
        entry = extra++;
      }
      win32::fillAddressString(*entry, from.addresses[k]);
    }
  }
  return NO_ERROR;
}

// Unlike GetAdaptersInfo, the loopback interface is included; without bOrder the rows keep the
// system's order.
DWORD WINAPI GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder) {
  if (pdwSize == nullptr)
    return ERROR_INVALID_PARAMETER;
  win32::Snapshot snapshot = win32::takeSnapshot(win32::Query::IfTable);
  if (snapshot.error != NO_ERROR)
    return snapshot.error;
  std::vector<NetworkInterface> &interfaces = snapshot.interfaces;
  if (bOrder)
    win32::sortByIndex(interfaces);
  const ULONG needed = win32::tableSize<MIB_IFTABLE, MIB_IFROW>(interfaces.size());
  if (pIfTable == nullptr || *pdwSize < needed) {
    *pdwSize = needed;
    // A short buffer gives ERROR_INSUFFICIENT_BUFFER here, not ERROR_BUFFER_OVERFLOW as in
    // GetAdaptersInfo.
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memset(pIfTable, 0, needed);
  pIfTable->dwNumEntries = static_cast<DWORD>(interfaces.size());
  MIB_IFROW *const table = pIfTable->table; // the rows run past the declared one
  for (std::size_t n = 0; n < interfaces.size(); ++n) {
    const NetworkInterface &from = interfaces[n];
    MIB_IFROW &row = table[n];
    // Each byte of the name is widened to one wide character, with no decoding; the limit keeps at
    // least the last character zero from the memset, as a terminator.
    for (std::size_t c = 0; c < from.name.size() && c + 1 < MAX_INTERFACE_NAME_LEN; ++c)
      row.wszName[c] = static_cast<unsigned char>(from.name[c]);
    row.dwIndex = from.index;
    row.dwType = from.type;
    win32::copyPhysicalAddress(from, row.bPhysAddr, sizeof row.bPhysAddr, row.dwPhysAddrLen);
    row.dwAdminStatus = from.up ? MIB_IF_ADMIN_STATUS_UP : MIB_IF_ADMIN_STATUS_DOWN;
    row.dwOperStatus =
        from.up ? MIB_IF_OPER_STATUS_OPERATIONAL : MIB_IF_OPER_STATUS_NON_OPERATIONAL;
    const std::size_t length = std::min(from.description.size(), sizeof row.bDescr - 1);
    std::memcpy(row.bDescr, from.description.data(), length);
    // The length counts the NUL, so an empty description reports 1.
    row.dwDescrLen = static_cast<DWORD>(length + 1); // with its terminating NUL
  }
  return NO_ERROR;
}

DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
  if (pdwSize == nullptr)
    return ERROR_INVALID_PARAMETER;
  win32::Snapshot snapshot = win32::takeSnapshot(win32::Query::IpAddrTable);
  if (snapshot.error != NO_ERROR)
    return snapshot.error;
  std::vector<MIB_IPADDRROW> rows;
  // An interface gets one row per address, so one without addresses adds none; with no rows at all
  // the table still fits in the declared record and reports zero entries.
  for (const NetworkInterface &i : snapshot.interfaces) {
    for (const win32::Ipv4Assignment &a : i.addresses) {
      MIB_IPADDRROW row{};
      row.dwAddr = a.address;
      row.dwIndex = i.index;
      row.dwMask = a.mask;
      row.dwBCastAddr = a.address | ~a.mask;
      row.dwReasmSize = 65535;
      row.wType = MIB_IPADDR_PRIMARY;
      rows.push_back(row);
    }
  }
  if (bOrder)
    std::stable_sort(rows.begin(), rows.end(), [](const MIB_IPADDRROW &a, const MIB_IPADDRROW &b) {
      return ntohl(a.dwAddr) < ntohl(b.dwAddr);
    });
  const ULONG needed = win32::tableSize<MIB_IPADDRTABLE, MIB_IPADDRROW>(rows.size());
  if (pIpAddrTable == nullptr || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memset(pIpAddrTable, 0, needed);
  pIpAddrTable->dwNumEntries = static_cast<DWORD>(rows.size());
  MIB_IPADDRROW *const table = pIpAddrTable->table; // the rows run past the declared one
  std::copy(rows.begin(), rows.end(), table);
  return NO_ERROR;
}

} // extern "C"

// These checks fail the build if a record's size differs from the platform's, since callers size
// their buffers from these records.
static_assert(sizeof(MIB_IFROW) == 860, "MIB_IFROW has the platform's layout");
static_assert(sizeof(MIB_IPADDRROW) == 24, "MIB_IPADDRROW has the platform's layout");
static_assert(sizeof(IP_ADDR_STRING) == 48, "IP_ADDR_STRING has the platform's 64-bit layout");
static_assert(sizeof(IP_ADAPTER_INFO) == 704, "IP_ADAPTER_INFO has the platform's 64-bit layout");
