#pragma once

// What the reliability tests share: a simulated phone on a port, the descriptors this process
// holds, and a picture of a bank to prove what an operation changed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OpenDescriptors.h"
#include "PhoneSimulator.h"
#include "platform/SerialLine.h"
#include "support/TransferTestSupport.h"

namespace reliabilitytest {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;
using fakes::Picture;
using fakes::TSlotPicture;

// Generous: every wait of the link ends within its own time-outs (2000 ms a reply, 500 ms an
// AT line), whatever the phone does.
inline constexpr auto kNoHang = std::chrono::seconds(15);

// A simulated phone that "COM<port>" opens, with fast AT replies.
struct TPhoneOnPort {
  explicit TPhoneOnPort(std::int32_t port) : Port(phonesim::PortAt(port, Phone.DevicePath())) {
    Phone.SetFastAtReplies(true);
  }
  phonesim::TPhoneSimulator Phone;
  platform::TPortAddress Port;
};

using fdcount::DescriptorsOpenedSince;
using fdcount::OpenDescriptors;
using fdcount::TDescriptors;

// True when the port opens, and closes it again: nobody holds it any more.
inline bool PortOpensAgain(const platform::TPortAddress& port) {
  const auto line = platform::CreateSerialLine();
  if (!line->Open(port)) {
    return false;
  }
  line->Close();
  return true;
}

// The first line of a box text: the result code's name.
inline std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\r'));
}

}  // namespace reliabilitytest
