#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "phonelink/GBPUnit.h"
#include "platform/SerialLine.h"
#include "platform/SystemError.h"
#include "support/TransferTestSupport.h"
#include "words/FailureWords.h"

// Banks print by name in test names.
void PrintTo(const TBankDescriptor* bank, std::ostream* os) {
  *os << (bank == &RingBank ? "ring bank" : "sound bank");
}

namespace transferstest {
namespace {

using phonesim::MelodyOfSize;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequestKind;

const std::string kEmpty = "<Пусто>";

const TBankDescriptor& Other(const TBankDescriptor& bank) {
  return &bank == &RingBank ? SoundBank : RingBank;
}

// ---------------------------------------------------------------------------------------------
// Result reporting

TEST(ReportGBPResult, SuccessShowsNothing) {
  for (std::int32_t result : {0, 1, 20999}) {
    fakes::TFakeMessageBoxes boxes;
    EXPECT_FALSE(ReportGBPResult(result, 2, "context", boxes, "advice"));
    EXPECT_TRUE(boxes.Shown.empty());
  }
}

// What to try stands below the three lines, which stay as they are, an empty system text too.
TEST(ReportGBPResult, AdviceComesBelowTheThreeLines) {
  const std::string noSuchFile = platform::SystemErrorText(2);
  for (const auto& [systemError, third] :
       {std::pair<std::uint32_t, std::string>{2, noSuchFile}, {0, ""}}) {
    fakes::TFakeMessageBoxes boxes;
    EXPECT_TRUE(ReportGBPResult(GBP_PORTOPENERROR, systemError, "ctx", boxes, "one\rtwo"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "GBP_PORTOPENERROR\rctx\r" + third + "\rone\rtwo");
  }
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
      {GBP_INTERRUPTED, 0, "GBP_INTERRUPTED\rctx\r"},
      {-10, 0, "-10\rctx\r"},
      {-123456, 0, "-123456\rctx\r"},
  };
  for (const auto& c : cases) {
    fakes::TFakeMessageBoxes boxes;
    EXPECT_TRUE(ReportGBPResult(c.Result, c.SystemError, "ctx", boxes));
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
  PutRecord(State.Bank(bank), 3, MelodyOfSize("Mine", 400, 9), true);
  PutRecord(State.Bank(Other(bank)), 3, MelodyOfSize("Other", 400, 8), true);
  const auto otherBefore = Picture(State.Bank(Other(bank)));

  Download(bank);

  const std::vector<std::string> names = {"Alarm", "Звонок утром", "Longest", "", "Ring 5"};
  for (int s = 0; s < SlotsPerBank; ++s) {
    EXPECT_EQ(SlotBytes(State.Bank(bank), s), sections[s]) << "slot " << s;
    EXPECT_EQ(State.Bank(bank).Edits[s]->Text(), names[s]);
    EXPECT_EQ(State.Bank(bank).Edits[s]->Color(), clSlotInSync);
    EXPECT_FALSE(State.Bank(bank).Changed(s));
  }
  EXPECT_EQ(Picture(State.Bank(Other(bank))), otherBefore);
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

// The lines of a box text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

TEST_F(TransferTest, Download_EmptySectionsShowEmptyFailedOnesNotReadAndOneBoxNamesThem) {
  struct TCase {
    const char* What;
    std::optional<TBytes> Section;  // nothing: the phone has no such section
    std::optional<TFault> Fault;
    std::string Text;  // empty: the section's name
  };
  TFault readFails;
  readFails.Kind = TFaultKind::StatusError;
  readFails.Request = TRequestKind::ReadBlock;
  readFails.Section = phonesim::TSectionId{18, 8};
  const TCase cases[] = {
      {"size 0", TBytes{}, std::nullopt, kEmpty},
      {"21000 bytes", MelodyOfSize("Too long", 21000, 1), std::nullopt, kEmpty},
      {"no section", std::nullopt, std::nullopt, "<Not read>"},
      {"20999 bytes", MelodyOfSize("Fits", 20999, 2), std::nullopt, ""},
      {"read fails", MelodyOfSize("Broken", 3000, 3), readFails, "<Not read>"},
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
    PutRecord(State.Ring, s, MelodyOfSize("Old", 600, static_cast<std::uint8_t>(s)), true);
  }

  Download(RingBank);

  for (int s = 0; s < SlotsPerBank; ++s) {
    const auto& c = cases[s];
    SCOPED_TRACE(c.What);
    if (c.Text.empty()) {
      EXPECT_EQ(SlotBytes(State.Ring, s), *c.Section);
      EXPECT_EQ(State.RingEdits()[s]->Text(), "Fits");
    } else {
      EXPECT_EQ(State.Ring.Size(s), 0);
      EXPECT_EQ(State.RingEdits()[s]->Text(), c.Text);
    }
    // A section too large to read shows as an empty one, and is said as what it is.
    const bool tooLarge = c.Section && c.Section->size() >= SlotCapacity;
    EXPECT_EQ(State.RingEdits()[s]->State() == TSlotState::TooLarge, tooLarge);
    EXPECT_EQ(State.RingEdits()[s]->PhoneSize(), tooLarge ? 21000 : 0);
    EXPECT_FALSE(State.Ring.Changed(s));
    EXPECT_EQ(State.RingEdits()[s]->Color(), clSlotInSync);
  }
  // One box after the bank, a line for each kind of failure, then what to try.
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            "GBP_STATUSERROR\rUnable to get size of section: 18-6\rUnable to read section: 18-8\r"
            "\rthe phone refused: it lacks this section or is busy; try again, or restart the "
            "phone");
  EXPECT_TRUE(Boxes.Shown[0].OwnedByMainWindow);
  EXPECT_EQ(Boxes.Shown[0].Caption, std::nullopt);
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Warning);
  // Sections of size 0 and of 21000 bytes are never asked for their bytes.
  for (const auto& request : Phone.Requests()) {
    if (request.Kind == TRequestKind::ReadBlock) {
      EXPECT_NE(request.Section.Item, 4);
      EXPECT_NE(request.Section.Item, 5);
    }
  }
}

// A phone still in GBP mode from a run that died is taken out first: the bank is read, and the
// box that the run shows anyway says so in one line of advice, in the window's language.
TEST_F(TransferTest, Download_PhoneLeftInGBPMode_IsReadAndTheBoxSaysItWasTakenOut) {
  for (int s = 0; s < SlotsPerBank - 1; ++s) {
    Phone.SetSection(SectionOf(RingBank, s),
                     MelodyOfSize("Kept", 300, static_cast<std::uint8_t>(s)));
  }
  Phone.StartInGbpMode(2);

  Download(RingBank);

  for (int s = 0; s < SlotsPerBank - 1; ++s) {
    EXPECT_EQ(State.RingEdits()[s]->Text(), "Kept");
  }
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(Boxes.Shown[0].Text.ends_with(
      "\rthe phone was still in transfer mode from a run that did not end; Tonvale took it out "
      "of it first"))
      << Boxes.Shown[0].Text;
  EXPECT_FALSE(Phone.InGbpMode());
}

// A phone that falls silent costs one time-out, one drain and one AT dialogue that it does not
// answer: the rest of the bank is given up at once, with one box, and nothing more is sent to it.
TEST_F(TransferTest, Download_PhoneFallsSilentMidway_RestNotReadOneBoxNothingMoreSent) {
  State.Language = lRussian;
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(RingBank, s),
                     MelodyOfSize("Tone", 500, static_cast<std::uint8_t>(s)));
  }
  // Slots 0 and 1 take a size query and one block read each; then nothing more comes back.
  Phone.AddFault({.Kind = TFaultKind::FallSilent, .Skip = 4});

