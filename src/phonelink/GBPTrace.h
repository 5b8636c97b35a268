#pragma once

// The wire trace: a text log of everything that passes a serial line and of what the link
// tells it does, for a user to send when a phone or a cable misbehaves. It observes from
// outside: with no trace asked for, no line is wrapped and the link does exactly the work it
// does without it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "phonelink/GBPLinkEvents.h"
#include "platform/LogFile.h"
#include "platform/SerialLine.h"

// Why a trace file was refused although the system would have opened it.
using TTraceRefusal = platform::TLogRefusal;

// A trace that could not be written (a full disk, a reader that stopped reading) is given up at
// its first failure, the transfer going on; this tells where, and the system's error code.
struct TTraceLoss {
  std::string Destination;
  std::uint32_t Code = 0;
};

// Where the links of a run write their trace, and what became of it. The window's state and a
// command-line run each own one and hand it to the links they make.
class TTraceSettings {
 public:
  TTraceSettings();
  ~TTraceSettings();
  TTraceSettings(const TTraceSettings&) = delete;
  TTraceSettings& operator=(const TTraceSettings&) = delete;

  // Where the lines made from now on write their trace: a file (appended to; made readable by
  // the user alone), "-" for standard error, or empty for no trace. False when the file cannot
  // be opened or is refused, with errno and refusal telling why; the earlier setting then
  // stays. Each dump of bytes shows only its first and last sixteen, unless everyByte.
  bool Set(const std::string& destination, TTraceRefusal* refusal = nullptr,
           bool everyByte = false);
  // The file that the environment variable TONVALE_TRACE names, if it names one.
  bool SetFromEnvironment();
  bool On() const;
  // Whether the trace set now was given up, where and why.
  std::optional<TTraceLoss> Loss() const;

  // The trace of one link on the destination set now, to give to the link; none when no trace
  // is asked for.
  std::shared_ptr<TLinkEvents> LinkTrace() const;

  // The line itself when no trace is asked for; else a line that passes every call through to
  // it and writes down each call, its bytes and its result, with no link telling it more.
  std::unique_ptr<platform::TSerialLine> TraceLine(
      std::unique_ptr<platform::TSerialLine> line) const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A GBP frame in the protocol's words: command and sequence, operation, group-item, block,
// more flag, payload length, status, and whether the checksum holds. Empty when the bytes are
// not one whole frame.
std::string DescribeGBPFrame(const std::uint8_t* frame, std::size_t length);
