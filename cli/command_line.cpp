/*
 * Turns the arguments into the Options of one command (list, check or upgrade), or into an exit
 * code when the run ends during parsing. ParseCommandLine first fills each command's defaults. It
 * then builds a CLI11 application whose subcommands bind their options straight into those
 * Options. It looks at the first argument before CLI11 parses anything and picks the named
 * subcommand. Parse errors, a --password given on the command line, and words no command knows are
 * ranked into a single mistake, which is reported against that command. CommandPath gives the
 * program name followed by a command, e.g. "reflasher-cli check".
 */
#include "command_line.h"

#include "command_exit_codes.h"
#include "core/attempt.h"
#include "exit_codes.h"
#include "help_format.h"
#include "password_source.h"
#include "text_escape.h"
#include "text_wrap.h"
#include "usage_errors.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr const char *Program = "reflasher-cli";
// REFLASHER_VERSION is joined to the literal at compile time, so the version text is fixed in the
// binary.
constexpr const char *Version = "reflasher-cli " REFLASHER_VERSION;
// This is only list's default wait. ParseCommandLine gives check and upgrade SearchWaitMs.
constexpr DWORD ListWaitMs = 1000;
// The block sizes that RFC 2348 allows.
constexpr int MinBlockSize = 8;
constexpr int MaxBlockSize = 65464;
// This caps --wait for every command and --timeout for upgrade: 600000 ms is ten minutes.
constexpr DWORD MaxWaitMs = 600000;
// A device repeats its last answer after about a second when a data block was
// lost; a shorter wait after the last block would take that loss for success.
constexpr int MinUploadTimeoutMs = 2000;

// This is shown in the top-level footer and again in the check and upgrade footers.
const std::string PasswordHelp =
    std::string("Password: at most 12 characters, and never taken from the command line, where\n"
                "other users can read it in the process list. It is read from --password-file\n"
                "FILE (its first line), else from the environment variable ") +
    PasswordVariable +
    ",\nelse, when standard input is a terminal, typed at a prompt without echo.\n";

// This replaces any other mistake as soon as --password appears on check or upgrade, with or
// without a value.
const std::string PasswordRefusal =
    std::string("--password: the password is never taken from the command line (other users "
                "can read it in the process list); use --password-file FILE or the environment "
                "variable ") +
    PasswordVariable;

// A number written in decimal digits alone, from `min` to `max`: a sign, a blank,
// "0x10" or "1e3" is refused before the option's value is converted, and leading
// zeros count for nothing ("010" is ten). The message
// follows the option's name ("--wait: ").
CLI::Validator WholeNumber(long long min, long long max) {
  // It is used with transform rather than check, so it can rewrite the text before the option
  // converts it. An empty return string means the value is accepted.
  return CLI::Validator(
      [min, max](std::string &text) -> std::string {
        long long value = 0;
        const char *end = text.data() + text.size();
        // The digits-only test comes first because from_chars would accept a leading minus sign.
        // An empty text fails this test too.
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        if (digits) {
          // A digit string too long for long long, such as twenty nines, gives an error here. It
          // is then reported with the same range message as any other value out of range.
          const auto [stop, error] = std::from_chars(text.data(), end, value);
          if (error == std::errc() && stop == end && value >= min && value <= max) {
            // Handed on without leading zeros: the parser's conversion would read
            // "010" as octal 8.
            text = std::to_string(value);
            return {};
          }
        }
        // For example, WholeNumber(1, 2) rejects "3" with a message ending "is not 1 or 2".
        // WholeNumber(0, 600000) says "is not a whole number from 0 to 600000".
        const std::string range =
            max == min + 1
                ? std::to_string(min) + " or " + std::to_string(max)
                : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return QuotedTerminalText(text) + " is not " + range;
      },
      "");
}

// The address as the device's reply gives it: four decimal numbers without
// leading zeros. The reply's text is compared with it byte for byte, so any
// other spelling of the address would never match.
const CLI::Validator DeviceAddress(
    [](std::string &text) -> std::string {
      in_addr address{};
      char canonical[INET_ADDRSTRLEN] = {};
      // The address is parsed with inet_pton and printed back with inet_ntop. Any spelling that
      // does not come back byte for byte is refused, even if it parses.
      if (inet_pton(AF_INET, text.c_str(), &address) != 1 ||
          inet_ntop(AF_INET, &address, canonical, sizeof canonical) == nullptr || text != canonical)
        return QuotedTerminalText(text) +
               " is not an IPv4 address as the device reports it (four numbers from 0 to 255 "
               "without leading zeros, e.g. 192.168.1.225)";
      return {};
    },
    "");

