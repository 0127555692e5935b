// A burst of discovery replies while the window is open: the real window on Qt's
// offscreen platform with the real libnald.so, and five scripted devices at the
// LAN's five addresses that answer the window's discovery request with 2,000
// replies each. Reply n of a device is named "HX300#n", and the window's trace
// shows every record it took: "[APDP]Found device IP=<address> name="HX300#<n>"".
//
// Two ways of sending:
// - paced: the devices send as fast as they can, but each stays at most kAhead
//   replies ahead of what the window has taken (the test tells it how far it may
//   go), so the PC's socket buffer never overflows: all 10,000 become records.
// - full speed: the devices send all their replies at once. What the socket
//   buffer cannot hold, the PC's kernel drops before the library sees it (a
//   buffer holds a few thousand replies at most, depending on the system's
//   net.core.rmem_max); the kernel counts those drops. Every reply must then be
//   either one of them or exactly one record, in its device's order; and where
//   the system allows the buffer that the library asks for, none is dropped.
#include "nald_caller.h"
#include "reflasher_harness.h"
#include "win32/test_seams.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// The real library records no calls.
void testing_support::AttachLibraryCallLog(std::vector<std::string> *) {}

namespace {

using testing_support::ReflasherRun;
using testing_support::ScratchDir;

const std::vector<std::string> kDeviceIps{"192.168.1.225", "192.168.1.226", "192.168.1.227",
                                          "192.168.1.228", "192.168.1.229"};
constexpr int kRepliesPerDevice = 2000;
constexpr int kReplies = kRepliesPerDevice * 5;
// Paced: how far a device may run ahead of the window, and how often it is told it
// may go on. Five devices 32 ahead fill 160 of the 256 places that even the
// smallest usual socket buffer (208 KiB) has.
constexpr int kPacedAhead = 32;
constexpr int kTellEvery = 16;
// A run whose records stop coming for this long has lost some: it ends.
constexpr std::chrono::seconds kQuietEnd{10};
using Clock = std::chrono::steady_clock;
// Typed into the window's address field: none of the devices has it, so no reply
// makes the window ask for a password and every record takes the same path.
constexpr const char *kTypedAddress = "192.168.1.99";

// A device of the burst: it takes the discovery request, makes sure that it knows
// the PC's link-layer address (a reply that waited for ARP could be overtaken by
// the next one), then sends its replies while their number is within what the
// test allowed (AHEAD at first), says "begun" after the first AHEAD and "sent N"
// at the end. With AHEAD equal to COUNT it sends them all at once.
constexpr const char *kBurstScript = R"(
s = listen(); c = control(IP); out = sender(IP); ready()
r = wait_request(s, APDP); reach(IP, r.source[0])
allowed, n = AHEAD, 1
while n <= COUNT:
    while n <= min(allowed, COUNT):
        out.sendto(apdp_reply(r, MAC, name=b'HX300#%d' % n, address=ADDRESS), r.source)
        n += 1
    if allowed == AHEAD:
        say('begun')
    if n <= COUNT:
        allowed = max(allowed, int(c.recvfrom(16)[0]))
say('sent %d' % (n - 1))
)";

std::string BurstScript(std::size_t index, int ahead) {
  const std::string &ip = kDeviceIps[index];
  return "import socket\nIP = '" + ip + "'\nADDRESS = socket.inet_aton(IP)\n" +
         "MAC = bytes.fromhex('0a00000001" + std::to_string(25 + index) + "')\n" +
         "COUNT = " + std::to_string(kRepliesPerDevice) + "\nAHEAD = " + std::to_string(ahead) +
         kBurstScript;
}

// A record as the window's trace shows it.
struct Record {
  std::string ip;
  int number = 0; // n of the name "HX300#n"
};

// Reads the record out of one trace text of the discovery handler.
std::optional<Record> RecordOfTrace(const std::string &text) {
  static const std::string head = "[APDP]Found device IP=";
  static const std::string nameHead = " name=\"HX300#";
  if (text.rfind(head, 0) != 0)
    return std::nullopt;
  const auto name = text.find(nameHead, head.size());
  if (name == std::string::npos)
    return std::nullopt;
  Record record;
  record.ip = text.substr(head.size(), name - head.size());
  record.number = std::stoi(text.substr(name + nameHead.size()));
  return record;
}

// What is wrong with the numbers of one device's records, taken in this order,
// against its replies 1 to kRepliesPerDevice as sent: "" when nothing. With
// `gapsAllowed` (replies that the kernel dropped) a record may skip replies, but
// never goes back or repeats one.
std::string OrderFault(const std::vector<int> &numbers, bool gapsAllowed) {
  int previous = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int expected = previous + 1;
    if (numbers[i] < expected || numbers[i] > kRepliesPerDevice ||
        (!gapsAllowed && numbers[i] != expected))
      return "record " + std::to_string(i + 1) + " is reply #" + std::to_string(numbers[i]) +
             " after #" + std::to_string(previous);
    previous = numbers[i];
  }
  if (!gapsAllowed && numbers.size() != static_cast<std::size_t>(kRepliesPerDevice))
    return "only " + std::to_string(numbers.size()) + " records";
  return "";
}

// Datagrams that the PC's kernel dropped because a socket's receive buffer was full
// (RcvbufErrors of /proc/net/snmp: this network namespace only).
long ReceiveBufferDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::string names, values;
  while (std::getline(snmp, names) && std::getline(snmp, values)) {
    if (names.rfind("Udp:", 0) != 0)
      continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "RcvbufErrors")
        return std::stol(value);
  }
  return -1;
}

struct BurstCase {
  std::string name;
  bool paced = true;
};

void PrintTo(const BurstCase &c, std::ostream *os) {
  *os << c.name;
}

