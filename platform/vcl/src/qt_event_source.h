// The Qt backend of the stand-in's event source: while a message loop waits, Qt
// handles its own events (windows, timers) and the sockets registered for read
// notifications, each through a QSocketNotifier.
#pragma once

#include "win32/event_source.h"

#include <QObject>
#include <QSocketNotifier>

#include <map>

namespace vcl {

class QtEventSource final : public QObject, public win32::EventSource {
public:
  QtEventSource() = default;

  // A notifier per descriptor, made the first time the descriptor is watched and
  // then only enabled and disabled. When the descriptor is readable the notifier
  // disarms itself and hands it to the stand-in, which posts the notification.
  void watch(int fd, bool enabled) override;
  // QCoreApplication::processEvents: without waiting for 0, waiting for more
  // events otherwise (at most timeoutMs milliseconds for a positive timeout).
  void process(int timeoutMs) override;
  // Wakes Qt's event dispatcher, ending a wait in process().
  void wakeUp() override;

private:
  std::map<int, QSocketNotifier *> notifiers_; // owned as children
};

} // namespace vcl
