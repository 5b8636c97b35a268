#pragma once

namespace platform {

// A request to end the run, made from a signal handler (SIGINT, SIGTERM, SIGHUP) or a console
// control handler. The handler only records it; the serial line's waits and the command line's
// loops see it, fail, and the run unwinds through the same clean-up as any error.

// Async-signal-safe: records the signal (the first one stays) and nothing else.
void RequestStop(int signal) noexcept;
// Whether a stop was requested.
bool StopRequested() noexcept;
// The signal of the first request, 0 when none.
int StopSignal() noexcept;
// Forgets a request; for tests, which run many stops in one process.
void ClearStopRequest() noexcept;

// Whether a stop request cuts the serial line's waits short now: one was made and no
// TStopShield is up on this thread.
bool StopCutsWaits() noexcept;

// While one lives, the serial line's waits on this thread run to their own deadlines despite a
// stop request: leaving GBP mode must still reach the phone, and is bounded anyway.
// StopRequested() is unchanged by it.
class TStopShield {
 public:
  TStopShield() noexcept;
  ~TStopShield();
  TStopShield(const TStopShield&) = delete;
  TStopShield& operator=(const TStopShield&) = delete;
};

}  // namespace platform
