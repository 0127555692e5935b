// Starting a program through the shell: a detached child process that the
// caller never waits for and never has to reap.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What a started program's instance handle looks like: any value above 32.
constexpr INT_PTR StartedResult = 42;

// The search path that execvp uses when PATH is not set.
constexpr const char *DefaultSearchPath = "/bin:/usr/bin";

// How many descriptors the child walks through when the kernel cannot mark them
// all close-on-exec at once.
constexpr rlim_t MaxDescriptors = rlim_t{1} << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char LowerCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerCase(a[i]) != LowerCase(b[i]))
      return false;
  return true;
}

// Splits a parameter text into arguments by the usual command-line rule: blanks
// separate arguments, double quotes group blanks into one argument (and "" is an
// empty argument), a backslash escapes a quote, and 2n backslashes before a quote
// stand for n backslashes. Backslashes elsewhere are ordinary characters.
std::vector<std::string> SplitParameters(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!quoted && IsBlank(c)) {
      if (inArgument)
        arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      std::size_t count = 0;
      while (i < text.size() && text[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current += '"';
          ++i;
        } // an even count leaves the quote to open or close a group
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"')
      quoted = !quoted;
    else
      current += c;
    ++i;
  }
  if (inArgument)
    arguments.push_back(std::move(current));
  return arguments;
}

// Everything the child needs, prepared before the fork: between fork and exec
// only async-signal-safe calls are allowed, so nothing there may allocate.
struct LaunchPlan {
  struct Candidate {
    std::string path;
    const char *argument0;
  };

  std::string name;         // the program name as given
  std::string strippedName; // without ".exe", or empty
  std::vector<std::string> parameters;
  std::vector<Candidate> candidates; // tried in order, like execvp's path search
  std::vector<char *> argv;          // argv[0] is set per candidate in the child
  std::vector<char *> shellArgv;     // for a script without "#!": /bin/sh, path, parameters
  std::string directory;
  int descriptorLimit = 0; // for the fallback of close_range
};

void AddCandidates(LaunchPlan &plan, const std::string &name) {
  if (name.find('/') != std::string::npos) {
    plan.candidates.push_back({name, name.c_str()});
    return;
  }
  const char *env = std::getenv("PATH");
  std::string_view searchPath = env != nullptr ? env : DefaultSearchPath;
  while (true) {
    const std::size_t colon = searchPath.find(':');
    const std::string_view entry = searchPath.substr(0, colon);
    // An empty entry stands for the current directory.
    std::string path = entry.empty() ? std::string(".") : std::string(entry);
    path += '/';
    path += name;
    plan.candidates.push_back({std::move(path), name.c_str()});
    if (colon == std::string_view::npos)
      break;
    searchPath.remove_prefix(colon + 1);
  }
}

void PreparePlan(LaunchPlan &plan, LPCSTR file, LPCSTR parameters, LPCSTR directory) {
  plan.name = file;
  constexpr std::string_view Extension = ".exe";
  if (plan.name.size() > Extension.size() &&
      EqualsIgnoringCase(std::string_view(plan.name).substr(plan.name.size() - Extension.size()),
                         Extension))
    plan.strippedName = plan.name.substr(0, plan.name.size() - Extension.size());
  plan.parameters = SplitParameters(parameters != nullptr ? parameters : "");
  if (directory != nullptr)
    plan.directory = directory;

  AddCandidates(plan, plan.name);
  if (!plan.strippedName.empty())
    AddCandidates(plan, plan.strippedName);

  plan.argv.push_back(nullptr);
  plan.shellArgv.push_back(const_cast<char *>("/bin/sh"));
  plan.shellArgv.push_back(nullptr);
  for (std::string &parameter : plan.parameters) {
    plan.argv.push_back(parameter.data());
    plan.shellArgv.push_back(parameter.data());
  }
  plan.argv.push_back(nullptr);
  plan.shellArgv.push_back(nullptr);

  rlimit limit{};
  const rlim_t allowed = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : MaxDescriptors;
  plan.descriptorLimit = static_cast<int>(std::min<rlim_t>(allowed, MaxDescriptors));
}

