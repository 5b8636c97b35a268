// The serial ports that Windows knows: the COM port devices that Plug and Play lists, with their
// friendly names and hardware ids, and any other port the serial device map names.

#include <windows.h>
// windows.h first: the device installation header builds on it.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "platform/Win32Text.h"

namespace platform {
namespace {

// The COM port device interface class, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
DEFINE_GUID(kComPortInterface, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30,
            0x1F, 0x73);

// "COM7" is 7; anything else 0.
std::uint32_t ComNumberOf(const std::wstring& name) {
  if (name.size() < 4 || name.size() > 12 || _wcsnicmp(name.c_str(), L"COM", 3) != 0) {
    return 0;
  }
  std::uint32_t number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') {
      return 0;
    }
    number = number * 10 + static_cast<std::uint32_t>(name[i] - L'0');
  }
  return number;
}

// A string property of a device; a list of strings (the hardware ids) gives its first.
std::wstring Property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - 2 * sizeof(wchar_t), nullptr)) {
    return {};
  }
  return buffer;
}

// The four hexadecimal digits after key ("VID_") in a hardware id, if it has them.
std::string IdAfter(const std::wstring& hardwareId, const wchar_t* key) {
  const std::size_t at = hardwareId.find(key);
  if (at == std::wstring::npos || at + 4 + 4 > hardwareId.size()) {
    return {};
  }
  std::string id = Utf8(hardwareId.substr(at + 4, 4));
  std::transform(id.begin(), id.end(), id.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  });
  return id;
}

void AddPlugAndPlayPorts(std::vector<TPortInfo>& ports) {
  const HDEVINFO devices = SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devices == INVALID_HANDLE_VALUE) {
    return;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    std::wstring portName;
    if (const HKEY key =
            SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        key != INVALID_HANDLE_VALUE) {
      wchar_t name[64] = {};
      DWORD size = sizeof name - sizeof(wchar_t);
      DWORD type = 0;
      if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                           &size) == ERROR_SUCCESS &&
          type == REG_SZ) {
        portName = name;
      }
      RegCloseKey(key);
    }
    if (portName.empty()) {
      continue;
    }
    TPortInfo port;
    port.Device = Utf8(portName);
    port.ComNumber = ComNumberOf(portName);
    port.Alias = Utf8(Property(devices, device, SPDRP_FRIENDLYNAME));
    const std::wstring hardwareId = Property(devices, device, SPDRP_HARDWAREID);
    port.VendorId = IdAfter(hardwareId, L"VID_");
    port.ProductId = IdAfter(hardwareId, L"PID_");
    if (!port.VendorId.empty()) {
      // USB modems of the ACM class come with the system's own driver, usbser.
      port.Kind =
          Property(devices, device, SPDRP_SERVICE) == L"usbser" ? TPortKind::Modem : TPortKind::Usb;
      port.Manufacturer = Utf8(Property(devices, device, SPDRP_MFG));
      port.Product = Utf8(Property(devices, device, SPDRP_DEVICEDESC));
      // "USB\VID_0403&PID_6001\A50285BI": the last part is the adapter's serial number, unless
      // Windows made one up (it then holds '&').
      wchar_t instance[256] = {};
      if (SetupDiGetDeviceInstanceIdW(devices, &device, instance, 255, nullptr)) {
        const std::wstring id = instance;
        const std::size_t slash = id.rfind(L'\\');
        if (id.starts_with(L"USB\\") && slash != std::wstring::npos &&
            id.find(L'&', slash) == std::wstring::npos) {
          port.SerialNumber = Utf8(id.substr(slash + 1));
        }
      }
    } else if (hardwareId.find(L"PNP0501") != std::wstring::npos ||
               hardwareId.starts_with(L"ACPI\\")) {
      port.Kind = TPortKind::Uart;
    }
    ports.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(devices);
}

// Ports that only the serial device map names, such as those of a driver without Plug and
// Play, or all of them where the device list is empty.
void AddMappedPorts(std::vector<TPortInfo>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256] = {};
    DWORD valueNameLength = 255;
    wchar_t data[64] = {};
    DWORD dataSize = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    const std::string device = Utf8(data);
    if (device.empty() || std::any_of(ports.begin(), ports.end(), [&](const TPortInfo& port) {
          return _stricmp(port.Device.c_str(), device.c_str()) == 0;
        })) {
      continue;
    }
    TPortInfo port;
    port.Device = device;
    port.ComNumber = ComNumberOf(data);
    // "\Device\Serial0" is the system's own serial driver, that of built-in ports.
    const std::wstring driverName = valueName;
    if (driverName.starts_with(L"\\Device\\Serial")) {
      port.Kind = TPortKind::Uart;
    } else if (driverName.find(L"VCP") != std::wstring::npos ||
               driverName.find(L"USB") != std::wstring::npos) {
      port.Kind = TPortKind::Usb;
    }
    ports.push_back(std::move(port));
  }
  RegCloseKey(key);
}

}  // namespace

// Windows has no sysfs: the roots are for the Linux listing only.
std::vector<TPortInfo> ListSerialPorts(const TPortListRoots&) {
  std::vector<TPortInfo> ports;
  AddPlugAndPlayPorts(ports);
  AddMappedPorts(ports);
  std::sort(ports.begin(), ports.end(), [](const TPortInfo& a, const TPortInfo& b) {
    if (a.ComNumber != b.ComNumber) {
      // Ports with a COM number first, in its order.
      return a.ComNumber != 0 && (b.ComNumber == 0 || a.ComNumber < b.ComNumber);
    }
    return a.Device < b.Device;
  });
  return ports;
}

}  // namespace platform
