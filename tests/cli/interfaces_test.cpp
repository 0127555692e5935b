// reflasher-cli on a PC with two connections: the office segment holds the default
// route (office0) and the bridge is cabled to pc0. The search goes out by every
// interface unless --interface names some; a bridge this PC reaches only through
// the gateway is refused before the upload, with the command that fixes it; and
// one address answering on both segments is refused, naming where each answered.
#include "cli_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace clitest {
namespace {

const std::vector<std::pair<std::string, std::string>> WithPassword = {
    {"REFLASHER_PASSWORD", Password}};

// A simulated device in the office namespace; its log lines are read as they come.
class OfficeDevice {
public:
  OfficeDevice(const std::string &ip, const std::string &mac, const std::filesystem::path &store) {
    simtest::DeviceSetup setup;
    setup.ip = ip;
    setup.mac = mac;
    setup.password = Password;
    process_ = std::make_unique<testsupport::LanProcess>(simtest::SimulatorArgv(setup, store),
                                                         testsupport::Segment::Office);
    EXPECT_TRUE(process_->waitForLine("\"event\":\"ready\"", simtest::kPatience)) << ip;
  }
  // The log lines of one event, after reading what it has logged so far.
  std::vector<std::string> events(const std::string &event) {
    while (process_->readLine(std::chrono::milliseconds(200))) {
    }
    std::vector<std::string> found;
    for (const std::string &line : process_->lines())
      if (simtest::JsonField(line, "event") == event)
        found.push_back(line);
    return found;
  }

private:
  std::unique_ptr<testsupport::LanProcess> process_;
};

// Gives pc0 another address for the test's time, as a PC whose cable to the bridge
// is configured for another subnet.
class PcAddressSwap {
public:
  PcAddressSwap(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {
    EXPECT_EQ(testsupport::RunInPc({"ip", "addr", "del", from_, "dev", "pc0"}), 0);
    EXPECT_EQ(testsupport::RunInPc({"ip", "addr", "add", to_, "dev", "pc0"}), 0);
  }
  ~PcAddressSwap() {
    testsupport::RunInPc({"ip", "addr", "del", to_, "dev", "pc0"});
    testsupport::RunInPc({"ip", "addr", "add", from_, "dev", "pc0"});
  }
  PcAddressSwap(const PcAddressSwap &) = delete;
  PcAddressSwap &operator=(const PcAddressSwap &) = delete;

private:
  std::string from_;
  std::string to_;
};

class TwoConnections : public CliTest {
protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped())
      return;
    REQUIRE_OFFICE_NETWORK();
  }
  std::string passwordFile() { return writePasswordFile(Password).string(); }
};

bool Holds(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST_F(TwoConnections, ListFindsTheBridgeByDefaultAndNamesTheInterfaceThatReachesIt) {
  startDevice();
  OfficeDevice office("10.0.0.225", "02:00:00:00:02:25", store.path());

  const CliResult text = run({"list"});
  EXPECT_EQ(text.exitCode, 0) << text.out << text.err;
  EXPECT_EQ(text.lines(),
            (std::vector<std::string>{
                "10.0.0.225\t02:00:00:00:02:25\t\"HX300\"\t\"TOLVANE-LINK\"\t10.0.0.225\t"
                "255.255.255.0\t10.0.0.1\toffice0 10.0.0.10",
                "192.168.1.225\t" + MacOf(DeviceIp) +
                    "\t\"HX300\"\t\"TOLVANE-LINK\"\t192.168.1.225\t255.255.255.0\t192.168.1.1\t"
                    "pc0 192.168.1.10",
                "done: 2 devices answered within 1000 ms"}));

  const auto events = JsonLines(run({"list", "--json"}).lines());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["ip"].toString(), "192.168.1.225");
  EXPECT_EQ(events[1]["interface"].toString(), "pc0");
  EXPECT_EQ(events[1]["local_ip"].toString(), "192.168.1.10");
}

TEST_F(TwoConnections, CheckAndUpgradeFindTheBridgeByDefault) {
  startDevice();
  const std::filesystem::path image = writeImage(300 * KiB);

  const CliResult check = run({"check", "--ip", DeviceIp, "--password-file", passwordFile()});
  EXPECT_EQ(check.exitCode, 0) << check.out;

  const CliResult upgrade =
      run({"upgrade", "--ip", DeviceIp, "--password-file", passwordFile(), image.string()});
  EXPECT_EQ(upgrade.exitCode, 0) << upgrade.out;
  const std::vector<std::string> stored = deviceEvents("upload-complete");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(simtest::JsonField(stored.front(), "sha256"), simtest::Sha256Sum(image));
}

