#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "phonelink/GBPUnit.h"
#include "platform/SerialLine.h"
#include "platform/SystemError.h"

// Banks print by name in test names.
void PrintTo(const TBankDescriptor* bank, std::ostream* os) {
  *os << (bank == &RingBank ? "ring bank" : "sound bank");
}

namespace transferstest {
namespace {

using phonesim::SampleMelody;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequestKind;

// Expected in this form whatever the language: the download test that uses it runs with language
// 1, where the not-read text next to it is the English "<Not read>".
const std::string kEmpty = "<Пусто>";

// A record whose total size is exactly size bytes.
TBytes MelodyOfSize(const std::string& name, std::size_t size, std::uint8_t seed) {
  const std::size_t head = SampleMelody(name, 0).size();
  return SampleMelody(name, size - head, seed);
}

// Compares addresses, not contents, so the argument must be RingBank or SoundBank itself. A copy
// of RingBank would not match and would give RingBank back.
const TBankDescriptor& Other(const TBankDescriptor& bank) {
  return &bank == &RingBank ? SoundBank : RingBank;
}

// ---------------------------------------------------------------------------------------------
// Result reporting

TEST(ReportGBPResult, SuccessStoresTheCountAndShowsNothing) {
  // Results from zero up are counts, and the function returns true for failure, hence the
  // EXPECT_FALSE. The target starts at -100 so that a stored 0 can be told from no store at all. A
  // system error of 2 is passed with showing switched on, to prove that a good result opens no box
  // even then.
  for (std::int32_t result : {0, 1, 20999}) {
    fakes::TFakeMessageBoxes boxes;
    std::int32_t target = -100;
    EXPECT_FALSE(ReportGBPResult(result, target, 2, true, "context", boxes));
    EXPECT_EQ(target, result);
    EXPECT_TRUE(boxes.Shown.empty());
  }
}

// Turning the box off silences the message alone: the caller still gets true and finds the
// negative code in the target.
TEST(ReportGBPResult, FailureWithShowOffStoresTheCodeAndShowsNothing) {
  fakes::TFakeMessageBoxes boxes;
  std::int32_t target = 0;
  EXPECT_TRUE(ReportGBPResult(GBP_PORTREADERROR, target, 5, false, "context", boxes));
  EXPECT_EQ(target, GBP_PORTREADERROR);
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST(ReportGBPResult, FailureShowsNameContextAndSystemTextInAWarningBox) {
  const std::string noSuchFile = platform::SystemErrorText(2);
  ASSERT_FALSE(noSuchFile.empty());
  struct TCase {
    std::int32_t Result;
    std::uint32_t SystemError;
    std::string Expected;
  };
  const TCase cases[] = {
      {GBP_PORTOPENERROR, 2, "GBP_PORTOPENERROR\rctx\r" + noSuchFile},
      {GBP_ALREADYINITIALIZED, 0, "GBP_ALREADYINITIALIZED\rctx\r"},
      {GBP_ERRORATRESPONSE, 0, "GBP_ERRORATRESPONSE\rctx\r"},
      {GBP_NOTASONYMOBILE, 0, "GBP_NOTASONYMOBILE\rctx\r"},
      {GBP_NOTINITIALIZED, 0, "GBP_NOTINITIALIZED\rctx\r"},
      {GBP_STATUSERROR, 0, "GBP_STATUSERROR\rctx\r"},
      {GBP_PORTWRITEERROR, 0, "GBP_PORTWRITEERROR\rctx\r"},
      {GBP_PORTREADERROR, 0, "GBP_PORTREADERROR\rctx\r"},
      {-9, 0, "-9\rctx\r"},
      {-123456, 0, "-123456\rctx\r"},
  };
  for (const auto& c : cases) {
    fakes::TFakeMessageBoxes boxes;
    std::int32_t target = 0;
    EXPECT_TRUE(ReportGBPResult(c.Result, target, c.SystemError, true, "ctx", boxes));
    EXPECT_EQ(target, c.Result);
    ASSERT_EQ(boxes.Shown.size(), 1u) << c.Result;
    const auto& box = boxes.Shown[0];
    EXPECT_EQ(box.Text, c.Expected);
    EXPECT_TRUE(box.OwnedByMainWindow);
    EXPECT_EQ(box.Caption, std::nullopt);
    EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
    EXPECT_EQ(box.Icon, TMsgIcon::Warning);
  }
}

// ---------------------------------------------------------------------------------------------
// Downloading

class DownloadEachBank : public TransferTest,
                         public ::testing::WithParamInterface<const TBankDescriptor*> {};

TEST_P(DownloadEachBank, FillsEverySlotWithTheSectionBytesAndNamesAndLeavesTheOtherBank) {
  const TBankDescriptor& bank = *GetParam();
  const std::vector<TBytes> sections = {
      MelodyOfSize("Alarm", 300, 1),     MelodyOfSize("Звонок утром", 5000, 2),
      MelodyOfSize("Longest", 20999, 3), MelodyOfSize("", 100, 4),
      MelodyOfSize("Ring 5", 2027, 5),
  };
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(bank, s), sections[s]);
  }
  // A slot changed locally is overwritten and in sync afterwards.
  PutRecord(bank, 3, MelodyOfSize("Mine", 400, 9), true);
  PutRecord(Other(bank), 3, MelodyOfSize("Other", 400, 8), true);
  const auto otherBefore = Picture(Other(bank));

