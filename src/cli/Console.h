#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/CliState.h"

// Where the command line speaks: results on standard output, failures and progress on
// standard error. Progress shows only on a terminal, and not when asked to be quiet.
class TConsole {
 public:
  // Standard output is the run's: whether it was lost is kept in state.
  TConsole(TCliState& state, bool quiet);
  ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // One line of text, shown with its control characters made visible; written at once, so that
  // a closed pipe is seen at the line that met it.
  void Result(const std::string& line);
  // Bytes as they are (a melody, JSON that escapes itself); false once standard output fails.
  bool Output(const void* data, std::size_t size);
  // Standard output failed (a closed pipe): told once, and the run should stop.
  bool OutputLost() const;
  // Names one failure: what failed (a section, a file, a port), then why. Counts it.
  void Fail(const std::string& what, const std::string& why);
  bool Failed() const { return FFailures > 0; }
  // Tells one thing worth knowing that is no failure: about what (a port), then the text.
  void Note(const std::string& what, const std::string& text);
  int Failures() const { return FFailures; }

  // One line per section with a bar, bytes done and total; redrawn in place, and blanked when
  // the section ends so that its result line takes its place.
  void BeginProgress(const std::string& label, std::int32_t total);
  void Progress(std::int32_t done, std::int32_t total);
  void EndProgress();

 private:
  void Draw(std::int32_t done, std::int32_t total);
  // Spaces over the line drawn, the cursor back at its start.
  void Blank();

  TCliState& FState;
  bool FShowProgress = false;
  bool FLineOpen = false;
  std::int32_t FDrawn = -1;     // the bytes the line shows
  std::size_t FDrawnWidth = 0;  // the longest line drawn, in characters, to be blanked
  std::string FLabel;
  int FFailures = 0;
};

// Flushes standard output; false when it failed, which is then told once on standard error.
bool FlushStandardOutput(TCliState& state);
