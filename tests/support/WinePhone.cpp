// The phone for the Windows build's tests: the simulator on a pseudo-terminal, linked under
// the names that a Wine prefix maps to COM ports. It runs natively beside the Windows test
// program and checks on its own side what that program cannot see:
//   wine_phone --link PATH... [--kind KIND] [--seed-dir DIR] [--expect-dir DIR] [--hold-dir DIR]
// KIND is sony (the default), mixed-case-sony, silent-ati1, error-ati2, hang-up-at-size,
// falls-silent (it answers the first ring tone's size and block, then nothing more), xoff-size (a
// Sony phone whose ring section 18/4 is 5000 bytes: its size reply carries 88 13 00 00, and 13 hex
// is XOFF) or paced-bank (a Sony phone paced at 115200 bit/s whose ring sections are five of 20999
// bytes). Every phone starts with its port as a fresh terminal has it, with software flow control
// both ways: the program under test must make the line binary itself.
// --seed-dir receives the sections the phone starts with; at SIGINT or SIGTERM the phone compares
// its sections with the files of --expect-dir, reports the line settings it saw in GBP mode and
// every protocol violation, and exits with 1 if anything is wrong.
// --hold-dir lets a test act while a transfer is surely in progress: a file hold-read-block or
// hold-write-fragment that the test puts there makes the phone hold its reply to the next such
// request. The phone renames the file to held-..., and answers once the test has removed it.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PhoneSimulator.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

std::string SectionFileName(phonesim::TSectionId id) {
  return "section_" + std::to_string(id.Group) + "_" + std::to_string(id.Item) + ".bin";
}

bool WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::optional<TBytes> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ParseSectionFileName(const std::string& name, phonesim::TSectionId& id) {
  unsigned group = 0;
  unsigned item = 0;
  char tail[8] = {};
  if (std::sscanf(name.c_str(), "section_%u_%u%7s", &group, &item, tail) != 3 ||
      std::strcmp(tail, ".bin") != 0 || group > 255 || item > 255) {
    return false;
  }
  id = {static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(item)};
  return true;
}

// The phone's starting memory: five rings (one with a Cyrillic name, one close to the largest
// size a slot takes) and five sounds, all of bytes that cover every value.
void Seed(phonesim::TPhoneSimulator& phone) {
  const char* ringNames[] = {"Ring 1", "Звонок 2", "Ring 3", "Ring 4", "Ring 5"};
  const std::size_t ringBodies[] = {900, 2026, 7000, 12345, 20900};
  for (std::uint8_t slot = 0; slot < 5; ++slot) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + slot)},
                     phonesim::SampleMelody(ringNames[slot], ringBodies[slot], slot));
    phone.SetSection(
        {17, static_cast<std::uint8_t>(2 + slot)},
        phonesim::SampleMelody("Sound " + std::to_string(slot + 1), 300 + std::size_t{slot} * 411,
                               static_cast<std::uint8_t>(100 + slot)));
  }
}

// The paced phone: its ring bank holds five sections of the largest size a slot takes.
constexpr std::uint32_t kPacedBitsPerSecond = 115200;
constexpr std::size_t kPacedSectionSize = 20999;

// The ring section whose size reply carries the XOFF byte.
constexpr phonesim::TSectionId kXoffSection{18, 4};
constexpr std::size_t kXoffSectionSize = 0x1388;

bool Configure(phonesim::TPhoneSimulator& phone, const std::string& kind) {
  if (kind == "xoff-size") {
    phone.SetFastAtReplies(true);
    return true;
  }
  if (kind == "sony") {
    // Full-length AT replies end each 500 ms read at once, which keeps the many dialogues
    // short; the other phones answer as a phone does, within the 500 ms.
    phone.SetFastAtReplies(true);
    return true;
  }
  if (kind == "paced-bank") {
    // As a phone on a real line: every byte takes its time, and the AT replies too.
    phone.SetPacing(kPacedBitsPerSecond);
    return true;
  }
  if (kind == "mixed-case-sony") {
    phone.SetAtReply("ATI1", "\r\nSony J-series phone\r\n\r\nOK\r\n");
    return true;
  }
  if (kind == "silent-ati1") {
    phonesim::TFault fault;
    fault.Kind = phonesim::TFaultKind::Silent;
    fault.Request = phonesim::TRequestKind::AtLine;
    fault.AtCommand = "ATI1";
    fault.Repeat = true;
    phone.AddFault(fault);
    return true;
  }
  if (kind == "error-ati2") {
    phone.SetAtReply("ATI2", "\r\nERROR\r\n");
    return true;
  }
  if (kind == "falls-silent") {
    // As a phone switched off after its first ring tone was read: nothing more is answered.
    phone.SetFastAtReplies(true);
    phone.AddFault({.Kind = phonesim::TFaultKind::FallSilent, .Skip = 2});
    return true;
  }
  if (kind == "hang-up-at-size") {
    // As a cable pulled out in GBP mode: the line goes away instead of an answer.
    phonesim::TFault fault;
    fault.Kind = phonesim::TFaultKind::HangUp;
    fault.Request = phonesim::TRequestKind::SizeQuery;
    phone.AddFault(fault);
    return true;
  }
  return false;
}

