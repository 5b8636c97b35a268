#pragma once

// A simulated phone on a port, and a link to it through the real serial line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "phonelink/GBPUnit.h"
#include "support/GBPControlProbe.h"

namespace linktest {

inline constexpr std::int32_t kPort = 7;
// Generous: every wait of the link ends within its own 2000 ms time-outs.
inline constexpr auto kNoHang = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;

// The phone pads its AT replies to 255 bytes after their final line, which the link must not
// take for part of the next reply; tests of the dialogue itself turn that off.
struct TPhoneOnPort {
  TPhoneOnPort() { Phone.SetFastAtReplies(true); }
  phonesim::TPhoneSimulator Phone;
  // "COM<kPort>" leading to the phone.
  platform::TPortAddress Port = phonesim::PortAt(kPort, Phone.DevicePath());
};

class LinkTest : public ::testing::Test {
 protected:
  void Enter() { ASSERT_EQ(Link.InitGBPMode(Line.Port, 0), GBP_NOERROR); }
  void TearDown() override { EXPECT_THAT(Phone.Violations(), ::testing::IsEmpty()); }

  TPhoneOnPort Line;
  phonesim::TPhoneSimulator& Phone = Line.Phone;
  TGBPControl Link;
  TGBPControlProbe Probe{Link};
};

// A destination whose every byte is known, to tell written bytes from untouched ones.
inline TBytes Untouched(std::size_t size) {
  return TBytes(size, 0xee);
}

}  // namespace linktest
