// The port listing on Windows, run under Wine by run-port-list-test.sh in a prefix that defines a
// port beyond COM4: that port and every COM port that the system's DOS device names hold are
// listed, under their own names and numbers.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/PortList.h"

namespace {

// "COM1", "COM7", ... as the DOS device names have them, from a source of their own.
std::set<std::string> ComDeviceNames() {
  std::vector<wchar_t> names(1 << 16);
  const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
  std::set<std::string> found;
  for (DWORD at = 0; at < length && names[at] != L'\0';) {
    const std::wstring name = names.data() + at;
    at += static_cast<DWORD>(name.size()) + 1;
    if (name.size() > 3 && _wcsnicmp(name.c_str(), L"COM", 3) == 0 &&
        std::all_of(name.begin() + 3, name.end(),
                    [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
      found.insert(std::string(name.begin(), name.end()));
    }
  }
  return found;
}

TEST(Win32PortListTest, ListsEveryComPortOfTheSystemUnderItsNumber) {
  std::set<std::string> defined = ComDeviceNames();
  // The port that the prefix was given for the test, such as COM12.
  const char* given = std::getenv("TONVALE_DEFINED_PORT");
  ASSERT_NE(given, nullptr) << "run through run-port-list-test.sh";
  EXPECT_TRUE(defined.contains(given)) << given << " is not a DOS device name";
  defined.insert(given);
  const std::vector<platform::TPortInfo> ports = platform::ListSerialPorts();
  for (const std::string& name : defined) {
    const auto port = std::find_if(ports.begin(), ports.end(), [&](const platform::TPortInfo& p) {
      return _stricmp(p.Device.c_str(), name.c_str()) == 0;
    });
    ASSERT_NE(port, ports.end()) << name << " is not listed";
    EXPECT_EQ("COM" + std::to_string(port->ComNumber), name);
  }
  // Each port once, in the order of its number.
  for (std::size_t i = 1; i < ports.size(); ++i) {
    EXPECT_LT(ports[i - 1].ComNumber, ports[i].ComNumber);
  }
}

}  // namespace
