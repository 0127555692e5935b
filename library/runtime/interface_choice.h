// The interfaces by which requests leave. By default a request is one broadcast to
// 255.255.255.255 that the system sends by its route, which is the interface of the
// default route: on a PC with a second connection (the bridge cabled to it, the
// office network or Wi-Fi holding the default route) the device never hears it.
// The environment variable NALD_INTERFACE, read by NALD_Init, names the interfaces
// instead: each request then leaves once by each of them, with the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nald {

// The variable that NALD_Init reads.
inline constexpr const char *kInterfaceVariable = "NALD_INTERFACE";
// Its value for every interface that can broadcast.
inline constexpr std::string_view kEveryInterface = "all";

// An interface of the system as the choice sees it.
struct LocalInterface {
  std::string name;
  unsigned index = 0;
  bool up = false;
  bool broadcast = false;
  bool loopback = false;
  std::vector<std::uint32_t> addresses; // IPv4, network byte order, the primary first
};

struct InterfaceChoice {
  // Unset or empty: one broadcast by the system's route, as without the variable.
  bool byRoute = true;
  // The names of the interfaces chosen, each once, in the order named (with `all`:
  // the system's). Only the names are kept: an interface's index and address can
  // change while the library runs, and each send looks them up again.
  std::vector<std::string> interfaces;
  // One line per named interface that cannot be used, and one when none is left:
  // for the library's trace, without its prefix. A choice that works is silent.
  std::vector<std::string> notes;
};

// The choice that `setting` (the variable's value; null when unset) makes among
// `system`. A comma-separated list of names takes each named interface that is up
// and has an IPv4 address (blanks around names are ignored, a name given twice
// counts once); `all` takes every interface that is up, can broadcast and has an
// IPv4 address, except the loopback interface. When a list or `all` leaves no
// interface, `interfaces` is empty and byRoute false: NALD_Init then fails.
InterfaceChoice ChooseInterfaces(const char *setting, const std::vector<LocalInterface> &system);

// The system's interfaces with their IPv4 addresses (getifaddrs); empty when they
// cannot be read.
std::vector<LocalInterface> ReadLocalInterfaces();

// The choice that NALD_INTERFACE makes now; the system's interfaces are read only
// when it is set.
InterfaceChoice ChooseInterfacesFromEnvironment();

} // namespace nald