  Download(bank);

  const std::vector<std::string> names = {"Alarm", "Звонок утром", "Longest", "", "Ring 5"};
  for (int s = 0; s < SlotsPerBank; ++s) {
    EXPECT_EQ(SlotBytes(bank, s), sections[s]) << "slot " << s;
    EXPECT_EQ((*bank.Edits)[s]->Text(), names[s]);
    EXPECT_EQ((*bank.Edits)[s]->Color(), clSlotInSync);
    EXPECT_FALSE(bank.Changed[s]);
  }
  EXPECT_EQ(Picture(Other(bank)), otherBefore);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(Gauge.Painted.front().Visible);
  EXPECT_EQ(Gauge.Painted.front().Color, clLime);
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 1u);
  EXPECT_FALSE(Phone.InGbpMode());
}

INSTANTIATE_TEST_SUITE_P(Banks, DownloadEachBank, ::testing::Values(&RingBank, &SoundBank),
                         [](const auto& info) {
                           return info.param == &RingBank ? "Ring" : "Sound";
                         });

TEST_F(TransferTest, Download_SlotsThatAreNotReadEndEmptyAndInSync) {
  struct TCase {
    const char* What;
    std::optional<TBytes> Section;  // nothing: the phone has no such section
    std::optional<TFault> Fault;
    bool Read;
  };
  TFault readFails;
  readFails.Kind = TFaultKind::StatusError;
  readFails.Request = TRequestKind::ReadBlock;
  readFails.Section = phonesim::TSectionId{18, 8};
  const TCase cases[] = {
      {"size 0", TBytes{}, std::nullopt, false},
      {"21000 bytes", MelodyOfSize("Too long", 21000, 1), std::nullopt, false},
      {"no section", std::nullopt, std::nullopt, false},
      {"20999 bytes", MelodyOfSize("Fits", 20999, 2), std::nullopt, true},
      {"read fails", MelodyOfSize("Broken", 3000, 3), readFails, false},
  };
  for (int s = 0; s < SlotsPerBank; ++s) {
    const auto& c = cases[s];
    if (c.Section) {
      Phone.SetSection(SectionOf(RingBank, s), *c.Section);
    }
    if (c.Fault) {
      Phone.AddFault(*c.Fault);
    }
    // Every slot held a melody before; none of its bytes may pass for the section's.
    PutRecord(RingBank, s, MelodyOfSize("Old", 600, static_cast<std::uint8_t>(s)), true);
    (*RingBank.Edits)[s]->SetText("Old");
  }

  Download(RingBank);

  for (int s = 0; s < SlotsPerBank; ++s) {
    const auto& c = cases[s];
    SCOPED_TRACE(c.What);
    if (c.Read) {
      EXPECT_EQ(SlotBytes(RingBank, s), *c.Section);
      EXPECT_EQ(RingEdits[s]->Text(), "Fits");
    } else {
      EXPECT_EQ(RingSize[s], 0);
      EXPECT_EQ(RingEdits[s]->Text(), kEmpty);
    }
    EXPECT_FALSE(RingChanged[s]);
    EXPECT_EQ(RingEdits[s]->Color(), clSlotInSync);
  }
  EXPECT_TRUE(Boxes.Shown.empty());
  // Sections of size 0 and of 21000 bytes are never asked for their bytes.
  for (const auto& request : Phone.Requests()) {
    if (request.Kind == TRequestKind::ReadBlock) {
      EXPECT_NE(request.Section.Item, 4);
      EXPECT_NE(request.Section.Item, 5);
    }
  }
}

