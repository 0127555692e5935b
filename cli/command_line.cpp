#include "command_line.h"

#include "core/attempt.h"
#include "exit_codes.h"
#include "password_source.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

namespace {

constexpr const char *Version = "reflasher-cli " REFLASHER_VERSION;
constexpr DWORD ListWaitMs = 1000;
// The window's key mode.
// The block sizes that RFC 2348 allows.
constexpr int MinBlockSize = 8;
constexpr int MaxBlockSize = 65464;
constexpr DWORD MaxWaitMs = 600000;
// A device repeats its last answer after about a second when a data block was
// lost; a shorter wait after the last block would take that loss for success.
constexpr int MinUploadTimeoutMs = 2000;

const std::string PasswordHelp =
    std::string("Password: at most 12 characters, and never taken from the command line, where\n"
                "other users can read it in the process list. It is read from --password-file\n"
                "FILE (its first line), else from the environment variable ") +
    PasswordVariable +
    ",\nelse, when standard input is a terminal, typed at a prompt without echo.\n";

// The address as the device's reply gives it: four decimal numbers without
// leading zeros. The reply's text is compared with it byte for byte, so any
// other spelling of the address would never match.
const CLI::Validator DeviceAddress(
    [](std::string &text) -> std::string {
      in_addr address{};
      char canonical[INET_ADDRSTRLEN] = {};
      if (inet_pton(AF_INET, text.c_str(), &address) != 1 ||
          inet_ntop(AF_INET, &address, canonical, sizeof canonical) == nullptr || text != canonical)
        return "write the device's IPv4 address as it reports it, e.g. 192.168.1.225";
      return {};
    },
    "ADDRESS");

// An option that only says where the password goes instead.
void RefusePasswordOption(CLI::App &command, std::string &ignored) {
  command.add_option("--password", ignored, "Not accepted: give the password as described below")
      ->type_name("")
      ->check(CLI::Validator(
          [](std::string &) -> std::string {
            return std::string("never taken from the command line (other users can read it in "
                               "the process list); use --password-file FILE or the environment "
                               "variable ") +
                   PasswordVariable;
          },
          ""));
}

void CommonOptions(CLI::App &command, Options &options) {
  command.set_version_flag("--version", Version);
  command.add_flag("--json", options.json,
                   "Write one JSON object per line for every event (device, password, progress, "
                   "done, error) instead of text");
  command
      .add_option("--interface", options.interfaces,
                  "Search only by this network interface (may be given several times); "
                  "without it, the search goes out by every interface that is up with an IPv4 "
                  "address")
      ->type_name("NAME")
      ->take_all()
      ->allow_extra_args(false);
}

CLI::Option *CheckOptions(CLI::App &command, Options &options, std::string &passwordFile,
                          std::string &ignored) {
  command.add_option("--ip", options.ip, "The device's address")->required()->check(DeviceAddress);
  CLI::Option *passwordFileOption = command
                                        .add_option("--password-file", passwordFile,
                                                    "Read the password from the first line of FILE")
                                        ->type_name("FILE");
  command
      .add_option("--wait", options.waitMs,
                  "The longest the search and password check wait for the replies; the wait "
                  "ends as soon as the device has answered the password request")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(DWORD{0}, MaxWaitMs));
  command.add_option("--key-mode", options.keyMode, "The library's key mode: 1 or 2")
      ->capture_default_str()
      ->check(CLI::IsMember({1, 2}));
  RefusePasswordOption(command, ignored);
  return passwordFileOption;
}

} // namespace

