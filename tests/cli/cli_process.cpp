/*
 * Launches reflasher-cli, or a bash script around it, as a child process with a filtered
 * environment whose PATH starts with the recording arp folder, then collects its output and exit
 * status. The CliProcess constructor forks onto either a pseudo-terminal or two pipes. readSome
 * polls the streams still open and appends to out_ and err_, and waitForOutput and finish loop
 * over it against a deadline. finish reaps the child once and caches the result, so the destructor
 * kills and reaps only a child that finish never reaped.
 */
#include "cli_process.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

// The test process's own environment, copied as the base of the child's.
extern char **environ;

namespace clitest {
namespace {

// The script and calls() both join this name to folder(), so they use the same file.
constexpr const char *ArpCallsFile = "arp-calls.txt";

// PATH is dropped only to be added again with the arp folder in front. REFLASHER_PASSWORD is
// dropped so that a run has it only when its CliRun says so.
const std::set<std::string> &RemovedVariables() {
  static const std::set<std::string> removed{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                             "REFLASHER_PASSWORD", "PATH"};
  return removed;
}

// Order of entries: inherited variables minus the removed ones, then PATH, then the run's own
// variables.
std::vector<std::string> Environment(const CliRun &run, const ArpRecorder &arp) {
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='; an entry without '=' is compared whole, since
    // find gives npos and substr then takes everything.
    if (RemovedVariables().count(text.substr(0, text.find('='))) == 0)
      environment.push_back(text);
  }
  const char *path = std::getenv("PATH");
  std::string searchPath = "PATH=" + arp.folder().string();
  searchPath += ":";
  // Example: with PATH=/usr/bin this gives "PATH=<arp folder>:/usr/bin", so the script named arp
  // is found before any system arp; the fallback applies only when PATH is unset.
  searchPath += path != nullptr ? path : "/usr/bin:/bin";
  environment.push_back(searchPath);
  for (const auto &[name, value] : run.environment) {
    std::string variable = name + '=';
    variable += value;
    environment.push_back(std::move(variable));
  }
  return environment;
}

// The pointers point into `texts`, which must outlive them and must not be resized. The trailing
// null is what execve needs to end argv and envp.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string &text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' right before '\n' is dropped; a lone '\r' stays in the line. Example: "a\r\nb"
    // gives {"a", "b"}.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue; // the terminal's line end: the '\n' ends the line
    if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  // A last line without a line end is kept, but none is added for a trailing "\n": "a\n" gives
  // {"a"}, "" gives {}, and "a\n\nb" keeps the empty middle line.
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

std::vector<std::string> CliResult::lines() const {
  return SplitLines(out);
}

std::string CliResult::lastLine() const {
  const auto all = lines();
  return all.empty() ? "" : all.back();
}

ArpRecorder::ArpRecorder() {
  const std::filesystem::path script = folder() / "arp";
  // "$*" joins the arguments with spaces. ${REFLASHER_PASSWORD+set} is non-empty whenever the
  // variable exists, even empty, so " +password" marks any call that received it.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "line=\"$*\"\n"
                        << "[ -n \"${REFLASHER_PASSWORD+set}\" ] && line=\"$line +password\"\n"
                        << "echo \"$line\" >>'" << (folder() / ArpCallsFile).string() << "'\n";
  // Without the execute bit, the PATH lookup would skip the script.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// The whole file is reread each round. Returns as soon as `expected` lines exist (at once for 0),
// otherwise whatever is there after about 2 s.
std::vector<std::string> ArpRecorder::calls(std::size_t expected) const {
  std::vector<std::string> calls;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  do {
    calls.clear();
    std::ifstream record(folder() / ArpCallsFile);
    for (std::string line; std::getline(record, line);)
      calls.push_back(line);
    if (calls.size() >= expected)
      break;
    usleep(20000);
  } while (std::chrono::steady_clock::now() < deadline);
  return calls;
}

CliProcess::CliProcess(const CliRun &run, const ArpRecorder &arp) : terminal_(run.terminal) {
  const std::string program = testsupport::BuiltProgram("reflasher-cli");
  std::vector<std::string> args{program};
  // bash -c takes the next word, "bash", as $0, so the run's args become $1, $2 and so on.
  if (!run.bashScript.empty())
    args = {"/bin/bash", "-c", run.bashScript, "bash"};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<std::string> environment = Environment(run, arp);
  environment.push_back("CLI=" + program);
  // Both pointer arrays are built before fork, so the child only calls execve and does not
  // allocate.
  std::vector<char *> argv = Pointers(args);
  std::vector<char *> envp = Pointers(environment);

  if (terminal_) {
    int master = -1;
    // forkpty gives the child a new session with the terminal as its standard streams, which also
    // makes it a process-group leader; the parent reads and writes the master side.
    pid_ = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      // 127 reports a failed execve; _exit skips the atexit handlers and stream flushing the child
      // inherited from the test process.
      _exit(127);
    }
    outFd_ = master;
  } else {
    int out[2];
    int err[2];
    // O_CLOEXEC closes the child's extra copies of the pipe ends at exec; the descriptors made by
    // dup2 do not carry the flag, so they survive.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      // Its own process group, with the child's pid as the group id, lets kill(-pid_) reach a
      // shell's children too.
      setpgid(0, 0);
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    // The parent closes its write ends, so read sees end-of-file once the child and everything it
    // started close theirs.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
}

CliProcess::~CliProcess() {
  if (!finished_) {
    kill(-pid_, SIGKILL); // a shell's children too
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0)
    close(outFd_);
  if (errFd_ >= 0)
    close(errFd_);
}

bool CliProcess::readSome(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  if (outFd_ >= 0)
    fds.push_back(pollfd{outFd_, POLLIN, 0});
  if (errFd_ >= 0)
    fds.push_back(pollfd{errFd_, POLLIN, 0});
  if (fds.empty())
    return false;
  // After EINTR every revents is 0, so the loop skips all streams and the call still reports them
  // open.
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0 && errno != EINTR)
    return false;
  for (const pollfd &p : fds) {
    if (p.revents == 0)
      continue;
    char chunk[4096];
    // At most one 4096-byte chunk per ready stream per call; callers loop.
    const ssize_t n = read(p.fd, chunk, sizeof chunk);
    if (n > 0) {
      (p.fd == outFd_ ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // The end of a pipe; on a terminal EIO once the program has closed its side.
    close(p.fd);
    (p.fd == outFd_ ? outFd_ : errFd_) = -1;
  }
  // A poll timeout with no data still returns true while a stream is open.
  return outFd_ >= 0 || errFd_ >= 0;
}

bool CliProcess::waitForOutput(const std::string &text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The whole buffer is searched each round, so text split across two reads is still found.
  while (out_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left))
      return out_.find(text) != std::string::npos;
  }
  return true;
}

void CliProcess::type(const std::string &text) {
  ASSERT_TRUE(terminal_) << "typing needs the terminal";
  ASSERT_EQ(write(outFd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void CliProcess::signal(int number) {
  // Only the direct child; with a bashScript, that is the shell alone.
  kill(pid_, number);
}

void CliProcess::signalGroup(int number) {
  kill(-pid_, number);
}

CliResult CliProcess::finish(std::chrono::milliseconds timeout) {
  // A second call returns the cached result without touching the process.
  if (finished_)
    return result_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "reflasher-cli did not end in time; killing it. Output so far:\n" << out_;
      // Only the direct child is killed here; waitpid below still reaps it.
      kill(pid_, SIGKILL);
      break;
    }
    // Capped at 500 ms so that the terminal's end-of-program check runs regularly.
    open = readSome(std::min<std::chrono::milliseconds>(left, 500ms));
    // On a terminal the output may stay open after the program (a process that
    // kept the terminal); the program's end is what counts.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so the waitpid below still gets its status.
    if (terminal_ &&
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      while (readSome(100ms)) {
      }
      break;
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  finished_ = true;
  // A signal death gives exitCode -1 and sets signal instead.
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result_.out = out_;
  result_.err = err_;
  return result_;
}

CliResult RunCli(const CliRun &run, const ArpRecorder &arp) {
  CliProcess process(run, arp);
  // finished_ is set by now, so the destructor only closes descriptors.
  return process.finish();
}

} // namespace clitest
