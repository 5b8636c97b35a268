#pragma once

// A text log that a user may attach to a bug report: a file opened for appending, written a
// line at a time without ever blocking the run, and the few system calls around it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Why a log file was refused although the system would have opened it.
enum class TLogRefusal {
  None,
  NotRegular,  // a pipe, a device, a folder: writes to it could block or go anywhere
  Link,        // a symbolic link, which may lead to a file of someone else's
  NotOwned,    // a file of another user's
};

// A log file opened for appending: never through a link, only a regular file, and only one of
// the user's own, since a name in a shared folder may have been put there by someone else.
// New files are the user's alone: a log of the line holds every melody that passed. The path
// is UTF-8. -1 with errno set, and refusal telling why where the system would have opened it.
int OpenLogFile(const std::string& path, TLogRefusal& refusal);
// The handle of standard error, for a log shown as it is made.
int StandardErrorHandle();
void CloseLogFile(int handle);
// Writes all of text, waiting at most a short while for the destination to take each piece
// (less once a stop was requested). 0, or the system's error code of the failure.
std::uint32_t WriteLogText(int handle, const std::string& text);

// The time now in UTC, as "2026-12-17 08:45:26 UTC".
std::string UtcTimeText();
// The system the program runs on, for the head of a log: "Linux 6.1.0-18-amd64 x86_64".
std::string SystemText();
// An environment variable's value in UTF-8; none when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

}  // namespace platform
