#include "cli/SectionLines.h"

#include <cstdio>

#include "platform/StopRequest.h"

int ExitStatus(const TConsole& console) {
  return console.Failed() ? 1 : 0;
}

bool Stopping(const TConsole& console) {
  return platform::StopRequested() || console.OutputLost();
}

std::string Line(const TSection& section, std::optional<std::int32_t> size,
                 const std::string& what) {
  char head[32];
  std::snprintf(head, sizeof head, "%-4s %6s  ", section.Name().c_str(),
                size ? std::to_string(*size).c_str() : "-");
  return head + what;
}

std::string Mark(const TCliState& state, TSectionStatus status) {
  switch (status) {
    case TSectionStatus::Empty:
      return state.Say(cMarkEmpty);
    case TSectionStatus::TooLarge:
      return state.Say(cMarkTooLarge);
    case TSectionStatus::NotDone:
      return state.Say(cMarkNotDone);
    default:
      return state.Say(cMarkNotRead);
  }
}

std::optional<std::int32_t> ShownSize(const TSectionOutcome& outcome) {
  return outcome.Succeeded() || outcome.Size > 0 ? std::optional(outcome.Size) : std::nullopt;
}

bool ReadSomething(const TCliState& state, const TSectionOutcome& outcome, const TSection& section,
                   TCliKey whenEmpty, TConsole& console) {
  switch (outcome.Status) {
    case TSectionStatus::Empty:
      console.Fail(section.Name(), state.Say(whenEmpty));
      return false;
    case TSectionStatus::TooLarge:
      console.Fail(section.Name(), state.Say(cSectionTooLarge, {std::to_string(outcome.Size)}));
      return false;
    case TSectionStatus::Done:
      return true;
    default:
      return false;
  }
}

void Summary(const TCliState& state, TConsole& console, TCliKey key, TCliKey withNotDone,
             const TTally& tally) {
  const std::string done = std::to_string(tally.Done);
  const std::string unchanged = std::to_string(tally.Unchanged);
  const std::string failed = std::to_string(tally.Failed);
  const std::string notDone = std::to_string(tally.NotDone);
  std::string line;
  if (tally.NotEmptied > 0) {
    const std::string notEmptied = std::to_string(tally.NotEmptied);
    line = tally.NotDone == 0
               ? state.Say(cRestoreSummaryNotEmptied, {done, unchanged, failed, notEmptied})
               : state.Say(cRestoreSummaryNotEmptiedNotDone,
                           {done, unchanged, failed, notEmptied, notDone});
  } else {
    line = tally.NotDone == 0 ? state.Say(key, {done, unchanged, failed})
                              : state.Say(withNotDone, {done, unchanged, failed, notDone});
  }
  if (tally.Unverified > 0) {
    line += state.Say(cSummaryNotVerified, {std::to_string(tally.Unverified)});
  }
  console.Result(line);
}