  const auto started = std::chrono::steady_clock::now();
  Download(RingBank);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(State.RingEdits()[0]->Text(), "Tone");
  EXPECT_EQ(State.RingEdits()[1]->Text(), "Tone");
  for (int s = 2; s < SlotsPerBank; ++s) {
    EXPECT_EQ(State.RingEdits()[s]->Text(), "<Не прочитано>");
    EXPECT_EQ(State.Ring.Size(s), 0);
  }
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const auto lines = Lines(Boxes.Shown[0].Text);
  ASSERT_EQ(lines.size(), 4u) << Boxes.Shown[0].Text;
  EXPECT_EQ(lines[0], "GBP_PORTREADERROR");
  EXPECT_EQ(lines[1], "Ошибка при определении размера секции: 18-6, 18-7, 18-8");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "телефон на COM 2 (" + Phone.DevicePath() +
                          ") перестал отвечать: проверьте кабель и включён ли телефон, затем "
                          "попробуйте снова");
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_EQ(Gauge.PaintedProgress().back(), 5);
  // After the size query that got no answer: the leave frame and the AT dialogue of a fresh
  // stay, whose first answer never came; no binary frame for a phone that may be in AT mode.
  std::vector<std::string> after;
  bool silent = false;
  for (const auto& request : Phone.Requests()) {
    silent = silent || (request.Kind == TRequestKind::SizeQuery && request.Section.Item == 6);
    if (silent) {
      after.push_back(request.Kind == TRequestKind::AtLine  ? request.AtCommand
                      : request.Kind == TRequestKind::Leave ? "leave"
                                                            : "frame");
    }
  }
  EXPECT_EQ(after, (std::vector<std::string>{"frame", "leave", "ATZ", "ATI1"}));
  auto line = platform::CreateSerialLine();
  EXPECT_TRUE(line->Open(PortBox.Port()));
  // A generous bound against a hang; the benchmark measures the time.
  EXPECT_LT(took, std::chrono::seconds(30));
}

