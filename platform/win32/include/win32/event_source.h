// Where the message loops get their work besides posted messages: sockets that
// were registered for read notifications, and (with the Qt backend) the GUI
// toolkit's own events. One backend is installed per process; the default waits
// with poll() and needs no toolkit.
#pragma once

#include <functional>

namespace win32 {

class EventSource {
public:
  virtual ~EventSource() = default;

  // Starts or stops watching a descriptor for readability. When a watched
  // descriptor is readable, the backend calls win32::SocketReadable(fd), which
  // stops watching it until the next receive re-arms it.
  virtual void watch(int fd, bool enabled) = 0;

  // Handles whatever is pending (readable sockets, toolkit events). With a
  // timeout other than 0, and nothing pending, first waits up to timeoutMs
  // milliseconds (-1: without limit) for something to arrive, a posted message
  // included (see wakeUp).
  virtual void process(int timeoutMs) = 0;

  // Ends a wait in process(); called when a message is posted.
  virtual void wakeUp() = 0;
};

// Installs a backend (nullptr: back to the built-in poll() backend). Sockets
// watched at that moment are handed over to the new backend.
void InstallEventSource(EventSource *source);
EventSource &CurrentEventSource();

// Called by a backend when a watched descriptor became readable.
void SocketReadable(int fd);

// Descriptors currently armed for a read notification, for a backend that is
// being installed.
void ForEachArmedSocket(const std::function<void(int)> &visit);

// Waits until a message is in the queue or timeoutMs have passed, handling
// sockets and toolkit events meanwhile. Returns true when a message waits.
bool WaitForMessage(int timeoutMs);

} // namespace win32
