// The serial ports that Linux shows in /sys/class/tty, and what sysfs says of their hardware.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/PortList.h"
#include "platform/PosixSerialLine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A name's stem and the number after it: "ttyUSB12" is ("ttyUSB", 12).
struct TTtyName {
  std::string Stem;
  std::optional<std::uint32_t> Number;
};

TTtyName SplitName(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
    --digits;
  }
  TTtyName split{name.substr(0, digits), std::nullopt};
  if (digits < name.size() && name.size() - digits <= 6) {
    split.Number = static_cast<std::uint32_t>(std::stoul(name.substr(digits)));
  }
  return split;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The first line of a small sysfs attribute, without its line end; empty when absent.
std::string Attribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// The USB device above a tty's device: the first folder upwards that has a vendor id. Empty
// when the tty hangs on no USB device.
fs::path UsbDeviceOf(const fs::path& sysfs, const fs::path& deviceLink) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(sysfs, error);
  fs::path at = fs::canonical(deviceLink, error);
  if (error) {
    return {};
  }
  for (int depth = 0; depth < 16 && at.has_relative_path() && at != root; ++depth) {
    if (Exists(at / "idVendor")) {
      return at;
    }
    at = at.parent_path();
  }
  return {};
}

// The number n of the "COM n" that opens the device, as the line maps names: n - 1 picks
// ttyUSB, then ttyACM, then ttyS, whichever exists first.
std::uint32_t ComNumberOf(const TTtyName& name, const fs::path& dev) {
  if (!name.Number) {
    return 0;
  }
  const std::string k = std::to_string(*name.Number);
  for (const char* stem : {"ttyUSB", "ttyACM", "ttyS"}) {
    if (name.Stem == stem) {
      return *name.Number + 1;
    }
    if (Exists(dev / (stem + k))) {
      return 0;  // an earlier stem with this number takes the name
    }
  }
  return 0;
}

// Each stable name in dev/serial/by-id, keyed by the device it leads to.
std::vector<std::pair<fs::path, std::string>> StableNames(const fs::path& dev) {
  std::vector<std::pair<fs::path, std::string>> names;
  std::error_code error;
  const fs::path folder = dev / "serial" / "by-id";
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path target = fs::weakly_canonical(it->path(), error);
    if (!error) {
      names.emplace_back(target, it->path().string());
    }
    error.clear();
  }
  std::sort(names.begin(), names.end());
  return names;
}

int KindOrder(TPortKind kind) {
  return static_cast<int>(kind);
}

}  // namespace

std::vector<TPortInfo> ListSerialPorts(const TPortListRoots& roots) {
  const fs::path sysfs = roots.Sysfs.empty() ? "/sys" : roots.Sysfs;
  const fs::path dev = roots.Dev.empty() ? "/dev" : roots.Dev;
  const std::string locks = roots.Locks.empty() ? SystemLockFolder() : roots.Locks;
  const auto stableNames = StableNames(dev);

  struct TFound {
    TPortInfo Info;
    std::uint32_t Number;
  };
  std::vector<TFound> found;
  std::error_code error;
  for (fs::directory_iterator it(sysfs / "class" / "tty", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    const TTtyName split = SplitName(name);
    // Consoles, pseudo-terminals and the like have no hardware behind them. A Bluetooth port
    // may have no device link while it is not bound, and is a port all the same.
    const bool wireless = split.Stem == "rfcomm" || split.Stem == "ircomm";
    std::error_code notLink;
    if (!wireless && !fs::is_symlink(entry / "device", notLink)) {
      continue;
    }
    TPortInfo info;
    info.Device = (dev / name).string();
    const fs::path usb = UsbDeviceOf(sysfs, entry / "device");
    if (split.Stem == "ttyS") {
      // The kernel makes ttyS devices for ports that may not be there; type 0 is none.
      const std::string type = Attribute(entry / "type");
      if (type.empty() || type == "0") {
        continue;
      }
      info.Kind = TPortKind::Uart;
    } else if (split.Stem == "ttyACM") {
      info.Kind = TPortKind::Modem;
    } else if (split.Stem == "rfcomm") {
      info.Kind = TPortKind::Bluetooth;
    } else if (split.Stem == "ircomm") {
      info.Kind = TPortKind::Infrared;
    } else if (split.Stem == "ttyUSB" || !usb.empty()) {
      info.Kind = TPortKind::Usb;
    }
    if (!usb.empty()) {
      info.VendorId = Attribute(usb / "idVendor");
      info.ProductId = Attribute(usb / "idProduct");
      info.Manufacturer = Attribute(usb / "manufacturer");
      info.Product = Attribute(usb / "product");
      info.SerialNumber = Attribute(usb / "serial");
    }
    std::error_code ignored;
    const fs::path device = fs::weakly_canonical(dev / name, ignored);
    for (const auto& [target, stable] : stableNames) {
      if (target == device) {
        info.Alias = stable;
        break;
      }
    }
    info.ComNumber = ComNumberOf(split, dev);
    info.Busy = LockedByAnother(info.Device, locks);
    found.push_back({std::move(info), split.Number.value_or(0)});
  }
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return std::tuple(KindOrder(a.Info.Kind), a.Number, a.Info.Device) <
           std::tuple(KindOrder(b.Info.Kind), b.Number, b.Info.Device);
  });
  std::vector<TPortInfo> ports;
  ports.reserve(found.size());
  for (TFound& one : found) {
    ports.push_back(std::move(one.Info));
  }
  return ports;
}

TPortWatch::TPortWatch(int descriptor) : FDescriptor(descriptor) {
  if (FDescriptor >= 0) {
    return;
  }
  FDescriptor =
      ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (FDescriptor < 0) {
    return;
  }
  // Group 1 is the kernel's notices, group 2 udev's; any user may listen to both.
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1 | 2;
  if (::bind(FDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(FDescriptor);
    FDescriptor = -1;
  }
}

TPortWatch::~TPortWatch() {
  if (FDescriptor >= 0) {
    ::close(FDescriptor);
  }
}

bool TPortWatch::TakeNews() {
  // A notice is "add@/devices/...", then KEY=value strings, each ending in a zero byte; udev's
  // has a header of its own before them. Only whether one is of a tty matters: the listing is
  // read again whole, so a notice made up by another program costs a reading and no more.
  static constexpr char kTty[] = "SUBSYSTEM=tty";
  bool news = false;
  if (FDescriptor < 0) {
    return news;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t size = ::recv(FDescriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size < 0 && errno == EINTR) {
      continue;
    }
    if (size <= 0) {
      // ENOBUFS: notices were lost while nobody read; some may have been of a tty.
      return news || (size < 0 && errno == ENOBUFS);
    }
    const std::string_view notice(buffer, static_cast<std::size_t>(size));
    for (std::size_t at = notice.find(kTty); at != std::string_view::npos;
         at = notice.find(kTty, at + 1)) {
      const std::size_t end = at + sizeof kTty - 1;
      if ((at == 0 || notice[at - 1] == '\0') && (end == notice.size() || notice[end] == '\0')) {
        news = true;
      }
    }
  }
}

}  // namespace platform
