// Whole upgrade attempts: the real window on Qt's offscreen platform, libnald.so
// and the TFTP client against a simulated HX300 in the private test network. Each
// case sets the device up (faults included), types the password, clicks Upgrade
// and checks what the operator saw and what the device stored.
#include "reflasher_harness.h"
#include "sim_harness.h"
#include "win32/test_seams.h"

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The real library records no calls.
void testing_support::AttachLibraryCallLog(std::vector<std::string> *) {}

namespace {

using testing_support::Click;
using testing_support::ReflasherRun;
using testing_support::ScratchDir;

constexpr const char *DeviceIp = "192.168.1.225";
constexpr const char *Password = "admin";
constexpr const char *FinishedNotes = "Upgrade complete.\r\nPress OK.\r\n";

// Stands between the TFTP client and the window's handlers and notes what the
// operator sees after each work event, and when the work ended.
class ProgressRecorder {
public:
  explicit ProgressRecorder(std::vector<std::string> &log) : log_(log) {}

  void Work(TObject *Sender, TWorkMode Mode, int Count) {
    Form1->tftp1Work(Sender, Mode, Count);
    counts.push_back(Count);
    texts.push_back(Form1->stPer->Caption.get().str());
    widths.push_back(Form1->Image2->Width);
  }
  void WorkEnd(TObject *Sender, TWorkMode Mode) {
    log_.push_back("work end");
    Form1->tftp1WorkEnd(Sender, Mode);
  }

  std::vector<int> counts;
  std::vector<std::string> texts;
  std::vector<int> widths;

private:
  std::vector<std::string> &log_;
};

// The window once the click handler has returned.
struct WindowState {
  bool finishedView = false; // "OK" shown; fields, Upgrade and Cancel hidden
  bool upgradeEnabled = false;
  std::string percent;
  int barWidth = -1;
  std::string notes;
  size_t messagesShown = 0;
};

class Upgrade : public ::testing::Test {
protected:
  simtest::TempDir store;
  ScratchDir dir;
  ReflasherRun program;
  ProgressRecorder progress{program.log};
  std::optional<simtest::Simulator> device;
  WindowState window;
  std::vector<uint8_t> image;
  std::string ipField = DeviceIp;

  std::string trace;

  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    win32::SetDebugOutputSink([this](const std::string &text) { trace += text; });
    writeSettings("firmware.bin");
    dir.write("note1.txt", "Type the password and press Upgrade.\r\n");
    dir.write("note2.txt", FinishedNotes);
  }

  void TearDown() override { win32::SetDebugOutputSink(nullptr); }

  void writeSettings(const std::string &imagePath) {
    dir.write("FTPUPG.ini", "[Data]\r\nIP=" + std::string(DeviceIp) + "\r\nPath=" + imagePath +
                                "\r\nVer=Ver. 1.3.2\r\n");
  }
  void writeImage(size_t size) {
    image = simtest::TestImage(size);
    simtest::WriteFile(dir.path() / "firmware.bin", image);
  }
  void startDevice(const std::vector<std::string> &faults = {}, const std::string &ip = DeviceIp) {
    simtest::DeviceSetup setup;
    setup.ip = ip;
    setup.password = Password;
    setup.extra = faults;
    device.emplace(setup, store.path());
    ASSERT_TRUE(device->ready());
  }

  // One attempt; the window stays open `lingerMs` after the click handler has
  // returned, so that late replies are handled by the main loop.
  void attempt(const std::string &password, int lingerMs = 0) {
    program.run(dir.path(), [&] {
      Form1->tftp1->OnWork = TWorkEvent(&progress, &ProgressRecorder::Work);
      Form1->tftp1->OnWorkEnd = TWorkEndEvent(&progress, &ProgressRecorder::WorkEnd);
      Form1->leIP->Text = AnsiString(ipField);
      Form1->lePW->Text = AnsiString(password);
      Click(Form1->btUpgrade);
      window.finishedView = Form1->btFinish->Visible && !Form1->btUpgrade->Visible &&
                            !Form1->btCancel->Visible && !Form1->leIP->Visible &&
                            !Form1->lePW->Visible && Form1->Image2->Visible;
      window.upgradeEnabled = Form1->btUpgrade->Enabled;
      window.percent = Form1->stPer->Caption.get().str();
      window.barWidth = Form1->Image2->Width;
      window.notes = Form1->mm1->Text.get().str();
      window.messagesShown = program.boxes.size();
      QTimer::singleShot(lingerMs, Form1->Widget(), [] { Form1->Close(); });
    });
    if (device)
      device->readPendingLines();
  }

  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto &box : program.boxes)
      texts.push_back(box.text);
    return texts;
  }
  // Log lines of the device of one event.
  std::vector<std::string> deviceEvents(const std::string &event) const {
    std::vector<std::string> found;
    for (const auto &line : device->lines())
      if (simtest::JsonField(line, "event") == event)
        found.push_back(line);
    return found;
  }
  size_t tftpPacketsReceived() const {
    size_t count = 0;
    for (const auto &line : deviceEvents("received"))
      count += simtest::JsonField(line, "channel") == "tftp";
    return count;
  }
  // The device stored exactly the image, and its log's SHA-256 is the file's.
  void expectStoredImage() {
    const auto complete = device->waitForEvent("upload-complete");
    ASSERT_TRUE(complete.has_value());
    EXPECT_EQ(simtest::JsonField(*complete, "sha256"),
              simtest::Sha256Sum(dir.path() / "firmware.bin"));
    EXPECT_EQ(simtest::ReadFile(simtest::JsonField(*complete, "path")), image);
  }
};

