#pragma once

// The serial ports present on this machine, with what the system knows of each: enough for a
// user to tell which one the phone's cable is and which "COM n" of the window reaches it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TPortKind {
  Usb,        // a USB-serial adapter (ttyUSB, or a Windows port on the USB bus)
  Modem,      // a USB modem of the ACM class (ttyACM)
  Uart,       // a serial port built into the machine (ttyS, or a Windows port on no bus we know)
  Bluetooth,  // a Bluetooth serial port (rfcomm), bound to a phone's serial channel
  Infrared,   // an IrDA serial port (ircomm)
  Unknown,    // a port whose kind the system does not say
};

struct TPortInfo {
  std::string Device;  // what the line opens: /dev/ttyUSB0, COM7
  TPortKind Kind = TPortKind::Unknown;
  // USB only: the ids as four hexadecimal digits, and the strings that the adapter gives.
  std::string VendorId;
  std::string ProductId;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
  // A name that stays with the adapter across plugging: /dev/serial/by-id/...; Windows: the
  // friendly name ("USB Serial Port (COM7)").
  std::string Alias;
  // The "COM n" whose name opens this device; 0 when no such number leads to it.
  std::uint32_t ComNumber = 0;
  // Another program holds it (a live UUCP lock); seen without opening the port.
  bool Busy = false;
};

// Where the listing looks; tests hand it a fake tree. Empty fields mean the system's own.
struct TPortListRoots {
  std::string Sysfs;    // the folder that holds class/tty: /sys
  std::string Dev;      // the folder that holds the devices and serial/by-id: /dev
  std::string Locks{};  // the folder of the UUCP lock files: /run/lock or /var/lock
};

// The ports present. Linux: USB adapters, then ACM modems, then built-in ports, then Bluetooth
// and IrDA ports, each by number;
// Windows: by COM number. Never throws: what cannot be read is left out or left empty.
std::vector<TPortInfo> ListSerialPorts(const TPortListRoots& roots = {});

#ifndef _WIN32
// Tells when a serial port may have come or gone: the kernel's own notices of its devices, which
// come with no udev daemon too, and udev's, which come once it has made the device's names.
class TPortWatch {
 public:
  // Listens to the kernel. A descriptor given (a datagram socket, which the watch then owns)
  // is listened to in its place: tests send it the notices.
  explicit TPortWatch(int descriptor = -1);
  ~TPortWatch();
  TPortWatch(const TPortWatch&) = delete;
  TPortWatch& operator=(const TPortWatch&) = delete;
  // Readable when notices came; -1 where the system gives none (the listing works all the same).
  int Descriptor() const { return FDescriptor; }
  // Reads every notice that came, without waiting: true when one was of a tty.
  bool TakeNews();

 private:
  int FDescriptor = -1;
};
#endif

// "usb", "acm", "uart", "bluetooth", "irda", "unknown": the word the command line's JSON uses.
inline const char* PortKindWord(TPortKind kind) {
  switch (kind) {
    case TPortKind::Usb:
      return "usb";
    case TPortKind::Modem:
      return "acm";
    case TPortKind::Uart:
      return "uart";
    case TPortKind::Bluetooth:
      return "bluetooth";
    case TPortKind::Infrared:
      return "irda";
    default:
      return "unknown";
  }
}

}  // namespace platform
