/*
 * Forks and execs tonvale-cli with its standard streams redirected, then feeds input and gathers
 * output in one poll loop until the output and error streams have ended, and last reaps the child.
 * Arguments and environment are laid out as strings before the fork, and the child execs from
 * pointers into them. The lock-folder functions bind a folder over /run/lock in a private mount
 * namespace, for use from a request's BeforeStart.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "PrivateMounts.h"

extern char** environ;

namespace clitest {
namespace {

// Generous: a run that hangs fails instead of stopping the suite; no run is timed.
constexpr auto kRunLimit = std::chrono::seconds(120);
// How often a watched run is looked at.
constexpr int kWatchEveryMs = 20;
// The lock folder the program takes first.
constexpr char kSystemLockFolder[] = "/run/lock";

// Later steps win: the inherited variables, then the removals, then C.UTF-8, then the request, so
// a case's own LC_ALL replaces the default.
std::vector<std::string> ChildEnvironment(const TRunRequest& request) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c"; an entry
    // without one is dropped.
    if (equals != std::string::npos) {
      variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "TONVALE_PORT"}) {
    variables.erase(name);
  }
  variables["LC_ALL"] = "C.UTF-8";
  for (const auto& [name, value] : request.Env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) {
    environment.push_back(name + "=" + value);
  }
  return environment;
}

// The pointers borrow from texts, which must stay alive and unchanged until execve; the closing
// null marks the array's end for it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// SIGPIPE stays ignored in the test process from here on, so writing to a child that stopped
// reading returns an error instead of ending the tests.
TRunResult RunCli(const TRunRequest& request) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args{TONVALE_CLI_COMMAND};
  args.insert(args.end(), request.Args.begin(), request.Args.end());
  std::vector<std::string> environment = ChildEnvironment(request);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(environment);

  int input[2];
  int output[2];
  int error[2];
  // Close-on-exec drops the child's spare pipe ends, while the dup2 copies survive. Otherwise the
  // program would hold its own input's write end and never see end of file.
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  if (request.ErrorOnTerminal) {
    winsize size{};
    size.ws_col = request.ErrorColumns;
    size.ws_row = request.ErrorColumns > 0 ? 24 : 0;
    EXPECT_EQ(::openpty(&error[0], &error[1], nullptr, nullptr, &size), 0);
    ::fcntl(error[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(error[1], F_SETFD, FD_CLOEXEC);
  } else {
    EXPECT_EQ(::pipe2(error, O_CLOEXEC), 0);
  }

  // Closed before the fork, so that the child inherits no reader either and its writes fail with
  // EPIPE.
  if (request.OutputClosed) {
    ::close(output[0]);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The runner ignores SIGPIPE, and a background job may ignore SIGINT; a program started
    // from an interactive shell has them all at their default, and none blocked.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
      ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(request.InputFrom >= 0 ? request.InputFrom : input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(error[1], STDERR_FILENO);
    // Exec keeps the process number and mount namespace, so what is prepared here holds for the
    // program. Status 126 means this step refused, 127 that execve failed.
    if (request.BeforeStart && !request.BeforeStart()) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);

  TRunResult result;
  result.ErrorTerminal = request.ErrorOnTerminal ? error[0] : -1;
  std::size_t written = 0;
  int toChild = input[1];
  // With nothing to send, closing at once gives the program end of file.
  if (request.Input.empty()) {
    ::close(toChild);
    toChild = -1;
  }
  bool outOpen = !request.OutputClosed;
  bool errOpen = true;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  // The streams' end, not the child's exit, finishes the loop, so output still buffered at exit is
  // collected.
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The killed child is still reaped below, giving Status -1 and Signal SIGKILL.
    if (left.count() <= 0) {
      ADD_FAILURE() << "tonvale-cli did not finish; killed";
      ::kill(child, SIGKILL);
      break;
    }
    // poll skips a negative descriptor, which keeps the array positions fixed.
    pollfd fds[3] = {{outOpen ? output[0] : -1, static_cast<short>(outOpen ? POLLIN : 0), 0},
                     {error[0], static_cast<short>(errOpen ? POLLIN : 0), 0},
                     {toChild, POLLOUT, 0}};
    if (request.Watch) {
      request.Watch(child, result);
    }
    const int wait = request.Watch ? kWatchEveryMs : static_cast<int>(left.count());
    if (::poll(fds, toChild >= 0 ? 3 : 2, wait) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still unread, so it leads to a read, and only end of file
      // or an error closes the stream.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? outOpen : errOpen) = false;  // a terminal whose other side closed says EIO
      }
    }
    if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t put =
          ::write(toChild, request.Input.data() + written, request.Input.size() - written);
      if (put > 0) {
        written += static_cast<std::size_t>(put);
      }
      // Must precede the completion test: after both bytes of "y\n", written goes from 2 to 0, so
      // only a failed write ends endless input.
      if (request.InputEndless && written == request.Input.size()) {
        written = 0;
      }
      if (put < 0 || written == request.Input.size()) {
        ::close(toChild);
        toChild = -1;
      }
    }
  }
  if (toChild >= 0) {
    ::close(toChild);
  }
  // With OutputClosed this end was closed before the fork, and its number may since belong to
  // another descriptor.
  if (!request.OutputClosed) {
    ::close(output[0]);
  }
  ::close(error[0]);
  result.ErrorTerminal = -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 2 gives Status 2 and Signal 0; death by SIGINT gives -1 and 2.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

bool LockFolderInPlace(const std::string& folder) {
  struct stat info {};
  if (::stat(kSystemLockFolder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    privatemounts::LastRefusal() = std::string("this system has no ") + kSystemLockFolder;
    return false;
  }
  // The namespace comes first: if it is refused, the mount is not attempted.
  return privatemounts::OwnMountNamespace() &&
         privatemounts::Mount(folder.c_str(), kSystemLockFolder, nullptr, MS_BIND);
}

std::string LockFolderMissing() {
  char folderName[] = "/tmp/tonvale-cli-probe-XXXXXX";
  if (::mkdtemp(folderName) == nullptr) {
    return {};
  }
  const std::string folder = folderName;
  std::string missing =
      privatemounts::WhyNoPrivateMounts([&] { return LockFolderInPlace(folder); });
  ::rmdir(folderName);
  return missing;
}

}  // namespace clitest