// --interface office0 leaves the bridge's segment out: the message says where the
// search went and where else to look.
TEST_F(TwoConnections, SearchByTheOfficeInterfaceOnlyFindsNothingAndSaysWhere) {
  startDevice();

  const CliResult check = run({"check", "--ip", DeviceIp, "--interface", "office0"}, WithPassword);
  EXPECT_EQ(check.exitCode, 3) << check.out;
  EXPECT_EQ(check.lastLine(), "error: There is no HX300 connected! (no reply from 192.168.1.225 "
                              "within 500 ms on office0); other interfaces are up (pc0): search "
                              "them with --interface NAME, or leave --interface out to search "
                              "every interface");

  const CliResult list = run({"list", "--interface", "office0", "--wait", "300"});
  EXPECT_EQ(list.exitCode, 3) << list.out;
  EXPECT_TRUE(Holds(list.lastLine(), "no device answered within 300 ms on office0;"))
      << list.lastLine();
  EXPECT_TRUE(deviceEvents("password-check").empty());
}

TEST_F(TwoConnections, AnInterfaceThatCannotBeSearchedIsAUsageError) {
  const CliResult result = run({"list", "--interface", "eth9"});
  EXPECT_EQ(result.exitCode, 2) << result.out;
  EXPECT_EQ(SplitLines(result.err),
            (std::vector<std::string>{
                "error: --interface eth9: no such interface (interfaces that can be searched: "
                "pc0, office0)",
                "Run 'reflasher-cli list --help' for more information."}));
}

// The bridge answers on pc0, but pc0 is configured for another subnet: this PC would
// send the upload by the office's gateway. Refused before the password goes out.
TEST_F(TwoConnections, ABridgeOutsideThePcsSubnetsIsRefusedWithTheCommandThatFixesIt) {
  startDevice();
  const PcAddressSwap swap("192.168.1.10/24", "192.168.7.10/24");
  const std::filesystem::path image = writeImage(30 * KiB);

  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, "--password-file", passwordFile(), image.string()});

  EXPECT_EQ(result.exitCode, 12) << result.out << result.err;
  EXPECT_EQ(result.lastLine(),
            "error: 192.168.1.225 answered on pc0, but this PC has no address in the device's "
            "subnet 192.168.1.0/24 and would reach 192.168.1.225 only through a gateway, by "
            "office0; neither the password nor the image was sent to it. Give the interface it "
            "is cabled to an unused address of that subnet, for example `ip addr add "
            "192.168.1.10/24 dev pc0` (as root), and try again");
  EXPECT_TRUE(deviceEvents("password-check").empty());
  EXPECT_TRUE(deviceEvents("upload-started").empty());

  // list shows the same: the bridge is only reachable through the gateway.
  const CliResult list = run({"list"});
  EXPECT_TRUE(Holds(list.out, "\t192.168.1.1\t-\n")) << list.out;
}

// Changes the PC's network for the test's time: commands run in the PC namespace,
// and the ones that undo them, in reverse order, at the end.
class PcNetworkChange {
public:
  using Commands = std::vector<std::vector<std::string>>;
  PcNetworkChange(const Commands &change, Commands undo) : undo_(std::move(undo)) {
    for (const auto &command : change)
      EXPECT_EQ(testsupport::RunInPc(command), 0) << command.back();
  }
  ~PcNetworkChange() {
    for (auto command = undo_.rbegin(); command != undo_.rend(); ++command)
      testsupport::RunInPc(*command);
  }
  PcNetworkChange(const PcNetworkChange &) = delete;
  PcNetworkChange &operator=(const PcNetworkChange &) = delete;

private:
  Commands undo_;
};

// The route to the bridge leaves straight onto pc0's link, though pc0 has no
// address of the bridge's subnet with its netmask: the bridge's answer to the
// search came back, so the way back works, and the upgrade goes ahead.
struct OnLinkCase {
  std::string name;
  PcNetworkChange::Commands change;
  PcNetworkChange::Commands undo;
};

void PrintTo(const OnLinkCase &c, std::ostream *os) {
  *os << c.name;
}

class OnLinkRoute : public TwoConnections, public ::testing::WithParamInterface<OnLinkCase> {};

TEST_P(OnLinkRoute, TheUpgradeGoesAhead) {
  startDevice();
  const PcNetworkChange change(GetParam().change, GetParam().undo);
  const std::filesystem::path image = writeImage(30 * KiB);

  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, "--password-file", passwordFile(), image.string()});

  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::vector<std::string> stored = deviceEvents("upload-complete");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(simtest::JsonField(stored.front(), "sha256"), simtest::Sha256Sum(image));
}

