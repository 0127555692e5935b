#include "local_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

constexpr std::uint32_t DefaultNetmask = 0xFFFFFF00u;
// The host number that the suggested PC address takes when it is free.
constexpr std::uint32_t SuggestedHost = 10;

std::uint32_t HostOrder(const sockaddr *address) {
  sockaddr_in ipv4{};
  std::copy_n(reinterpret_cast<const unsigned char *>(address), sizeof ipv4,
              reinterpret_cast<unsigned char *>(&ipv4));
  return ntohl(ipv4.sin_addr.s_addr);
}

const PcInterface *Find(const PcNetwork &network, std::string_view name) {
  const auto found = std::find_if(network.begin(), network.end(),
                                  [&](const PcInterface &i) { return i.name == name; });
  return found != network.end() ? &*found : nullptr;
}

bool OnSubnet(std::uint32_t address, std::uint32_t other, std::uint32_t netmask) {
  return (address & netmask) == (other & netmask);
}

} // namespace

PcNetwork ReadPcNetwork() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return {};
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  PcNetwork network;
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An address with a label ("eth0:1") belongs to the interface before the colon.
    std::string name(entry->ifa_name != nullptr ? entry->ifa_name : "");
    name = name.substr(0, name.find(':'));
    if (name.empty())
      continue;
    auto it = std::find_if(network.begin(), network.end(),
                           [&](const PcInterface &i) { return i.name == name; });
    if (it == network.end()) {
      network.push_back(PcInterface{name, false, false, false, {}});
      it = network.end() - 1;
    }
    it->up = it->up || (entry->ifa_flags & IFF_UP) != 0;
    it->broadcast = it->broadcast || (entry->ifa_flags & IFF_BROADCAST) != 0;
    it->loopback = it->loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
      it->addresses.push_back(
          PcAddress{HostOrder(entry->ifa_addr),
                    entry->ifa_netmask != nullptr ? HostOrder(entry->ifa_netmask) : 0xFFFFFFFFu});
  }
  return network;
}

std::vector<std::string> SearchableInterfaces(const PcNetwork &network) {
  std::vector<std::string> names;
  for (const PcInterface &i : network)
    if (i.up && i.broadcast && !i.loopback && !i.addresses.empty())
      names.push_back(i.name);
  return names;
}

std::vector<std::string> InterfacesWithoutAddress(const PcNetwork &network) {
  std::vector<std::string> names;
  for (const PcInterface &i : network)
    if (i.up && !i.loopback && i.addresses.empty())
      names.push_back(i.name);
  return names;
}

std::string WhyUnusable(const PcNetwork &network, std::string_view name) {
  const PcInterface *interface = Find(network, name);
  if (interface == nullptr)
    return "no such interface";
  if (!interface->up)
    return "is down";
  if (interface->addresses.empty())
    return "has no IPv4 address";
  return {};
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  const std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1)
    return std::nullopt;
  return ntohl(address.s_addr);
}

std::string Ipv4Text(std::uint32_t address) {
  in_addr value{};
  value.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

std::optional<int> PrefixLength(std::uint32_t netmask) {
  const std::uint32_t hosts = ~netmask;
  if ((hosts & (hosts + 1)) != 0)
    return std::nullopt; // the ones are not contiguous
  int prefix = 0;
  for (std::uint32_t bit = 0x80000000u; bit != 0 && (netmask & bit) != 0; bit >>= 1)
    ++prefix;
  return prefix;
}

std::optional<std::uint32_t> RouteSourceFor(std::uint32_t device) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(69);
  to.sin_addr.s_addr = htonl(device);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Connecting a datagram socket only looks the route up; nothing is sent.
  const bool routed = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
                      getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0;
  close(fd);
  if (!routed || local.sin_addr.s_addr == htonl(INADDR_ANY))
    return std::nullopt;
  return ntohl(local.sin_addr.s_addr);
}