TEST_F(Upgrade, Of3000BytesGrowsTheBarBlockByBlockAndEndsInTheFinishedView) {
  writeImage(3000);
  startDevice();
  attempt(Password);

  EXPECT_TRUE(program.boxes.empty()) << program.boxes.size() << " message(s)";
  EXPECT_EQ(progress.counts, (std::vector<int>{1024, 2048, 3000}));
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"34%", "68%", "100%"}));
  EXPECT_EQ(progress.widths, (std::vector<int>{62, 125, 185}));
  EXPECT_TRUE(window.finishedView);
  EXPECT_EQ(window.notes, FinishedNotes);
  EXPECT_EQ(trace, "[NALD]Response prot=11 op=10\n"
                   "[APDP]Found device IP=192.168.1.225 name=\"HX300\""
                   "[NALD]Response prot=41 op=0\n");
  expectStoredImage();
  EXPECT_EQ(program.arpCalls(1), std::vector<std::string>{"-d 192.168.1.225"});
  // The device saw one search, one password check and one upload.
  EXPECT_EQ(deviceEvents("password").size(), 1u);
  EXPECT_EQ(simtest::JsonField(deviceEvents("upload-started").at(0), "block_size"), "1024");
}

TEST_F(Upgrade, OfAWholeNumberOfBlocksEndsWithAnEmptyPacket) {
  writeImage(2048);
  startDevice();
  attempt(Password);

  EXPECT_EQ(progress.counts, (std::vector<int>{1024, 2048, 2048}));
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"50%", "100%", "100%"}));
  EXPECT_TRUE(window.finishedView);
  expectStoredImage();
}

TEST_F(Upgrade, ToADeviceWithoutTheBlockSizeOptionSends512ByteBlocks) {
  writeImage(3000);
  startDevice({"--plain-ack"});
  attempt(Password);

  EXPECT_EQ(progress.counts, (std::vector<int>{512, 1024, 1536, 2048, 2560, 3000}));
  EXPECT_TRUE(window.finishedView);
  expectStoredImage();
}

TEST_F(Upgrade, OfALargerImageStoresItIntact) {
  writeImage(1024 * 1024 + 17);
  startDevice();
  attempt(Password);

  EXPECT_TRUE(program.boxes.empty());
  EXPECT_EQ(progress.counts.size(), 1025u);
  EXPECT_EQ(window.percent, "100%");
  EXPECT_TRUE(window.finishedView);
  expectStoredImage();
}

// Attempts that end before or during the upload, and what the operator is told.
struct Ending {
  const char *name;
  std::vector<std::string> faults; // of the simulated device; no device when "none"
  std::string password;
  std::string ipField;
  std::vector<std::string> boxes;   // the messages shown, in order
  std::vector<std::string> percent; // after each work event
  bool upgradeEnabled;              // afterwards
};

void PrintTo(const Ending &ending, std::ostream *out) {
  *out << ending.name;
}

class UpgradeEnds : public Upgrade, public ::testing::WithParamInterface<Ending> {};

