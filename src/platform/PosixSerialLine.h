#pragma once

// What the POSIX serial line does beyond the common interface, open to tests: the UUCP lock
// files that terminal programs share, and the check of the settings the driver took.

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder of the UUCP lock files. Empty brings back the system's own: the first existing of
// /run/lock and /var/lock. Returns the previous setting.
std::string SetLockDirectory(std::string directory);
// The folder in use now; empty when there is none.
std::string LockDirectory();

// "LCK.." and the base name of the device that the path leads to (symbolic links followed).
std::string LockFileName(const std::string& devicePath);

// The process named in a lock file: ASCII digits (ten, space-padded, and a newline as most
// programs write them) or a 4-byte binary number as some older ones do. Nothing when the
// content names no process.
std::optional<pid_t> LockOwner(std::string_view content);

// A lock file that says this process holds the port, for as long as it does. A folder that we
// may not write into is no error: the port is then used without a lock of ours.
class TPortLock {
 public:
  TPortLock() = default;
  ~TPortLock() { Release(); }
  TPortLock(const TPortLock&) = delete;
  TPortLock& operator=(const TPortLock&) = delete;

  // False with errno EBUSY when a live process holds the port; a lock of a dead process is
  // removed.
  bool Take(const std::string& devicePath);
  void Release();
  // The lock file of ours, if any.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Whether the settings that the driver gives back carry the speed, data bits, parity, stop bits
// and hardware flow control that were asked for: tcsetattr succeeds when any change took.
bool SettingsAsAsked(const termios& asked, const termios& got);

}  // namespace platform
