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

// The bar's width where the terminal has room; narrower where it has not, and no line at all
// where not even the narrowest fits.
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 5;
constexpr char kProgram[] = "tonvale-cli";

// Names the failure of standard output the first time only; the error code is the one just set.
void OutputFailed(TCliState& state) {
  const std::uint32_t code = platform::LastSystemError();
  if (state.OutputLost) {
    return;
  }
  state.OutputLost = true;
  WriteText(stderr, std::string(kProgram) + ": " + state.Say(cStandardOutput) + ": " +
                        VisibleText(platform::SystemErrorText(code)) + "\n");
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

// The characters a terminal shows for UTF-8 text: every byte that does not continue one.
std::size_t ShownWidth(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// What a line on standard error may take: all but the last column, where a terminal would wrap
// or hold the cursor; 0 when the terminal does not say.
std::size_t LineRoom() {
  const int columns = TerminalColumns(stderr);
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

}  // namespace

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
  const std::string shown = VisibleText(line) + "\n";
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
  WriteText(stderr,
            std::string(kProgram) + ": " + VisibleText(what) + ": " + VisibleText(why) + "\n");
}

void TConsole::Note(const std::string& what, const std::string& text) {
  EndProgress();
  WriteText(stderr,
            std::string(kProgram) + ": " + VisibleText(what) + ": " + VisibleText(text) + "\n");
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
    Blank();
    FLineOpen = false;
  }
}

void TConsole::Blank() {
  if (FDrawnWidth == 0) {
    return;
  }
  // The bar gives way to the section's result line; spaces work on every terminal, and no more
  // of them than the terminal now has room for, or they would wrap into a line of their own.
  const std::size_t room = LineRoom();
  std::string blank(std::min(FDrawnWidth, room > 0 ? room : FDrawnWidth) + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  WriteText(stderr, blank);
  std::fflush(stderr);
  FDrawnWidth = 0;
}

void TConsole::Draw(std::int32_t done, std::int32_t total) {
  FDrawn = done;
  const std::string counts = std::to_string(done) + "/" + std::to_string(total);
  // Asked at every step, so that the bar follows the terminal as it is resized. The counts are
  // reckoned at their widest, so that a bar keeps its width through a section.
  const std::size_t room = LineRoom();
  const std::size_t around =
      ShownWidth(FLabel) + 4 + 2 * std::to_string(total).size() + 1;  // " [", "] ", "/"
  const int width = room == 0 ? kBarWidth
                              : static_cast<int>(std::min<std::size_t>(
                                    kBarWidth, room > around + kNarrowestBar ? room - around : 0));
  if (width < kNarrowestBar) {
    // No room for a bar: what was shown goes, and the result line comes alone.
    Blank();
    return;
  }
  const std::int64_t filled =
      total > 0 ? std::int64_t{width} * std::clamp(done, 0, total) / total : width;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(static_cast<std::size_t>(width), '.');
  std::string line = FLabel + " [" + bar + "] " + counts;
  // A wider line before, drawn when the terminal was wider, must not show through.
  const std::size_t shown = ShownWidth(line);
  const std::size_t covered = room > 0 ? std::min(FDrawnWidth, room) : FDrawnWidth;
  if (covered > shown) {
    line.append(covered - shown, ' ');
  }
  WriteText(stderr, "\r" + line);
  FDrawnWidth = std::max(FDrawnWidth, shown);
  std::fflush(stderr);
}
