/*
 * Lets the message loop's waits drive Qt. watch arms one read notifier per descriptor, and each
 * reports readability through win32::SocketReadable. process runs Qt's event handling, and wakeUp
 * ends a wait from elsewhere.
 */
#include "qt_event_source.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

namespace vcl {

void QtEventSource::watch(int fd, bool enabled) {
  QSocketNotifier *&notifier = notifiers_[fd];
  if (notifier == nullptr) {
    if (!enabled)
      return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [notifier, fd] {
      // Disarming on activation stops a descriptor that stays readable from firing again until
      // watch enables it.
      notifier->setEnabled(false);
      win32::SocketReadable(fd);
    });
  }
  notifier->setEnabled(enabled);
}

void QtEventSource::process(int timeoutMs) {
  if (timeoutMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // The timer only supplies an event that ends the wait after timeoutMs; a negative timeout starts
  // none and waits indefinitely.
  QTimer limit;
  if (timeoutMs > 0) {
    limit.setSingleShot(true);
    limit.start(timeoutMs);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventSource::wakeUp() {
  if (QCoreApplication *app = QCoreApplication::instance())
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
      dispatcher->wakeUp();
}

} // namespace vcl
