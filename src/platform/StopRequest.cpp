#include "platform/StopRequest.h"

#include <atomic>
#include <csignal>

namespace platform {

namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Shields nest: leaving GBP mode inside a clean-up that has its own.
thread_local int tShields = 0;

}  // namespace

void RequestStop(int signal) noexcept {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal == 0 ? SIGTERM : signal);
}

bool StopRequested() noexcept {
  return gStopSignal.load() != 0;
}

int StopSignal() noexcept {
  return gStopSignal.load();
}

void ClearStopRequest() noexcept {
  gStopSignal.store(0);
}

bool StopCutsWaits() noexcept {
  return tShields == 0 && StopRequested();
}

TStopShield::TStopShield() noexcept {
  ++tShields;
}

TStopShield::~TStopShield() {
  --tShields;
}

}  // namespace platform
