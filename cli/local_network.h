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
// Interfaces that are down and could carry a broadcast (not the loopback, not a
// tunnel): a bridge cabled there is not searched until the interface is up.
std::vector<std::string> InterfacesDown(const PcNetwork &network);
// Why the interface cannot carry a search ("no such interface", "is down", "has
// no IPv4 address"); empty when it can.
std::string WhyUnusable(const PcNetwork &network, std::string_view name);

// "192.168.1.225" as a number; nothing for any other text.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string Ipv4Text(std::uint32_t address);
// The prefix length of a netmask with contiguous ones; nothing otherwise.
std::optional<int> PrefixLength(std::uint32_t netmask);

// How the PC reaches a device's address: the system's route to it.
struct Reach {
  std::string interface;   // the interface the route leaves by
  std::uint32_t local = 0; // the local address it gives (0: none)
  bool direct = false;     // on that interface's link, not through a gateway
};

// The system's route to `device`, looked up as a datagram to it would be routed
// (a netlink route request: nothing is sent, no privilege needed); nothing when
// there is no route (or it cannot be looked up).
std::optional<Reach> RouteTo(std::uint32_t device);

// What `list` shows of the reach: "pc0 192.168.1.10", or "-" when the device is
// reached only through a gateway (or not at all).
std::string ReachText(const std::optional<Reach> &reach);

// Whether an upload to `device` can go ahead from this PC: when the route to the
// device leaves by the interface it answered on (`answeredOn`; empty when not
// known) straight onto that link, not through a gateway. The device's answer to
// the search has come back to this PC already, so the way back is proven; a PC
// address outside the device's subnet is no reason to refuse. Otherwise the
// reason, with the device's subnet (its address under the netmask of its reply,
// the second address text) and what to do: a command that gives the interface
// it is cabled to (`answeredOn`, else the placeholder IFACE) an address there, or
// the route to look at. A netmask text that is no netmask counts as
// 255.255.255.0, and the reason says so.
std::optional<std::string> UnreachableReason(const PcNetwork &network, const DeviceInfo &device,
                                             const std::optional<Reach> &reach,
                                             std::string_view answeredOn);

// An address for the PC in the subnet `network`/`prefix`: the tenth host unless
// it is the device's or the gateway's, then the next free one.
std::uint32_t SuggestedPcAddress(std::uint32_t network, int prefix, std::uint32_t device,
                                 std::uint32_t gateway);

// "pc0, office0".
std::string NameList(const std::vector<std::string> &names);
