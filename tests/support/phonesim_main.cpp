// A simulated phone on a pseudo-terminal, for trying the program by hand:
//   phonesim [--link /dev/ttyUSB1] [--dump DIR] [--pace 115200] [--delay 16]
//            [--fall-silent-after N] [--start-in-gbp BIT] [--section G,I=FILE]...
//            [--hold KIND:N] [--verbose]
// --delay holds every reply that many milliseconds, as a USB-serial adapter does.
// --fall-silent-after answers N GBP requests, then nothing more, as a phone switched off.
// --start-in-gbp starts in GBP mode expecting sequence bit BIT (0 or 2), as a run that was
// killed leaves the phone.
// It holds five ring sections (group 18, items 4 to 8) and five sound sections (group 17,
// items 2 to 6); --section puts a file's bytes into a section instead. On SIGINT or SIGTERM it
// removes the link and shows what it holds, so that a person can check what an upload wrote.
//
// For a test rig that drives it from outside, standard input takes commands, one a line:
//   dump      writes what it holds into the --dump folder now, then says "dumped"
//   line      says "line <bits per second> <data bits> <parity> <stop bits> <raw>" of the port
//   mode      says "mode gbp" or "mode at"
//   release   sends the reply that --hold keeps
// --hold KIND:N keeps the reply to the Nth request of that kind (AT, size, read, continue,
// write, leave) and says "held KIND N" until "release" comes: the moment for the rig to act.
// While it holds, only "line" and "release" are taken.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "PhoneSimulator.h"

namespace {

void Usage() {
  std::cerr << "usage: phonesim [--link PATH] [--dump DIR] [--pace BITS_PER_SECOND] "
               "[--delay MILLISECONDS] [--fall-silent-after REQUESTS] [--start-in-gbp BIT] "
               "[--section G,I=FILE]... [--hold KIND:N] [--verbose]\n";
}

// One reply held until the rig says release; a release that comes first lets it through.
struct THold {
  std::string Kind;
  long Number = 0;
  long Seen = 0;
  std::mutex Mutex;
  std::condition_variable Released;
  bool Done = false;
  bool Waiting = false;  // the phone's thread waits, holding the phone: only release and line
};

// Writes to standard output from both threads, whole lines at a time.
std::mutex OutputMutex;

void Say(const std::string& line) {
  std::lock_guard lock(OutputMutex);
  std::cout << line << std::endl;
}

// The name of a melody record: UTF-16LE from byte 4 up to a zero unit, shown as UTF-8.
std::string RecordName(const std::vector<std::uint8_t>& record) {
  std::string name;
  for (std::size_t i = 4; i + 1 < record.size(); i += 2) {
    const unsigned unit = record[i] | (record[i + 1] << 8);
    if (unit == 0) {
      break;
    }
    if (unit < 0x80) {
      name += static_cast<char>(unit);
    } else if (unit < 0x800) {
      name += static_cast<char>(0xc0 | (unit >> 6));
      name += static_cast<char>(0x80 | (unit & 0x3f));
    } else {
      name += static_cast<char>(0xe0 | (unit >> 12));
      name += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
      name += static_cast<char>(0x80 | (unit & 0x3f));
    }
  }
  return name;
}

const char* KindName(phonesim::TRequestKind kind) {
  switch (kind) {
    case phonesim::TRequestKind::AtLine:
      return "AT";
    case phonesim::TRequestKind::SizeQuery:
      return "size";
    case phonesim::TRequestKind::ReadBlock:
      return "read";
    case phonesim::TRequestKind::Continue:
      return "continue";
    case phonesim::TRequestKind::WriteFragment:
      return "write";
    case phonesim::TRequestKind::Leave:
      return "leave";
    case phonesim::TRequestKind::Malformed:
      break;
  }
  return "malformed";
}

void DumpSections(const phonesim::TPhoneSimulator& phone, const std::string& dumpDir, bool show) {
  for (const auto& [id, data] : phone.Sections()) {
    if (show) {
      std::lock_guard lock(OutputMutex);
      std::cout << "section (" << unsigned{id.Group} << "," << unsigned{id.Item}
                << "): " << data.size() << " bytes, name \"" << RecordName(data) << "\"\n";
    }
    if (!dumpDir.empty()) {
      const std::string path =
          dumpDir + "/section_" + std::to_string(id.Group) + "_" + std::to_string(id.Item) + ".bin";
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      if (!file) {
        std::cerr << "phonesim: cannot write " << path << "\n";
      }
    }
  }
}

// "18,4=FILE" into a section and the file's bytes; false when it does not parse or read.
bool SectionFromFile(const std::string& text, phonesim::TSectionId& id,
                     std::vector<std::uint8_t>& data) {
  unsigned group = 0;
  unsigned item = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%u,%u=%n", &group, &item, &used) != 2 || used == 0 ||
      group > 255 || item > 255) {
    return false;
  }
  std::ifstream file(text.substr(static_cast<std::size_t>(used)), std::ios::binary);
  if (!file) {
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  id = {static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(item)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string linkPath;
  std::string dumpDir;
  std::uint32_t pace = 0;
  long delayMs = 0;
  long silentAfter = -1;
  long startInGbp = -1;
  bool verbose = false;
  std::vector<std::string> sectionFiles;
  THold hold;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--link" && i + 1 < argc) {
      linkPath = argv[++i];
    } else if (arg == "--dump" && i + 1 < argc) {
      dumpDir = argv[++i];
    } else if (arg == "--pace" && i + 1 < argc) {
      pace = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--delay" && i + 1 < argc) {
      delayMs = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--fall-silent-after" && i + 1 < argc) {
      silentAfter = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--section" && i + 1 < argc) {
      sectionFiles.emplace_back(argv[++i]);
    } else if (arg == "--hold" && i + 1 < argc) {
      const std::string text = argv[++i];
      const std::size_t colon = text.find(':');
      hold.Kind = text.substr(0, colon);
      hold.Number =
          colon == std::string::npos ? 1 : std::strtol(text.c_str() + colon + 1, nullptr, 10);
    } else if (arg == "--start-in-gbp" && i + 1 < argc) {
      startInGbp = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      Usage();
      return 2;
    }
  }

