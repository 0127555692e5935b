/*
 * Holds the table of exit codes with their meanings and turns it into help text. ExitCodeMeanings
 * hands out the table itself as a span. The argument-free ExitCodesHelp gathers every code from
 * the table and passes them to the overload. The overload walks the table in its own order and
 * keeps each entry whose code appears in the given list, so the printed order follows the table
 * whatever order the list has.
 */
#include "exit_codes.h"

#include "text_wrap.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Entries are in numeric order, which ExitCodeMeanings promises and the help prints. The array's
// size is deduced from the entries and reused to size the list in the argument-free ExitCodesHelp,
// so adding an entry here is enough to have it printed.
constexpr std::array kMeanings = {
    ExitCodeMeaning{ExitCode::Success, "success"},
    ExitCodeMeaning{ExitCode::LibraryFailure,
                    "libnald.so could not start (no UDP socket, no usable network interface)"},
    ExitCodeMeaning{ExitCode::Usage,
                    "usage error: a bad command line (check, upgrade: also no password, or a "
                    "password over 12 characters)"},
    ExitCodeMeaning{ExitCode::NoDevice,
                    "no device answered the search (check, upgrade: none from the address)"},
    ExitCodeMeaning{ExitCode::PasswordRefused, "the device refused the password"},
    ExitCodeMeaning{ExitCode::NoPasswordAnswer,
                    "the device did not answer the password check within the wait"},
    ExitCodeMeaning{ExitCode::ImageUnusable,
                    "the image is missing, a directory, unreadable or empty (or could not be "
                    "read during the upload: the device was told to discard it)"},
    ExitCodeMeaning{ExitCode::UploadTimeout,
                    "TFTP timeout: the device stopped answering during the upload"},
    ExitCodeMeaning{ExitCode::DeviceError, "TFTP error from the device (its text is shown)"},
    ExitCodeMeaning{ExitCode::OtherFailure, "any other failure (sockets, unusable replies)"},
    ExitCodeMeaning{ExitCode::ImageChanged,
                    "the image changed while it was being sent (cut short or grown); the "
                    "device was told to discard it"},
    ExitCodeMeaning{ExitCode::SeveralDevices,
                    "more than one device (hardware address) answered from the address; "
                    "nothing was sent to either"},
    ExitCodeMeaning{ExitCode::Unreachable,
                    "the device answered, but this PC's route to its address goes through a "
                    "gateway or leaves by another interface than the one it answered on: the "
                    "upload was not started"},
    ExitCodeMeaning{ExitCode::HungUp, "ended by SIGHUP (the terminal or SSH session closed)"},
    ExitCodeMeaning{ExitCode::Interrupted,
                    "interrupted by SIGINT (Ctrl-C); during an upload the device, once it had "
                    "answered, was told to discard the partial image"},
    ExitCodeMeaning{ExitCode::Quit, "ended by SIGQUIT (Ctrl-\\)"},
    ExitCodeMeaning{ExitCode::Terminated, "ended by SIGTERM"},
};

} // namespace

std::span<const ExitCodeMeaning> ExitCodeMeanings() {
  return kMeanings;
}

std::string ExitCodesHelp() {
  // One slot per table entry, filled with the entries' codes in table order.
  std::array<ExitCode, kMeanings.size()> every{};
  std::transform(kMeanings.begin(), kMeanings.end(), every.begin(),
                 [](const ExitCodeMeaning &entry) { return entry.code; });
  return ExitCodesHelp(every);
}

std::string ExitCodesHelp(std::span<const ExitCode> codes) {
  std::string text = "Exit codes:\n";
  for (const ExitCodeMeaning &entry : kMeanings) {
    // A linear search per entry. A requested code that is not in the table prints nothing, and a
    // code listed twice still prints once, because the loop runs over the table and not over the
    // list.
    if (std::find(codes.begin(), codes.end(), entry.code) == codes.end())
      continue;
    // For code 12 the number is "12", so three blanks lead it, giving "   12  " followed by the
    // meaning. The padding assumes at most five digits, and the largest code here has three.
    const std::string number = std::to_string(ToInt(entry.code));
    // The number right-aligned in five columns, two blanks, the meaning up to the
    // 80th column.
    text += std::string(5 - number.size(), ' ') + number + "  " +
            Wrapped(entry.meaning, 80 - 7, std::string(7, ' ')) + "\n";
  }
  return text;
}
