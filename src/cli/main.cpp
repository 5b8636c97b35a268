// tonvale-cli: the phone's ring tones and sounds from a terminal, on the same core as the window.

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli/BackupCommand.h"
#include "cli/CliMain.h"
#include "cli/CliState.h"
#include "cli/CliText.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/DetectCommand.h"
#include "cli/GetCommand.h"
#include "cli/ListCommand.h"
#include "cli/PortsCommand.h"
#include "cli/PutCommand.h"
#include "cli/RenameCommand.h"
#include "cli/RestoreCommand.h"
#include "cli/Terminal.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/VisibleText.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "platform/SystemLocale.h"

namespace {

constexpr char kDefaultPort[] = "COM2";  // the window's port at start

// Every line is out, or standard output's failure is named and counted.
int FinishOutput(TCliState& state, int status) {
  if (!FlushStandardOutput(state) && status == 0) {
    status = 1;
  }
  return status;
}

// Why a trace file was not taken; errno holds the system's reason when it is not ours.
std::string RefusalText(const TCliState& state, TTraceRefusal refusal) {
  switch (refusal) {
    case TTraceRefusal::NotRegular:
      return state.Say(cTraceNotRegular);
    case TTraceRefusal::Link:
      return state.Say(cTraceIsLink);
    case TTraceRefusal::NotOwned:
      return state.Say(cTraceNotOwned);
    case TTraceRefusal::None:
      break;
  }
  return std::strerror(errno);
}

std::string DefaultPort() {
  const char* fromEnvironment = std::getenv("TONVALE_PORT");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : kDefaultPort;
}

}  // namespace

int TonvaleCliMain(int argc, char** argv) {
  TCliState state;
  state.Language = platform::SystemLocaleIsRussianRussia() ? lRussian : lEnglish;
  // The system's error texts in the user's language too; numbers stay as scripts read them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");

  TCommandLine line(state, "Tonvale v" TONVALE_VERSION, DefaultPort());
  // In the order the help lists them.
  AddListCommand(line);
  AddBackupCommand(line);
  AddRestoreCommand(line);
  AddGetCommand(line);
  AddPutCommand(line);
  AddRenameCommand(line);
  AddPortsCommand(line);
  AddDetectCommand(line);
  if (const std::optional<int> status = line.Parse(argc, argv)) {
    return *status;
  }

  TTraceRefusal refusal = TTraceRefusal::None;
  if (!line.Trace.empty() && !state.Trace.Set(line.Trace, &refusal, line.TraceData)) {
    WriteText(stderr, "tonvale-cli: " +
                          VisibleText(state.Say(cTraceNotOpened,
                                                {line.Trace, RefusalText(state, refusal)})) +
                          "\n");
    return 1;
  }
  const int status = line.Run();
  // The transfer went on without its trace; the user hears of it once, at the end.
  if (const std::optional<TTraceLoss> loss = state.Trace.Loss()) {
    WriteText(stderr, "tonvale-cli: " +
                          VisibleText(state.Say(
                              cTraceNotWritten,
                              {loss->Destination, platform::SystemErrorText(loss->Code)})) +
                          "\n");
  }
  return FinishOutput(state, status);
}

#ifndef _WIN32
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal asks the run to stop and unwind; a second one ends the program at once.
extern "C" void OnStopSignal(int signal) {
  if (platform::StopRequested()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered as soon as this handler returns
    return;
  }
  platform::RequestStop(signal);
}

// A closed pipe becomes an error of the write, and a stop signal a request that the run's loops
// and the line's waits see. Without SA_RESTART a wait returns at the signal. A signal ignored
// when we start (nohup, a background job) stays ignored.
void HandleSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

// After a stop the run has unwound; the shell is told of the signal as if it had ended us.
int EndAsStopped(int status) {
  const int signal = platform::StopSignal();
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    return 128 + signal;  // only when the signal could not end us
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  HandleSignals();
  return EndAsStopped(TonvaleCliMain(argc, argv));
}
#endif