// What the phone saw of the line in GBP mode.
struct TLineCheck {
  std::mutex Mutex;
  bool Seen = false;
  std::optional<phonesim::TLineSettings> Wrong;
};

bool Proper(const phonesim::TLineSettings& line) {
  return line.BitsPerSecond == 115200 && line.DataBits == 8 && !line.Parity && !line.TwoStopBits &&
         !line.HardwareFlowControl && !line.SoftwareFlowControl && line.Raw;
}

std::string Describe(const phonesim::TLineSettings& line) {
  return std::to_string(line.BitsPerSecond) + " bit/s, " + std::to_string(line.DataBits) +
         (line.Parity ? " data bits, parity, " : " data bits, no parity, ") +
         (line.TwoStopBits ? "2 stop bits" : "1 stop bit") +
         (line.HardwareFlowControl ? ", RTS/CTS" : "") +
         (line.SoftwareFlowControl ? ", XON/XOFF" : "") + (line.Raw ? ", raw" : ", not raw");
}

// The settings of a terminal just opened (a USB adapter just plugged in has the same), with
// XON/XOFF both ways as a terminal program may leave them. The phone's own side stays open, so
// they hold until the program under test changes them.
bool MakeFreshTerminal(const std::string& device) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return false;
  }
  termios fresh{};
  const bool read = ::tcgetattr(slave, &fresh) == 0;
  ::close(master);
  ::close(slave);
  if (!read) {
    return false;
  }
  fresh.c_iflag |= IXON | IXOFF;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool set = ::tcsetattr(fd, TCSANOW, &fresh) == 0;
  ::close(fd);
  return set;
}

// The replies that a test asked the phone to hold, and the holds that the test never ended.
struct THolds {
  std::filesystem::path Dir;
  std::mutex Mutex;
  std::vector<std::string> Problems;
};

const char* HoldName(phonesim::TRequestKind kind) {
  switch (kind) {
    case phonesim::TRequestKind::ReadBlock:
      return "read-block";
    case phonesim::TRequestKind::WriteFragment:
      return "write-fragment";
    default:
      return nullptr;
  }
}

// Far beyond the program's own wait for a reply: only a test that is gone leaves a hold this
// long, and the phone still stops within the time that its starter gives it.
constexpr auto kLongestHold = std::chrono::seconds(15);

