/*
 * Sends results to standard output, and failures and the progress bar to standard error. Loss of
 * standard output is a flag in the shared TCliState: the write that meets it reports it, and later
 * writes return false without touching the stream. Failures are counted per console. BeginProgress
 * opens the bar, Progress redraws it and EndProgress blanks it; Result does not blank it, so
 * callers end the bar first.
 */
#include "cli/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/CliText.h"
#include "cli/Terminal.h"
#include "phonelink/GBPUnit.h"
#include "phonelink/VisibleText.h"
#include "platform/SystemError.h"

namespace {

constexpr int kBarWidth = 30;
constexpr char kProgram[] = "tonvale-cli";

// Names the failure of standard output the first time only; the error code is the one just set.
void OutputFailed(TCliState& state) {
  const std::uint32_t code = platform::LastSystemError();
  if (state.OutputLost) {
    return;
  }
  state.OutputLost = true;
  WriteText(stderr, std::string(kProgram) + ": " + state.Say(cStandardOutput) + ": " +
                        Visible(platform::SystemErrorText(code)) + "\n");
}

bool WriteOutput(TCliState& state, const void* data, std::size_t size) {
  if (state.OutputLost) {
    return false;
  }
  // Cleared so that a code left by an earlier call is not reported as this write's cause.
  errno = 0;
  if (!WriteText(stdout, std::string_view(static_cast<const char*>(data), size)) ||
      std::fflush(stdout) != 0) {
    OutputFailed(state);
    return false;
  }
  return true;
}

}  // namespace

std::string Visible(std::string_view text) {
  return VisibleText(text);
}

bool FlushStandardOutput(TCliState& state) {
  if (state.OutputLost) {
    return false;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    OutputFailed(state);
    return false;
  }
  return true;
}

TConsole::TConsole(TCliState& state, bool quiet)
    : FState(state), FShowProgress(!quiet && IsTerminal(stderr)) {}

TConsole::~TConsole() {
  EndProgress();
}

void TConsole::Result(const std::string& line) {
  const std::string shown = Visible(line) + "\n";
  Output(shown.data(), shown.size());
}

bool TConsole::Output(const void* data, std::size_t size) {
  // The loss counts as one failure: of three calls that meet a closed pipe, the first adds 1 and
  // the others just return false.
  const bool lostBefore = FState.OutputLost;
  if (WriteOutput(FState, data, size)) {
    return true;
  }
  if (!lostBefore) {
    ++FFailures;
  }
  return false;
}

bool TConsole::OutputLost() const {
  return FState.OutputLost;
}

void TConsole::Fail(const std::string& what, const std::string& why) {
  EndProgress();
  ++FFailures;
  if (!FState.OutputLost && std::fflush(stdout) != 0) {
    OutputFailed(FState);
  }
  WriteText(stderr, std::string(kProgram) + ": " + Visible(what) + ": " + Visible(why) + "\n");
}

void TConsole::BeginProgress(const std::string& label, std::int32_t total) {
  EndProgress();
  FLabel = label;
  FDrawnWidth = 0;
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
    // The bar gives way to the section's result line; spaces work on every terminal.
    std::string blank(FDrawnWidth + 2, ' ');
    // For a longest line of 40 bytes this is a return, 40 spaces and a return, so the next text
    // starts at the left edge.
    blank.front() = '\r';
    blank.back() = '\r';
    WriteText(stderr, blank);
    std::fflush(stderr);
    FLineOpen = false;
  }
}

void TConsole::Draw(std::int32_t done, std::int32_t total) {
  // 500 of 2000 fills 30 * 500 / 2000 = 7 cells. The product is 64-bit because 30 times a large
  // count can overflow 32 bits. The clamp keeps the bar within its width, and a total of zero
  // draws it full.
  const std::int64_t filled =
      total > 0 ? std::int64_t{kBarWidth} * std::clamp(done, 0, total) / total : kBarWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  const std::string line =
      FLabel + " [" + bar + "] " + std::to_string(done) + "/" + std::to_string(total);
  WriteText(stderr, "\r" + line);
  FDrawnWidth = std::max(FDrawnWidth, line.size());
  FDrawn = done;
  std::fflush(stderr);
}
