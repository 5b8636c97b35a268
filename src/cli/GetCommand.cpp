#include "cli/GetCommand.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/CliSession.h"
#include "cli/CommandFiles.h"
#include "cli/CommandLine.h"
#include "cli/SectionLines.h"
#include "platform/RawFile.h"
#include "platform/StopRequest.h"
#include "words/FailureWords.h"

namespace {

int RunGet(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file) {
  TConsole console(state, options.Quiet);
  TRecord record{};
  TSectionOutcome outcome;
  {
    // The phone is let go before the file is written: a reader of a pipe may be slow to come.
    TCliSession session(state, options, console);
    if (!session.Open()) {
      return 1;
    }
    outcome = session.Read(section, record);
    if (!ReadSomething(state, outcome, section, cSectionEmpty, console)) {
      return 1;
    }
  }
  if (platform::StopRequested()) {
    return 1;
  }
  const auto size = static_cast<std::size_t>(outcome.Size);
  if (file == kStandardStream) {
    console.Output(record.data(), size);
    return ExitStatus(console);
  }
  try {
    WriteFileReplacing(file, record.data(), size);
  } catch (const EInOutError& failure) {
    // A save cut short by a stop request is gone whole: a stop, not a fault of the file.
    console.Fail(section.Name(),
                 platform::StopRequested()
                     ? Word(state.Language, TWordsFor::CommandLine, wStopped) + "; " +
                           Word(state.Language, TWordsFor::CommandLine, wNotDone, {file})
                     : FileFailure(state, file, failure));
    return 1;
  }
  console.Result(Line(section, outcome.Size, file));
  return ExitStatus(console);
}

}  // namespace

void AddGetCommand(TCommandLine& line) {
  struct TWords {
    std::string SectionText;
    std::string File;
    std::optional<TSection> Section;
  };
  const auto words = std::make_shared<TWords>();
  CLI::App* get = line.AddCommand("get", cGetHelp);
  line.AddCommon(get, true);
  line.AddArgument(get, cSectionArgument, words->SectionText, cSectionHelp);
  line.AddArgument(get, cFileArgument, words->File, cGetFileHelp);
  line.AddRetries(get);
  line.OnChosen(
      get,
      [&line, words] { return RunGet(line.State, line.Options, *words->Section, words->File); },
      [&line, words] { return SectionProblem(line.State, words->SectionText, words->Section); });
}
