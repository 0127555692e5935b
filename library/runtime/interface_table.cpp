#include "interface_table.h"

#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace nald {
namespace {

// The platform's descriptions of the interfaces that carry no usable address.
constexpr std::string_view kLoopbackDescription = "MS TCP Loopback interface";
constexpr std::string_view kDialUpDescription = "PPP Adapter.";

// A block from GlobalAlloc, released when it goes.
struct GlobalFreeDeleter {
  void operator()(void *block) const { GlobalFree(block); }
};
using GlobalBlock = std::unique_ptr<void, GlobalFreeDeleter>;

GlobalBlock allocateZeroed(ULONG size) {
  return GlobalBlock(GlobalAlloc(GPTR, size));
}

// A text in a fixed field, up to its first NUL and never past the field.
std::string_view fieldText(const void *field, std::size_t width) {
  const char *text = static_cast<const char *>(field);
  return std::string_view(text, strnlen(text, width));
}

ADAPTER_ENTRY makeRow(std::uint32_t address, const BYTE *hardware, std::size_t length) {
  ADAPTER_ENTRY row{};
  row.Address = address;
  std::memcpy(row.HardwareAddress, hardware, std::min(length, sizeof row.HardwareAddress));
  return row;
}

// The address of the last entry of an adapter's address list, by inet_addr.
std::uint32_t lastListedAddress(const IP_ADAPTER_INFO &adapter) {
  const IP_ADDR_STRING *entry = &adapter.IpAddressList;
  while (entry->Next != nullptr)
    entry = entry->Next;
  char text[sizeof entry->IpAddress.String + 1] = {};
  std::memcpy(text, entry->IpAddress.String, sizeof entry->IpAddress.String);
  return static_cast<std::uint32_t>(inet_addr(text));
}

// How many rows of a table fit in the buffer that holds it, whatever its count says.
std::size_t rowsThatFit(DWORD count, ULONG bufferSize, std::size_t header, std::size_t rowSize) {
  const std::size_t room = bufferSize > header ? (bufferSize - header) / rowSize : 0;
  return std::min<std::size_t>(count, room);
}

int resultOf(const InterfaceTable &table) {
  return table.Empty() ? NALD_ERR_NO_INTERFACE : NALD_OK;
}

} // namespace

HardwareAddress InterfaceTable::HostHardwareAddress() const {
  HardwareAddress host{};
  if (!rows_.empty())
    std::memcpy(host.data(), rows_.front().HardwareAddress, host.size());
  return host;
}

int FillTableFromAdapters(InterfaceTable &table) try {
  ULONG size = 0;
  const DWORD sizeQuery = GetAdaptersInfo(nullptr, &size);
  if (sizeQuery != NO_ERROR && sizeQuery != ERROR_BUFFER_OVERFLOW)
    return NALD_ERR_ADAPTER_INFO;
  GlobalBlock buffer = allocateZeroed(size);
  if (!buffer)
    return NALD_ERR_ADAPTER_INFO;
  auto *adapters = static_cast<IP_ADAPTER_INFO *>(buffer.get());
  if (GetAdaptersInfo(adapters, &size) != NO_ERROR)
    return NALD_ERR_ADAPTER_INFO;
  for (const IP_ADAPTER_INFO *adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->Type != MIB_IF_TYPE_ETHERNET)
      continue;
    if (fieldText(adapter->Description, sizeof adapter->Description) == kDialUpDescription)
      continue;
    table.Append(makeRow(lastListedAddress(*adapter), adapter->Address, adapter->AddressLength));
  }
  return resultOf(table);
} catch (const std::bad_alloc &) {
  return NALD_ERR_ADAPTER_INFO;
}

int FillTableFromInterfaces(InterfaceTable &table) try {
  ULONG interfacesSize = 0;
  ULONG addressesSize = 0;
  // The results of the size queries are not tested: a failed query leaves its size
  // at 0, and the query with the buffer then fails.
  GetIfTable(nullptr, &interfacesSize, TRUE);
  GetIpAddrTable(nullptr, &addressesSize, TRUE);
  GlobalBlock interfacesBuffer = allocateZeroed(interfacesSize);
  GlobalBlock addressesBuffer = allocateZeroed(addressesSize);
  if (!interfacesBuffer || !addressesBuffer)
    return NALD_ERR_ADAPTER_INFO;
  auto *interfaces = static_cast<MIB_IFTABLE *>(interfacesBuffer.get());
  auto *addresses = static_cast<MIB_IPADDRTABLE *>(addressesBuffer.get());
  if (GetIfTable(interfaces, &interfacesSize, TRUE) != NO_ERROR ||
      GetIpAddrTable(addresses, &addressesSize, TRUE) != NO_ERROR)
    return NALD_ERR_ADAPTER_INFO;

  const std::size_t interfaceCount = rowsThatFit(interfaces->dwNumEntries, interfacesSize,
                                                 offsetof(MIB_IFTABLE, table), sizeof(MIB_IFROW));
  const std::size_t addressCount =
      rowsThatFit(addresses->dwNumEntries, addressesSize, offsetof(MIB_IPADDRTABLE, table),
                  sizeof(MIB_IPADDRROW));
  const MIB_IFROW *interfaceRows = interfaces->table;
  const MIB_IPADDRROW *addressRows = addresses->table;

  for (std::size_t i = 0; i < interfaceCount; ++i) {
    const MIB_IFROW &interface = interfaceRows[i];
    const std::string_view description = fieldText(interface.bDescr, sizeof interface.bDescr);
    if (description == kLoopbackDescription || description == kDialUpDescription)
      continue;
    // The interface's address: the last row of the address table that names it;
    // 0 when none does.
    std::uint32_t address = 0;
    for (std::size_t a = 0; a < addressCount; ++a)
      if (addressRows[a].dwIndex == interface.dwIndex)
        address = addressRows[a].dwAddr;
    table.Append(makeRow(address, interface.bPhysAddr, interface.dwPhysAddrLen));
  }
  return resultOf(table);
} catch (const std::bad_alloc &) {
  return NALD_ERR_ADAPTER_INFO;
}

} // namespace nald
