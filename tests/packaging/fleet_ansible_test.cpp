// The fleet recipe, run: ansible-core plays the Ansible task of docs/packaging.md,
// exactly as printed there, against four simulated bridges in the private test
// network, and every stored image must equal the file.
//
// The site is a small one: an inventory with one host per bridge (its address as
// `bridge_ip`, `segment_flasher` naming the segment's flashing host: localhost here,
// local connection), and the fleet's password as `vault_bridge_password` in an
// encrypted vault file. Three bridges have that password; the fourth was given
// another, and must be reported failed with reflasher-cli's exit code for a refused
// password while the other three are upgraded. An `always` section around the task
// keeps each host's registered result for the checks. The password must show
// neither in ansible's output nor in any process's command line while it plays.
//
// The task names the image /srv/firmware/hx300.bin: a folder of the test is bound
// there, in the test network's own mount namespace, so that the task runs unchanged.
// reflasher-cli is the build's, found on PATH, and `arp` (every upgrade starts
// `arp -d ADDRESS`) is a stand-in that records its calls.
#include "child_process.h"

#include "cli_fixture.h"
#include "cli_process.h"
#include "exit_codes.h"
#include "sim_harness.h"
#include "testnet.h"
#include <fcntl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramResult;
using testsupport::RunProgram;

const std::string kFleetPassword = "fleet-pw-1";
const fs::path kImagePath = "/srv/firmware/hx300.bin";

struct Bridge {
  std::string host;
  std::string ip;
  std::string password; // the device's
};

const std::vector<Bridge> kBridges{
    {"bridge-1", "192.168.1.225", kFleetPassword},
    {"bridge-2", "192.168.1.226", kFleetPassword},
    {"bridge-3", "192.168.1.227", kFleetPassword},
    {"bridge-4", "192.168.1.228", "changed-pw"},
};

std::string Describe(const ProgramResult &result) {
  return "exit code " + std::to_string(result.exitCode) + "\nstdout:\n" + result.out +
         "\nstderr:\n" + result.err;
}

std::string ReadText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The YAML block that follows the heading `heading` in the Markdown file; "" when
// there is none.
std::string DocumentedTask(const fs::path &document, const std::string &heading) {
  const std::string text = ReadText(document);
  const auto section = text.find("\n" + heading + "\n");
  if (section == std::string::npos)
    return "";
  const std::string open = "```yaml\n";
  const auto start = text.find(open, section);
  const auto nextHeading = text.find("\n## ", section + 1);
  if (start == std::string::npos || (nextHeading != std::string::npos && start > nextHeading))
    return "";
  const auto end = text.find("```", start + open.size());
  return end == std::string::npos ? ""
                                  : text.substr(start + open.size(), end - start - open.size());
}

std::string Indented(const std::string &text, int spaces) {
  std::string out;
  for (const auto &line : clitest::SplitLines(text))
    out += (line.empty() ? "" : std::string(spaces, ' ') + line) + "\n";
  return out;
}

// The command line of the process whose /proc folder is `process`; empty when it
// cannot be read (a process that ended meanwhile answers ESRCH to the read).
std::string CommandLineOf(const fs::path &process) {
  const int fd = open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Watches every process's command line until stopped; remembers those that hold
// `secret`, but for the processes of the program `exempt` (the simulated bridges,
// which are given their passwords on their command lines).
class CommandLineWatch {
public:
  CommandLineWatch(std::string secret, std::string exempt)
      : secret_(std::move(secret)), exempt_(std::move(exempt)),
        thread_([this](const std::stop_token &stop) { watch(stop); }) {}

  std::set<std::string> stop() {
    thread_.request_stop();
    thread_.join();
    return seen_;
  }

private:
  void watch(const std::stop_token &stop) {
    while (!stop.stop_requested()) {
      std::error_code error;
      // Processes come and go while the folder is read: every step may fail.
      for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
           entry.increment(error)) {
        std::string commandLine = CommandLineOf(entry->path());
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(secret_) != std::string::npos &&
            commandLine.rfind(exempt_ + " ", 0) != 0)
          seen_.insert(commandLine);
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string secret_;
  std::string exempt_;
  std::set<std::string> seen_;
  std::jthread thread_;
};

// A folder bound over another for the object's life.
class BindMount {
public:
  BindMount(const fs::path &folder, fs::path over) : over_(std::move(over)) {
    mounted_ = RunProgram({"/bin/mount", "--bind", folder.string(), over_.string()}).exitCode == 0;
  }
  ~BindMount() {
    if (mounted_)
      RunProgram({"/bin/umount", over_.string()});
  }
  BindMount(const BindMount &) = delete;
  BindMount &operator=(const BindMount &) = delete;
  bool mounted() const { return mounted_; }

private:
  fs::path over_;
  bool mounted_ = false;
};

class FleetRecipeTest : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_TEST_NETWORK(); }

  simtest::TempDir work;
  simtest::TempDir store;
  clitest::ArpRecorder arp;
};