std::variant<Options, int> ParseCommandLine(int argc, const char *const *argv) {
  Options list;
  list.command = Command::List;
  list.waitMs = ListWaitMs;
  list.keyMode = NaldKeyMode;
  Options check;
  check.command = Command::Check;
  check.waitMs = SearchWaitMs;
  check.keyMode = NaldKeyMode;
  Options upgrade = check;
  upgrade.command = Command::Upgrade;
  upgrade.timeoutMs = UploadTimeoutMs;
  upgrade.blockSize = UploadBlockSize;
  std::string ignored;
  std::string checkPasswordFile;
  std::string upgradePasswordFile;

  CLI::App app("Upgrades the firmware of HX300 wireless bridges from a terminal: finds them\n"
               "with libnald.so (UDP port 4000), has a device check its password and writes the\n"
               "image to it by TFTP. Runs without a display. One process per device: run\n"
               "several at once to upgrade a fleet.",
               "reflasher-cli");
  app.set_version_flag("--version", Version);
  app.require_subcommand(1);
  app.footer(PasswordHelp + "\n" + ExitCodesHelp());

  CLI::App *listCommand =
      app.add_subcommand("list", "List every device that answers one discovery broadcast");
  CommonOptions(*listCommand, list);
  listCommand->add_option("--wait", list.waitMs, "How long to wait for the replies")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(DWORD{0}, MaxWaitMs));
  listCommand->footer(
      "Each device that answers within the wait is listed once, sorted by address, on a\n"
      "line of tab-separated fields: address, hardware address, name, second text, the\n"
      "three address texts of its reply, and the interface and local address by which this\n"
      "PC reaches the device's address (\"-\": only through a gateway). Texts of the device\n"
      "are escaped (\\xNN). The search goes out by every interface that is up with an IPv4\n"
      "address, or by those named with --interface.\n\n" +
      ExitCodesHelp());

  CLI::App *checkCommand =
      app.add_subcommand("check", "Have the device at --ip check the password");
  CommonOptions(*checkCommand, check);
  const CLI::Option *checkPasswordFileOption =
      CheckOptions(*checkCommand, check, checkPasswordFile, ignored);
  checkCommand->footer(
      "The window's search and password check: one discovery broadcast; the device whose\n"
      "reply's address text equals --ip is asked to check the password; the answer must\n"
      "come within the wait. Two devices (hardware addresses) that answer from --ip are\n"
      "refused before either hears the password (exit code 11), naming where each\n"
      "answered. The search goes out by every interface that is up with an IPv4 address,\n"
      "or by those named with --interface. Exit code 0 when the device accepts the\n"
      "password.\n\n" +
      PasswordHelp + "\n" + ExitCodesHelp());

  CLI::App *upgradeCommand =
      app.add_subcommand("upgrade", "Upgrade the device at --ip with the image FILE");
  CommonOptions(*upgradeCommand, upgrade);
  const CLI::Option *upgradePasswordFileOption =
      CheckOptions(*upgradeCommand, upgrade, upgradePasswordFile, ignored);
  upgradeCommand->add_option("FILE", upgrade.image, "The firmware image")->required();
  upgradeCommand
      ->add_option("--timeout", upgrade.timeoutMs,
                   "The upload fails after this long without a datagram from the device "
                   "(2000 to 600000). After the last block, a quiet wait this long counts as "
                   "success, so it must outlast the device's own repeat of its answer")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(MinUploadTimeoutMs, static_cast<int>(MaxWaitMs)));
  upgradeCommand
      ->add_option("--block-size", upgrade.blockSize,
                   "The TFTP block size to ask the device for (8 to 65464; a device that does "
                   "not accept it is sent blocks of 512)")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(MinBlockSize, MaxBlockSize));
  upgradeCommand->footer(
      "The window's whole attempt: delete the device's ARP entry, find the device, have it\n"
      "check the password, and write the image by TFTP (remote name \"/\"). Unlike the\n"
      "window, the search goes out by every interface (or by those named with --interface),\n"
      "a device that this PC reaches only through a gateway or by another interface (no\n"
      "address of the device's subnet on the interface it is cabled to) is refused before\n"
      "it hears the password, with the command that gives the PC such an address (exit\n"
      "code 12), and the image is checked first: when it is missing, unreadable, a directory or\n"
      "empty, nothing is sent (exit code 6). The SHA-256 is that of the bytes sent; an image\n"
      "that changes while it is sent fails (exit code 10). Progress: a line updated in place\n"
      "on a terminal, a line at each tenth of the image elsewhere. The last line gives the\n"
      "device, bytes, time, rate and SHA-256, or the reason the upgrade failed. Ctrl-C,\n"
      "SIGTERM or SIGHUP stops an upload cleanly and tells the device; the device may then\n"
      "not have a complete image. The program then ends by that signal.\n\n" +
      PasswordHelp + "\n" + ExitCodesHelp());

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : ToInt(ExitCode::Usage);
  }
  if (checkCommand->parsed()) {
    if (checkPasswordFileOption->count() > 0)
      check.passwordFile = checkPasswordFile;
    return check;
  }
  if (upgradeCommand->parsed()) {
    if (upgradePasswordFileOption->count() > 0)
      upgrade.passwordFile = upgradePasswordFile;
    return upgrade;
  }
  return list;
}