// A line that is gone ends the transfer at once: one box with the system's text, and no wait
// for each section left. A download marks the rest not read, an upload leaves it pending.
TEST_F(TransferTest, LineGoneMidway_OneBoxAndNoWaitForTheSectionsLeft) {
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    phonesim::TPhoneSimulator phone;
    phone.SetFastAtReplies(true);
    PortBox.Device = phone.DevicePath();
    fakes::ClearBanks(State);
    Boxes.Shown.clear();
    std::vector<TBytes> melodies;
    for (int s = 0; s < SlotsPerBank; ++s) {
      melodies.push_back(MelodyOfSize("Tone", 3000, static_cast<std::uint8_t>(s)));
      phone.SetSection(SectionOf(RingBank, s), melodies[s]);
      PutRecord(State.Ring, s, melodies[s], upload);
    }
    phone.AddFault({.Kind = TFaultKind::HangUp,
                    .Request = upload ? TRequestKind::WriteFragment : TRequestKind::ReadBlock,
                    .Section = SectionOf(RingBank, 1)});
    const auto started = std::chrono::steady_clock::now();
    upload ? Upload(RingBank) : Download(RingBank);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const auto lines = Lines(Boxes.Shown[0].Text);
    ASSERT_EQ(lines.size(), upload ? 6u : 4u) << Boxes.Shown[0].Text;
    EXPECT_EQ(lines[2], platform::SystemErrorText(ENODEV));
    const std::string gone = "the line to the phone on COM 2 (" + phone.DevicePath() +
                             ") is gone: the cable or adapter was unplugged or the phone turned "
                             "off; plug it in and try again";
    EXPECT_EQ(lines[3], gone);
    if (upload) {
      // The write it cut short is no write not done: the phone may hold part of it now.
      EXPECT_EQ(lines[1], std::string(UIText[lEnglish][sWriteSectionError]) + "18-5");
      EXPECT_EQ(lines[4],
                "section 18-5 on the phone may now be empty or partial; the melody stays in "
                "Tonvale, waiting to be written: upload it again");
      EXPECT_EQ(lines[5], "not done: 18-6, 18-7, 18-8");
    } else {
      EXPECT_EQ(lines[1],
                std::string(UIText[lEnglish][sReadSectionError]) + ": 18-5, 18-6, 18-7, 18-8");
    }
    EXPECT_EQ(SlotBytes(State.Ring, 0), melodies[0]);
    for (int s = 1; s < SlotsPerBank; ++s) {
      if (upload) {
        EXPECT_TRUE(State.Ring.Changed(s)) << s;
      } else {
        EXPECT_EQ(State.RingEdits()[s]->Text(), UIText[lEnglish][sNotRead]) << s;
        EXPECT_EQ(State.Ring.Size(s), 0) << s;
      }
    }
    EXPECT_TRUE(phone.HungUp());
    EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
  }
}