TEST_F(TransferTest, Download_PhoneFallsSilentMidway_RestEmptyWithoutABoxAndPortFreed) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(RingBank, s),
                     MelodyOfSize("Tone", 500, static_cast<std::uint8_t>(s)));
  }
  // Slots 0 and 1 take a size query and one block read each; then nothing more comes back.
  TFault silence;
  silence.Kind = TFaultKind::Silent;
  silence.Skip = 4;
  silence.Repeat = true;
  Phone.AddFault(silence);

  const auto started = std::chrono::steady_clock::now();
  Download(RingBank);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(RingEdits[0]->Text(), "Tone");
  EXPECT_EQ(RingEdits[1]->Text(), "Tone");
  for (int s = 2; s < SlotsPerBank; ++s) {
    EXPECT_EQ(RingEdits[s]->Text(), kEmpty);
    EXPECT_EQ(RingSize[s], 0);
  }
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_EQ(Gauge.PaintedProgress().back(), 5);
  // The leave frame still went out, and the port is free again.
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 1u);
  auto line = platform::CreateSerialLine();
  EXPECT_TRUE(line->Open("COM2"));
  // Four silent exchanges of 2 s each; a generous bound against a hang.
  EXPECT_LT(took, std::chrono::seconds(30));
}

// ---------------------------------------------------------------------------------------------
// Uploading

TEST_F(TransferTest, Upload_WritesTheChangedSlotsOnlyInOrderAndMarksThemInSync) {
  std::vector<TBytes> onPhone;
  for (int s = 0; s < SlotsPerBank; ++s) {
    onPhone.push_back(MelodyOfSize("Phone", 700, static_cast<std::uint8_t>(s)));
    Phone.SetSection(SectionOf(RingBank, s), onPhone[s]);
  }
  const std::vector<TBytes> local = {MelodyOfSize("One", 51, 10), MelodyOfSize("Two", 900, 11),
                                     MelodyOfSize("Три", 2027, 12), MelodyOfSize("Four", 900, 13),
                                     MelodyOfSize("Five", 20999, 14)};
  for (int s = 0; s < SlotsPerBank; ++s) {
    PutRecord(RingBank, s, local[s], s % 2 == 0);
  }
  PutRecord(SoundBank, 0, MelodyOfSize("Beep", 60, 1), true);
  const auto soundBefore = Picture(SoundBank);

  Upload(RingBank);

  for (int s = 0; s < SlotsPerBank; ++s) {
    const bool changed = s % 2 == 0;
    EXPECT_EQ(*Phone.Section(SectionOf(RingBank, s)), changed ? local[s] : onPhone[s])
        << "slot " << s;
    EXPECT_FALSE(RingChanged[s]);
    EXPECT_EQ(RingEdits[s]->Color(), clSlotInSync);
  }
  std::vector<int> written;
  for (const auto& request : Phone.Requests()) {
    if (request.Kind == TRequestKind::WriteFragment &&
        (written.empty() || written.back() != request.Section.Item)) {
      written.push_back(request.Section.Item);
    }
  }
  EXPECT_EQ(written, (std::vector<int>{4, 6, 8}));
  EXPECT_EQ(Picture(SoundBank), soundBefore);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Gauge.Painted.front().Color, clYellow);
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_FALSE(Phone.InGbpMode());
}

// Skipped slots still move the gauge, so it takes the same six steps as a full upload.
TEST_F(TransferTest, Upload_NothingChanged_EntersAndLeavesGbpModeAndWritesNothing) {
  Upload(SoundBank);
  EXPECT_EQ(Phone.Count(TRequestKind::WriteFragment), 0u);
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 1u);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

struct TFailedWriteCase {
  const TBankDescriptor* Bank;
  std::uint8_t Language;
  // The whole second line of the box, section number included, written out rather than built from
  // UIText, so a change in the wording or the numbering shows here.
  std::string Context;
};

void PrintTo(const TFailedWriteCase& c, std::ostream* os) { *os << c.Context; }

class UploadFailedWrite : public TransferTest,
                          public ::testing::WithParamInterface<TFailedWriteCase> {};