TEST_F(FleetRecipeTest, AnsibleUpgradesTheFleetAndReportsTheBridgeWithAnotherPassword) {
  const std::string task = DocumentedTask(DOCUMENT, "## A fleet with Ansible");
  ASSERT_NE(task, "") << DOCUMENT << " has no yaml block under \"## A fleet with Ansible\"";

  // The image where the task names it: a folder of the test bound over /srv.
  const fs::path srv = work.path() / "srv";
  fs::create_directories(srv / "firmware");
  const simtest::Bytes image = simtest::TestImage(96 * 1024 + 123);
  simtest::WriteFile(srv / "firmware" / kImagePath.filename(), image);
  const BindMount bound(srv, kImagePath.parent_path().parent_path());
  ASSERT_TRUE(bound.mounted()) << "cannot bind a folder over /srv in the test network's mount "
                                  "namespace";
  const std::string imageSha256 = simtest::Sha256Sum(kImagePath);

  std::map<std::string, std::unique_ptr<simtest::Simulator>> bridges;
  for (const auto &bridge : kBridges) {
    simtest::DeviceSetup setup;
    setup.ip = bridge.ip;
    setup.mac = clitest::MacOf(bridge.ip);
    setup.name = bridge.host;
    setup.password = bridge.password;
    bridges[bridge.host] = simtest::StartSimulator(setup, store.path());
    ASSERT_TRUE(bridges[bridge.host]->ready()) << bridge.host;
  }

  // The site: inventory, the vault, and a playbook around the documented task.
  const fs::path site = work.path() / "site";
  const fs::path results = work.path() / "results";
  fs::create_directories(site / "group_vars" / "bridges");
  fs::create_directories(results);
  std::string inventory = "[bridges]\n";
  for (const auto &bridge : kBridges)
    inventory += bridge.host + " bridge_ip=" + bridge.ip +
                 " segment_flasher=localhost ansible_connection=local\n";
  WriteText(site / "inventory.ini", inventory);
  WriteText(site / "ansible.cfg", "[defaults]\n");
  const fs::path vaultKey = work.path() / "vault-key";
  WriteText(vaultKey, "the site's vault key\n");
  const fs::path vault = site / "group_vars" / "bridges" / "vault.yml";
  WriteText(vault, "vault_bridge_password: " + kFleetPassword + "\n");
  WriteText(site / "upgrade.yml", "- name: Upgrade the fleet's bridges\n"
                                  "  hosts: bridges\n"
                                  "  gather_facts: false\n"
                                  "  tasks:\n"
                                  "    - name: The documented task, its registered result kept\n"
                                  "      block:\n" +
                                      Indented(task, 8) +
                                      "      always:\n"
                                      "        - name: Keep the registered result\n"
                                      "          ansible.builtin.copy:\n"
                                      "            content: \"{{ upgrade | to_nice_json }}\"\n"
                                      "            dest: \"" +
                                      results.string() +
                                      "/{{ inventory_hostname }}.json\"\n"
                                      "            mode: \"0644\"\n"
                                      "          delegate_to: localhost\n"
                                      "          changed_when: false\n");

  const std::vector<std::pair<std::string, std::string>> environment{
      {"PATH", fs::path(testsupport::BuiltProgram("reflasher-cli")).parent_path().string() + ":" +
                   arp.folder().string() + ":/usr/bin:/bin"},
      {"HOME", work.path().string()},
      {"LC_ALL", "C.UTF-8"},
      {"ANSIBLE_CONFIG", (site / "ansible.cfg").string()},
      {"ANSIBLE_LOCAL_TEMP", (work.path() / "ansible-local").string()},
      {"ANSIBLE_REMOTE_TEMP", (work.path() / "ansible-remote").string()},
      {"ANSIBLE_NOCOLOR", "1"},
      {"ANSIBLE_RETRY_FILES_ENABLED", "0"},
  };
  const ProgramResult encrypted = RunProgram(
      {ANSIBLE_VAULT, "encrypt", "--vault-password-file", vaultKey.string(), vault.string()},
      environment);
  ASSERT_EQ(encrypted.exitCode, 0) << Describe(encrypted);
  ASSERT_EQ(ReadText(vault).find(kFleetPassword), std::string::npos) << "not encrypted";

  CommandLineWatch watch(kFleetPassword, testsupport::BuiltProgram("hx300-sim"));
  const ProgramResult played =
      RunProgram({ANSIBLE_PLAYBOOK, "-i", (site / "inventory.ini").string(),
                  "--vault-password-file", vaultKey.string(), (site / "upgrade.yml").string()},
                 environment);
  const std::set<std::string> commandLinesWithThePassword = watch.stop();

  // ansible-playbook ends with 2 when a host failed.
  EXPECT_EQ(played.exitCode, 2) << Describe(played);
  EXPECT_EQ(played.out.find(kFleetPassword), std::string::npos) << played.out;
  EXPECT_EQ(played.err.find(kFleetPassword), std::string::npos) << played.err;
  EXPECT_EQ(commandLinesWithThePassword, std::set<std::string>{})
      << "other users of the flashing host could read the password";

  // The play's recap: the bridges with the fleet's password changed, the other failed.
  std::map<std::string, std::string> recap;
  const std::regex recapLine(R"(^(bridge-\d)\s*:\s*(.*)$)");
  for (const auto &line : clitest::SplitLines(played.out)) {
    std::smatch match;
    if (std::regex_match(line, match, recapLine))
      recap[match[1]] = match[2];
  }

  const std::vector<std::string> arpCalls = arp.calls(kBridges.size());
  for (const auto &bridge : kBridges) {
    SCOPED_TRACE(bridge.host);
    const bool upgraded = bridge.password == kFleetPassword;
    EXPECT_NE(recap[bridge.host].find(upgraded ? "changed=1" : "changed=0"), std::string::npos)
        << recap[bridge.host];
    EXPECT_NE(recap[bridge.host].find(upgraded ? "failed=0" : "failed=1"), std::string::npos)
        << recap[bridge.host];
    EXPECT_NE(std::find(arpCalls.begin(), arpCalls.end(), "-d " + bridge.ip), arpCalls.end());

    // The registered result: the exit code, and the last of the program's JSON lines.
    const fs::path resultFile = results / (bridge.host + ".json");
    ASSERT_TRUE(fs::exists(resultFile)) << "no registered result";
    const QJsonObject result =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(resultFile))).object();
    EXPECT_EQ(result.value("cmd").toArray().first().toString(), "reflasher-cli");
    const auto events = clitest::JsonLines(clitest::SplitLines(result.value("stdout").toString().toStdString()));
    ASSERT_FALSE(events.empty()) << ReadText(resultFile);
    const QJsonObject &last = events.back();
    const auto stored = store.path() / (bridge.ip + "-upload-1.bin");
    if (upgraded) {
      EXPECT_EQ(result.value("rc").toInt(-1), 0);
      EXPECT_TRUE(result.value("changed").toBool());
      EXPECT_FALSE(result.value("failed").toBool());
      EXPECT_EQ(last.value("event").toString(), "done");
      EXPECT_EQ(last.value("ip").toString().toStdString(), bridge.ip);
      EXPECT_EQ(last.value("bytes").toInteger(), static_cast<qint64>(image.size()));
      EXPECT_EQ(last.value("sha256").toString().toStdString(), imageSha256);
      ASSERT_TRUE(bridges[bridge.host]->waitForEvent("upload-complete").has_value());
      ASSERT_TRUE(fs::exists(stored));
      EXPECT_EQ(simtest::Sha256Sum(stored), imageSha256);
    } else {
      const int refused = ToInt(ExitCode::PasswordRefused);
      EXPECT_EQ(result.value("rc").toInt(-1), refused);
      EXPECT_FALSE(result.value("changed").toBool());
      EXPECT_TRUE(result.value("failed").toBool());
      EXPECT_EQ(last.value("event").toString(), "error");
      EXPECT_EQ(last.value("code").toInt(-1), refused);
      EXPECT_FALSE(fs::exists(stored));
    }
  }
}

} // namespace
