/*
 * Reads the PC's interfaces with getifaddrs, merges labelled aliases into one interface each, and
 * filters them into the lists the search and its diagnostics use. RouteTo asks the kernel over
 * netlink for the route to a device's address. UnreachableReason weighs that route, the interface
 * the device answered on, and the device's reported netmask and gateway, then words a refusal,
 * suggesting an address from SuggestedPcAddress. Addresses stay numbers in host order and are
 * converted only at inet_pton, inet_ntop and the socket structures.
 */
#include "local_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t DefaultNetmask = 0xFFFFFF00u;
// The host number that the suggested PC address takes when it is free.
constexpr std::uint32_t SuggestedHost = 10;

// Copies the bytes into a sockaddr_in instead of casting the pointer, so the read does not depend
// on the source's alignment; the caller passes an IPv4 address.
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

// True when both addresses have the same network part under the netmask.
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
  // getifaddrs yields one entry per address and family, so one interface shows up several times,
  // and the flags below are OR-ed across its entries.
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An address with a label ("eth0:1") belongs to the interface before the colon.
    std::string name(entry->ifa_name != nullptr ? entry->ifa_name : "");
    name = name.substr(0, name.find(':'));
    if (name.empty())
      continue;
    // The interface name is looked up again for each entry, keeping the interfaces in the order
    // they first appear.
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
  // A search needs each of these: up, able to broadcast, not the loopback, and holding an IPv4
  // address.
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

std::vector<std::string> InterfacesDown(const PcNetwork &network) {
  std::vector<std::string> names;
  for (const PcInterface &i : network)
    if (!i.up && !i.loopback && i.broadcast) // a cable's link, not a tunnel
      names.push_back(i.name);
  return names;
}

// Checked in this order, so a down interface without an address reports "is down".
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
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1)
    return std::nullopt;
  return ntohl(address.s_addr);
}

std::string Ipv4Text(std::uint32_t address) {
  in_addr value{};
  value.s_addr = htonl(address);
  // INET_ADDRSTRLEN holds the longest dotted quad and its terminator.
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

std::optional<Reach> RouteTo(std::uint32_t device) {
  // A route netlink socket. The guard below closes it on every return path.
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0)
    return std::nullopt;
  const std::unique_ptr<const int, void (*)(const int *)> closer(&fd,
                                                                 [](const int *f) { close(*f); });
  // The kernel answers at once; the limit only guards against a system that does not.
  const timeval patience{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

  // "Which route would a datagram to `device` take?": a route request with the
  // destination as its only attribute, as `ip route get` asks it.
  alignas(nlmsghdr) std::array<char, NLMSG_SPACE(sizeof(rtmsg)) + RTA_SPACE(sizeof(in_addr))>
      request{};
  auto *header = reinterpret_cast<nlmsghdr *>(request.data());
  // The length covers the header, the rtmsg and the one destination attribute.
  header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(in_addr));
  header->nlmsg_type = RTM_GETROUTE;
  header->nlmsg_flags = NLM_F_REQUEST;
  header->nlmsg_seq = 1;
  auto *route = static_cast<rtmsg *>(NLMSG_DATA(header));
  route->rtm_family = AF_INET;
  // 32 destination bits ask about this one host address.
  route->rtm_dst_len = 32;
  auto *destination = reinterpret_cast<rtattr *>(request.data() + NLMSG_SPACE(sizeof(rtmsg)));
  destination->rta_type = RTA_DST;
  destination->rta_len = RTA_LENGTH(sizeof(in_addr));
  const in_addr address{htonl(device)};
  std::memcpy(RTA_DATA(destination), &address, sizeof address);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // The zeroed sockaddr_nl has port id 0, which addresses the kernel.
  if (sendto(fd, request.data(), header->nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
             sizeof kernel) < 0)
    return std::nullopt;

  alignas(nlmsghdr) std::array<char, 8192> reply{};
  ssize_t received = 0;
  // Retried only when a signal interrupts it. A timeout, an error or an empty reply yields
  // nothing.
  do
    received = recv(fd, reply.data(), reply.size(), 0);
  while (received < 0 && errno == EINTR);
  if (received <= 0)
    return std::nullopt;
  auto left = static_cast<unsigned>(received);
  // Only the first route message decides the result. Other message types are skipped.
  for (auto *message = reinterpret_cast<nlmsghdr *>(reply.data()); NLMSG_OK(message, left);
       message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_type != RTM_NEWROUTE)
      continue; // an error answer (no route) among them leaves nothing found
    const auto *found = static_cast<const rtmsg *>(NLMSG_DATA(message));
    // An unreachable, prohibited or blackhole route is none, and a local one is
    // the PC's own address.
    if (found->rtm_type != RTN_UNICAST)
      return std::nullopt;
    Reach reach;
    // Direct until a gateway or via attribute turns up.
    reach.direct = true;
    // RTM_PAYLOAD is the size of the attributes that follow the rtmsg.
    auto length = static_cast<int>(RTM_PAYLOAD(message));
    for (const rtattr *attribute = RTM_RTA(found); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == RTA_OIF) {
        int index = 0;
        std::memcpy(&index, RTA_DATA(attribute), sizeof index);
        char name[IF_NAMESIZE] = {};
        // If the index has no name, the interface stays empty and the route is dropped below.
        if (if_indextoname(static_cast<unsigned>(index), name) != nullptr)
          reach.interface = name;
      } else if (attribute->rta_type == RTA_PREFSRC) {
        in_addr source{};
        std::memcpy(&source, RTA_DATA(attribute), sizeof source);
        // Without a preferred-source attribute, local stays 0.
        reach.local = ntohl(source.s_addr);
      } else if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA) {
        reach.direct = false;
      }
    }
    if (reach.interface.empty())
      return std::nullopt;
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
  // The subnet's host numbers minus the network and broadcast: 254 for /24. /31 and /32 get none,
  // which also keeps the shift below 32.
  const std::uint32_t hosts = prefix >= 31 ? 0 : (0xFFFFFFFFu >> prefix) - 1; // usable host numbers
  for (std::uint32_t n = 0; n < hosts; ++n) {
    // The tenth host first, then the ones after it, then the ones before it.
    const std::uint32_t host = (SuggestedHost - 1 + n) % hosts + 1;
    const std::uint32_t candidate = network | host;
    if (candidate != device && candidate != gateway)
      return candidate;
  }
  // Reached only when no host number is free, such as /31 or /32.
  return device == network ? network + 1 : network; // a subnet too small to share
}

