// The command line of hx300-sim: what the device is, how it reports itself, how its
// TFTP server behaves, which faults it commits and where the log goes.
#pragma once

#include "management/device_identity.h"
#include "management/device_state.h"
#include "management/faults.h"
#include "tftp/tftp_settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hx300sim {

struct Options {
  DeviceIdentity identity;
  DeviceState state;
  ManagementFaults managementFaults;
  TftpSettings tftp;
  TftpFaults tftpFaults;
  std::filesystem::path store;
  std::optional<std::string> logFile;
  bool help = false;
};

// One option of the command line, for parsing and for --help.
struct OptionDoc {
  std::string_view name;     // "--ip"
  std::string_view argument; // "ADDR", empty for a flag
  std::string_view help;
};

// Every option, in the order --help shows them.
const std::vector<OptionDoc> &OptionDocs();
std::string HelpText();

// Reads the arguments (without the program name). The text is a message for the user
// when they are not valid. Values go as "--name VALUE" or "--name=VALUE".
std::variant<Options, std::string> ParseOptions(const std::vector<std::string> &args);

} // namespace hx300sim
