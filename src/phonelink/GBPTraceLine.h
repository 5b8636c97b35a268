#pragma once

// The wire trace's own parts, for the trace's settings (GBPTrace.cpp): the destination that
// every traced line of a run writes to, the traced line, which writes down every call and
// decodes the frames that pass, and the trace of one link.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "phonelink/GBPLinkEvents.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/VisibleText.h"
#include "platform/LogFile.h"
#include "platform/SerialLine.h"

// One destination shared by every traced line; each line of text goes out whole and at once,
// so that a crash keeps everything written before it. A destination that fails or stalls is
// given up at once, kept for the user to hear of, and the lines that follow go nowhere.
class TTraceSink {
 public:
  TTraceSink(int handle, bool owned, std::string destination, bool everyByte)
      : FHandle(handle),
        FOwned(owned),
        FDestination(std::move(destination)),
        FEveryByte(everyByte) {}
  ~TTraceSink() {
    if (FOwned) {
      platform::CloseLogFile(FHandle);
    }
  }
  TTraceSink(const TTraceSink&) = delete;
  TTraceSink& operator=(const TTraceSink&) = delete;

  // Every byte in the dumps, not only the first and last of each.
  bool EveryByte() const { return FEveryByte; }

  // Where and why the trace was given up, if it was.
  std::optional<TTraceLoss> Loss() const {
    std::lock_guard lock(FMutex);
    return FLoss;
  }

  void Line(const std::string& text) {
    std::lock_guard lock(FMutex);
    if (FLoss) {
      return;
    }
    // Bytes that came from the phone or the user may reach a terminal that shows the trace.
    const std::string line = VisibleText(text) + "\n";
    if (const std::uint32_t code = platform::WriteLogText(FHandle, line); code != 0) {
      FLoss = TTraceLoss{FDestination, code};
    }
  }

 private:
  mutable std::mutex FMutex;
  int FHandle;
  bool FOwned;
  std::string FDestination;
  bool FEveryByte;
  std::optional<TTraceLoss> FLoss;  // the first failure; nothing is written after it
};

// A line that passes every call through to line and writes each down on sink.
std::unique_ptr<platform::TSerialLine> TracedLine(std::unique_ptr<platform::TSerialLine> line,
                                                  std::shared_ptr<TTraceSink> sink);

// The trace of one link on sink: the line's calls as they pass, and what the link tells of
// its work.
std::shared_ptr<TLinkEvents> LinkTraceOn(std::shared_ptr<TTraceSink> sink);
