#include "cli/RenameCommand.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/CliSession.h"
#include "cli/CommandLine.h"
#include "cli/SectionLines.h"
#include "phonelink/VisibleText.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"

namespace {

int RunRename(TCliState& state, const TCommonOptions& options, const TSection& section,
              const std::string& name) {
  TConsole console(state, options.Quiet);
  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  const TSectionOutcome outcome = session.Read(section, record);
  if (!ReadSomething(state, outcome, section, cNothingToRename, console)) {
    return 1;
  }
  // The record is rebuilt exactly as renaming the slot in the window rebuilds it.
  std::int32_t size = outcome.Size;
  if (!HasNameToChange(size)) {
    console.Fail(section.Name(), state.Say(cNothingToRename));
    return 1;
  }
  if (!SetMelodyName(record, size, CutMelodyName(name)) || size >= SlotCapacity) {
    console.Fail(section.Name(), state.Say(cNameDoesNotFit));
    return 1;
  }
  // The melody was read from the phone: no file holds it.
  if (session.Write(section, std::span(record).first(static_cast<std::size_t>(size)), std::string{})
          .Status == TSectionStatus::Done) {
    console.Result(Line(section, size, state.Say(cRenamed, {name})));
  }
  session.Finish();
  return ExitStatus(console);
}

// The new name is refused before anything is sent when the phone could not show it as typed.
std::optional<std::string> NameProblem(const TCliState& state, const std::string& name) {
  switch (NewNameFault(name)) {
    case TNameFault::None:
      break;
    case TNameFault::NotUtf8:
      return state.Say(cNameNotUtf8, {VisibleText(name)});
    case TNameFault::ControlCharacter:
      return state.Say(cNameControlCharacter, {VisibleText(name)});
    case TNameFault::TooLong:
      return state.Say(cNameTooLong);
  }
  return std::nullopt;
}

}  // namespace

void AddRenameCommand(TCommandLine& line) {
  struct TWords {
    std::string SectionText;
    std::string Name;
    std::optional<TSection> Section;
  };
  const auto words = std::make_shared<TWords>();
  CLI::App* rename = line.AddCommand("rename", cRenameHelp);
  line.AddCommon(rename, true);
  line.AddArgument(rename, cSectionArgument, words->SectionText, cSectionHelp);
  line.AddArgument(rename, cNameArgument, words->Name, cNameHelp);
  rename->add_flag("--verify", line.Options.Verify, line.State.Say(cVerifyHelp));
  line.AddRetries(rename);
  line.OnChosen(
      rename,
      [&line, words] { return RunRename(line.State, line.Options, *words->Section, words->Name); },
      [&line, words] {
        const std::optional<std::string> problem =
            SectionProblem(line.State, words->SectionText, words->Section);
        return problem ? problem : NameProblem(line.State, words->Name);
      });
}
