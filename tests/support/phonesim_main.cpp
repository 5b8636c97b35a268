// A simulated phone on a pseudo-terminal, for trying the program by hand:
//   phonesim [--link /dev/ttyUSB1] [--dump DIR] [--pace 115200] [--delay 16]
//            [--fall-silent-after N] [--start-in-gbp BIT] [--verbose]
// --delay holds every reply that many milliseconds, as a USB-serial adapter does.
// --fall-silent-after answers N GBP requests, then nothing more, as a phone switched off.
// --start-in-gbp starts in GBP mode expecting sequence bit BIT (0 or 2), as a run that was
// killed leaves the phone.
// It holds five ring sections (group 18, items 4 to 8) and five sound sections (group 17,
// items 2 to 6). On SIGINT or SIGTERM it removes the link and shows what it holds, so that a
// person can check what an upload wrote.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "PhoneSimulator.h"

namespace {

void Usage() {
  std::cerr << "usage: phonesim [--link PATH] [--dump DIR] [--pace BITS_PER_SECOND] "
               "[--delay MILLISECONDS] [--fall-silent-after REQUESTS] [--start-in-gbp BIT] "
               "[--verbose]\n";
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

}  // namespace

int main(int argc, char** argv) {
  std::string linkPath;
  std::string dumpDir;
  std::uint32_t pace = 0;
  long delayMs = 0;
  long silentAfter = -1;
  long startInGbp = -1;
  bool verbose = false;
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
  if (verbose) {
    phone.SetObserver([](const phonesim::TRequest& request) {
      std::fprintf(stderr, "phonesim: %s", KindName(request.Kind));
      if (request.Kind == phonesim::TRequestKind::AtLine) {
        std::fprintf(stderr, " %s", request.AtCommand.c_str());
      } else if (request.Kind != phonesim::TRequestKind::Leave) {
        std::fprintf(stderr, " section (%u,%u) block %u fragment %u, %zu payload bytes",
                     request.Section.Group, request.Section.Item, request.Block & 0x7fu,
                     request.Fragment, request.PayloadLength);
      }
      std::fprintf(stderr, "\n");
    });
  }

  std::cout << phone.DevicePath() << std::endl;
  if (!linkPath.empty()) {
    ::unlink(linkPath.c_str());
    if (::symlink(phone.DevicePath().c_str(), linkPath.c_str()) != 0) {
      std::cerr << "phonesim: cannot link " << linkPath << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    std::cout << linkPath << " -> " << phone.DevicePath() << std::endl;
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);

  if (!linkPath.empty()) {
    ::unlink(linkPath.c_str());
  }
  for (const auto& [id, data] : phone.Sections()) {
    std::cout << "section (" << unsigned{id.Group} << "," << unsigned{id.Item}
              << "): " << data.size() << " bytes, name \"" << RecordName(data) << "\"\n";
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
  for (const std::string& violation : phone.Violations()) {
    std::cout << "violation: " << violation << "\n";
  }
  return 0;
}