std::optional<std::string> UnreachableReason(const PcNetwork &network, const DeviceInfo &device,
                                             const std::optional<Reach> &reach,
                                             std::string_view answeredOn) {
  const std::optional<std::uint32_t> address = ParseIpv4(device.ip);
  if (!address)
    return std::nullopt; // not an address this PC could judge (list and check show it)
  // A direct route that leaves by the answered interface, or any direct route when that interface
  // is unknown, allows the upload.
  if (reach && reach->direct && (answeredOn.empty() || reach->interface == answeredOn))
    return std::nullopt;

  std::uint32_t netmask = ParseIpv4(device.addresses[1]).value_or(0);
  std::string assumed;
  std::optional<int> prefix = PrefixLength(netmask);
  // An unreadable netmask text becomes 0 and prefix 0, so it falls back to /24 as well.
  if (!prefix || *prefix == 0) {
    netmask = DefaultNetmask;
    prefix = 24;
    assumed = " (its reply's netmask \"" + device.addresses[1] +
              "\" is not a netmask: 255.255.255.0 assumed)";
  }
  const std::uint32_t subnet = *address & netmask;
  const std::string ip = device.ip;
  const std::string subnetText = Ipv4Text(subnet) + "/" + std::to_string(*prefix) + assumed;
  const std::string notSent = "; neither the password nor the image was sent to it";
  std::string holders;
  // Each interface holding an address in the device's subnet is named once.
  for (const PcInterface &interface : network)
    for (const PcAddress &a : interface.addresses)
      if (OnSubnet(a.address, subnet, netmask) && holders.find(interface.name) == std::string::npos)
        holders += (holders.empty() ? "" : ", ") + interface.name;

  if (reach && reach->direct) // but by another interface than the device's
    return "this PC's route to " + ip + " leaves by " + reach->interface + ", not by " +
           std::string(answeredOn) + notSent + ". `ip route get " + ip +
           "` shows the route that wins: take the device's subnet " + subnetText + " off " +
           reach->interface + " (or leave that network), so that the route leaves by " +
           std::string(answeredOn) + ", and try again";
  if (!holders.empty())
    return "this PC holds the device's subnet " + subnetText + " on " + holders +
           " but its routes take " + ip + " elsewhere (" +
           (reach ? "by " + reach->interface + ", through a gateway" : "no route") +
           "): look at `ip route get " + ip + "` and remove the route that wins" + notSent;

  std::string why = "this PC has no address in the device's subnet " + subnetText;
  why +=
      reach ? " and would reach " + ip + " only through a gateway, by " + reach->interface : " and no route to " + ip;
  // A gateway text that does not parse counts as 0, which only keeps a zero address off the
  // suggestion.
  const std::uint32_t gateway = ParseIpv4(device.addresses[2]).value_or(0);
  const std::string command =
      "ip addr add " + Ipv4Text(SuggestedPcAddress(subnet, *prefix, *address, gateway)) + "/" +
      std::to_string(*prefix) + " dev " + (answeredOn.empty() ? "IFACE" : std::string(answeredOn));
  std::string what = notSent +
                     ". Give the interface it is cabled to an unused address of that subnet, for "
                     "example `" +
                     command + "` (as root)";
  if (answeredOn.empty())
    what += ", IFACE being that interface";
  return why + what + ", and try again";
}

// Joins the names with ", "; no names give empty text.
std::string NameList(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}
