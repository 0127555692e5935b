/*
 * Gets the device password from the first source that exists: the file, then REFLASHER_PASSWORD,
 * then a prompt when standard input is a terminal. PasswordFits checks every result the same way.
 * File and prompt input pass through WithoutLineEnd, so a CRLF line end gives the same password as
 * LF. During the prompt, EchoOff turns echo off for the lifetime of a scope, so the terminal is
 * restored before an interrupt is rethrown.
 */
#include "password_source.h"

#include "core/device_requests.h"
#include "failure.h"
#include "signals.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// getline has already removed the '\n'; this drops one trailing '\r', so "secret\r\n" gives
// "secret".
std::string WithoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

std::string FromFile(const std::string &path) {
  std::error_code ignored;
  // A directory gets its own message instead of a generic read error.
  if (std::filesystem::is_directory(path, ignored))
    throw Failure(ExitCode::Usage, "cannot read the password file " + path + ": is a directory");
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw Failure(ExitCode::Usage,
                  "cannot read the password file " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(file, line);
  // Only a hard read error fails. An empty file gives an empty password, which is then accepted or
  // refused by PasswordFits.
  if (file.bad())
    throw Failure(ExitCode::Usage, "cannot read the password file " + path);
  return WithoutLineEnd(line);
}

// Echo stays off while it lives; the terminal's settings come back with it.
class EchoOff {
public:
  explicit EchoOff(int fd) : fd_(fd) {
    // If stdin's settings cannot be read, nothing is changed and the destructor restores nothing.
    if (tcgetattr(fd_, &saved_) != 0)
      return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the Enter key's newline, so the next output starts on a fresh line.
    // TCSAFLUSH also discards anything typed before the prompt appeared.
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_)
      tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Retries after EINTR and continues after partial writes; any other error or a zero-byte write
// silently stops.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string FromPrompt() {
  std::string password;
  {
    EchoOff echoOff(STDIN_FILENO);
    WriteAll(STDERR_FILENO, "Password: ");
    for (;;) {
      char c = 0;
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      // A signal interrupts read(). A pending Ctrl-C or SIGTERM ends the input; any other signal
      // just retries.
      if (n < 0 && errno == EINTR) {
        if (PendingInterrupt() != 0)
          break;
        continue;
      }
      // End of input (n == 0) or a read error ends the password with whatever was typed so far.
      if (n <= 0 || c == '\n')
        break;
      password += c;
    }
  }
  // After an interrupt no Enter was echoed, so a newline is written here.
  if (PendingInterrupt() != 0)
    WriteAll(STDERR_FILENO, "\n"); // what follows starts on a line of its own
  ThrowIfInterrupted();
  return WithoutLineEnd(password);
}

} // namespace

std::string ReadPassword(const std::optional<std::string> &passwordFile) {
  std::string password;
  if (passwordFile) {
    password = FromFile(*passwordFile);
  } else if (const char *variable = std::getenv(PasswordVariable); variable != nullptr) {
    password = variable;
    // The value is copied before the variable is unset. A set but empty variable gives an empty
    // password.
    unsetenv(PasswordVariable);
  } else if (isatty(STDIN_FILENO) != 0) {
    password = FromPrompt();
  } else {
    throw Failure(ExitCode::Usage, std::string("no password: give --password-file FILE or set ") +
                                       PasswordVariable +
                                       " (the prompt needs a terminal on standard input)");
  }
  if (!PasswordFits(password))
    throw Failure(ExitCode::Usage, PasswordTooLongMessage);
  return password;
}