// A paragraph of a help's closing text, wrapped to 80 columns.
std::string Paragraph(std::string_view text) {
  // The trailing newline ends the paragraph. Joining it to the next text with "\n" leaves a blank
  // line between them.
  return Wrapped(text, 80) + "\n";
}

std::string Milliseconds(DWORD min, DWORD max) {
  // For example, Milliseconds(2000, 600000) gives "2000 to 600000 ms".
  return std::to_string(min) + " to " + std::to_string(max) + " ms";
}

// An option that only says where the password goes instead: given with or
// without a value, it ends the run before anything else is looked at.
CLI::Option *RefusePasswordOption(CLI::App &command, std::string &ignored) {
  // expected(0, 1) accepts the flag with or without a value. The empty type_name shows no value
  // placeholder in the help. Any value lands in a string that no one reads. ParseCommandLine
  // decides the refusal from the option's count after parsing.
  return command
      .add_option("--password", ignored, "Not accepted: give the password as described below")
      ->expected(0, 1)
      ->type_name("");
}

void CommonOptions(CLI::App &command, Options &options) {
  // Each command gets its own --version, so the flag also works after the command's name.
  command.set_version_flag("--version", Version, "Show the program's version and exit");
  command
      .add_flag("--json", options.json,
                "Write one JSON object per line for every event (device, password, progress, "
                "done, error) instead of text")
      ->disable_flag_override(); // a switch: "--json=0" is refused, not read as "off"
  // allow_extra_args(false) makes each --interface take exactly one name. take_all keeps the names
  // from every occurrence instead of only the last one.
  command
      .add_option("--interface", options.interfaces,
                  "Search only by this network interface (may be given several times); "
                  "without it, the search goes out by every interface that is up with an IPv4 "
                  "address")
      ->type_name("NAME")
      ->take_all()
      ->allow_extra_args(false);
}

// These are the two options of check or upgrade whose count() ParseCommandLine reads after
// parsing.
struct CheckOptionsOf {
  CLI::Option *passwordFile;
  CLI::Option *password;
};

// Check and upgrade both call this with their own Options and password-file string. The refused
// --password value goes into one string shared by both.
CheckOptionsOf CheckOptions(CLI::App &command, Options &options, std::string &passwordFile,
                            std::string &ignored) {
  command.add_option("--ip", options.ip, "The device's address, as it reports it")
      ->required()
      ->type_name("ADDRESS")
      ->check(DeviceAddress);
  CLI::Option *passwordFileOption = command
                                        .add_option("--password-file", passwordFile,
                                                    "Read the password from the first line of FILE")
                                        ->type_name("FILE");
  // capture_default_str puts the wait's value at setup time into the help. For check and upgrade
  // that is SearchWaitMs.
  command
      .add_option("--wait", options.waitMs,
                  "The longest the search and password check wait for the replies, " +
                      Milliseconds(0, MaxWaitMs) +
                      "; the wait ends as soon as the device has answered the password request")
      ->type_name("MS")
      ->capture_default_str()
      ->transform(WholeNumber(0, MaxWaitMs));
  // WholeNumber(1, 2) rejects every key mode except 1 and 2, and the text that passes is handed on
  // as "1" or "2".
  command.add_option("--key-mode", options.keyMode, "The library's key mode, 1 or 2")
      ->type_name("N")
      ->capture_default_str()
      ->transform(WholeNumber(1, 2));
  return {passwordFileOption, RefusePasswordOption(command, ignored)};
}

} // namespace

