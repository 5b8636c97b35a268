#pragma once

#include <QObject>
#include <QWidget>

#include "form/Form.h"

// Holds a window busy while a transfer runs on its thread: the window still paints and answers
// the window system, but input given to it is dropped, never kept for afterwards. Message
// boxes of the transfer, windows of their own, still take their input.
class TTransferGuard : public QObject, public TTransferHold {
 public:
  explicit TTransferGuard(QWidget& window);
  // Takes in what arrived since the last turn, dropping its input, so that nothing given
  // during the transfer runs after it.
  ~TTransferGuard() override;
  TTransferGuard(const TTransferGuard&) = delete;
  TTransferGuard& operator=(const TTransferGuard&) = delete;

  // One turn of the event loop.
  void KeepAlive() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InWindow(QObject* object) const;

  QWidget& FWindow;
};
