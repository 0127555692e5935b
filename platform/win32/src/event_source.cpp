// The event source: the built-in poll() backend, the read-notification registry of
// WSAAsyncSelect, and the wait that every message loop uses.
#include <winsock2.h>

#include "registry.h"
#include "win32/event_source.h"
#include "win32/wsa_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace win32 {
namespace {

// Waits with poll() on the armed sockets and on an eventfd that a post writes to.
class PollEventSource final : public EventSource {
public:
  // If eventfd fails, wakeFd_ stays -1: wakeUp then writes nothing, and poll() ignores an entry
  // whose descriptor is negative.
  PollEventSource() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PollEventSource() override {
    if (wakeFd_ >= 0)
      close(wakeFd_);
  }
  PollEventSource(const PollEventSource &) = delete;
  PollEventSource &operator=(const PollEventSource &) = delete;

  // The set is shared between threads that call watch and the thread waiting in process, hence the
  // lock.
  void watch(int fd, bool enabled) override {
    std::lock_guard lock(mutex_);
    if (enabled)
      watched_.insert(fd);
    else
      watched_.erase(fd);
  }

  // The watched set is copied under the lock and poll() runs without it, so SocketReadable can
  // call watch from inside this loop without deadlocking.
  void process(int timeoutMs) override {
    std::vector<pollfd> fds;
    {
      std::lock_guard lock(mutex_);
      fds.reserve(watched_.size() + 1);
      for (int fd : watched_)
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    int wait = timeoutMs;
    // With a message already queued, the poll only collects what is ready now and does not block.
    if (wait != 0 && MessageWaiting())
      wait = 0;
    int ready = ::poll(fds.data(), fds.size(), wait);
    // A timeout, or an error such as an interrupted wait, returns with nothing handled;
    // WaitForMessage loops and asks again.
    if (ready <= 0)
      return;
    for (const pollfd &p : fds) {
      if (p.revents == 0)
        continue;
      if (p.fd == wakeFd_) {
        // Reading the eventfd resets its counter to zero, so several posts made before this point
        // end only one wait.
        eventfd_t value;
        eventfd_read(wakeFd_, &value);
      } else {
        SocketReadable(p.fd);
      }
    }
  }

  void wakeUp() override {
    if (wakeFd_ >= 0)
      eventfd_write(wakeFd_, 1);
  }

private:
  std::mutex mutex_;
  std::set<int> watched_;
  int wakeFd_;
};

// armed means the socket is being watched and its next readability will post exactly one message.
struct Registration {
  HWND hwnd = nullptr;
  UINT message = 0;
  bool armed = false;
};

// A null source selects the built-in poll() backend.
struct Registry {
  std::mutex mutex;
  std::map<int, Registration> sockets;
  EventSource *source = nullptr;
};

Registry &registry() {
  static Registry r;
  return r;
}

PollEventSource &pollSource() {
  static PollEventSource source;
  return source;
}

// Calls watch only on a real transition, and only for a registered socket; the call is made after
// the registry lock is released.
void arm(int fd, bool armed) {
  Registry &r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.sockets.find(fd);
    if (it == r.sockets.end() || it->second.armed == armed)
      return;
    it->second.armed = armed;
  }
  CurrentEventSource().watch(fd, armed);
}

} // namespace

// The armed flags stay set throughout: sockets stop being watched by the old backend, the pointer
// is swapped, and the new backend watches them. Storing `source` itself, null included, is what
// later selects the poll() backend.
void InstallEventSource(EventSource *source) {
  EventSource &previous = CurrentEventSource();
  EventSource &next = source != nullptr ? *source : static_cast<EventSource &>(pollSource());
  if (&previous == &next)
    return;
  std::vector<int> armed;
  ForEachArmedSocket([&](int fd) { armed.push_back(fd); });
  for (int fd : armed)
    previous.watch(fd, false);
  {
    std::lock_guard lock(registry().mutex);
    registry().source = source;
  }
  for (int fd : armed)
    next.watch(fd, true);
}

// The reference is used after the lock is released, so an installed backend must outlive every use
// of it.
EventSource &CurrentEventSource() {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  return r.source != nullptr ? *r.source : static_cast<EventSource &>(pollSource());
}

// The descriptors are collected under the lock and visited without it, so `visit` may call watch
// or arm.
void ForEachArmedSocket(const std::function<void(int)> &visit) {
  std::vector<int> armed;
  {
    std::lock_guard lock(registry().mutex);
    for (const auto &[fd, reg] : registry().sockets)
      if (reg.armed)
        armed.push_back(fd);
  }
  for (int fd : armed)
    visit(fd);
}

