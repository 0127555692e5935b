/*
 * Turns the NALD_INTERFACE setting into an InterfaceChoice. ReadLocalInterfaces gathers the
 * system's interfaces from getifaddrs, merging labelled aliases into one entry per name.
 * ChooseInterfaces parses the comma list and either takes every qualifying interface for `all` or
 * checks each named one, adding a note for each rejected name. ChooseInterfacesFromEnvironment
 * reads the variable and reads the system only when it holds a non-blank value.
 */
#include "interface_choice.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace nald {
namespace {

// Blanks only (or empty) give an empty view; "  eth0 " gives "eth0".
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The names of a comma-separated list, each once, in order; empty entries dropped.
std::vector<std::string> namesOf(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string name(trimmed(list.substr(0, comma)));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
    // With no comma left the list empties and the loop ends; "eth0,,eth0 , wlan0" yields {"eth0",
    // "wlan0"}.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return names;
}

// Why a named interface cannot carry requests; empty when it can.
std::string unusable(const LocalInterface &interface) {
  if (!interface.up)
    return "is down";
  if (interface.addresses.empty())
    return "has no IPv4 address";
  return {};
}

} // namespace

InterfaceChoice ChooseInterfaces(const char *setting, const std::vector<LocalInterface> &system) {
  InterfaceChoice choice;
  const std::vector<std::string> names = namesOf(setting != nullptr ? setting : "");
  if (names.empty())
    return choice;
  // Any non-empty name list clears byRoute even if no interface survives, so an empty `interfaces`
  // then marks failure rather than the default route.
  choice.byRoute = false;
  const std::string prefix = std::string(kInterfaceVariable) + ": ";

  // `all` anywhere in the list overrides the other names: "eth0,all" takes every qualifying
  // interface. Unlike a named interface, it also requires broadcast and excludes loopback.
  if (std::find(names.begin(), names.end(), kEveryInterface) != names.end()) {
    for (const LocalInterface &interface : system)
      if (interface.up && interface.broadcast && !interface.loopback &&
          !interface.addresses.empty())
        choice.interfaces.push_back(interface.name);
    if (choice.interfaces.empty())
      choice.notes.push_back(prefix + "no interface is up with broadcasts and an IPv4 address");
    return choice;
  }

  for (const std::string &name : names) {
    const auto found = std::find_if(system.begin(), system.end(),
                                    [&](const LocalInterface &i) { return i.name == name; });
    if (found == system.end()) {
      choice.notes.push_back(prefix + name + ": no such interface");
      continue;
    }
    if (std::string why = unusable(*found); !why.empty()) {
      // For example "NALD_INTERFACE: eth1 is down: not used".
      choice.notes.push_back(prefix + name + " " + why.append(": not used"));
      continue;
    }
    choice.interfaces.push_back(found->name);
  }
  if (choice.interfaces.empty())
    choice.notes.push_back(prefix + "none of the named interfaces can be used");
  return choice;
}

std::vector<LocalInterface> ReadLocalInterfaces() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return {};
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  std::vector<LocalInterface> interfaces;
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An address with a label ("eth0:1") belongs to the interface before the colon.
    std::string name(entry->ifa_name != nullptr ? entry->ifa_name : "");
    // find returns npos when there is no colon, and substr then keeps the whole name.
    name = name.substr(0, name.find(':'));
    if (name.empty())
      continue;
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const LocalInterface &i) { return i.name == name; });
    if (it == interfaces.end()) {
      LocalInterface interface;
      interface.name = name;
      interface.index = if_nametoindex(name.c_str());
      interfaces.push_back(interface);
      it = interfaces.end() - 1;
    }
    // The link's own entry and every address entry carry the interface's flags.
    it->up = it->up || (entry->ifa_flags & IFF_UP) != 0;
    it->broadcast = it->broadcast || (entry->ifa_flags & IFF_BROADCAST) != 0;
    it->loopback = it->loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    sockaddr_in address{};
    // The address is copied byte by byte into a local sockaddr_in; s_addr stays in network order,
    // as LocalInterface expects.
    std::copy_n(reinterpret_cast<const unsigned char *>(entry->ifa_addr), sizeof address,
                reinterpret_cast<unsigned char *>(&address));
    it->addresses.push_back(address.sin_addr.s_addr);
  }
  // An interface the system could not number cannot be chosen for a datagram.
  std::erase_if(interfaces, [](const LocalInterface &i) { return i.index == 0; });
  return interfaces;
}

InterfaceChoice ChooseInterfacesFromEnvironment() {
  const char *setting = std::getenv(kInterfaceVariable);
  // A blank value counts as unset: the default choice (byRoute true) is returned without reading
  // interfaces.
  if (setting == nullptr || trimmed(setting).empty())
    return {};
  return ChooseInterfaces(setting, ReadLocalInterfaces());
}

} // namespace nald