// The shell's result for a failed step of the start.
int ResultForErrno(int error, bool changingDirectory) {
  switch (error) {
  case ENOENT:
    return changingDirectory ? SE_ERR_PNF : SE_ERR_FNF;
  case ENOTDIR:
  case ELOOP:
  case ENAMETOOLONG:
    return SE_ERR_PNF;
  case ENOMEM:
  case EAGAIN:
  case E2BIG:
    return SE_ERR_OOM;
  default:
    return SE_ERR_ACCESSDENIED;
  }
}

// In the child: reports why the program could not be started and ends.
[[noreturn]] void Fail(int reportFd, int result) {
  ssize_t written;
  do {
    written = write(reportFd, &result, sizeof result);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

// In the grandchild: sets up the process and replaces it with the program.
// Only async-signal-safe calls from here on.
[[noreturn]] void RunProgram(LaunchPlan &plan, int reportFd) {
  // Descriptors 0 to 2 are about to be replaced; keep the report pipe above them.
  if (reportFd < 3)
    reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);

  // The program runs hidden, as with a console of its own that nobody sees:
  // it reads nothing and its messages do not mix with the caller's output.
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (null != fd)
        dup2(null, fd);
    if (null > 2)
      close(null);
  }
  // The caller's sockets and files stay with the caller.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < plan.descriptorLimit; ++fd)
      fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0)
    Fail(reportFd, ResultForErrno(errno, true));

  // The path search of execvp: a candidate that is missing or not executable
  // lets the search go on; a file without "#!" runs under /bin/sh.
  bool deniedSeen = false;
  int lastError = ENOENT;
  for (LaunchPlan::Candidate &candidate : plan.candidates) {
    plan.argv[0] = const_cast<char *>(candidate.argument0);
    execve(candidate.path.c_str(), plan.argv.data(), environ);
    lastError = errno;
    if (lastError == ENOEXEC) {
      plan.shellArgv[1] = candidate.path.data();
      execve(plan.shellArgv[0], plan.shellArgv.data(), environ);
      lastError = errno;
      break;
    }
    if (lastError == EACCES) {
      deniedSeen = true;
      continue;
    }
    if (lastError != ENOENT && lastError != ENOTDIR && lastError != ESTALE && lastError != ENODEV &&
        lastError != ETIMEDOUT)
      break;
  }
  Fail(reportFd, ResultForErrno(deniedSeen ? EACCES : lastError, false));
}

// The result is a number in the shape of an instance handle, never dereferenced.
HINSTANCE AsInstance(INT_PTR value) {
  return reinterpret_cast<HINSTANCE>(value); // NOLINT(performance-no-int-to-ptr)
}

HINSTANCE Failed(int result) {
  SetLastError(static_cast<DWORD>(result));
  return AsInstance(result);
}

} // namespace

extern "C" {

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, int) {
  if (lpOperation != nullptr && *lpOperation != '\0' && !EqualsIgnoringCase(lpOperation, "open"))
    return Failed(SE_ERR_NOASSOC);
  if (lpFile == nullptr || *lpFile == '\0')
    return Failed(SE_ERR_FNF);

  LaunchPlan plan;
  try {
    PreparePlan(plan, lpFile, lpParameters, lpDirectory);
  } catch (const std::bad_alloc &) {
    return Failed(SE_ERR_OOM);
  }

  // The grandchild reports a failed start through this pipe; a successful exec
  // closes it without a word.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return Failed(SE_ERR_OOM);

  // Two forks: the intermediate child ends at once and is reaped here, so the
  // program becomes a child of the system's reaper and leaves no zombie behind,
  // without a SIGCHLD handler that would disturb the caller's own waitpid.
  const pid_t child = fork();
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0)
      RunProgram(plan, report[1]);
    if (grandchild < 0)
      Fail(report[1], SE_ERR_OOM);
    _exit(0);
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return Failed(SE_ERR_OOM);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }

  int result = 0;
  ssize_t received;
  do {
    received = read(report[0], &result, sizeof result);
  } while (received < 0 && errno == EINTR);
  close(report[0]);
  if (received == static_cast<ssize_t>(sizeof result))
    return Failed(result);
  return AsInstance(StartedResult);
}

} // extern "C"
