// The network interfaces that the IP helper reports, and a hook that replaces the
// kernel's list with a made-up one (ordering, descriptions, addresses, failures).
// Production code never calls the hooks.
#pragma once

#include <windef.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

// One IPv4 address of an interface, both numbers in network byte order.
struct Ipv4Assignment {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};

// One local network interface, as the three IP helper queries see it.
struct NetworkInterface {
  DWORD index = 0;
  std::string name;
  std::string description;
  DWORD type = 6;                    // MIB_IF_TYPE_ETHERNET
  std::vector<BYTE> physicalAddress; // at most 8 bytes are reported
  bool up = true;
  std::vector<Ipv4Assignment> addresses;
};

// The kernel's interfaces in the kernel's order (getifaddrs): the loopback
// interface as type 24 "MS TCP Loopback interface", point-to-point links as type
// 23 "PPP Adapter.", Ethernet-like links as type 6 and others as type 1, these
// described by their name. Nothing when the kernel cannot be asked.
std::optional<std::vector<NetworkInterface>> KernelNetworkInterfaces();

// A made-up network: the interfaces in the order the system would list them,
// and, for each query, an error that it returns instead of its result (0: none).
struct FakeNetwork {
  std::vector<NetworkInterface> interfaces;
  DWORD adaptersInfoError = 0;
  DWORD ifTableError = 0;
  DWORD ipAddrTableError = 0;
};

// The IP helper reports `network` from now on; std::nullopt returns to the kernel's.
void SetFakeNetwork(std::optional<FakeNetwork> network);

} // namespace win32
