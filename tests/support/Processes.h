#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace processes {

// The number of a process that has ended and been reaped: a number no process has here.
inline pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The user whose files stand for another user's.
constexpr uid_t kOtherUser = 65534;

// Why this process cannot give a file to kOtherUser (not root; a user namespace that maps no
// other user), tried on a file of its own; empty when it can.
inline std::string WhyNoOtherUsersFiles() {
  char name[] = "/tmp/tonvale-owner-XXXXXX";
  const int file = ::mkstemp(name);
  if (file < 0) {
    return std::string("no file to try in /tmp: ") + std::strerror(errno);
  }
  ::close(file);
  const int given = ::chown(name, kOtherUser, kOtherUser) == 0 ? 0 : errno;
  ::unlink(name);
  return given == 0 ? std::string()
                    : std::string("this process cannot give a file to another user here (chown: ") +
                          std::strerror(given) + ")";
}

}  // namespace processes