// One fault of the phone somewhere in a download. A reply that goes wrong once is tried again
// in a fresh stay and costs nothing; a refusal, or a reply that goes wrong in every try, costs
// that one slot, which one box names; the other slots are read byte for byte.
struct TOneFaultCase {
  const char* Name;
  const TBankDescriptor* Bank;
  int Slot;  // the slot whose exchange the fault hits
  TFaultKind Kind;
  TRequestKind Request;
  bool SizeFails;  // the size query fails, else the read
  TLanguage Language;
  bool EveryTry = false;     // the fault hits the slot's section in each try
  std::uint32_t Pacing = 0;  // bits per second of the line; 0: unpaced
};

void PrintTo(const TOneFaultCase& c, std::ostream* os) {
  *os << c.Name;
}

// One section left is named as surely as several: the box says that 18-8 was not written.
TEST_F(TransferTest, Upload_LineGoneAtTheLastButOneSlot_NamesTheOneSectionNotDone) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  PortBox.Device = phone.DevicePath();
  fakes::ClearBanks(State);
  Boxes.Shown.clear();
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TBytes melody = MelodyOfSize("Tone", 3000, static_cast<std::uint8_t>(s));
    phone.SetSection(SectionOf(RingBank, s), melody);
    PutRecord(State.Ring, s, melody, s >= 3);
  }
  phone.AddFault({.Kind = TFaultKind::HangUp,
                  .Request = TRequestKind::WriteFragment,
                  .Section = SectionOf(RingBank, 3)});
  Upload(RingBank);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const auto lines = Lines(Boxes.Shown[0].Text);
  ASSERT_EQ(lines.size(), 6u) << Boxes.Shown[0].Text;
  EXPECT_EQ(lines[1], std::string(UIText[1][sWriteSectionError]) + "18-7");
  EXPECT_EQ(lines[5], "not done: 18-8");
  EXPECT_TRUE(State.Ring.Changed(3));
  EXPECT_TRUE(State.Ring.Changed(4));
}

class DownloadOneFault : public TransferTest,
                         public ::testing::WithParamInterface<TOneFaultCase> {};

