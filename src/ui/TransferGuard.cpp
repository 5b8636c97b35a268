#include "ui/TransferGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace {

// A click, a key, the wheel, a touch, a pen, a drop: what the user gives the window.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

TTransferGuard::TTransferGuard(QWidget& window) : FWindow(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

TTransferGuard::~TTransferGuard() {
  KeepAlive();
  QCoreApplication::instance()->removeEventFilter(this);
}

void TTransferGuard::KeepAlive() {
  // All events, not ExcludeUserInputEvents: that would keep the input for after the transfer.
  // The filter drops it here instead.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TTransferGuard::InWindow(QObject* object) const {
  if (object->isWidgetType()) {
    return static_cast<QWidget*>(object)->window() == &FWindow;
  }
  return object->isWindowType() && object == FWindow.windowHandle();
}

bool TTransferGuard::eventFilter(QObject* watched, QEvent* event) {
  return IsUserInput(event->type()) && InWindow(watched);
}
