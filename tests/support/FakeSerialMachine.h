#pragma once

// A machine's serial ports as Linux shows them, built in a scratch folder: sys/class/tty with
// the device links and USB attributes that the port listing reads, dev/ with the device nodes
// (plain files) and dev/serial/by-id links. Removed again with the object.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fakes {

class TFakeSerialMachine {
 public:
  TFakeSerialMachine() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tonvale-ports-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    FRoot = pattern;
    std::filesystem::create_directories(Sysfs() / "class" / "tty");
    std::filesystem::create_directories(Dev() / "serial" / "by-id");
  }
  ~TFakeSerialMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  TFakeSerialMachine(const TFakeSerialMachine&) = delete;
  TFakeSerialMachine& operator=(const TFakeSerialMachine&) = delete;

  std::filesystem::path Sysfs() const { return FRoot / "sys"; }
  std::filesystem::path Dev() const { return FRoot / "dev"; }

  // A USB device at bus path usbPath ("usb1/1-2") with the given attributes; empty ones are
  // left out, as an adapter without strings has none.
  void AddUsbDevice(const std::string& usbPath, const std::string& vendor,
                    const std::string& product, const std::string& manufacturerText,
                    const std::string& productText, const std::string& serialText) {
    const auto folder = Sysfs() / "devices" / usbPath;
    std::filesystem::create_directories(folder);
    Write(folder / "idVendor", vendor);
    Write(folder / "idProduct", product);
    Write(folder / "manufacturer", manufacturerText);
    Write(folder / "product", productText);
    Write(folder / "serial", serialText);
  }

  // A tty whose device lies at devicePath below sys/devices (for USB: inside a USB device's
  // folder); type is written for built-in ports ("" writes none).
  void AddTty(const std::string& name, const std::string& devicePath,
              const std::string& type = "") {
    const auto device = Sysfs() / "devices" / devicePath;
    std::filesystem::create_directories(device);
    const auto entry = Sysfs() / "class" / "tty" / name;
    std::filesystem::create_directories(entry);
    std::filesystem::create_directory_symlink(std::filesystem::relative(device, entry),
                                              entry / "device");
    Write(entry / "type", type);
    Touch(Dev() / name);
  }

  // A tty with no hardware behind it (a console): no device link.
  void AddVirtualTty(const std::string& name) {
    std::filesystem::create_directories(Sysfs() / "class" / "tty" / name);
    Touch(Dev() / name);
  }

  void AddStableName(const std::string& linkName, const std::string& ttyName) {
    std::filesystem::create_symlink("../../" + ttyName, Dev() / "serial" / "by-id" / linkName);
  }

  // A device node that sysfs does not list (to test which name a "COM n" takes).
  void AddDeviceNode(const std::string& name) { Touch(Dev() / name); }

 private:
  // An attribute as sysfs shows it, with its line end; an empty text writes none.
  static void Write(const std::filesystem::path& path, const std::string& text) {
    if (!text.empty()) {
      std::ofstream(path) << text << "\n";
    }
  }
  static void Touch(const std::filesystem::path& path) { std::ofstream{path}; }

  std::filesystem::path FRoot;
};

}  // namespace fakes
