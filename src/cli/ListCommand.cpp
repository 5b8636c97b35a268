#include "cli/ListCommand.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSession.h"
#include "cli/CommandLine.h"
#include "cli/JsonText.h"
#include "cli/SectionLines.h"
#include "slots/MelodyRecord.h"

namespace {

const char* StatusWord(TSectionStatus status) {
  switch (status) {
    case TSectionStatus::Done:
      return "ok";
    case TSectionStatus::Empty:
      return "empty";
    case TSectionStatus::TooLarge:
      return "too-large";
    case TSectionStatus::NotDone:
      return "not-done";
    case TSectionStatus::WrittenNotVerified:
      return "written-not-verified";
    default:
      return "not-read";
  }
}

int RunList(TCliState& state, const TCommonOptions& options, bool json) {
  TConsole console(state, options.Quiet);
  std::vector<std::string> objects;
  {
    TCliSession session(state, options, console);
    if (!session.Open()) {
      return 1;
    }
    TRecord record{};
    for (const TSection& section : AllSections()) {
      if (console.OutputLost()) {
        break;
      }
      // A name is in the section's first reply: the rest of its bytes need not cross the line.
      const TSectionOutcome outcome = session.ReadName(section, record);
      const bool named = outcome.Status == TSectionStatus::Done;
      const std::string name = named ? GetMelodyName(record.data()) : std::string{};
      const std::optional<std::int32_t> size = ShownSize(outcome);
      if (json) {
        objects.push_back("{\"section\": " + JsonString(section.Name()) +
                          ", \"group\": " + std::to_string(section.Group()) +
                          ", \"item\": " + std::to_string(section.Item()) +
                          ", \"size\": " + (size ? std::to_string(*size) : std::string("null")) +
                          ", \"name\": " + (named ? JsonString(name) : "null") +
                          ", \"status\": \"" + StatusWord(outcome.Status) + "\"}");
      } else {
        console.Result(Line(section, size, named ? name : Mark(state, outcome.Status)));
      }
    }
  }
  if (json) {
    std::string array = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      array += (i == 0 ? "\n  " : ",\n  ") + objects[i];
    }
    array += "\n]\n";
    if (!console.OutputLost()) {
      console.Output(array.data(), array.size());
    }
  }
  return ExitStatus(console);
}

}  // namespace

void AddListCommand(TCommandLine& line) {
  const auto json = std::make_shared<bool>(false);
  CLI::App* list = line.AddCommand("list", cListHelp);
  line.AddCommon(list, true);
  list->add_flag("--json", *json, line.State.Say(cJsonHelp));
  line.AddRetries(list);
  line.OnChosen(list, [&line, json] { return RunList(line.State, line.Options, *json); });
}
