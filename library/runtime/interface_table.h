// The table of local network interfaces. Every packet carries the hardware
// address of its first row, so rows are only ever appended: the first interface
// found by the first start stays the source address for the library's lifetime.
#pragma once

#include "wire/request_builder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One row: an interface's IPv4 address and its hardware address.
struct ADAPTER_ENTRY {
  std::uint32_t Address;           // network byte order
  std::uint8_t HardwareAddress[8]; // as many bytes as the system reports; the rest zero
};

namespace nald {

class InterfaceTable {
public:
  void Append(const ADAPTER_ENTRY &row) { rows_.push_back(row); }
  bool Empty() const { return rows_.empty(); }
  std::size_t Size() const { return rows_.size(); }
  const ADAPTER_ENTRY &Row(std::size_t n) const { return rows_.at(n); }

  // The first 6 bytes of the first row's hardware address: the host's address in
  // every packet. Zeros while the table is empty.
  HardwareAddress HostHardwareAddress() const;

private:
  std::vector<ADAPTER_ENTRY> rows_;
};

// Appends a row for every Ethernet adapter except dial-up ones ("PPP Adapter."),
// from the adapter list (the method of Windows 95). Returns 0, -4 when the list
// or a buffer for it cannot be had, -5 when the table is still empty.
int FillTableFromAdapters(InterfaceTable &table);

// Appends a row for every interface of the interface table except the loopback
// interface and dial-up links, with the interface's address from the address
// table (the method of the other systems). Returns 0, -4 or -5 as above.
int FillTableFromInterfaces(InterfaceTable &table);

} // namespace nald