// Whether the system lets the library's socket hold (nearly) the whole burst: the
// library asks for 4 MiB, which the kernel doubles for its own bookkeeping, and
// caps the request at net.core.rmem_max.
bool SystemAllowsRoomForTheBurst() {
  constexpr long kLibraryRequest = 4L * 1024 * 1024;
  std::ifstream limit("/proc/sys/net/core/rmem_max");
  long rmemMax = 0;
  return limit >> rmemMax && rmemMax >= kLibraryRequest;
}

class ReplyBurst : public ::testing::TestWithParam<BurstCase> {
protected:
  ScratchDir dir;
  ReflasherRun program;
  std::vector<std::unique_ptr<naldtest::ScriptedDevice>> devices;

  std::vector<Record> records; // in the order the window took them
  int notifications = 0;       // "[NALD]Response" lines: one per notification handled

  int ahead() const { return GetParam().paced ? kPacedAhead : kRepliesPerDevice; }

  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    dir.write("FTPUPG.ini", "[Data]\r\nIP=" + std::string(kTypedAddress) +
                                "\r\nPath=firmware.bin\r\nVer=Ver. 1.3.2\r\n");
    dir.write("note1.txt", "Type the password and press Upgrade.\r\n");
    dir.write("note2.txt", "Upgrade complete.\r\n");
    for (std::size_t i = 0; i < kDeviceIps.size(); ++i)
      devices.push_back(std::make_unique<naldtest::ScriptedDevice>(BurstScript(i, ahead())));
    win32::SetDebugOutputSink([this](const std::string &text) { trace(text); });
  }

  void TearDown() override { win32::SetDebugOutputSink(nullptr); }

  void trace(const std::string &text) {
    if (text.rfind("[NALD]Response", 0) == 0) {
      ++notifications;
      return;
    }
    const std::optional<Record> record = RecordOfTrace(text);
    if (!record)
      return;
    records.push_back(*record);
    if (GetParam().paced && record->number % kTellEvery == 0)
      naldtest::SendControl(record->ip, std::to_string(record->number + ahead()));
  }

  // Waits, holding the window up, until every device has sent its first replies.
  bool burstsBegun() {
    for (auto &device : devices)
      if (!device->waitForLine("begun"))
        return false;
    return true;
  }
};

// "In order": each device's replies are taken in the order it sent them (1, 2, 3,
// ... without a repeat, and paced without a gap). The five devices send at the
// same time, so how their replies interleave is the network's business and is not
// checked.
TEST_P(ReplyBurst, EveryReplyBecomesOneRecordInOrderWhileTheWindowKeepsWorking) {
  const bool paced = GetParam().paced;
  const long dropsBefore = ReceiveBufferDrops();
  auto dropped = [&] { return ReceiveBufferDrops() - dropsBefore; };
  std::vector<std::size_t> recordsAtTicks; // records taken when the window's timer fired
  bool begun = !paced;
  std::size_t seen = 0;
  Clock::time_point lastProgress = Clock::now();
  program.run(dir.path(), [&] {
    // A timer of the window, started before the burst.
    auto *timer = new QTimer(Form1->Widget());
    QObject::connect(timer, &QTimer::timeout, [&] { recordsAtTicks.push_back(records.size()); });
    timer->start(1);
    EXPECT_EQ(Form1->SearchDevice(), NALD_OK);
    if (paced)
      begun = burstsBegun();
    // Ends the run once every reply is in (a record, or dropped by the kernel), or
    // once none has come for a while.
    auto *watch = new QTimer(Form1->Widget());
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
      if (records.size() != seen) {
        seen = records.size();
        lastProgress = Clock::now();
      }
      if (static_cast<long>(records.size()) + dropped() < kReplies &&
          Clock::now() - lastProgress < kQuietEnd)
        return;
      watch->stop();
      // A little longer, so that a record taken twice would show.
      QTimer::singleShot(200, Form1->Widget(), [] { Form1->Close(); });
    });
    watch->start(50);
  });
  ASSERT_TRUE(begun) << "a device did not begin its burst";
  for (std::size_t i = 0; i < devices.size(); ++i)
    EXPECT_TRUE(devices[i]->waitForLine("sent " + std::to_string(kRepliesPerDevice)))
        << kDeviceIps[i] << " did not send all its replies";

  const long drops = dropped();
  std::cout << "replies: " << records.size() << " records, " << drops << " dropped by the kernel\n";
  if (paced || SystemAllowsRoomForTheBurst()) {
    EXPECT_EQ(drops, 0) << "replies dropped by the PC's kernel";
  }
  EXPECT_EQ(static_cast<long>(records.size()) + drops, kReplies)
      << "every reply is a record or a drop of the kernel";
  EXPECT_EQ(notifications, static_cast<int>(records.size())) << "one notification per record";
  std::map<std::string, std::vector<int>> byDevice;
  for (const Record &record : records)
    byDevice[record.ip].push_back(record.number);
  for (const std::string &ip : kDeviceIps)
    EXPECT_EQ(OrderFault(byDevice[ip], !paced), "") << "the records of " << ip;
  EXPECT_EQ(byDevice.size(), kDeviceIps.size()) << "records of other senders";

  // Replies were waiting when the window went on, and the devices kept sending
  // while it took them: the timer must have had its turn in between.
  EXPECT_TRUE(std::ranges::any_of(recordsAtTicks, [&](std::size_t n) {
    return n > 0 && n < records.size();
  })) << "the timer did not fire while the burst was being taken";
}

INSTANTIATE_TEST_SUITE_P(Sending, ReplyBurst,
                         ::testing::Values(BurstCase{"Paced", true}, BurstCase{"FullSpeed", false}),
                         [](const auto &info) { return info.param.name; });

} // namespace
