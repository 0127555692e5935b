// The command line: every option documented and handled, clear errors for bad values,
// and the program's exit codes.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <sys/wait.h>

namespace hx300sim {
namespace {

// The options every valid command line needs. A list with only --ip is refused with "missing
// --mac".
const std::vector<std::string> kRequired{
    "--ip",       "192.168.1.225", "--mac",   "02:00:00:00:01:25",
    "--password", "secret",        "--store", "/tmp/x"};

// Appends extra after kRequired, so a repeated option such as --ip is parsed after the required
// one. The error cases rely on this to reach their bad value.
std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> args = kRequired;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Options, TheRequiredOptionsMakeADeviceWithPlausibleDefaults) {
  auto parsed = ParseOptions(kRequired);
  // ParseOptions returns either Options or an error text. On failure, the text becomes the
  // assertion message.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const auto &o = std::get<Options>(parsed);
  EXPECT_EQ(o.identity.keyMode, 2);
  EXPECT_EQ(o.identity.port, 4000);
  EXPECT_EQ(o.tftp.port, 69);
  // The password is held as 12 bytes: the six letters followed by six zero bytes.
  EXPECT_EQ(o.identity.password, (Password{'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(o.state.deviceName(), "HX300");
  EXPECT_EQ(o.state.addresses[0], inet_addr("192.168.1.225"));
  EXPECT_EQ(o.state.addresses[1], inet_addr("255.255.255.0"));
  EXPECT_EQ(o.state.addresses[2], inet_addr("192.168.1.1"));
  EXPECT_EQ(o.tftp.address, inet_addr("192.168.1.225"));
  // The refusal defaults are result 1 and detail 2, the values the management tests expect when a
  // password is refused.
  EXPECT_EQ(o.identity.refusal.result, 1u);
  EXPECT_EQ(o.identity.refusal.detail, 2u);
}

TEST(Options, ValuesAreReadInBothSpellings) {
  // Mixes "--opt=value" and "--opt value" forms. Values use hex with a 0x prefix (0x12c is 300)
  // and protocol names in any case ("apdp,WDCP").
  auto parsed =
      ParseOptions(With({"--key-mode=1", "--name", "bridge", "--setting", "value78=0x12c", "--key",
                         "2:0A0b", "--tftp-error", "3:2:Access: denied", "--silent", "apdp,WDCP",
                         "--drop-ack=4", "--key-length", "5", "--tftp-ack-delay=7", "--drop-data=5",
                         "--drop-last-data", "--duplicate-ack", "0"}));
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const auto &o = std::get<Options>(parsed);
  EXPECT_EQ(o.identity.keyMode, 1);
  EXPECT_EQ(o.state.deviceName(), "bridge");
  EXPECT_EQ(o.state.get(kValue78), 300u);
  // "--key 2:0A0b" fills key slot 2, stored at index 1. Hex digits may be either case, and the
  // bytes after the given ones stay zero.
  EXPECT_EQ(o.state.keys[1][0], 0x0A);
  EXPECT_EQ(o.state.keys[1][1], 0x0B);
  EXPECT_EQ(o.state.keys[1][2], 0x00);
  ASSERT_TRUE(o.tftpFaults.error);
  EXPECT_EQ(o.tftpFaults.error->block, 3u);
  EXPECT_EQ(o.tftpFaults.error->code, 2);
  // Only the first two colons split BLOCK:CODE:TEXT, so the text keeps its own colon.
  EXPECT_EQ(o.tftpFaults.error->message, "Access: denied");
  EXPECT_TRUE(o.managementFaults.silent.contains(wire::Protocol::APDP));
  EXPECT_TRUE(o.managementFaults.silent.contains(wire::Protocol::WDCP));
  EXPECT_FALSE(o.managementFaults.silent.contains(wire::Protocol::ConfigQuery));
  EXPECT_EQ(o.tftpFaults.dropAck, 4u);
  EXPECT_EQ(o.state.keyLength(), 5u);
  EXPECT_EQ(o.tftp.ackDelay, std::chrono::milliseconds(7));
  EXPECT_EQ(o.tftpFaults.dropData, 5u);
  EXPECT_TRUE(o.tftpFaults.dropLastData);
  // --duplicate-ack accepts 0, while --drop-data refuses it (see the bad-argument cases).
  EXPECT_EQ(o.tftpFaults.duplicateAck, 0u);
}

TEST(Options, BadArgumentsGiveAMessageThatNamesTheProblem) {
  // Each case pairs an argument list with a piece of the expected message. The message only has to
  // contain that piece.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--ip", "192.168.1.225"}, "missing --mac"},
      {With({"--bogus"}), "unknown option '--bogus'"},
      {With({"--ip", "192.168.1"}), "--ip needs an IPv4 address"},
      {With({"--ip", "0.0.0.0"}), "--ip must be a unicast address"},
      {With({"--mac", "02:00:00:00:01"}), "--mac needs six hex bytes"},
      {With({"--mac", "02:00:00:00:01:zz"}), "--mac needs six hex bytes"},
      {With({"--mac", "03:00:00:00:01:25"}), "--mac must be a unicast"},
      {With({"--password", "thirteen-char"}), "--password is at most 12 bytes"},
      {With({"--name", std::string(33, 'n')}), "--name is at most 32 bytes"},
      {With({"--key-mode", "3"}), "--key-mode must be 1 or 2"},
      {With({"--key-length", "6"}), "--key-length must be 5 or 13"},
      {With({"--key", "5:00"}), "--key must be between 1 and 4"},
      {With({"--key", "1:0g"}), "--key needs 1 to 13 bytes"},
      {With({"--key", "1"}), "--key needs N:HEX"},
      {With({"--setting", "Value78=65536"}), "--setting Value78 must be between 0 and 65535"},
      {With({"--setting", "Setting75=16"}), "--setting Setting75 must be between 0 and 15"},
      {With({"--setting", "Nothing=1"}), "--setting needs NAME=VALUE"},
      {With({"--info-word", "0102"}), "--info-word needs 8 hex digits"},
      {With({"--refusal-result", "0"}), "--refusal-result must be between 1 and 65535"},
      {With({"--silent", "APDP,"}), "--silent needs 'all' or a comma-separated list"},
      {With({"--silent", "Bogus"}), "--silent needs 'all'"},
      {With({"--tftp-error", "3:2"}), "--tftp-error needs BLOCK:CODE:TEXT"},
      {With({"--tftp-error", "3:70000:x"}), "--tftp-error CODE must be between 0 and 65535"},
      {With({"--drop-ack", "-1"}), "--drop-ack needs a number"},
      {With({"--drop-data", "0"}), "--drop-data must be between 1 and 4294967295"},
      {With({"--duplicate-ack", "x"}), "--duplicate-ack needs a number"},
      {With({"--drop-last-data=1"}), "--drop-last-data takes no value"},
      {With({"--plain-ack=1"}), "--plain-ack takes no value"},
      {With({"--delay"}), "--delay needs a value (MS)"},
      {With({"--tftp-ack-delay", "60001"}), "--tftp-ack-delay must be between 0 and 60000"},
      {With({"--port", "0"}), "--port must be between 1 and 65535"},
  };
  // Every case must fail to parse, and its error text must contain the expected piece.
  for (const auto &[args, message] : cases) {
    auto parsed = ParseOptions(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message;
    EXPECT_NE(std::get<std::string>(parsed).find(message), std::string::npos)
        << "got: " << std::get<std::string>(parsed);
  }
}

// Every documented option must appear in the help text, indented by two spaces. Parsing it
// together with kRequired must never throw.
TEST(Options, EveryDocumentedOptionIsHandledAndShownByHelp) {
  const std::string help = HelpText();
  for (const auto &doc : OptionDocs()) {
    EXPECT_NE(help.find("  " + std::string(doc.name)), std::string::npos) << doc.name;
    std::vector<std::string> args = With({std::string(doc.name)});
    if (!doc.argument.empty())
      args.push_back("1"); // a value; it may be refused, but never unhandled
    // A refused value comes back as an error text, so only a throw fails here.
    EXPECT_NO_THROW(ParseOptions(args)) << doc.name;
  }
}

struct ProgramResult {
  // Stays -1 when popen fails or the program does not exit normally.
  int exitCode = -1;
  std::string output;
};

// A text as one word for the shell: in single quotes, each ' inside as '\''.
std::string ShellQuoted(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the simulator through the shell with stderr merged into stdout, then collects all its
// output and its exit status. arguments is not quoted, so the shell splits it into words.
ProgramResult RunSimulator(const std::string &arguments) {
  std::string command = ShellQuoted(HX300_SIM_PATH) + " " + arguments + " 2>&1";
  ProgramResult result;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  std::size_t n;
  // Reads until fread returns 0 at the end of output. pclose then waits for the program and
  // returns its status.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, n);
  int status = pclose(pipe);
  // A program ended by a signal is not WIFEXITED and is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Program, HelpExitsWithZeroAndBadArgumentsWithTwo) {
  auto help = RunSimulator("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("Usage: hx300-sim"), std::string::npos);
  // Only --ip is given, yet the key-mode message must be printed, prefixed with the program name,
  // along with exit code 2.
  auto bad = RunSimulator("--ip 192.168.1.225 --key-mode 7");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("hx300-sim: --key-mode must be 1 or 2"), std::string::npos)
      << bad.output;
}

} // namespace
} // namespace hx300sim
