#pragma once

// What the POSIX serial line does beyond the common interface, open to tests: the UUCP lock
// files that terminal programs share, and the check of the settings the driver took.

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PortHolders.h"
#include "platform/SerialLine.h"

namespace platform {

// A serial line whose lock files go to lockFolder; an empty folder takes no lock.
// CreateSerialLine() gives one with the system's folder.
std::unique_ptr<TSerialLine> CreatePosixSerialLine(std::string lockFolder);

// "LCK.." and the base name of the device that the path leads to (symbolic links followed).
std::string LockFileName(const std::string& devicePath);
// How long an empty or unreadable lock file counts as being written: by its age (mtime).
inline constexpr int kFreshLockSeconds = 5;

// The process named in a lock file: ASCII digits (ten, space-padded, and a newline as most
// programs write them) or a 4-byte binary number as some older ones do. Nothing when the
// content names no process.
std::optional<pid_t> LockOwner(std::string_view content);

// A lock file that says a live process holds the port, and the process it names (0 when it
// names none that we could read: empty, unreadable, or no regular file at all).
struct TLockHolder {
  std::string Path;
  pid_t Pid = 0;
};

// The first of the port's lock files in lockFolder (those that TPortLock takes) that says a
// process holds the port, looked at as taking the lock looks: never through a link, never
// waiting on a pipe, reading a few bytes at most. Every reader of lock files goes through it.
// An empty folder holds no lock.
std::optional<TLockHolder> LiveLock(const std::string& devicePath, const std::string& lockFolder);

// Whether a lock file in lockFolder says that another process holds the port, as LiveLock
// finds it.
bool LockedByAnother(const std::string& devicePath, const std::string& lockFolder);

// Lock files that say this process holds the port, for as long as it does: the device's own
// (LCK..ttyUSB0), and where the port was named by a link under /dev such as
// /dev/serial/by-id/..., the link's too, since other programs lock by the name they were given.
// A folder that we may not write into is no error: the port is then used without a lock of ours.
class TPortLock {
 public:
  // Lock files go to lockFolder; with an empty one the port is used without a lock of ours.
  explicit TPortLock(std::string lockFolder) : FFolder(std::move(lockFolder)) {}
  ~TPortLock() { Release(); }
  TPortLock(const TPortLock&) = delete;
  TPortLock& operator=(const TPortLock&) = delete;

  // False with errno EEXIST when every private name we tried in the lock folder was taken
  // already, since the port is never used unlocked in a folder we may write into.
  // False with errno EBUSY when a live process holds the port (a lock naming a live process, or
  // an empty or unreadable one younger than a few seconds, being written by another program).
  // A lock of a dead process is taken over.
  bool Take(const std::string& devicePath);
  // Removes each lock file of ours that still holds our number and is still the file we made.
  void Release();
  // The lock files of ours.
  std::vector<std::string> Paths() const;
  const std::string& Folder() const { return FFolder; }
  // After Take failed with EBUSY: the lock file that refused us and the process it names (0 when
  // it names none that we could read).
  const std::string& HolderPath() const { return FHolderPath; }
  pid_t HolderPid() const { return FHolderPid; }

  struct TLockFile {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
  };

 private:
  std::string FFolder;
  std::vector<TLockFile> FLocks;
  // Kept open while we hold the locks, so that their inode cannot pass to another file.
  int FHeld = -1;
  std::string FHolderPath;
  pid_t FHolderPid = 0;
};

// Whether the settings that the driver gives back carry the speed, data bits, parity, stop bits
// and hardware flow control that were asked for: tcsetattr succeeds when any change took.
bool SettingsAsAsked(const termios& asked, const termios& got);

}  // namespace platform
