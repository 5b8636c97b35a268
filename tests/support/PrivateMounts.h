#pragma once

// A private view of the folders for a test's child process: a mount namespace of its own whose
// mounts stay in it. A build chroot (where / is no mount point) or a container without the
// rights refuses it; a test then asks WhyNoPrivateMounts with the very mounts it makes, and
// skips with the answer. Only the system's refusals count: a mount that fails for another
// reason (a folder the test forgot to make) is left to fail the test.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace privatemounts {

// The step that the system refused last in this process, and why; empty when none was.
inline std::string& LastRefusal() {
  static std::string refusal;
  return refusal;
}

// Notes a failed step; false. Only errors that say the system withholds the right count.
inline bool Failed(const std::string& step, const std::string& why = {}) {
  const int error = errno;
  const bool refusal = error == EPERM || error == EACCES || error == EINVAL || error == ENODEV ||
                       error == ENOSYS || error == ENOSPC || error == EUSERS;
  LastRefusal() = refusal ? step + ": " + std::strerror(error) + why : std::string();
  return false;
}

// In a child: a mount namespace of its own, whose mounts no other process sees.
inline bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return Failed("unshare(CLONE_NEWNS)");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("making / private",
                  errno == EINVAL ? " (/ is no mount point, as in a chroot)" : "");
  }
  return true;
}

// In a child, after OwnMountNamespace: mount(2), its failure noted.
inline bool Mount(const char* source, const std::string& target, const char* type,
                  unsigned long flags, const char* data = nullptr) {
  if (::mount(source, target.c_str(), type, flags, data) != 0) {
    return Failed(std::string("mounting ") + (type != nullptr ? type : source) + " on " + target);
  }
  return true;
}

// Makes the mounts in a child of its own, as the child that becomes the program makes them:
// why the system refuses them here, or empty when it grants them (or when they failed for a
// reason of the test's own, which the test itself then shows).
inline std::string WhyNoPrivateMounts(const std::function<bool()>& mounts) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const bool made = mounts();
    const std::string& refusal = LastRefusal();
    if (!made && !refusal.empty()) {
      [[maybe_unused]] const ssize_t put = ::write(report[1], refusal.data(), refusal.size());
    }
    ::_exit(made ? 0 : 1);
  }
  ::close(report[1]);
  std::string refusal;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) {
    refusal.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (refusal.empty()) {
    return {};
  }
  return "this system gives no private mounts here: " + refusal;
}

}  // namespace privatemounts