// The result holds either the chosen command's Options or an exit code to return at once (usage
// error, help or version).
std::variant<Options, int> ParseCommandLine(int argc, const char *const *argv) {
  Options list;
  list.command = Command::List;
  list.waitMs = ListWaitMs;
  list.keyMode = NaldKeyMode;
  Options check;
  check.command = Command::Check;
  check.waitMs = SearchWaitMs;
  check.keyMode = NaldKeyMode;
  // Upgrade starts as a copy of check, so it shares its search wait and key mode. It then adds its
  // own command, upload timeout and block size.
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
               Program);
  // Set before the commands are added: they take the program's layout.
  const auto help = std::make_shared<PlainHelp>();
  app.formatter(help);
  // The commands take this one over.
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", Version, "Show the program's version and exit");
  // Exactly one command is required. A run without one fails parsing.
  app.require_subcommand(1);
  app.footer(PasswordHelp + "\n" + ExitCodesHelp());

  // Every command allows extras, so words CLI11 does not know survive parsing. LeftoverMistake
  // then reports them, ranked below the password refusal.
  CLI::App *listCommand =
      app.add_subcommand("list", "List every device that answers one discovery broadcast");
  listCommand->group("Commands");
  listCommand->allow_extras();
  CommonOptions(*listCommand, list);
  // List declares its own --wait with a different help text. Its default is ListWaitMs rather than
  // the check/upgrade search wait.
  listCommand
      ->add_option("--wait", list.waitMs,
                   "How long to wait for the replies, " + Milliseconds(0, MaxWaitMs))
      ->type_name("MS")
      ->capture_default_str()
      ->transform(WholeNumber(0, MaxWaitMs));
  listCommand->footer(
      Paragraph("Each device that answers within the wait is listed once, sorted by address, on "
                "a line of tab-separated fields: address, hardware address, name, second text, "
                "the three address texts of its reply, and the interface and local address by "
                "which this PC reaches the device's address (\"-\": only through a gateway). "
                "Texts of the device are escaped (\\xNN). The search goes out by every "
                "interface that is up with an IPv4 address, or by those named with "
                "--interface.") +
      "\n" + ExitCodesHelp(ExitCodesOf(Command::List)));

  CLI::App *checkCommand =
      app.add_subcommand("check", "Have the device at --ip check the password");
  checkCommand->group("Commands");
  checkCommand->allow_extras();
  CommonOptions(*checkCommand, check);
  const CheckOptionsOf checkOptions =
      CheckOptions(*checkCommand, check, checkPasswordFile, ignored);
  checkCommand->footer(
      Paragraph("The window's search and password check: one discovery broadcast; the device "
                "whose reply's address text equals --ip is asked to check the password; the "
                "answer must come within the wait. Two devices (hardware addresses) that answer "
                "from --ip are refused before either hears the password (exit code 11), naming "
                "where each answered. The search goes out by every interface that is up with an "
                "IPv4 address, or by those named with --interface. Exit code 0 when the device "
                "accepts the password.") +
      "\n" + PasswordHelp + "\n" + ExitCodesHelp(ExitCodesOf(Command::Check)));

  CLI::App *upgradeCommand =
      app.add_subcommand("upgrade", "Upgrade the device at --ip with the image FILE");
  upgradeCommand->group("Commands");
  upgradeCommand->allow_extras();
  CommonOptions(*upgradeCommand, upgrade);
  const CheckOptionsOf upgradeOptions =
      CheckOptions(*upgradeCommand, upgrade, upgradePasswordFile, ignored);
  // The positional FILE is required, so "upgrade --ip ADDRESS" alone is a parse mistake.
  upgradeCommand->add_option("FILE", upgrade.image, "The firmware image")->required();
  // The lower bound is MinUploadTimeoutMs, not zero, so a timeout of 1999 is refused here.
  upgradeCommand
      ->add_option(
          "--timeout", upgrade.timeoutMs,
          "The upload fails after this long without a datagram from the device, " +
              Milliseconds(MinUploadTimeoutMs, MaxWaitMs) +
              ". After the last block, a quiet wait this long counts as success, so it must "
              "outlast the device's own repeat of its answer")
      ->type_name("MS")
      ->capture_default_str()
      ->transform(WholeNumber(MinUploadTimeoutMs, MaxWaitMs));
  // WholeNumber rejects values outside MinBlockSize to MaxBlockSize before they reach
  // upgrade.blockSize.
  upgradeCommand
      ->add_option("--block-size", upgrade.blockSize,
                   "The TFTP block size to ask the device for, " + std::to_string(MinBlockSize) +
                       " to " + std::to_string(MaxBlockSize) +
                       "; a device that does not accept it is sent blocks of 512")
      ->type_name("N")
      ->capture_default_str()
      ->transform(WholeNumber(MinBlockSize, MaxBlockSize));
  upgradeCommand->footer(
      Paragraph("The window's whole attempt: delete the device's ARP entry, find the device, "
                "have it check the password, and write the image by TFTP (remote name \"/\"). "
                "Unlike the window, the search goes out by every interface (or by those named "
                "with --interface), then again by the interface that the route to the device "
                "leaves by (so the password goes there alone); a device whose route goes "
                "through a gateway or leaves by another interface than the one it answered on "
                "is refused before it hears the password, with what to change (exit code 12), "
                "and the image is checked first: "
                "when it is missing, unreadable, a directory or empty, nothing is sent (exit "
                "code 6). The SHA-256 is that of the bytes sent; an image that changes while it "
                "is sent fails (exit code 10). Progress: a line updated in place on a terminal, "
                "a line at each tenth of the image elsewhere. The last line gives the device, "
                "bytes, time, rate and SHA-256, or the reason the upgrade failed. Ctrl-C, "
                "SIGTERM, SIGHUP or SIGQUIT stops an upload cleanly and tells the device; the "
                "device may then not have a complete image. The program then ends by that "
                "signal, also when it arrives just after the upload succeeded (the summary is "
                "then printed first), so that a shell loop over devices stops.") +
      "\n" + PasswordHelp + "\n" + ExitCodesHelp(ExitCodesOf(Command::Upgrade)));

  // The command comes first; without one, only --help and --version are known.
  if (argc < 2) {
    // A run with no arguments gets the usage line and a hint on standard error, and ends with the
    // usage exit code.
    std::fprintf(stderr, "%s\n%s\n", help->UsageLine(app, Program).c_str(), HelpHint(app).c_str());
    return ToInt(ExitCode::Usage);
  }
  // CommandMistake inspects the first argument before CLI11 parses, so a bad command word is
  // reported without CLI11's own message.
  if (const auto mistake = CommandMistake(app, argv[1]))
    return ReportUsageError(*mistake, app);
  const std::vector<CLI::App *> commands = {listCommand, checkCommand, upgradeCommand};
  // If the first argument names no command (e.g. "--help"), the top-level app stands in as the
  // command that later mistakes are reported against.
  const auto named = std::find_if(commands.begin(), commands.end(), [&](const CLI::App *command) {
    return command->get_name() == argv[1];
  });
  const CLI::App *command = named != commands.end() ? *named : &app;

  std::optional<std::string> mistake;
  try {
    // CLI11 throws CLI::Success for --help and --version. app.exit prints their text and returns
    // the exit code for that case.
    app.parse(argc, argv);
  } catch (const CLI::Success &success) {
    return app.exit(success);
  } catch (const CLI::ParseError &error) {
    // A parse error is recorded, not returned at once, so the checks below can still replace it.
    mistake = ParseMistake(*command, error);
  }
  // The password on the command line outranks every other mistake; then words
  // the command does not know, which may explain what CLI11 found missing.
  const CheckOptionsOf *given = command == checkCommand     ? &checkOptions
                                : command == upgradeCommand ? &upgradeOptions
                                                            : nullptr;
  // A count above zero means --password appeared, even with no value.
  if (given != nullptr && given->password->count() > 0)
    mistake = PasswordRefusal;
  else if (auto leftover = LeftoverMistake(*command))
    mistake = std::move(leftover);
  if (mistake)
    return ReportUsageError(*mistake, *command);

  if (command == checkCommand) {
    // The path is copied only when --password-file was given. When it is absent,
    // Options.passwordFile keeps its default instead of receiving an empty string.
    if (checkOptions.passwordFile->count() > 0)
      check.passwordFile = checkPasswordFile;
    return check;
  }
  if (command == upgradeCommand) {
    if (upgradeOptions.passwordFile->count() > 0)
      upgrade.passwordFile = upgradePasswordFile;
    return upgrade;
  }
  return list;
}

// This returns the program name followed by the command word, e.g. "reflasher-cli upgrade".
std::string CommandPath(Command command) {
  switch (command) {
  case Command::List:
    return std::string(Program) + " list";
  case Command::Check:
    return std::string(Program) + " check";
  case Command::Upgrade:
    // Upgrade leaves the switch, so a Command value outside the three cases also gives the upgrade
    // path.
    break;
  }
  return std::string(Program) + " upgrade";
}
