#pragma once

#include <functional>

#include "platform/PortAddress.h"
#include "window/SlotServices.h"

// What a transfer asks of the window. The window implements these; tests script them.

// The progress gauge ProgressBar1 (0 to 5).
class TGauge {
 public:
  virtual ~TGauge() = default;
  virtual int Progress() const = 0;
  virtual void SetProgress(int progress) = 0;
  virtual void SetForeColor(TColor color) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Repaints at once, so that the step shows even before the window's next turn.
  virtual void Update() = 0;
  // Shows part (0 to 1) of the step after Progress as done, for the blocks of a section moved
  // so far; SetProgress clears it. Painted on the window's next turn. A gauge of whole steps
  // ignores it.
  virtual void SetStepPart(double /*part*/) {}
};

// The port box ComboBox1: item index 0 to 3, then the extra ports, or -1 with no selection.
class TPortBox {
 public:
  virtual ~TPortBox() = default;
  virtual int ItemIndex() const = 0;
  // The port a transfer opens: "COM 1" to "COM 4" are the item index plus one.
  virtual platform::TPortAddress Port() const { return platform::ComPort(ItemIndex() + 1); }
};

struct TTransferWindow {
  TMessageBoxes& Boxes;
  TGauge& Gauge;
  const TPortBox& PortBox;
  // One turn of the window's event loop without user input: paint and window-system events
  // are handled, input given meanwhile is dropped. A transfer calls it after every slot step,
  // after every block and while the link waits, so that the window stays alive. Empty: no
  // turns.
  std::function<void()> KeepAlive = {};
};
