// The choice that NALD_INTERFACE makes among a made-up PC's interfaces: which
// interfaces requests leave by, in which order, and the trace lines for names
// that cannot be used.
#include "interface_choice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nald::LocalInterface;

std::uint32_t ip(const char *text) {
  return inet_addr(text);
}

// lo, the office's Wi-Fi with the default route, the bridge's cable with two
// addresses, a cable that is down, one that is up without an address, and a
// point-to-point tunnel (no broadcasts).
const std::vector<LocalInterface> kLaptop = {
    {"lo", 1, true, false, true, {ip("127.0.0.1")}},
    {"wlan0", 2, true, true, false, {ip("10.0.0.10")}},
    {"eth1", 3, true, true, false, {ip("192.168.1.10"), ip("192.168.7.10")}},
    {"eth2", 4, false, true, false, {ip("192.168.2.10")}},
    {"eth3", 5, true, true, false, {}},
    {"tun0", 6, true, false, false, {ip("10.8.0.2")}},
};

struct Case {
  const char *name;
  std::optional<std::string> setting;
  bool byRoute;
  std::vector<std::string> chosen;
  std::vector<std::string> notes;
};

void PrintTo(const Case &c, std::ostream *out) {
  *out << c.name;
}

class Choice : public ::testing::TestWithParam<Case> {};

TEST_P(Choice, TakesTheUsableInterfaces) {
  const Case &c = GetParam();
  const nald::InterfaceChoice choice =
      nald::ChooseInterfaces(c.setting ? c.setting->c_str() : nullptr, kLaptop);
  EXPECT_EQ(choice.byRoute, c.byRoute);
  EXPECT_EQ(choice.interfaces, c.chosen);
  EXPECT_EQ(choice.notes, c.notes);
}

const std::string kPrefix = "NALD_INTERFACE: ";

INSTANTIATE_TEST_SUITE_P(
    Laptop, Choice,
    ::testing::Values(
        Case{"Unset", std::nullopt, true, {}, {}}, Case{"Empty", "", true, {}, {}},
        Case{"OnlyCommasAndBlanks", " , ,", true, {}, {}},
        Case{"OneName", "eth1", false, {"eth1"}, {}},
        Case{"NamesInTheirOrderOnceEach", " eth1 ,wlan0,eth1", false, {"eth1", "wlan0"}, {}},
        Case{"All", "all", false, {"wlan0", "eth1"}, {}},
        // A name is taken as given: the loopback and a tunnel are up with an address.
        Case{"LoopbackAndTunnelByName", "lo,tun0", false, {"lo", "tun0"}, {}},
        Case{"UnknownAmongKnown",
             "eth9,eth1",
             false,
             {"eth1"},
             {kPrefix + "eth9: no such interface"}},
        Case{"NoneUsable",
             "eth2,eth3,Eth1",
             false,
             {},
             {kPrefix + "eth2 is down: not used", kPrefix + "eth3 has no IPv4 address: not used",
              kPrefix + "Eth1: no such interface",
              kPrefix + "none of the named interfaces can be used"}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(ChoiceOfAll, WithoutABroadcastInterfaceLeavesNone) {
  const std::vector<LocalInterface> system = {kLaptop[0], kLaptop[3], kLaptop[4], kLaptop[5]};
  const nald::InterfaceChoice choice = nald::ChooseInterfaces("all", system);
  EXPECT_FALSE(choice.byRoute);
  EXPECT_TRUE(choice.interfaces.empty());
  EXPECT_EQ(choice.notes, std::vector<std::string>{
                              kPrefix + "no interface is up with broadcasts and an IPv4 address"});
}

} // namespace