TEST_P(DownloadOneFault, CostsAtMostItsSlotEveryOtherSlotByteExactAndOneBoxNamesIt) {
  const TOneFaultCase& c = GetParam();
  const TBankDescriptor& bank = *c.Bank;
  State.Language = c.Language;
  Phone.SetMaxReplyPayload(700);  // every section takes several replies and continues
  Phone.SetPacing(c.Pacing);
  std::vector<TBytes> sections;
  std::vector<std::string> names;
  for (int s = 0; s < SlotsPerBank; ++s) {
    names.push_back("Мелодия " + std::to_string(s));
    sections.push_back(MelodyOfSize(names[s], 1500 + 900 * static_cast<std::size_t>(s),
                                    static_cast<std::uint8_t>(40 + s)));
    Phone.SetSection(SectionOf(bank, s), sections[s]);
    // The former bytes of every slot differ from the phone's.
    PutRecord(State.Bank(bank), s, MelodyOfSize("Old", 3000, static_cast<std::uint8_t>(s)), false);
  }
  TFault fault;
  fault.Kind = c.Kind;
  fault.Request = c.Request;
  fault.Section = SectionOf(bank, c.Slot);
  fault.Repeat = c.EveryTry;
  // Past the 2000 ms time-out and inside the 500 ms quiet wait after it, with room on both sides.
  fault.Delay = std::chrono::milliseconds(2250);
  fault.Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00};
  fault.Keep = 5;
  Phone.AddFault(fault);

  Download(bank);

  const bool lost = c.EveryTry || c.Kind == TFaultKind::StatusError;
  for (int s = 0; s < SlotsPerBank; ++s) {
    SCOPED_TRACE("slot " + std::to_string(s));
    if (lost && s == c.Slot) {
      EXPECT_EQ(State.Bank(bank).Size(s), 0);
      EXPECT_EQ(State.Bank(bank).Edits[s]->Text(), UIText[c.Language][sNotRead]);
    } else {
      EXPECT_EQ(SlotBytes(State.Bank(bank), s), sections[s]);
      EXPECT_EQ(State.Bank(bank).Edits[s]->Text(), names[s]);
    }
    EXPECT_FALSE(State.Bank(bank).Changed(s));
    EXPECT_EQ(State.Bank(bank).Edits[s]->Color(), clSlotInSync);
  }
  if (lost) {
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const auto lines = Lines(Boxes.Shown[0].Text);
    ASSERT_EQ(lines.size(), 4u) << Boxes.Shown[0].Text;
    EXPECT_EQ(lines[0].rfind("GBP_", 0), 0u) << lines[0];
    const std::string text =
        UIText[c.Language][c.SizeFails ? sSectionSizeError : sReadSectionError];
    EXPECT_EQ(lines[1], text + (c.SizeFails ? " " : ": ") + std::to_string(bank.Group) + "-" +
                            std::to_string(bank.FirstItem + c.Slot));
    EXPECT_FALSE(lines[3].empty());  // what to try
  } else {
    // Nothing failed: the one section that took a second try is told as information.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, TriedAgainWords(c.Language, TWordsFor::Window, 1));
    EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(Boxes.Shown[0].Caption, std::nullopt);
  }
  // The run ends with the leave frame.
  EXPECT_EQ(Phone.Requests().back().Kind, TRequestKind::Leave);
  EXPECT_FALSE(Phone.InGbpMode());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadOneFault,
    ::testing::Values(
        TOneFaultCase{"SizeStatusErrorFirstRingSlot", &RingBank, 0, TFaultKind::StatusError,
                      TRequestKind::SizeQuery, true, lEnglish},
        TOneFaultCase{"ReadStatusErrorMiddleSoundSlot", &SoundBank, 2, TFaultKind::StatusError,
                      TRequestKind::ReadBlock, false, lRussian},
        TOneFaultCase{"SilentSizeQueryLastRingSlot", &RingBank, 4, TFaultKind::Silent,
                      TRequestKind::SizeQuery, true, lRussian},
        TOneFaultCase{"SilentContinueSecondRingSlotInEveryTry", &RingBank, 1, TFaultKind::Silent,
                      TRequestKind::Continue, false, lEnglish, true},
        TOneFaultCase{"ShortReplyToAContinueFourthSoundSlot", &SoundBank, 3, TFaultKind::ShortReply,
                      TRequestKind::Continue, false, lEnglish},
        TOneFaultCase{"GarbageForASizeSecondSoundSlotInEveryTry", &SoundBank, 1,
                      TFaultKind::Garbage, TRequestKind::SizeQuery, true, lRussian, true},
        TOneFaultCase{"OversizedReplyToABlockReadFirstSoundSlot", &SoundBank, 0,
                      TFaultKind::Oversized, TRequestKind::ReadBlock, false, lEnglish},
        // The bytes of an oversized reply are still arriving when the read gives up.
        TOneFaultCase{"PacedOversizedReplyToAContinueThirdSoundSlot", &SoundBank, 2,
                      TFaultKind::Oversized, TRequestKind::Continue, false, lRussian, false,
                      115200},
        TOneFaultCase{"LateSizeReplyThirdRingSlotInEveryTry", &RingBank, 2, TFaultKind::Late,
                      TRequestKind::SizeQuery, true, lEnglish, true},
        TOneFaultCase{"LateReplyToAContinueFourthRingSlot", &RingBank, 3, TFaultKind::Late,
                      TRequestKind::Continue, false, lRussian}),
    [](const auto& info) { return std::string(info.param.Name); });

