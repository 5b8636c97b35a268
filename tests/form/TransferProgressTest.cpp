// What a transfer tells its window while it runs: the gauge moves within its step after every
// block, and the window gets a turn of its loop after every block and every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TransferTestSupport.h"

namespace transferstest {
namespace {

using phonesim::MelodyOfSize;

// What the window was told, in order: "step N" for a repainted step, "part N+F" for a part of
// the step after N, "turn" for a turn of the window's loop.
class TTimelineGauge : public TRecordingGauge {
 public:
  void Update() override {
    TRecordingGauge::Update();
    Timeline.push_back("step " + std::to_string(FProgress));
  }
  void SetStepPart(double part) override {
    Timeline.push_back("part " + std::to_string(FProgress) + "+" + std::to_string(part));
  }
  std::vector<std::string> Timeline;
};

std::string Part(int progress, double part) {
  return "part " + std::to_string(progress) + "+" + std::to_string(part);
}

// The gauge's entries alone, without the turns.
std::vector<std::string> GaugeOnly(const std::vector<std::string>& timeline) {
  std::vector<std::string> gauge;
  for (const std::string& entry : timeline) {
    if (entry != "turn") {
      gauge.push_back(entry);
    }
  }
  return gauge;
}

class TransferProgress : public TransferTest {
 protected:
  TransferProgress() {
    Watched.KeepAlive = [this] { Moving.Timeline.push_back("turn"); };
  }

  // Every movement of the gauge is followed by a turn before the next one.
  void ExpectATurnAfterEveryMove() const {
    bool pending = false;
    std::size_t index = 0;
    for (const std::string& entry : Moving.Timeline) {
      if (entry == "turn") {
        pending = false;
      } else {
        EXPECT_FALSE(pending) << "no turn before entry " << index << ": " << entry;
        // The first paint comes before the link exists; the link's waits turn it after.
        pending = index > 0;
      }
      ++index;
    }
    EXPECT_FALSE(pending) << "no turn after the last move";
  }

  TTimelineGauge Moving;
  TTransferWindow Watched{Boxes, Moving, PortBox};
};

// A section of 5000 bytes comes in three blocks (2026, 2026, 948 bytes); one of 300 in one.
TEST_F(TransferProgress, Download_MovesTheGaugeWithinTheSlotsStepPerBlockAndTurnsTheLoop) {
  const std::vector<std::size_t> sizes = {5000, 300, 21000, 2026, 2027};
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(RingBank, s),
                     MelodyOfSize("Ring", sizes[static_cast<std::size_t>(s)], 1));
  }

  DownloadBank(State, State.Ring, Watched);

  const std::vector<std::string> expected = {
      "step 0",
      Part(0, 2026 / 5000.0),
      Part(0, 4052 / 5000.0),
      Part(0, 1.0),
      "step 1",
      Part(1, 1.0),
      "step 2",
      "step 3",  // 21000 bytes: not read
      Part(3, 1.0),
      "step 4",
      Part(4, 2026 / 2027.0),
      Part(4, 1.0),
      "step 5",
  };
  EXPECT_EQ(GaugeOnly(Moving.Timeline), expected);
  EXPECT_EQ(Moving.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ExpectATurnAfterEveryMove();
  EXPECT_TRUE(Boxes.Shown.empty());
}

// An upload raises the step first, so a written slot's blocks fill the step after it; the last
// slot's step is already the end.
TEST_F(TransferProgress, Upload_MovesTheGaugeWithinTheStepAfterTheWrittenSlotPerBlock) {
  PutRecord(State.Sound, 0, MelodyOfSize("First", 5000, 2), true);
  PutRecord(State.Sound, 2, MelodyOfSize("Third", 300, 3), true);
  PutRecord(State.Sound, 4, MelodyOfSize("Fifth", 2027, 4), true);

  UploadBank(State, State.Sound, Watched);

  const std::vector<std::string> expected = {
      "step 0",
      "step 1",
      Part(1, 2026 / 5000.0),
      Part(1, 4052 / 5000.0),
      Part(1, 1.0),
      "step 2",
      "step 3",
      Part(3, 1.0),
      "step 4",
      "step 5",
      Part(5, 2026 / 2027.0),
      Part(5, 1.0),
  };
  EXPECT_EQ(GaugeOnly(Moving.Timeline), expected);
  ExpectATurnAfterEveryMove();
  for (int s : {0, 2, 4}) {
    EXPECT_EQ(Phone.Section(SectionOf(SoundBank, s)), SlotBytes(State.Sound, s));
  }
  EXPECT_TRUE(Boxes.Shown.empty());
}

}  // namespace
}  // namespace transferstest
