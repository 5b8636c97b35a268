// A port that cannot be opened: missing, held by another open, or not readable and writable
// for the user. Each is GBP_PORTOPENERROR with the system's own text in the one box, no slot
// changes, and the next transfer works once the cause is gone.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "ReliabilitySupport.h"
#include "platform/SystemError.h"
#include "support/FakeWindow.h"
#include "transfers/Transfers.h"
#include "window/UIText.h"

namespace reliabilitytest {
namespace {

using phonesim::SampleMelody;

constexpr std::int32_t kPort = 4;
const std::string kMissingDevice = "/dev/tonvale-no-such-port";

class PortFailure : public ::testing::Test {
 protected:
  PortFailure() {
    ResetBanks();
    FSavedLanguage = Language;
    Language = 1;
    FPortBox.Index = kPort - 1;
    // The phone's first ring section, which a working download brings into slot 0.
    FLine.Phone.SetSection({18, 4}, SampleMelody("Звонок", 200));
  }
  ~PortFailure() override {
    Language = FSavedLanguage;
    ResetBanks();
  }

  void Download() { DownloadBank(RingBank, FWindow); }

  // The one box of a port that did not open, with the system's text for the error.
  std::string OpenErrorBox(int error) const {
    return std::string("GBP_PORTOPENERROR\r") + Text(sInitModeError) + "\r" +
           platform::SystemErrorText(static_cast<std::uint32_t>(error));
  }

  bool SlotZeroCameFromThePhone() const {
    return RingSize[0] == static_cast<std::int32_t>(SampleMelody("Звонок", 200).size()) &&
           FEdits.Ring[0].FText == "Звонок";
  }

  TPhoneOnPort FLine{kPort};
  fakes::TFakeEditLists FEdits;
  fakes::TFakeMessageBoxes FBoxes;
  transferstest::TRecordingGauge FGauge;
  transferstest::TFixedPortBox FPortBox;
  TTransferWindow FWindow{FBoxes, FGauge, FPortBox};

 private:
  std::uint8_t FSavedLanguage = 0;
};

TEST_F(PortFailure, MissingDevice_ShowsTheSystemTextThenWorksOnceThereIsAPort) {
  const auto before = Picture(RingBank);
  {
    phonesim::TPortRedirect missing(kPort, kMissingDevice);
    Download();
  }
  ASSERT_EQ(FBoxes.Shown.size(), 1u);
  EXPECT_EQ(FBoxes.Shown[0].Text, OpenErrorBox(ENOENT));
  EXPECT_EQ(Picture(RingBank), before);
  EXPECT_FALSE(FGauge.FVisible);

  FBoxes.Shown.clear();
  Download();  // the redirect to the phone is back
  EXPECT_TRUE(FBoxes.Shown.empty());
  EXPECT_TRUE(SlotZeroCameFromThePhone());
}

TEST_F(PortFailure, DeviceHeldByAnotherOpen_ShowsTheSystemTextThenWorksOnceReleased) {
  const auto before = Picture(RingBank);
  const auto holder = platform::CreateSerialLine();
  ASSERT_TRUE(holder->Open("COM" + std::to_string(kPort)));
  Download();
  ASSERT_EQ(FBoxes.Shown.size(), 1u);
  // The lock refuses root (EWOULDBLOCK); the exclusive mode refuses anyone else (EBUSY).
  EXPECT_THAT(FBoxes.Shown[0].Text,
              ::testing::AnyOf(OpenErrorBox(EWOULDBLOCK), OpenErrorBox(EBUSY)));
  EXPECT_EQ(Picture(RingBank), before);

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
  const std::string deniedBox = OpenErrorBox(EACCES);
  const auto before = Picture(RingBank);
  const int denied = RunUnprivileged([&] {
    Download();
    if (FBoxes.Shown.size() != 1) {
      return 1;
    }
    if (FBoxes.Shown[0].Text != deniedBox) {
      return 2;
    }
    return Picture(RingBank) == before ? kChildPassed : 3;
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
