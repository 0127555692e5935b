// NALD_INTERFACE on a PC with two connections: the office segment holds the
// default route (office0) and a bridge is cabled to pc0. A device on each segment;
// each case starts the library with a setting of the variable, broadcasts one
// discovery request and looks at which devices answered, what the trace says and
// what each device received: the same bytes, the same sequence number and the
// same destination, whichever interfaces the request left by.
#include "nald_caller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace naldtest {
namespace {

const std::string kPassword = "admin";
const std::string kBridgeIp = "192.168.1.225";
const std::string kBridgeMac = "02:00:00:00:01:25";
const std::string kOfficeDeviceIp = "10.0.0.225";
const std::string kOfficeDeviceMac = "02:00:00:00:02:25";

struct Case {
  const char *name;
  std::optional<std::string> setting; // nullopt: the variable is unset
  std::set<std::string> answered;     // the devices whose records come
  std::string trace;                  // the library's whole trace
};

void PrintTo(const Case &c, std::ostream *out) {
  *out << c.name;
}

// The discovery packet the library sends: magic, APDP, operation 0, the sequence
// number, the host's hardware address (the interface table's first row: the PC's
// pc0 in the test network), two zero bytes.
std::string discoveryBytes(unsigned sequence) {
  std::string mac = testsupport::TestnetValue("TESTNET_PC_MAC");
  mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
  char header[32];
  std::snprintf(header, sizeof header, "876543211100%04x", sequence);
  return header + mac + "0000";
}

class InterfaceChoice : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override { REQUIRE_OFFICE_NETWORK(); }
};

TEST_P(InterfaceChoice, FindsTheDevicesOfTheChosenSegmentsWithTheSamePackets) {
  const Case &c = GetParam();
  SimulatedDevice bridge(kBridgeIp, kBridgeMac, kPassword);
  SimulatedDevice office(kOfficeDeviceIp, kOfficeDeviceMac, kPassword, {},
                         testsupport::Segment::Office);
  const ScopedInterfaceSetting setting(c.setting);
  const TraceCapture trace;
  NotifyWindow window;
  ASSERT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, 2), NALD_OK) << trace.text();
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() >= c.answered.size(); }));
  PumpFor(300ms); // room for a reply that should not come
  EXPECT_EQ(NALD_Terminate(), NALD_OK);

  std::set<std::string> answered;
  for (const NALD_RESPONSE &record : window.taken)
    answered.insert(record.SourceIp);
  EXPECT_EQ(answered, c.answered);
  EXPECT_EQ(window.taken.size(), c.answered.size()) << "each device answered once";
  EXPECT_EQ(trace.text(), c.trace);

  // What reached each device that answered: one packet, as built, to the
  // limited broadcast address, with one sequence number on both segments.
  std::set<std::string> sequences;
  for (auto [device, ip] : {std::pair{&bridge, kBridgeIp}, std::pair{&office, kOfficeDeviceIp}}) {
    if (!c.answered.contains(ip))
      continue;
    ASSERT_TRUE(device->waitForLog({"\"event\":\"sent\""})) << ip;
    const std::vector<std::string> received = device->logLines({"\"event\":\"received\""});
    ASSERT_EQ(received.size(), 1u) << ip << " received the request once";
    const std::string &packet = received.front();
    EXPECT_EQ(LogField(packet, "to"), "255.255.255.255") << ip;
    const std::string sequence = LogField(packet, "sequence");
    EXPECT_EQ(LogField(packet, "bytes"),
              discoveryBytes(static_cast<unsigned>(std::stoul(sequence))))
        << ip;
    sequences.insert(sequence);
  }
  EXPECT_LE(sequences.size(), 1u) << "both segments saw the same sequence number";
}

const std::string kPrefix = "[NALD]NALD_INTERFACE: ";

INSTANTIATE_TEST_SUITE_P(
    TwoSegments, InterfaceChoice,
    ::testing::Values(
        // Unset: one broadcast by the default route, which is the office's.
        Case{"Unset", std::nullopt, {kOfficeDeviceIp}, ""},
        Case{"Empty", "", {kOfficeDeviceIp}, ""},
        Case{"TheBridgesInterface", "pc0", {kBridgeIp}, ""},
        Case{"All", "all", {kBridgeIp, kOfficeDeviceIp}, ""},
        Case{"UnknownAmongKnown", "nope, pc0", {kBridgeIp}, kPrefix + "nope: no such interface\n"},
        Case{"BothNamed", "office0,pc0,office0", {kBridgeIp, kOfficeDeviceIp}, ""}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(InterfaceChoiceRefused, OnlyUnknownNamesFailTheStartWithNoInterface) {
  REQUIRE_OFFICE_NETWORK();
  const ScopedInterfaceSetting setting("nope,eth9");
  const TraceCapture trace;
  NotifyWindow window;
  EXPECT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, 2), NALD_ERR_NO_INTERFACE);
  EXPECT_EQ(trace.text(), kPrefix + "nope: no such interface\n" + kPrefix +
                              "eth9: no such interface\n" + kPrefix +
                              "none of the named interfaces can be used\n");
  const NALD_REQUEST discovery = Discovery();
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SOCKET) << "the library did not start";
}

TEST(InterfaceChoiceRefused, AnInterfaceWithoutAnAddressIsNotUsed) {
  REQUIRE_OFFICE_NETWORK();
  // The bridge's cable is plugged in, but the PC has no address there yet.
  ASSERT_EQ(testsupport::RunInPc({"ip", "addr", "flush", "dev", "pc0"}), 0);
  struct Restore {
    ~Restore() { testsupport::RunInPc({"ip", "addr", "add", "192.168.1.10/24", "dev", "pc0"}); }
  } restore;
  const ScopedInterfaceSetting setting("pc0");
  const TraceCapture trace;
  NotifyWindow window;
  EXPECT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, 2), NALD_ERR_NO_INTERFACE);
  EXPECT_NE(trace.text().find(kPrefix + "pc0 has no IPv4 address: not used\n"), std::string::npos)
      << trace.text();
}

} // namespace
} // namespace naldtest