// Clearing armed before posting gives one message per readiness; the socket stays silent until
// WSARecvFromReady re-arms it. A call for a socket that was cancelled or already disarmed is
// ignored.
void SocketReadable(int fd) {
  Registration reg;
  {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.sockets.find(fd);
    if (it == r.sockets.end() || !it->second.armed)
      return;
    it->second.armed = false;
    reg = it->second;
  }
  CurrentEventSource().watch(fd, false);
  PostMessageA(reg.hwnd, reg.message, static_cast<WPARAM>(fd), WSAMAKESELECTREPLY(FD_READ, 0));
}

// A negative timeout waits without a deadline. The loop repeats because process can return without
// any message, for example after handling a socket or a spurious wake; with timeoutMs 50 and 30 ms
// gone, the next wait gets the remaining 20.
bool WaitForMessage(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (MessageWaiting())
      return true;
    int remaining = -1;
    if (timeoutMs >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Past the deadline, one last non-blocking pass still handles whatever has become ready.
      if (left <= 0) {
        CurrentEventSource().process(0);
        return MessageWaiting();
      }
      remaining = static_cast<int>(left);
    }
    CurrentEventSource().process(remaining);
  }
}

} // namespace win32

extern "C" {

// getsockopt(SO_TYPE) succeeds only on a socket, which screens out other descriptors. Any earlier
// registration is removed first, so a new call replaces it and lEvent 0 cancels it; a rejected
// lEvent therefore also leaves the socket unregistered.
int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  win32::arm(s, false);
  {
    std::lock_guard lock(win32::registry().mutex);
    win32::registry().sockets.erase(s);
  }
  if (lEvent == 0)
    return 0;
  if ((lEvent & ~FD_READ) != 0) {
    WSASetLastError(WSAEINVAL); // only read notifications are provided
    return SOCKET_ERROR;
  }
  {
    std::lock_guard lock(win32::registry().mutex);
    // The entry starts unarmed so that the following arm sees a transition and tells the backend
    // to watch.
    win32::registry().sockets[s] = win32::Registration{hWnd, wMsg, false};
  }
  win32::arm(s, true);
  return 0;
}

int WINAPI WSARecvFromReady(SOCKET s, char *buf, int len, int flags, void *from, int *fromlen) {
  socklen_t addrLen = fromlen != nullptr ? static_cast<socklen_t>(*fromlen) : 0;
  // MSG_TRUNC makes the call report the datagram's whole length, so that a datagram
  // longer than the buffer fails with WSAEMSGSIZE (the buffer holding its first
  // bytes), as on the platform.
  ssize_t n = ::recvfrom(s, buf, static_cast<size_t>(len), flags | MSG_DONTWAIT | MSG_TRUNC,
                         static_cast<sockaddr *>(from), from != nullptr ? &addrLen : nullptr);
  // errno is saved because arm may run calls that overwrite it before it is translated.
  const int savedErrno = errno;
  // The socket is re-armed even after a failed receive, such as an empty queue, so further
  // datagrams still bring notifications.
  win32::arm(s, true);
  if (n < 0) {
    WSASetLastError(win32::WsaErrorFromErrno(savedErrno));
    return SOCKET_ERROR;
  }
  // With MSG_TRUNC, n is the datagram's full length: a 600-byte datagram read into a 512-byte
  // buffer gives n = 600, leaves its first 512 bytes in buf and fails here.
  if (n > len) {
    WSASetLastError(WSAEMSGSIZE);
    return SOCKET_ERROR;
  }
  if (fromlen != nullptr)
    *fromlen = static_cast<int>(addrLen);
  return static_cast<int>(n);
}

int WINAPI closesocket(SOCKET s) {
  // Cancelling first drops the registration, so a later socket that reuses the number gets no
  // stale notifications.
  WSAAsyncSelect(s, nullptr, 0, 0);
  if (::close(s) != 0) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  return 0;
}

} // extern "C"

namespace win32 {

int WsaErrorFromErrno(int error) {
  switch (error) {
  case EAGAIN:
    return WSAEWOULDBLOCK;
  case EMSGSIZE:
    return WSAEMSGSIZE;
  case ECONNREFUSED:
    return WSAECONNRESET;
  case EBADF:
  case ENOTSOCK:
    return WSAENOTSOCK;
  case EINVAL:
    return WSAEINVAL;
  case EACCES:
    return WSAEACCES;
  case ENETUNREACH:
    return WSAENETUNREACH;
  case EHOSTUNREACH:
    return WSAEHOSTUNREACH;
  case EMFILE:
  case ENFILE:
    return WSAEMFILE;
  case ENOBUFS:
  case ENOMEM:
    return WSAENOBUFS;
  default:
    // Other errno values keep their number offset by 10000, so 4 becomes 10004.
    return 10000 + error;
  }
}

} // namespace win32

extern "C" {

// Sockets errors share the thread's last error with every other call.
int WINAPI WSAGetLastError(void) {
  return static_cast<int>(GetLastError());
}
void WINAPI WSASetLastError(int iError) {
  SetLastError(static_cast<DWORD>(iError));
}

} // extern "C"
