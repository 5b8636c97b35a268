#pragma once

#include <cstdint>
#include <string>

// Where the command line speaks: results on standard output, failures and progress on
// standard error. Progress shows only on a terminal, and not when asked to be quiet.
class TConsole {
 public:
  explicit TConsole(bool quiet);
  ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  void Result(const std::string& line);
  // Names one failure: what failed (a section, a file, a port), then why. Counts it.
  void Fail(const std::string& what, const std::string& why);
  bool Failed() const { return FFailures > 0; }

  // One line per section with a bar, bytes done and total; redrawn in place.
  void BeginProgress(const std::string& label, std::int32_t total);
  void Progress(std::int32_t done, std::int32_t total);
  void EndProgress();

 private:
  void Draw(std::int32_t done, std::int32_t total);

  bool FShowProgress = false;
  bool FLineOpen = false;
  std::int32_t FDrawn = -1;  // the bytes the line shows
  std::string FLabel;
  int FFailures = 0;
};
