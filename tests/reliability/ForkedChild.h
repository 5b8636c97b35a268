#pragma once

// Runs a check in a child process, so that what it changes of the process (its user, its
// limits) ends with it; the child reports by its exit status.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace reliabilitytest {

inline constexpr int kChildPassed = 0;
inline constexpr int kChildCannotDropPrivileges = 99;
inline constexpr unsigned kChildAlarmSeconds = 30;  // a hung child is killed, never waited on
inline constexpr uid_t kNobody = 65534;

// The child's exit status (kChildPassed or the failed check's number), or -1 when it died by
// a signal.
inline int RunInChild(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(kChildAlarmSeconds);
    ::_exit(check());
  }
  if (child < 0) {
    return -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As RunInChild, as the unprivileged user "nobody" when the tests run as root: permissions do
// not stop root. kChildCannotDropPrivileges when the child cannot become that user.
inline int RunUnprivileged(const std::function<int()>& check) {
  return RunInChild([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return kChildCannotDropPrivileges;
    }
    return check();
  });
}

}  // namespace reliabilitytest
