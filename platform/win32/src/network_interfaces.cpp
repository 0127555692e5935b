// The kernel's list of network interfaces, in the terms of the IP helper.
#include <iphlpapi.h>

#include "win32/ip_helper_seams.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>

namespace win32 {
namespace {

// The texts by which the platform describes these two kinds of interface, and by
// which its callers recognise them.
constexpr const char *kLoopbackDescription = "MS TCP Loopback interface";
constexpr const char *kPointToPointDescription = "PPP Adapter.";

// An address label such as "eth0:1" belongs to the interface "eth0".
std::string interfaceNameOf(const char *label) {
  std::string name = label != nullptr ? label : "";
  if (auto colon = name.find(':'); colon != std::string::npos)
    name.erase(colon);
  return name;
}

void classify(NetworkInterface &entry, unsigned flags, unsigned short hardwareType) {
  if ((flags & IFF_LOOPBACK) != 0) {
    entry.type = MIB_IF_TYPE_LOOPBACK;
    entry.description = kLoopbackDescription;
  } else if ((flags & IFF_POINTOPOINT) != 0) {
    entry.type = MIB_IF_TYPE_PPP;
    entry.description = kPointToPointDescription;
  } else {
    entry.type = hardwareType == ARPHRD_ETHER ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
    entry.description = entry.name;
  }
  entry.up = (flags & IFF_UP) != 0;
}

} // namespace

std::optional<std::vector<NetworkInterface>> KernelNetworkInterfaces() {
  std::vector<NetworkInterface> interfaces;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return std::nullopt;
  auto entryFor = [&](const std::string &name) -> NetworkInterface * {
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const NetworkInterface &i) { return i.name == name; });
    return it != interfaces.end() ? &*it : nullptr;
  };
  // The link entries (AF_PACKET) come first and give index and hardware address.
  for (ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET)
      continue;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
    NetworkInterface entry;
    entry.index = static_cast<DWORD>(link->sll_ifindex);
    entry.name = interfaceNameOf(a->ifa_name);
    const std::size_t length = std::min<std::size_t>(link->sll_halen, MAXLEN_PHYSADDR);
    entry.physicalAddress.assign(link->sll_addr, link->sll_addr + length);
    classify(entry, a->ifa_flags, link->sll_hatype);
    interfaces.push_back(std::move(entry));
  }
  for (ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
      continue;
    const std::string name = interfaceNameOf(a->ifa_name);
    NetworkInterface *entry = entryFor(name);
    if (entry == nullptr) { // a link without a link entry: learn its index by name
      NetworkInterface added;
      added.index = if_nametoindex(name.c_str());
      added.name = name;
      classify(added, a->ifa_flags, 0);
      interfaces.push_back(std::move(added));
      entry = &interfaces.back();
    }
    Ipv4Assignment assignment;
    assignment.address = reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr;
    if (a->ifa_netmask != nullptr)
      assignment.mask = reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr;
    entry->addresses.push_back(assignment);
  }
  freeifaddrs(list);
  return interfaces;
}

} // namespace win32