INSTANTIATE_TEST_SUITE_P(
    PcAddresses, OnLinkRoute,
    ::testing::Values(OnLinkCase{"AHostAddressWithARouteToTheSubnet",
                                 {{"ip", "addr", "del", "192.168.1.10/24", "dev", "pc0"},
                                  {"ip", "addr", "add", "192.168.1.10/32", "dev", "pc0"},
                                  {"ip", "route", "add", "192.168.1.0/24", "dev", "pc0"}},
                                 {{"ip", "addr", "add", "192.168.1.10/24", "dev", "pc0"},
                                  {"ip", "addr", "del", "192.168.1.10/32", "dev", "pc0"}}},
                      OnLinkCase{"AWiderSubnetThanTheBridges",
                                 {{"ip", "addr", "del", "192.168.1.10/24", "dev", "pc0"},
                                  {"ip", "addr", "add", "192.168.0.10/16", "dev", "pc0"}},
                                 {{"ip", "addr", "add", "192.168.1.10/24", "dev", "pc0"},
                                  {"ip", "addr", "del", "192.168.0.10/16", "dev", "pc0"}}}),
    [](const auto &info) { return info.param.name; });

// The office network uses the bridge's subnet too, and its route wins: the upload
// would leave by office0 although the bridge answered on pc0. Refused before the
// password goes out, naming both interfaces.
TEST_F(TwoConnections, ARouteByAnotherInterfaceThanTheBridgesIsRefused) {
  startDevice();
  const PcNetworkChange change(
      {{"ip", "route", "del", "192.168.1.0/24", "dev", "pc0"},
       {"ip", "route", "add", "192.168.1.0/24", "dev", "pc0", "metric", "100"},
       {"ip", "addr", "add", "192.168.1.50/24", "dev", "office0"}},
      {{"ip", "route", "add", "192.168.1.0/24", "dev", "pc0", "src", "192.168.1.10"},
       {"ip", "route", "del", "192.168.1.0/24", "dev", "pc0", "metric", "100"},
       {"ip", "addr", "del", "192.168.1.50/24", "dev", "office0"}});
  const std::filesystem::path image = writeImage(30 * KiB);

  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, "--password-file", passwordFile(), image.string()});

  EXPECT_EQ(result.exitCode, 12) << result.out << result.err;
  EXPECT_EQ(result.lastLine(),
            "error: 192.168.1.225 answered on pc0, but this PC's route to 192.168.1.225 leaves "
            "by office0, not by pc0; neither the password nor the image was sent to it. `ip "
            "route get 192.168.1.225` shows the route that wins: take the device's subnet "
            "192.168.1.0/24 off office0 (or leave that network), so that the route leaves by "
            "pc0, and try again");
  EXPECT_TRUE(deviceEvents("password-check").empty());
  EXPECT_TRUE(deviceEvents("upload-started").empty());
}

// The bridge's cable is in, but its interface is down: the message says so and
// how to bring it up.
TEST_F(TwoConnections, ABridgeBehindAnInterfaceThatIsDownIsNamedInTheMessage) {
  startDevice();
  const PcNetworkChange change({{"ip", "link", "set", "pc0", "down"}},
                               {{"ip", "link", "set", "pc0", "up"}});

  const CliResult check = run({"check", "--ip", DeviceIp}, WithPassword);
  EXPECT_EQ(check.exitCode, 3) << check.out;
  EXPECT_TRUE(Holds(check.lastLine(), "; pc0 is down: a bridge cabled there is searched once it "
                                      "is up, for example `ip link set pc0 up` (as root)"))
      << check.lastLine();
}

// A second bridge on factory settings in the office: one address on both segments.
TEST_F(TwoConnections, OneAddressOnBothSegmentsIsRefusedNamingWhereEachAnswered) {
  startDevice();
  ASSERT_EQ(testsupport::RunInLan({"ip", "addr", "add", "192.168.1.225/24", "dev", "gw0"},
                                  testsupport::Segment::Office),
            0);
  OfficeDevice office(DeviceIp, "02:00:00:00:09:99", store.path());
  const std::filesystem::path image = writeImage(30 * KiB);

  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, "--password-file", passwordFile(), image.string()});

  EXPECT_EQ(result.exitCode, 11) << result.out << result.err;
  EXPECT_EQ(result.lastLine(),
            "error: 2 devices answered from 192.168.1.225: " + MacOf(DeviceIp) +
                " (\"HX300\") on pc0 and 02:00:00:00:09:99 (\"HX300\") on office0; nothing was "
                "sent to them. Give each a different address (or connect only one) and try again")
      << result.out;
  EXPECT_TRUE(deviceEvents("password-check").empty());
  EXPECT_TRUE(office.events("password-check").empty());
  EXPECT_TRUE(office.events("upload-started").empty());
}

} // namespace
} // namespace clitest
