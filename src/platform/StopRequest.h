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

}  // namespace platform
