#include "cli/Console.h"

#include <algorithm>
#include <cstdio>

#include "cli/Terminal.h"
#include "phonelink/GBPUnit.h"

namespace {

constexpr int kBarWidth = 30;
constexpr char kProgram[] = "tonvale-cli";

}  // namespace

TConsole::TConsole(bool quiet) : FShowProgress(!quiet && IsTerminal(stderr)) {}

TConsole::~TConsole() {
  EndProgress();
}

void TConsole::Result(const std::string& line) {
  WriteText(stdout, line + "\n");
}

void TConsole::Fail(const std::string& what, const std::string& why) {
  EndProgress();
  ++FFailures;
  std::fflush(stdout);
  WriteText(stderr, std::string(kProgram) + ": " + what + ": " + why + "\n");
}

void TConsole::BeginProgress(const std::string& label, std::int32_t total) {
  EndProgress();
  FLabel = label;
  if (FShowProgress) {
    FLineOpen = true;
    Draw(0, total);
  }
}

void TConsole::Progress(std::int32_t done, std::int32_t total) {
  if (FLineOpen && done != FDrawn) {
    Draw(done, total);
  }
}

void TConsole::EndProgress() {
  if (FLineOpen) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    FLineOpen = false;
  }
}

void TConsole::Draw(std::int32_t done, std::int32_t total) {
  const std::int64_t filled =
      total > 0 ? std::int64_t{kBarWidth} * std::clamp(done, 0, total) / total : kBarWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  WriteText(stderr,
            "\r" + FLabel + " [" + bar + "] " + std::to_string(done) + "/" + std::to_string(total));
  FDrawn = done;
  std::fflush(stderr);
}