TEST_P(UploadFailedWrite, ShowsTheSectionKeepsTheSlotPendingAndWritesTheRest) {
  const TBankDescriptor& bank = *GetParam().Bank;
  Language = GetParam().Language;
  std::vector<TBytes> local;
  for (int s = 0; s < SlotsPerBank; ++s) {
    local.push_back(MelodyOfSize("New", 1500, static_cast<std::uint8_t>(20 + s)));
    PutRecord(bank, s, local[s], true);
  }
  TFault refused;
  refused.Kind = TFaultKind::StatusError;
  refused.Request = TRequestKind::WriteFragment;
  refused.Section = SectionOf(bank, 2);
  Phone.AddFault(refused);

  Upload(bank);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "GBP_STATUSERROR\r" + GetParam().Context + "\r");
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Warning);
  // The slot that did not reach the phone is tried again by the next upload.
  EXPECT_TRUE(bank.Changed[2]);
  EXPECT_EQ((*bank.Edits)[2]->Color(), clSlotPending);
  for (int s : {0, 1, 3, 4}) {
    EXPECT_EQ(*Phone.Section(SectionOf(bank, s)), local[s]) << "slot " << s;
    EXPECT_FALSE(bank.Changed[s]);
    EXPECT_EQ((*bank.Edits)[s]->Color(), clSlotInSync);
  }

  Boxes.Shown.clear();
  Upload(bank);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(*Phone.Section(SectionOf(bank, 2)), local[2]);
  EXPECT_FALSE(bank.Changed[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, UploadFailedWrite,
    ::testing::Values(TFailedWriteCase{&RingBank, 1, "Unable to write section:18-6"},
                      TFailedWriteCase{&SoundBank, 0, "Ошибка при записи секции:17-4"}),
    [](const auto& info) { return info.param.Bank == &RingBank ? "Ring" : "Sound"; });

TEST_F(TransferTest, Upload_ChangedSlotOf21000Bytes_IsRefusedWithABoxAndStaysPending) {
  const TBytes onPhone = MelodyOfSize("Phone", 700, 1);
  Phone.SetSection({18, 4}, onPhone);
  const TBytes tooLarge = MelodyOfSize("Large", 21000, 2);
  const TBytes fits = MelodyOfSize("Fits", 20999, 3);
  PutRecord(RingBank, 0, tooLarge, true);
  PutRecord(RingBank, 1, fits, true);

  Upload(RingBank);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Error");
  EXPECT_EQ(Boxes.Shown[0].Caption, std::optional<std::string>("Error"));
  EXPECT_EQ(Boxes.Shown[0].Buttons, TMsgButtons::Ok);
  EXPECT_EQ(*Phone.Section({18, 4}), onPhone);
  EXPECT_TRUE(RingChanged[0]);
  EXPECT_EQ(RingEdits[0]->Color(), clSlotPending);
  EXPECT_EQ(*Phone.Section({18, 5}), fits);
  EXPECT_FALSE(RingChanged[1]);
}

// ---------------------------------------------------------------------------------------------
// A link that cannot be set up

class TransferWithoutPort : public TransferTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TransferWithoutPort, ShowsOneBoxShowsAndHidesTheGaugeAndTouchesNoSlot) {
  const bool download = GetParam();
  phonesim::TPortRedirect missing(4, "/dev/tonvale-no-such-port");
  PortBox.Index = 3;
  PutRecord(RingBank, 1, MelodyOfSize("Kept", 300, 1), true);
  (*RingBank.Edits)[1]->SetText("Kept");
  const auto ringBefore = Picture(RingBank);
  const auto soundBefore = Picture(SoundBank);

  download ? Download(RingBank) : Upload(RingBank);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const std::string prefix = "GBP_PORTOPENERROR\rGBP mode init error\r";
  EXPECT_EQ(Boxes.Shown[0].Text.substr(0, prefix.size()), prefix);
  EXPECT_GT(Boxes.Shown[0].Text.size(), prefix.size()) << "the system's text is missing";
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0}));
  EXPECT_TRUE(Gauge.Painted.front().Visible);
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_EQ(Picture(RingBank), ringBefore);
  EXPECT_EQ(Picture(SoundBank), soundBefore);
  EXPECT_TRUE(Phone.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Directions, TransferWithoutPort, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Download" : "Upload"; });

}  // namespace
}  // namespace transferstest