  // Blocked before the phone's thread starts, so that only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  phonesim::TPhoneSimulator phone;
  phone.SetPacing(pace);
  phone.SetReplyDelay(std::chrono::milliseconds(delayMs));
  if (startInGbp >= 0) {
    phone.StartInGbpMode(static_cast<std::uint8_t>(startInGbp));
  }
  if (silentAfter >= 0) {
    phone.AddFault(
        {.Kind = phonesim::TFaultKind::FallSilent, .Skip = static_cast<int>(silentAfter)});
  }
  for (int slot = 0; slot < 5; ++slot) {
    const auto seed = static_cast<std::uint8_t>(slot);
    phone.SetSection({18, static_cast<std::uint8_t>(4 + slot)},
                     phonesim::SampleMelody("Ring " + std::to_string(slot + 1),
                                            900 + static_cast<std::size_t>(slot) * 2300, seed));
    phone.SetSection({17, static_cast<std::uint8_t>(2 + slot)},
                     phonesim::SampleMelody("Sound " + std::to_string(slot + 1),
                                            300 + static_cast<std::size_t>(slot) * 400, seed));
  }
  for (const std::string& text : sectionFiles) {
    phonesim::TSectionId id;
    std::vector<std::uint8_t> data;
    if (!SectionFromFile(text, id, data)) {
      std::cerr << "phonesim: cannot take a section from \"" << text << "\"\n";
      return 2;
    }
    phone.SetSection(id, std::move(data));
  }
  // The observer runs before the phone answers, so waiting in it holds the reply.
  phone.SetObserver([verbose, &hold](const phonesim::TRequest& request) {
    if (!hold.Kind.empty() && hold.Kind == KindName(request.Kind) && ++hold.Seen == hold.Number) {
      Say("held " + hold.Kind + " " + std::to_string(hold.Number));
      std::unique_lock lock(hold.Mutex);
      hold.Waiting = true;
      hold.Released.wait(lock, [&hold] { return hold.Done; });
      hold.Waiting = false;
    }
    if (verbose) {
      std::fprintf(stderr, "phonesim: %s", KindName(request.Kind));
      if (request.Kind == phonesim::TRequestKind::AtLine) {
        std::fprintf(stderr, " %s", request.AtCommand.c_str());
      } else if (request.Kind != phonesim::TRequestKind::Leave) {
        std::fprintf(stderr, " section (%u,%u) block %u fragment %u, %zu payload bytes",
                     request.Section.Group, request.Section.Item, request.Block & 0x7fu,
                     request.Fragment, request.PayloadLength);
      }
      std::fprintf(stderr, "\n");
    }
  });

  std::cout << phone.DevicePath() << std::endl;
  if (!linkPath.empty()) {
    ::unlink(linkPath.c_str());
    if (::symlink(phone.DevicePath().c_str(), linkPath.c_str()) != 0) {
      std::cerr << "phonesim: cannot link " << linkPath << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    std::cout << linkPath << " -> " << phone.DevicePath() << std::endl;
  }

  // Detached: it may wait on standard input after the phone has stopped.
  std::thread([&phone, &hold, dumpDir] {
    std::string command;
    while (std::getline(std::cin, command)) {
      bool waiting = false;
      {
        std::lock_guard lock(hold.Mutex);
        waiting = hold.Waiting;
        if (command == "release") {
          hold.Done = true;
          hold.Released.notify_all();
          continue;
        }
      }
      if (waiting && command != "line") {
        Say("holding a reply: release first");
      } else if (command == "dump") {
        DumpSections(phone, dumpDir, false);
        Say("dumped");
      } else if (command == "mode") {
        Say(phone.InGbpMode() ? "mode gbp" : "mode at");
      } else if (command == "line") {
        const phonesim::TLineSettings line = phone.LineSettings();
        Say("line " + std::to_string(line.BitsPerSecond) + " " + std::to_string(line.DataBits) +
            (line.Parity ? " parity" : " none") + (line.TwoStopBits ? " 2" : " 1") +
            (line.Raw ? " raw" : " cooked"));
      } else {
        Say("unknown command " + command);
      }
    }
  }).detach();

  int signal = 0;
  sigwait(&stopSignals, &signal);
  {
    // A reply still held goes out, so that the phone's thread can stop.
    std::lock_guard lock(hold.Mutex);
    hold.Done = true;
    hold.Released.notify_all();
  }

  if (!linkPath.empty()) {
    ::unlink(linkPath.c_str());
  }
  DumpSections(phone, dumpDir, true);
  for (const std::string& violation : phone.Violations()) {
    std::cout << "violation: " << violation << "\n";
  }
  return 0;
}