std::optional<Reach> ReachOf(const PcNetwork &network, std::uint32_t device,
                             std::optional<std::uint32_t> source) {
  if (!source)
    return std::nullopt;
  for (const PcInterface &interface : network) {
    const bool holds = std::any_of(interface.addresses.begin(), interface.addresses.end(),
                                   [&](const PcAddress &a) { return a.address == *source; });
    if (!holds)
      continue;
    Reach reach{interface.name, *source, false};
    reach.direct =
        std::any_of(interface.addresses.begin(), interface.addresses.end(),
                    [&](const PcAddress &a) { return OnSubnet(a.address, device, a.netmask); });
    return reach;
  }
  return std::nullopt;
}

std::string ReachText(const std::optional<Reach> &reach) {
  if (!reach || !reach->direct)
    return "-";
  return reach->interface + " " + Ipv4Text(reach->local);
}

std::uint32_t SuggestedPcAddress(std::uint32_t network, int prefix, std::uint32_t device,
                                 std::uint32_t gateway) {
  const std::uint32_t hosts = prefix >= 31 ? 0 : (0xFFFFFFFFu >> prefix) - 1; // usable host numbers
  for (std::uint32_t n = 0; n < hosts; ++n) {
    // The tenth host first, then the ones after it, then the ones before it.
    const std::uint32_t host = (SuggestedHost - 1 + n) % hosts + 1;
    const std::uint32_t candidate = network | host;
    if (candidate != device && candidate != gateway)
      return candidate;
  }
  return device == network ? network + 1 : network; // a subnet too small to share
}

std::optional<std::string> UnreachableReason(const PcNetwork &network, const DeviceInfo &device,
                                             const std::optional<Reach> &reach,
                                             std::string_view cabled) {
  const std::optional<std::uint32_t> address = ParseIpv4(device.ip);
  if (!address)
    return std::nullopt; // not an address this PC could judge (list and check show it)
  std::uint32_t netmask = ParseIpv4(device.addresses[1]).value_or(0);
  std::string assumed;
  std::optional<int> prefix = PrefixLength(netmask);
  if (!prefix || *prefix == 0) {
    netmask = DefaultNetmask;
    prefix = 24;
    assumed = " (its reply's netmask \"" + device.addresses[1] +
              "\" is not a netmask: 255.255.255.0 assumed)";
  }
  const std::uint32_t subnet = *address & netmask;
  if (reach && reach->direct && OnSubnet(reach->local, subnet, netmask))
    return std::nullopt;

  const std::string ip = device.ip;
  const std::string subnetText = Ipv4Text(subnet) + "/" + std::to_string(*prefix) + assumed;
  std::string holders;
  for (const PcInterface &interface : network)
    for (const PcAddress &a : interface.addresses)
      if (OnSubnet(a.address, subnet, netmask) && holders.find(interface.name) == std::string::npos)
        holders += (holders.empty() ? "" : ", ") + interface.name;

  std::string why;
  std::string interface(cabled);
  if (reach && reach->direct) {
    why = "this PC reaches " + ip + " by " + reach->interface + " with the address " +
          Ipv4Text(reach->local) + ", which is outside the device's subnet " + subnetText +
          ": the device would send its answers to the upload to its gateway";
    interface = reach->interface;
  } else if (!holders.empty()) {
    why = "this PC holds the device's subnet " + subnetText + " on " + holders +
          " but its routes take " + ip + " elsewhere (" +
          (reach ? "by " + reach->interface + ", through a gateway" : "no route") +
          "): look at `ip route get " + ip + "` and remove the route that wins";
    return why + "; neither the password nor the image was sent to it";
  } else {
    why = "this PC has no address in the device's subnet " + subnetText;
    why +=
        reach ? " and would reach " + ip + " only through a gateway, by " + reach->interface : " and no route to " + ip;
  }
  const std::uint32_t gateway = ParseIpv4(device.addresses[2]).value_or(0);
  const std::string command =
      "ip addr add " + Ipv4Text(SuggestedPcAddress(subnet, *prefix, *address, gateway)) + "/" +
      std::to_string(*prefix) + " dev " + (interface.empty() ? "IFACE" : interface);
  std::string what =
      "; neither the password nor the image was sent to it. Give the interface it is cabled to an "
      "unused address of that subnet, for example `" +
      command + "` (as root)";
  if (interface.empty())
    what += ", IFACE being that interface";
  return why + what + ", and try again";
}

std::string NameList(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}