// A download with a failure and sections that came through after a second try shows one box:
// the tries again are its last line of advice.
TEST_F(TransferTest, Download_AFailureAndSectionsTriedAgain_OneBoxEndsWithTheTriesAgain) {
  State.Language = lRussian;
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(RingBank, s),
                     MelodyOfSize("Ring", 900, static_cast<std::uint8_t>(s)));
  }
  Phone.AddFault({.Kind = TFaultKind::StatusError,
                  .Request = TRequestKind::SizeQuery,
                  .Section = SectionOf(RingBank, 0)});
  for (const int slot : {2, 4}) {
    Phone.AddFault({.Kind = TFaultKind::ShortReply,
                    .Request = TRequestKind::ReadBlock,
                    .Section = SectionOf(RingBank, slot),
                    .Keep = 5});
  }
  Download(RingBank);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const auto lines = Lines(Boxes.Shown[0].Text);
  ASSERT_EQ(lines.size(), 5u) << Boxes.Shown[0].Text;
  EXPECT_EQ(lines[1], std::string(UIText[lRussian][sSectionSizeError]) + " 18-4");
  EXPECT_EQ(lines[4],
            "2 секции прошли лишь со второй попытки: возможно, неплотен кабель или его "
            "контакт");
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(Phone.Violations(), std::vector<std::string>{});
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
    PutRecord(State.Ring, s, local[s], s % 2 == 0);
  }
  PutRecord(State.Sound, 0, MelodyOfSize("Beep", 60, 1), true);
  const auto soundBefore = Picture(State.Sound);

  Upload(RingBank);

  for (int s = 0; s < SlotsPerBank; ++s) {
    const bool changed = s % 2 == 0;
    EXPECT_EQ(*Phone.Section(SectionOf(RingBank, s)), changed ? local[s] : onPhone[s])
        << "slot " << s;
    EXPECT_FALSE(State.Ring.Changed(s));
    EXPECT_EQ(State.RingEdits()[s]->Color(), clSlotInSync);
  }
  std::vector<int> written;
  for (const auto& request : Phone.Requests()) {
    if (request.Kind == TRequestKind::WriteFragment &&
        (written.empty() || written.back() != request.Section.Item)) {
      written.push_back(request.Section.Item);
    }
  }
  EXPECT_EQ(written, (std::vector<int>{4, 6, 8}));
  EXPECT_EQ(Picture(State.Sound), soundBefore);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Gauge.Painted.front().Color, clYellow);
  EXPECT_FALSE(Gauge.FVisible);
  EXPECT_FALSE(Phone.InGbpMode());
}

