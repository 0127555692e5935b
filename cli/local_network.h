// This PC's side of the network: its interfaces and IPv4 addresses, the ones a
// search goes out by, and how the PC reaches a device's address (which interface
// and local address the system's route gives, and whether the device is on that
// interface's own subnet or only beyond a gateway). Upgrades need the device on a
// subnet of the PC: the TFTP upload is unicast, and a device answers it only
// directly when the PC's address is in the device's subnet.
#pragma once

#include "device_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// IPv4 addresses and netmasks here are numbers in host order.
struct PcAddress {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

struct PcInterface {
  std::string name;
  bool up = false;
  bool broadcast = false;
  bool loopback = false;
  std::vector<PcAddress> addresses; // IPv4 only
};

using PcNetwork = std::vector<PcInterface>;

// The PC's interfaces now (getifaddrs); empty when they cannot be read.
PcNetwork ReadPcNetwork();

// The interfaces that a search on every interface goes out by: up, able to
// broadcast, with an IPv4 address, not the loopback (libnald.so's NALD_INTERFACE=all).
std::vector<std::string> SearchableInterfaces(const PcNetwork &network);
// Interfaces that are up but have no IPv4 address (not the loopback): a bridge
// cabled there cannot be searched until the interface has one.
std::vector<std::string> InterfacesWithoutAddress(const PcNetwork &network);
// Why the interface cannot carry a search ("no such interface", "is down", "has
// no IPv4 address"); empty when it can.
std::string WhyUnusable(const PcNetwork &network, std::string_view name);

// "192.168.1.225" as a number; nothing for any other text.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string Ipv4Text(std::uint32_t address);
// The prefix length of a netmask with contiguous ones; nothing otherwise.
std::optional<int> PrefixLength(std::uint32_t netmask);

// The local address that the system's route to `device` uses (a connected UDP
// socket's own address; nothing is sent); nothing when there is no route.
std::optional<std::uint32_t> RouteSourceFor(std::uint32_t device);

// How the PC reaches a device's address.
struct Reach {
  std::string interface;   // the interface holding the route's local address
  std::uint32_t local = 0; // that address
  bool direct = false;     // the device is on one of that interface's own subnets
};

// The reach of `device` by the route's local address `source`; nothing when there
// is no route or no interface holds the address.
std::optional<Reach> ReachOf(const PcNetwork &network, std::uint32_t device,
                             std::optional<std::uint32_t> source);

// What `list` shows of the reach: "pc0 192.168.1.10", or "-" when the device is
// reached only through a gateway (or not at all).
std::string ReachText(const std::optional<Reach> &reach);

// Whether an upload to `device` can go ahead from this PC. The device's subnet is
// its address under the netmask of its reply (the second address text); the
// upload goes ahead when the route to the device uses an interface on whose own
// subnet the device is and whose address is in the device's subnet, so that the
// device answers it directly. Otherwise the reason, with the device's subnet and a
// command that gives `cabled` (the interface the device answered on, when known;
// else the placeholder IFACE) an address there. A netmask text that is no netmask
// counts as 255.255.255.0, and the reason says so.
std::optional<std::string> UnreachableReason(const PcNetwork &network, const DeviceInfo &device,
                                             const std::optional<Reach> &reach,
                                             std::string_view cabled);

// An address for the PC in the subnet `network`/`prefix`: the tenth host unless
// it is the device's or the gateway's, then the next free one.
std::uint32_t SuggestedPcAddress(std::uint32_t network, int prefix, std::uint32_t device,
                                 std::uint32_t gateway);

// "pc0, office0".
std::string NameList(const std::vector<std::string> &names);
