#pragma once

// A simulated phone on a port, and a link to it through the real serial line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  void Enter() { ASSERT_EQ(Link.InitGBPMode(Line.Port, 0).Code, GBP_NOERROR); }
  void TearDown() override { EXPECT_THAT(Phone.Violations(), ::testing::IsEmpty()); }

  TPhoneOnPort Line;
  phonesim::TPhoneSimulator& Phone = Line.Phone;
  TGBPControl Link;
  TGBPControlProbe Probe{Link};
};

// The waits of the link as it asked for them: every read of the line that ran out of time adds
// the time-out it was given. Their sum bounds how long the link waited on silence, whatever
// the machine's load: a bound on it is a bound on the link's own choices, not a race.
class TWaitRecorder : public TLinkEvents {
 public:
  std::unique_ptr<platform::TSerialLine> Watch(
      std::unique_ptr<platform::TSerialLine> line) override {
    return std::make_unique<TRecordingLine>(std::move(line), *this);
  }
  void Outcome(std::string_view operation, std::int32_t result, TLinkFailure) override {
    Outcomes.push_back({std::string(operation), result, WaitedMs});
  }
  // The milliseconds of the waits that ran out so far.
  std::uint64_t WaitedMs = 0;
  struct TOutcome {
    std::string Operation;
    std::int32_t Result;
    std::uint64_t WaitedMs;  // at its end
  };
  std::vector<TOutcome> Outcomes;

 private:
  class TRecordingLine final : public platform::TSerialLine {
   public:
    TRecordingLine(std::unique_ptr<platform::TSerialLine> line, TWaitRecorder& owner)
        : FLine(std::move(line)), FOwner(owner) {}
    bool Open(const platform::TPortAddress& port) override { return FLine->Open(port); }
    bool GetState(platform::TCommState& state) override { return FLine->GetState(state); }
    bool SetState(const platform::TCommState& state) override { return FLine->SetState(state); }
    bool SetupQueues(std::uint32_t in, std::uint32_t out) override {
      return FLine->SetupQueues(in, out);
    }
    bool SetReadTimeout(std::uint32_t totalMs) override {
      FTimeoutMs = totalMs;
      return FLine->SetReadTimeout(totalMs);
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
      return FLine->Write(data, count, written);
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
      const bool read = FLine->Read(buffer, count, got);
      if (read && got < count) {
        FOwner.WaitedMs += FTimeoutMs;
      }
      return read;
    }
    void DiscardInput() override { FLine->DiscardInput(); }
    bool PendingInput(std::size_t& count) override { return FLine->PendingInput(count); }
    void Close() override { FLine->Close(); }
    bool IsOpen() const override { return FLine->IsOpen(); }
    std::uint32_t LastError() const override { return FLine->LastError(); }
    std::string LastErrorDetail() const override { return FLine->LastErrorDetail(); }

   private:
    std::unique_ptr<platform::TSerialLine> FLine;
    TWaitRecorder& FOwner;
    std::uint32_t FTimeoutMs = 0;
  };
};

// A destination whose every byte is known, to tell written bytes from untouched ones.
inline TBytes Untouched(std::size_t size) {
  return TBytes(size, 0xee);
}

}  // namespace linktest