TEST_F(TransferTest, Upload_NothingChanged_EntersAndLeavesGbpModeAndWritesNothing) {
  Upload(SoundBank);
  EXPECT_EQ(Phone.Count(TRequestKind::WriteFragment), 0u);
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 1u);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Gauge.PaintedProgress(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// One fault of the phone somewhere in an upload. A reply that goes wrong once is tried again
// and costs nothing; a refusal, or a reply that goes wrong in every try, leaves only its slot
// pending, and its box says that the phone's section may now be empty or partial.
struct TFailedWriteCase {
  const char* Name;
  const TBankDescriptor* Bank;
  int Slot;
  TFaultKind Kind;
  TLanguage Language;
  std::string Context;
  bool EveryTry = false;
};

void PrintTo(const TFailedWriteCase& c, std::ostream* os) {
  *os << c.Name;
}

class UploadFailedWrite : public TransferTest,
                          public ::testing::WithParamInterface<TFailedWriteCase> {};

TEST_P(UploadFailedWrite, ShowsTheSectionKeepsTheSlotPendingAndWritesTheRest) {
  const TFailedWriteCase& c = GetParam();
  const TBankDescriptor& bank = *c.Bank;
  State.Language = c.Language;
  std::vector<TBytes> local;
  for (int s = 0; s < SlotsPerBank; ++s) {
    Phone.SetSection(SectionOf(bank, s), MelodyOfSize("Phone", 800, static_cast<std::uint8_t>(s)));
    local.push_back(MelodyOfSize("New", 1500, static_cast<std::uint8_t>(20 + s)));
    PutRecord(State.Bank(bank), s, local[s], true);
  }
  TFault fault;
  fault.Kind = c.Kind;
  fault.Request = TRequestKind::WriteFragment;
  fault.Section = SectionOf(bank, c.Slot);
  fault.Repeat = c.EveryTry;
  // Past the 2000 ms time-out and inside the 500 ms quiet wait after it, with room on both sides.
  fault.Delay = std::chrono::milliseconds(2250);
  fault.Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00};
  Phone.AddFault(fault);

  Upload(bank);

  if (!c.EveryTry && c.Kind != TFaultKind::StatusError) {
    // Once the run is over, the section that took a second try, as information.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, TriedAgainWords(c.Language, TWordsFor::Window, 1));
    EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Information);
    for (int s = 0; s < SlotsPerBank; ++s) {
      EXPECT_EQ(*Phone.Section(SectionOf(bank, s)), local[s]) << "slot " << s;
      EXPECT_FALSE(State.Bank(bank).Changed(s));
    }
    return;
  }
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const auto lines = Lines(Boxes.Shown[0].Text);
  ASSERT_EQ(lines.size(), 5u) << Boxes.Shown[0].Text;
  EXPECT_EQ(lines[1], c.Context);
  const std::string section = c.Context.substr(c.Context.find(':') + 1);
  EXPECT_EQ(lines[4].rfind(c.Language == lRussian ? "секция " + section + " в телефоне"
                                                  : "section " + section + " on the phone",
                           0),
            0u)
      << lines[4];
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Warning);
  // The slot that did not reach the phone is tried again by the next upload.
  EXPECT_TRUE(State.Bank(bank).Changed(c.Slot));
  EXPECT_EQ(State.Bank(bank).Edits[c.Slot]->Color(), clSlotPending);
  for (int s = 0; s < SlotsPerBank; ++s) {
    if (s != c.Slot) {
      EXPECT_EQ(*Phone.Section(SectionOf(bank, s)), local[s]) << "slot " << s;
      EXPECT_FALSE(State.Bank(bank).Changed(s));
      EXPECT_EQ(State.Bank(bank).Edits[s]->Color(), clSlotInSync);
    }
  }

  Boxes.Shown.clear();
  Phone.ClearFaults();
  Upload(bank);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(*Phone.Section(SectionOf(bank, c.Slot)), local[c.Slot]);
  EXPECT_FALSE(State.Bank(bank).Changed(c.Slot));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFailedWrite,
    ::testing::Values(
        TFailedWriteCase{"StatusErrorMiddleRingSlot", &RingBank, 2, TFaultKind::StatusError,
                         lEnglish, "Unable to write section:18-6"},
        TFailedWriteCase{"StatusErrorMiddleSoundSlot", &SoundBank, 2, TFaultKind::StatusError,
                         lRussian, "Ошибка при записи секции:17-4"},
        TFailedWriteCase{"SilentFirstRingSlotInEveryTry", &RingBank, 0, TFaultKind::Silent,
                         lEnglish, "Unable to write section:18-4", true},
        TFailedWriteCase{"GarbageSecondSoundSlot", &SoundBank, 1, TFaultKind::Garbage, lEnglish,
                         "Unable to write section:17-3"},
        TFailedWriteCase{"LateFourthRingSlotInEveryTry", &RingBank, 3, TFaultKind::Late, lRussian,
                         "Ошибка при записи секции:18-7", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TransferTest, Upload_ChangedSlotOf21000Bytes_IsRefusedWithABoxAndStaysPending) {
  const TBytes onPhone = MelodyOfSize("Phone", 700, 1);
  Phone.SetSection({18, 4}, onPhone);
  const TBytes tooLarge = MelodyOfSize("Large", 21000, 2);
  const TBytes fits = MelodyOfSize("Fits", 20999, 3);
  PutRecord(State.Ring, 0, tooLarge, true);
  PutRecord(State.Ring, 1, fits, true);

  Upload(RingBank);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Error");
  EXPECT_EQ(Boxes.Shown[0].Caption, std::optional<std::string>("Error"));
  EXPECT_EQ(Boxes.Shown[0].Buttons, TMsgButtons::Ok);
  EXPECT_EQ(*Phone.Section({18, 4}), onPhone);
  EXPECT_TRUE(State.Ring.Changed(0));
  EXPECT_EQ(State.RingEdits()[0]->Color(), clSlotPending);
  EXPECT_EQ(*Phone.Section({18, 5}), fits);
  EXPECT_FALSE(State.Ring.Changed(1));
}

}  // namespace
}  // namespace transferstest