// On the phone's thread, before the reply goes out: holds it while the test asks for that.
void HoldIfAsked(THolds& holds, const phonesim::TRequest& request) {
  const char* name = HoldName(request.Kind);
  if (holds.Dir.empty() || name == nullptr) {
    return;
  }
  const std::filesystem::path held = holds.Dir / (std::string("held-") + name);
  std::error_code error;
  // Taken in one step, so that the test sees either its own request or the hold.
  std::filesystem::rename(holds.Dir / (std::string("hold-") + name), held, error);
  if (error) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLongestHold;
  while (std::filesystem::exists(held, error) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (std::filesystem::remove(held, error)) {
    std::lock_guard lock(holds.Mutex);
    holds.Problems.push_back(std::string("the test never let the held ") + name + " reply go");
  }
}

int Usage() {
  std::cerr << "usage: wine_phone --link PATH... [--kind sony|mixed-case-sony|silent-ati1|"
               "error-ati2|hang-up-at-size|falls-silent|xoff-size|paced-bank] [--seed-dir DIR]"
               " [--expect-dir DIR]"
               " [--hold-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> links;
  std::string kind = "sony";
  std::string seedDir;
  std::string expectDir;
  THolds holds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      return Usage();
    }
    if (arg == "--link") {
      links.emplace_back(argv[++i]);
    } else if (arg == "--kind") {
      kind = argv[++i];
    } else if (arg == "--seed-dir") {
      seedDir = argv[++i];
    } else if (arg == "--expect-dir") {
      expectDir = argv[++i];
    } else if (arg == "--hold-dir") {
      holds.Dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (links.empty()) {
    return Usage();
  }

  // Blocked before the phone's thread starts, so that only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  phonesim::TPhoneSimulator phone;
  if (!Configure(phone, kind)) {
    return Usage();
  }
  Seed(phone);
  if (kind == "xoff-size") {
    std::vector<std::uint8_t> record = phonesim::SampleMelody("Ring 1", 0, 0);
    record = phonesim::SampleMelody("Ring 1", kXoffSectionSize - record.size(), 0);
    phone.SetSection(kXoffSection, record);
  }
  if (kind == "paced-bank") {
    for (std::uint8_t slot = 0; slot < 5; ++slot) {
      const std::string name = "Ring " + std::to_string(slot + 1);
      const std::size_t head = phonesim::SampleMelody(name, 0).size();
      phone.SetSection({18, static_cast<std::uint8_t>(4 + slot)},
                       phonesim::SampleMelody(name, kPacedSectionSize - head, slot));
    }
  }
  if (!MakeFreshTerminal(phone.DevicePath())) {
    std::cerr << "wine_phone: cannot set " << phone.DevicePath()
              << " as a fresh terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!seedDir.empty()) {
    for (const auto& [id, data] : phone.Sections()) {
      if (!WriteBytes(std::filesystem::path(seedDir) / SectionFileName(id), data)) {
        std::cerr << "wine_phone: cannot write into " << seedDir << "\n";
        return 1;
      }
    }
  }

  TLineCheck lineCheck;
  // The observer runs on the phone's thread under the simulator's lock, before the reply: it
  // reads the line and holds the reply that a test asked for.
  phone.SetObserver([&phone, &lineCheck, &holds](const phonesim::TRequest& request) {
    if (request.Kind == phonesim::TRequestKind::AtLine) {
      return;
    }
    HoldIfAsked(holds, request);
    const phonesim::TLineSettings line = phone.LineSettings();
    std::lock_guard lock(lineCheck.Mutex);
    lineCheck.Seen = true;
    if (!Proper(line) && !lineCheck.Wrong) {
      lineCheck.Wrong = line;
    }
  });

  for (const std::string& link : links) {
    ::unlink(link.c_str());
    if (::symlink(phone.DevicePath().c_str(), link.c_str()) != 0) {
      std::cerr << "wine_phone: cannot link " << link << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  std::cout << "ready " << phone.DevicePath() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  for (const std::string& link : links) {
    ::unlink(link.c_str());
  }

  std::vector<std::string> problems = phone.Violations();
  {
    std::lock_guard lock(holds.Mutex);
    problems.insert(problems.end(), holds.Problems.begin(), holds.Problems.end());
  }
  if (!expectDir.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(expectDir)) {
      phonesim::TSectionId id;
      if (!ParseSectionFileName(entry.path().filename().string(), id)) {
        continue;
      }
      const std::optional<TBytes> expected = ReadBytes(entry.path());
      const std::optional<TBytes> held = phone.Section(id);
      const std::string name = SectionFileName(id);
      if (!expected) {
        problems.push_back("cannot read " + entry.path().string());
      } else if (!held) {
        problems.push_back(name + ": the phone holds no such section");
      } else if (*held != *expected) {
        std::size_t at = 0;
        while (at < held->size() && at < expected->size() && (*held)[at] == (*expected)[at]) {
          ++at;
        }
        problems.push_back(name + ": the phone holds " + std::to_string(held->size()) + " bytes, " +
                           std::to_string(expected->size()) +
                           " expected; first difference at byte " + std::to_string(at));
      } else {
        std::cout << name << ": " << held->size() << " bytes as expected\n";
      }
    }
  }
  {
    std::lock_guard lock(lineCheck.Mutex);
    if (lineCheck.Wrong) {
      problems.push_back("line in GBP mode: " + Describe(*lineCheck.Wrong));
    } else if (lineCheck.Seen) {
      std::cout << "line in GBP mode: 115200 bit/s, 8 data bits, no parity, 1 stop bit, raw\n";
    }
  }

  for (const std::string& problem : problems) {
    std::cout << "wine_phone (" << kind << "): " << problem << "\n";
  }
  return problems.empty() ? 0 : 1;
}
