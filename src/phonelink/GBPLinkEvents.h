#pragma once

// What the phone link tells an observer given to it, as it happens: the lines of the AT
// dialogue, the frames, the waits it expects, the input it drains and how each operation
// ended. The link says what each of its steps was; an observer that also follows the line's
// own calls (the trace) keeps only which step is under way, as the link last told it. Every
// call has an empty default; an observer overrides what it needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/SerialLine.h"

// Why a section operation failed, for a caller that decides whether to try again.
enum class TLinkFailure {
  None,
  Refused,      // the phone answered with a failure status
  NoGoodReply,  // no reply in time, or one cut short, too long or unreadable
  LineLost,     // the line itself is gone: every later section operation fails the same way
  Silent,       // the phone did not come back into GBP mode: the same from now on
  Interrupted,  // a stop request
};

class TLinkEvents {
 public:
  virtual ~TLinkEvents() = default;

  // The line the link is about to work on, handed over once when the link is made: an
  // observer that also follows the line's own calls returns it wrapped, else as it is.
  virtual std::unique_ptr<platform::TSerialLine> Watch(
      std::unique_ptr<platform::TSerialLine> line) {
    return line;
  }

  // An AT command line went out, line end included.
  virtual void ATSent(std::string_view /*line*/) {}
  // Its reply as collected, the time it took, and whether the link accepted it.
  virtual void ATReplied(std::string_view /*reply*/, std::chrono::milliseconds /*took*/,
                         bool /*accepted*/) {}
  // A request frame went out, whole.
  virtual void FrameSent(const std::uint8_t* /*frame*/, std::size_t /*length*/) {}
  // A reply frame came in, whole.
  virtual void FrameReceived(const std::uint8_t* /*frame*/, std::size_t /*length*/) {}
  // The link now waits this long on purpose (the phone is switching modes): the silence that
  // ends it is no fault.
  virtual void ExpectedWait(std::chrono::milliseconds /*wait*/) {}
  // The link drops input until the line is quiet, so that a late reply never passes for the
  // next answer; then tells how many bytes it dropped.
  virtual void DrainStarted() {}
  virtual void DrainEnded(std::size_t /*dropped*/) {}
  // An operation ended with this result code (a count for a size or a read is success); a
  // section operation that failed also says how.
  virtual void Outcome(std::string_view /*operation*/, std::int32_t /*result*/,
                       TLinkFailure /*failure*/) {}
};
