// `reflasher-cli list` against three simulated devices, one of which answers
// every broadcast twice: each device once, in address order, with the fields of
// its reply, and device texts escaped for the terminal and for JSON.
#include "cli_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {
namespace {

// Names with blanks, an escape sequence and a byte of the Windows code page.
const std::string NameA = "bridge a";
const std::string NameB = "roof\x1b[2J";
const std::string NameC = "caf\xe9";

class List : public CliTest {
protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped())
      return;
    // Started out of order: the list is sorted by address, not by answer.
    startDevice({}, "192.168.1.227", NameC);
    startDevice({}, "192.168.1.225", NameA);
    startDevice({}, "192.168.1.226", NameB);
    twin_ = &startTwin("192.168.1.226", NameB);
  }

  simtest::Simulator *twin_ = nullptr;
};

std::string Row(const std::string &ip, const std::string &name) {
  return ip + "\t" + MacOf(ip) + "\t" + name + "\t\"TOLVANE-LINK\"\t" + ip +
         "\t255.255.255.0\t192.168.1.1\tpc0 192.168.1.10";
}

TEST_F(List, ShowsEachDeviceOnceInAddressOrder) {
  const CliResult result = run({"list"});

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.lines(), (std::vector<std::string>{
                                Row("192.168.1.225", "\"bridge a\""),
                                Row("192.168.1.226", R"("roof\x1B[2J")"),
                                Row("192.168.1.227", R"("caf\xE9")"),
                                "done: 3 devices answered within 1000 ms",
                            }));
  // Both simulators of .226 answered the one broadcast: it came twice.
  EXPECT_EQ(deviceEvents("sent", "192.168.1.226").size(), 1u);
  EXPECT_EQ(Events(*twin_, "sent").size(), 1u);
}

TEST_F(List, AsJsonLinesParsesWithTheDevicesTexts) {
  const CliResult result = run({"list", "--json", "--wait", "1500"});

  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto events = JsonLines(result.lines());
  ASSERT_EQ(events.size(), 4u) << result.out;
  const std::vector<std::string> ips{"192.168.1.225", "192.168.1.226", "192.168.1.227"};
  const std::vector<QString> names{QString::fromStdString(NameA), QString::fromUtf8("roof\x1b[2J"),
                                   QString::fromLatin1("caf\xe9")};
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const QJsonObject &device = events[i];
    EXPECT_EQ(device["event"].toString(), "device");
    EXPECT_EQ(device["ip"].toString().toStdString(), ips[i]);
    EXPECT_EQ(device["mac"].toString().toStdString(), MacOf(ips[i]));
    EXPECT_EQ(device["name"].toString(), names[i]);
    EXPECT_EQ(device["second_text"].toString(), "TOLVANE-LINK");
    const QJsonArray addresses = device["addresses"].toArray();
    ASSERT_EQ(addresses.size(), 3);
    EXPECT_EQ(addresses[0].toString().toStdString(), ips[i]);
    EXPECT_EQ(addresses[1].toString(), "255.255.255.0");
    EXPECT_EQ(device["interface"].toString(), "pc0");
    EXPECT_EQ(device["local_ip"].toString(), "192.168.1.10");
  }
  EXPECT_EQ(events[3]["event"].toString(), "done");
  EXPECT_EQ(events[3]["devices"].toInt(), 3);
}

TEST_F(CliTest, ListWithoutAnyDeviceEndsWithItsExitCode) {
  const CliResult result = run({"list", "--wait", "300"});

  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.lines(),
            std::vector<std::string>{"error: no device answered within 300 ms on pc0"});
}

} // namespace
} // namespace clitest
