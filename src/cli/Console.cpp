#include "cli/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/CliText.h"
#include "cli/Terminal.h"
#include "phonelink/GBPUnit.h"
#include "platform/SystemError.h"

namespace {

constexpr int kBarWidth = 30;
constexpr char kProgram[] = "tonvale-cli";

bool gOutputLost = false;

// Names the failure of standard output the first time only; the error code is the one just set.
void OutputFailed() {
  const std::uint32_t code = platform::LastSystemError();
  if (gOutputLost) {
    return;
  }
  gOutputLost = true;
  WriteText(stderr, std::string(kProgram) + ": " + Say(cStandardOutput) + ": " +
                        Visible(platform::SystemErrorText(code)) + "\n");
}

bool WriteOutput(const void* data, std::size_t size) {
  if (gOutputLost) {
    return false;
  }
  errno = 0;
  if (!WriteText(stdout, std::string_view(static_cast<const char*>(data), size)) ||
      std::fflush(stdout) != 0) {
    OutputFailed();
    return false;
  }
  return true;
}

// The code point of a bidirectional control starting at text[at], or 0: U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069.
char32_t BidiControlAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) {
    return U'\u061C';  // Arabic letter mark
  }
  if (byte(0) != 0xE2) {
    return 0;
  }
  if (byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 0x2000 + (byte(2) & 0x3F);
  }
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) {
    return 0x2040 + (byte(2) & 0x3F);
  }
  return 0;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string Visible(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[12];
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (const char32_t bidi = BidiControlAt(text, at)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(bidi));
      shown += escape;
      at += bidi == U'\u061C' ? 2 : 3;
      continue;
    }
    const std::size_t length = SequenceAt(text, at);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length > 1 && !c1) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    const unsigned code = c1 ? static_cast<unsigned char>(text[at + 1]) : byte;
    switch (code) {
      case 0x1B:
        shown += "\\e";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      default:
        if (code < 0x20 || code >= 0x7F) {
          std::snprintf(escape, sizeof escape, "\\x%02x", code);
          shown += escape;
        } else {
          shown += static_cast<char>(code);
        }
        break;
    }
    at += c1 ? 2 : 1;
  }
  return shown;
}

bool FlushStandardOutput() {
  if (gOutputLost) {
    return false;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    OutputFailed();
    return false;
  }
  return true;
}

TConsole::TConsole(bool quiet) : FShowProgress(!quiet && IsTerminal(stderr)) {}

TConsole::~TConsole() {
  EndProgress();
}

void TConsole::Result(const std::string& line) {
  const std::string shown = Visible(line) + "\n";
  Output(shown.data(), shown.size());
}

bool TConsole::Output(const void* data, std::size_t size) {
  const bool lostBefore = gOutputLost;
  if (WriteOutput(data, size)) {
    return true;
  }
  if (!lostBefore) {
    ++FFailures;
  }
  return false;
}

bool TConsole::OutputLost() const {
  return gOutputLost;
}

void TConsole::Fail(const std::string& what, const std::string& why) {
  EndProgress();
  ++FFailures;
  if (!gOutputLost && std::fflush(stdout) != 0) {
    OutputFailed();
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
    blank.front() = '\r';
    blank.back() = '\r';
    WriteText(stderr, blank);
    std::fflush(stderr);
    FLineOpen = false;
  }
}

void TConsole::Draw(std::int32_t done, std::int32_t total) {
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
