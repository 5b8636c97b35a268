// A port that cannot be opened: missing, held by another open, or not readable and writable
// for the user. Each is GBP_PORTOPENERROR with the system's own text in the one box, then the
// port and what to try, no slot changes, and the next transfer works once the cause is gone.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "ReliabilitySupport.h"
#include "form/BankTransfers.h"
#include "platform/SystemError.h"
#include "support/FakeWindow.h"
#include "window/UIText.h"

namespace reliabilitytest {
namespace {

using phonesim::SampleMelody;

constexpr std::int32_t kPort = 4;
const std::string kMissingDevice = "/dev/tonvale-no-such-port";

class PortFailure : public ::testing::Test {
 protected:
  PortFailure() {
    State.Language = lEnglish;
    FPortBox.Index = kPort - 1;
    FPortBox.Device = FLine.Phone.DevicePath();
    // The phone's ring sections; a working download brings the first into slot 0.
    FLine.Phone.SetSection({18, 4}, SampleMelody("Звонок", 200));
    for (std::uint8_t item = 5; item <= 8; ++item) {
      FLine.Phone.SetSection({18, item}, {});
    }
  }

  void Download() { DownloadBank(State, State.Ring, FWindow); }

  // The one box of a port that did not open: its three lines with the system's text for the
  // error, then the port with its device and what to try.
  std::string OpenErrorBox(int error, const std::string& device, const std::string& advice) const {
    return std::string("GBP_PORTOPENERROR\r") + State.Text(sInitModeError) + "\r" +
           platform::SystemErrorText(static_cast<std::uint32_t>(error)) + "\rCOM 4 (" + device +
           "): " + advice;
  }

  bool SlotZeroCameFromThePhone() const {
    return State.Ring.Size(0) == static_cast<std::int32_t>(SampleMelody("Звонок", 200).size()) &&
           FEdits.Ring[0].FText == "Звонок";
  }

  TPhoneOnPort FLine{kPort};
  TProgramState State;
  fakes::TFakeEditLists FEdits{State};
  fakes::TFakeMessageBoxes FBoxes;
  transferstest::TRecordingGauge FGauge;
  transferstest::TFixedPortBox FPortBox;
  TTransferWindow FWindow{FBoxes, FGauge, FPortBox};
};

class MissingPort : public PortFailure, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingPort, ShowsOneBoxShowsAndHidesTheGaugeTouchesNoSlotThenWorksOnceThereIsAPort) {
  const bool download = GetParam();
  // A pending slot that an upload would write.
  transferstest::PutRecord(State.Ring, 1, SampleMelody("Kept", 300), true);
  const auto ringBefore = Picture(State.Ring);
  const auto soundBefore = Picture(State.Sound);
  FPortBox.Device = kMissingDevice;
  download ? Download() : UploadBank(State, State.Ring, FWindow);
  FPortBox.Device = FLine.Phone.DevicePath();
  ASSERT_EQ(FBoxes.Shown.size(), 1u);
  EXPECT_EQ(FBoxes.Shown[0].Text,
            OpenErrorBox(ENOENT, kMissingDevice,
                         "no such port: choose the port of the phone's cable in the port box"));
  EXPECT_EQ(FGauge.PaintedProgress(), (std::vector<int>{0}));
  EXPECT_TRUE(FGauge.Painted.front().Visible);
  EXPECT_FALSE(FGauge.FVisible);
  EXPECT_EQ(Picture(State.Ring), ringBefore);
  EXPECT_EQ(Picture(State.Sound), soundBefore);
  EXPECT_TRUE(FLine.Phone.Requests().empty());

  FBoxes.Shown.clear();
  Download();  // the port leads to the phone again
  EXPECT_TRUE(FBoxes.Shown.empty());
  EXPECT_TRUE(SlotZeroCameFromThePhone());
}

INSTANTIATE_TEST_SUITE_P(Directions, MissingPort, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Download" : "Upload"; });

TEST_F(PortFailure, DeviceHeldByAnotherOpen_ShowsTheSystemTextThenWorksOnceReleased) {
  const auto before = Picture(State.Ring);
  const auto holder = platform::CreateSerialLine();
  ASSERT_TRUE(holder->Open(FLine.Port));
  Download();
  ASSERT_EQ(FBoxes.Shown.size(), 1u);
  // The lock refuses root (EWOULDBLOCK); the exclusive mode refuses anyone else (EBUSY).
  const std::string inUse = "the port is in use by another program: close it and try again";
  const std::string device = FLine.Phone.DevicePath();
  EXPECT_THAT(FBoxes.Shown[0].Text, ::testing::AnyOf(OpenErrorBox(EWOULDBLOCK, device, inUse),
                                                     OpenErrorBox(EBUSY, device, inUse)));
  EXPECT_EQ(Picture(State.Ring), before);

  holder->Close();
  FBoxes.Shown.clear();
  Download();
  EXPECT_TRUE(FBoxes.Shown.empty());
  EXPECT_TRUE(SlotZeroCameFromThePhone());
}

TEST_F(PortFailure, DeviceWithoutReadWritePermission_ShowsTheSystemTextThenWorksOnceAllowed) {
  const std::string device = FLine.Phone.DevicePath();
  struct stat original {};
  ASSERT_EQ(::stat(device.c_str(), &original), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0400), 0);  // readable only by its owner, root

  // Each check is one exit status of the child: 0 passed, else the number of the failed check.
  const std::string deniedBox = OpenErrorBox(
      EACCES, device, "no permission to open the port: ask the administrator for access to it");
  const auto before = Picture(State.Ring);
  const int denied = RunUnprivileged([&] {
    Download();
    if (FBoxes.Shown.size() != 1) {
      return 1;
    }
    if (FBoxes.Shown[0].Text != deniedBox) {
      return 2;
    }
    return Picture(State.Ring) == before ? kChildPassed : 3;
  });
  if (denied == kChildCannotDropPrivileges) {
    ::chmod(device.c_str(), original.st_mode & 07777);
    GTEST_SKIP() << "cannot become an unprivileged user here";
  }
  EXPECT_EQ(denied, kChildPassed);

  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  const int allowed = RunUnprivileged([&] {
    Download();
    if (!FBoxes.Shown.empty()) {
      return 4;
    }
    return SlotZeroCameFromThePhone() ? kChildPassed : 5;
  });
  EXPECT_EQ(allowed, kChildPassed);
  ::chmod(device.c_str(), original.st_mode & 07777);
}

}  // namespace
}  // namespace reliabilitytest
