// The trace's settings: where the links of a run write their trace, and what became of it.

#include "phonelink/GBPTrace.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "phonelink/GBPTraceLine.h"
#include "platform/LogFile.h"

// The sink is shared with the lines and links made on it, which may outlive a change of it.
struct TTraceSettings::TState {
  mutable std::mutex Mutex;
  std::shared_ptr<TTraceSink> Sink;

  std::shared_ptr<TTraceSink> CurrentSink() const {
    std::lock_guard lock(Mutex);
    return Sink;
  }
};

TTraceSettings::TTraceSettings() : FState(std::make_unique<TState>()) {}

TTraceSettings::~TTraceSettings() = default;

bool TTraceSettings::Set(const std::string& destination, TTraceRefusal* refusal, bool everyByte) {
  TTraceRefusal why = TTraceRefusal::None;
  std::shared_ptr<TTraceSink> sink;
  if (destination == "-") {
    sink = std::make_shared<TTraceSink>(platform::StandardErrorHandle(), false, destination,
                                        everyByte);
  } else if (!destination.empty()) {
    const int handle = platform::OpenLogFile(destination, why);
    if (refusal != nullptr) {
      *refusal = why;
    }
    if (handle < 0) {
      return false;
    }
    sink = std::make_shared<TTraceSink>(handle, true, destination, everyByte);
  }
  std::lock_guard lock(FState->Mutex);
  FState->Sink = std::move(sink);
  return true;
}

std::optional<TTraceLoss> TTraceSettings::Loss() const {
  const std::shared_ptr<TTraceSink> sink = FState->CurrentSink();
  return sink ? sink->Loss() : std::nullopt;
}

bool TTraceSettings::SetFromEnvironment() {
  const std::optional<std::string> destination = platform::EnvironmentText("TONVALE_TRACE");
  return !destination || Set(*destination);
}

bool TTraceSettings::On() const {
  return FState->CurrentSink() != nullptr;
}

std::shared_ptr<TLinkEvents> TTraceSettings::LinkTrace() const {
  std::shared_ptr<TTraceSink> sink = FState->CurrentSink();
  if (!sink) {
    return nullptr;
  }
  return LinkTraceOn(std::move(sink));
}

std::unique_ptr<platform::TSerialLine> TTraceSettings::TraceLine(
    std::unique_ptr<platform::TSerialLine> line) const {
  std::shared_ptr<TTraceSink> sink = FState->CurrentSink();
  if (!sink || !line) {
    return line;
  }
  return TracedLine(std::move(line), std::move(sink));
}
