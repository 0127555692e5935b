// An upload through the window while another host on the segment attacks it: the
// real window on Qt's offscreen platform uploads a 4 MiB image to a simulated
// HX300, and from its ninth block to its end a hostile host in the LAN namespace
// sends forged acknowledgements, error packets and garbage to the client's port as
// fast as it can, from new ports of two other addresses and of the device's own. The upload must
// end as it would without it: every block once, the device's copy intact, and every answer to the
// hostile host an error 5.
#include "reflasher_harness.h"
#include "sim_harness.h"
#include "tftp_test_support.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The real library records no calls.
void testing_support::AttachLibraryCallLog(std::vector<std::string> *) {}

namespace {

using testing_support::Click;
using testing_support::ReflasherRun;
using testing_support::ScratchDir;

constexpr const char *kDeviceIp = "192.168.1.225";
constexpr const char *kPassword = "admin";
constexpr std::size_t kImageSize = std::size_t{4} * 1024 * 1024;
constexpr int kFloodFrom = 8 * 1024; // the work count after which the flood begins
// The hostile host's sockets: new ports of two other hosts and of the device.
const std::vector<std::string> kHostileSources{"192.168.1.226", "192.168.1.226", "192.168.1.227",
                                               "192.168.1.225", "192.168.1.225"};
constexpr const char *kHostileControl = "192.168.1.226";
// How many of its datagrams each socket of the hostile host leaves unanswered at
// most; 0: none is waited for, every socket sends as fast as it can. The flood
// then overflows the receive queue of the client's port, and the device's
// acknowledgements must reach the client all the same.
constexpr int kUnanswered = 0;
// How often the device may repeat an acknowledgement after waiting in vain for the
// next block, when the machine rather than the flood held the client up.
constexpr long kRepeatsOfABusyMachine = 2;

// How the work counts differ from those expected: "" when they do not.
std::string WorkFault(const std::vector<int> &counts, const std::vector<int> &expected) {
  const auto [got, want] = std::ranges::mismatch(counts, expected);
  if (got == counts.end() && want == expected.end())
    return "";
  const auto event = std::to_string(got - counts.begin() + 1);
  if (got == counts.end())
    return "only " + std::to_string(counts.size()) + " work events";
  if (want == expected.end())
    return "work event " + event + " is one too many";
  return "work event " + event + " reported " + std::to_string(*got) + ", not " +
         std::to_string(*want);
}

std::vector<std::string> HostileHostArgv(std::uint16_t clientPort) {
  std::vector<std::string> argv{"python3",           "-u",
                                HOSTILE_HOST_SCRIPT, std::to_string(kUnanswered),
                                simtest::kPcIp,      std::to_string(clientPort),
                                kHostileControl};
  argv.insert(argv.end(), kHostileSources.begin(), kHostileSources.end());
  return argv;
}

// The hostile host (hostile_host.py) flooding the client's port.
class HostileHost {
public:
  explicit HostileHost(std::uint16_t clientPort) : process_(HostileHostArgv(clientPort)) {}

  bool waitUntilFlooding() { return process_.waitForLine("flooding", simtest::kPatience); }
  void stop() { control_.sendTo({'s', 't', 'o', 'p'}, kHostileControl, 4001); }
  // The report after the stop: every line of its output.
  std::vector<std::string> report() {
    process_.waitForLine("answers", simtest::kPatience);
    while (process_.readLine(std::chrono::milliseconds(300))) {
    }
    return process_.lines();
  }

private:
  testsupport::LanProcess process_;
  simtest::UdpClient control_;
};

// Stands between the TFTP client and the window's handlers: notes the work counts,
// starts the flood during the upload and stops it at the end of work.
class FloodDuringUpload {
public:
  explicit FloodDuringUpload(simtest::Simulator &device) : device_(device) {}

  void Work(TObject *Sender, TWorkMode Mode, int Count) {
    counts.push_back(Count);
    if (Count == kFloodFrom) {
      if (const std::uint16_t port = simtest::ClientPort(device_)) {
        hostile = std::make_unique<HostileHost>(port);
        began = hostile->waitUntilFlooding();
      }
    }
    Form1->tftp1Work(Sender, Mode, Count);
  }
  void WorkEnd(TObject *Sender, TWorkMode Mode) {
    if (hostile)
      hostile->stop();
    Form1->tftp1WorkEnd(Sender, Mode);
  }

  std::vector<int> counts;
  std::unique_ptr<HostileHost> hostile;
  bool began = false;

private:
  simtest::Simulator &device_;
};

class HostileSegment : public ::testing::Test {
protected:
  simtest::TempDir store;
  ScratchDir dir;
  ReflasherRun program;
  std::optional<simtest::Simulator> device;

  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    dir.write("FTPUPG.ini", "[Data]\r\nIP=" + std::string(kDeviceIp) +
                                "\r\nPath=firmware.bin\r\nVer=Ver. 1.3.2\r\n");
    dir.write("note1.txt", "Type the password and press Upgrade.\r\n");
    dir.write("note2.txt", "Upgrade complete.\r\n");
    simtest::WriteFile(dir.path() / "firmware.bin", simtest::TestImage(kImageSize));
    simtest::DeviceSetup setup;
    setup.ip = kDeviceIp;
    setup.password = kPassword;
    device.emplace(setup, store.path());
    ASSERT_TRUE(device->ready());
  }
};

TEST_F(HostileSegment, TheUploadCompletesIntactAndStrangersGetError5OrNothing) {
  FloodDuringUpload flood(*device);
  bool finishedView = false;
  program.run(dir.path(), [&] {
    Form1->tftp1->OnWork = TWorkEvent(&flood, &FloodDuringUpload::Work);
    Form1->tftp1->OnWorkEnd = TWorkEndEvent(&flood, &FloodDuringUpload::WorkEnd);
    Form1->lePW->Text = AnsiString(kPassword);
    Click(Form1->btUpgrade);
    finishedView = Form1->btFinish->Visible && !Form1->btUpgrade->Visible;
    QTimer::singleShot(0, Form1->Widget(), [] { Form1->Close(); });
  });
  ASSERT_TRUE(flood.hostile) << "the device logged no write request";
  ASSERT_TRUE(flood.began) << "the hostile host did not begin";

  EXPECT_TRUE(program.boxes.empty()) << program.boxes.front().text;
  EXPECT_TRUE(finishedView);
  EXPECT_EQ(WorkFault(flood.counts, simtest::CountsOf(kImageSize, 1024)), "")
      << "every block once, in order";
  const auto complete = device->waitForEvent("upload-complete");
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(simtest::JsonField(*complete, "sha256"),
            simtest::Sha256Sum(dir.path() / "firmware.bin"));
  // The device's acknowledgements reach the client through the flood: the device
  // repeats one only when it waited a second in vain. One such wait can come from
  // a busy machine; acknowledgements lost to the flood make dozens.
  const auto repeats = std::ranges::count_if(device->lines(), [](const std::string &line) {
    return simtest::JsonField(line, "event") == "repeat";
  });
  EXPECT_LE(repeats, kRepeatsOfABusyMachine) << "acknowledgements of the device were lost";

  std::vector<std::string> unexpected;
  for (const std::string &line : flood.hostile->report()) {
    if (line.rfind("unexpected ", 0) == 0)
      unexpected.push_back(line);
    else if (line.rfind("sent ", 0) == 0 || line.rfind("answers ", 0) == 0)
      std::cout << "hostile host: " << line << '\n'; // how hard the flood was
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " kinds of answer other than error 5, "
                                  << unexpected.front();
}

} // namespace