TEST_P(UpgradeEnds, WithTheMessageOfItsCause) {
  const Ending &ending = GetParam();
  writeImage(3000);
  const bool withDevice = ending.faults != std::vector<std::string>{"none"};
  if (withDevice)
    startDevice(ending.faults);
  ipField = ending.ipField;
  attempt(ending.password);

  EXPECT_EQ(boxTexts(), ending.boxes);
  EXPECT_EQ(progress.texts, ending.percent);
  EXPECT_FALSE(window.finishedView);
  EXPECT_EQ(window.upgradeEnabled, ending.upgradeEnabled);
  // A failed attempt never resets the bar: it keeps the last progress.
  const std::string last = ending.percent.empty() ? "" : ending.percent.back();
  EXPECT_EQ(window.percent, last);
  if (withDevice) {
    EXPECT_TRUE(deviceEvents("upload-complete").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpgradeEnds,
    ::testing::Values(
        Ending{
            "NoDevice", {"none"}, Password, DeviceIp, {"There is no HX300 connected!"}, {}, true},
        Ending{"OtherAddress",
               {},
               Password,
               "192.168.1.226",
               {"There is no HX300 connected!"},
               {},
               true},
        Ending{"RefusedPassword", {}, "wrong", DeviceIp, {"Invalid Password !"}, {}, true},
        Ending{"SilentPasswordAnswer", {"--silent", "WDCP"}, Password, DeviceIp, {}, {}, true},
        Ending{"LostAcknowledgement",
               {"--drop-ack", "2", "--tftp-retries", "0"},
               Password,
               DeviceIp,
               {"Timeout"},
               {"34%", "68%"},
               true},
        Ending{"NoAnswerToTheWriteRequest",
               {"--drop-ack", "0", "--tftp-retries", "0"},
               Password,
               DeviceIp,
               {"Timeout"},
               {},
               true},
        Ending{"ErrorPacket",
               {"--tftp-error", "2:3:Flash is full"},
               Password,
               DeviceIp,
               {"Flash is full"},
               {"34%", "68%"},
               true},
        Ending{"ErrorPacketWithUndefinedCode",
               {"--tftp-error", "1:42:Image rejected: bad checksum"},
               Password,
               DeviceIp,
               {"Image rejected: bad checksum"},
               {"34%"},
               true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Upgrade, LostLastAcknowledgementStillEndsInTheFinishedView) {
  writeImage(3000);
  startDevice({"--drop-last-ack", "--tftp-retries", "0"});
  attempt(Password);

  EXPECT_TRUE(program.boxes.empty());
  EXPECT_TRUE(window.finishedView);
  expectStoredImage();
}

TEST_F(Upgrade, ErrorAfterTheLastPacketShowsTheFinishedViewThenTheText) {
  writeImage(3000);
  startDevice({"--tftp-error", "3:2:Write protected"});
  attempt(Password);

  EXPECT_TRUE(window.finishedView);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Write protected"});
  const auto end = std::find(program.log.begin(), program.log.end(), "work end");
  const auto box = std::find(program.log.begin(), program.log.end(), "box: Write protected");
  EXPECT_LT(end, box) << "the finished view is shown before the message";
}

TEST_F(Upgrade, MissingImageIsReportedOnlyAfterThePasswordAndSendsNothing) {
  writeSettings("missing.bin");
  startDevice();
  attempt(Password);

  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Cannot open file missing.bin."});
  EXPECT_EQ(program.boxes.at(0).icon, QMessageBox::Critical) << "the exception box";
  EXPECT_EQ(deviceEvents("password").size(), 1u) << "searched and checked first";
  EXPECT_EQ(tftpPacketsReceived(), 0u);
  EXPECT_FALSE(window.upgradeEnabled);
  EXPECT_TRUE(progress.counts.empty());
}

TEST_F(Upgrade, EmptyImageShowsErrorAndTheDeviceHearsNothing) {
  writeImage(0);
  startDevice();
  attempt(Password, 300);

  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error"});
  EXPECT_TRUE(window.upgradeEnabled);
  EXPECT_TRUE(deviceEvents("received").empty());
}

TEST_F(Upgrade, RefusalAfterTheWaitIsShownWhenItArrives) {
  writeImage(3000);
  startDevice({"--delay", "900", "--delay-only", "WDCP"});
  attempt("wrong", 1500);

  EXPECT_EQ(window.messagesShown, 0u) << "the device answered the search: no message";
  EXPECT_TRUE(window.upgradeEnabled);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Invalid Password !"});
  EXPECT_TRUE(progress.counts.empty());
}

// A PC with two connections (scripts/testnet run --office): the office segment
// holds the default route, the bridge is cabled to pc0. The window gets its choice
// of interfaces from NALD_INTERFACE alone; these run in the office network only.
class TwoConnections : public Upgrade {
protected:
  void SetUp() override {
    REQUIRE_OFFICE_NETWORK();
    Upgrade::SetUp();
  }
  void TearDown() override {
    unsetenv("NALD_INTERFACE");
    Upgrade::TearDown();
  }
};

TEST_F(TwoConnections, WithTheBridgesInterfaceChosenTheAttemptSucceeds) {
  setenv("NALD_INTERFACE", "pc0", 1);
  writeImage(3000);
  startDevice();
  attempt(Password);

  EXPECT_TRUE(program.boxes.empty()) << boxTexts().front();
  EXPECT_TRUE(window.finishedView);
  EXPECT_EQ(trace, "[NALD]Response prot=11 op=10\n"
                   "[APDP]Found device IP=192.168.1.225 name=\"HX300\""
                   "[NALD]Response prot=41 op=0\n");
  expectStoredImage();
}

// Without the variable the search leaves by the default route: the bridge never
// hears it.
TEST_F(TwoConnections, WithoutAChoiceTheBridgeIsNotFound) {
  unsetenv("NALD_INTERFACE");
  writeImage(3000);
  startDevice();
  attempt(Password);

  EXPECT_EQ(boxTexts(), std::vector<std::string>{"There is no HX300 connected!"});
  EXPECT_TRUE(deviceEvents("received").empty());
}

} // namespace
