#include "cli/Console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "phonelink/GBPUnit.h"

namespace {

constexpr int kBarWidth = 30;
constexpr char kProgram[] = "tonvale-cli";

}  // namespace

TConsole::TConsole(bool quiet) : FShowProgress(!quiet && ::isatty(STDERR_FILENO) == 1) {}

TConsole::~TConsole() {
  EndProgress();
}

void TConsole::Result(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

void TConsole::Fail(const std::string& what, const std::string& why) {
  EndProgress();
  ++FFailures;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), why.c_str());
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
  std::fprintf(stderr, "\r%s [%s] %d/%d", FLabel.c_str(), bar.c_str(), done, total);
  FDrawn = done;
  std::fflush(stderr);
}
