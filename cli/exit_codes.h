// The exit codes of reflasher-cli: one per way a run can end, so that a script can
// act on the outcome without reading the text.
#pragma once

#include <span>
#include <string>

enum class ExitCode : int {
  Success = 0,
  LibraryFailure = 1,   // libnald.so could not load or start
  Usage = 2,            // the command line, or the password, is not usable
  NoDevice = 3,         // no device answered the search from the address
  PasswordRefused = 4,  // the device refused the password
  NoPasswordAnswer = 5, // the device did not answer the password check in time
  ImageUnusable = 6,    // the image is missing, a directory, unreadable or empty
  UploadTimeout = 7,    // the device stopped answering during the upload
  DeviceError = 8,      // the device ended the upload with a TFTP error
  OtherFailure = 9,     // anything else (a socket failure, an unusable reply)
  ImageChanged = 10,    // the image's size changed while it was being sent
  SeveralDevices = 11,  // more than one device answered from the address
  Unreachable = 12,     // the device answered, but this PC has no address in its subnet
  HungUp = 129,         // SIGHUP (the terminal or SSH session closed)
  Interrupted = 130,    // SIGINT (Ctrl-C)
  Quit = 131,           // SIGQUIT (Ctrl-\)
  Terminated = 143,     // SIGTERM
};

struct ExitCodeMeaning {
  ExitCode code;
  const char *meaning;
};

// Every exit code with what it means, in numeric order.
std::span<const ExitCodeMeaning> ExitCodeMeanings();

// The table of exit codes as the help text shows it: every one, or those given.
std::string ExitCodesHelp();
std::string ExitCodesHelp(std::span<const ExitCode> codes);

constexpr int ToInt(ExitCode code) {
  return static_cast<int>(code);
}
