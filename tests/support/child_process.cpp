/*
 * Starts a program as a child process, waits for it to end, and returns its exit code with
 * everything it wrote to standard output and error. All allocation happens before fork, so the
 * child only redirects, closes descriptors, runs the optional hook and calls execve. Output goes
 * to two anonymous memory files rather than pipes, so a child that writes a lot never blocks on a
 * full pipe while the parent sits in waitpid. The parent reads both files back from the start only
 * after the child has ended.
 */
#include "child_process.h"

#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

extern char **environ;

namespace testsupport {
namespace {

std::string readAll(int fd) {
  std::string text;
  // The child's writes moved the shared file offset to the end, so the file is rewound before
  // reading; the descriptor is closed afterwards.
  lseek(fd, 0, SEEK_SET);
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(fd);
  return text;
}

} // namespace

std::string BuiltProgram(const std::string &name) {
  char self[PATH_MAX];
  // readlink does not add a terminating zero, so one byte is kept spare and the length it returns
  // is used instead.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    throw std::runtime_error("cannot find the running test program");
  std::string dir(self, static_cast<size_t>(n));
  // Keeps the directory up to and including the last '/': "/build/tests/t" with name "p" gives
  // "/build/tests/p".
  return dir.substr(0, dir.rfind('/') + 1) + name;
}

ProgramResult RunProgram(const std::vector<std::string> &argv,
                         const std::vector<std::pair<std::string, std::string>> &environment,
                         const std::function<void()> &inChild) {
  // Everything the child needs is prepared before the fork.
  std::vector<std::string> envText;
  // Inherited variables whose name also appears in `environment` are dropped, and the given pairs
  // are appended after, so with PATH in both only the given PATH reaches the child.
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const auto &added) { return added.first == name; });
    if (!replaced)
      envText.push_back(entry);
  }
  for (const auto &[name, value] : environment)
    envText.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (auto &e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char *> argp;
  for (auto &a : args)
    argp.push_back(a.data());
  argp.push_back(nullptr);

  // MFD_CLOEXEC affects only these descriptors; the dup2 copies on 1 and 2 do not carry it, so the
  // program keeps its output after execve.
  const int out = memfd_create("stdout", MFD_CLOEXEC);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  if (out < 0 || err < 0)
    throw std::runtime_error("memfd_create failed");
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Closes every descriptor from 3 upward, including the two memory files' original numbers, so
    // the child inherits only 0, 1 and 2.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (inChild)
      inChild();
    // execve does not search PATH, so argv[0] must be a path to the program, such as one from
    // BuiltProgram.
    execve(argp[0], argp.data(), envp.data());
    // 127 is the exit code when the program could not be started.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramResult result;
  // A child ended by a signal reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readAll(out);
  result.err = readAll(err);
  return result;
}

} // namespace testsupport
