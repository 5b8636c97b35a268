#include "cli/PutCommand.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/CliSession.h"
#include "cli/CommandFiles.h"
#include "cli/CommandLine.h"
#include "cli/SectionLines.h"

namespace {

int RunPut(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file, bool force) {
  TConsole console(state, options.Quiet);
  const std::optional<TMelodyFile> melody = LoadForSection(state, section, file, force, console);
  if (!melody) {
    return 1;
  }
  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  const auto size = static_cast<std::int32_t>(melody->Bytes.size());
  // What came from standard input is held nowhere else once the run ends.
  const TSectionOutcome outcome =
      session.Write(section, melody->Bytes, file == kStandardStream ? std::string{} : file);
  if (outcome.Status == TSectionStatus::Done) {
    console.Result(
        Line(section, size, state.Say(cWrittenFrom, {file == kStandardStream ? "stdin" : file})));
  }
  session.Finish();
  return ExitStatus(console);
}

}  // namespace

void AddPutCommand(TCommandLine& line) {
  struct TWords {
    std::string SectionText;
    std::string File;
    bool Force = false;
    std::optional<TSection> Section;
  };
  const auto words = std::make_shared<TWords>();
  CLI::App* put = line.AddCommand("put", cPutHelp);
  line.AddCommon(put, true);
  line.AddArgument(put, cSectionArgument, words->SectionText, cSectionHelp);
  line.AddArgument(put, cFileArgument, words->File, cPutFileHelp);
  put->add_flag("-f,--force", words->Force, line.State.Say(cForceHelp));
  put->add_flag("--verify", line.Options.Verify, line.State.Say(cVerifyHelp));
  line.AddRetries(put);
  line.OnChosen(
      put,
      [&line, words] {
        return RunPut(line.State, line.Options, *words->Section, words->File, words->Force);
      },
      [&line, words] { return SectionProblem(line.State, words->SectionText, words->Section); });
}
