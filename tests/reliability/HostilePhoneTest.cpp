// A phone that hangs up, falls silent, answers garbage, too much, too little or too late, at
// every step of a conversation. Each case runs twice, each time against a fresh phone: once on
// the link itself for the result code, once as a whole transfer for what the slots and the
// user see. Either way it must end within the time-outs and leave no port open.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ReliabilitySupport.h"
#include "phonelink/GBPUnit.h"
#include "slots/MelodyRecord.h"
#include "support/FakeWindow.h"
#include "transfers/Transfers.h"

namespace reliabilitytest {
namespace {

using namespace std::chrono_literals;
using phonesim::SampleMelody;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequestKind;
using phonesim::TSectionId;

constexpr std::int32_t kPort = 3;
constexpr std::uint8_t kGroup = 18;
constexpr std::uint8_t kLastItem = 8;  // the link's own steps, and the last slot of a download
constexpr std::size_t kSectionBytes = 1500;  // more than one reply: the read needs a continue
constexpr std::size_t kWriteBytes = 987;     // a block of two fragments
const std::string kEmpty = "<Пусто>";
const std::vector<std::string> kNames = {"Один", "Два", "Три", "Четыре", "Пять"};

enum class TStep { None, Enter, SizeQuery, Read, Write };
enum class TTransfer { Download, Upload };

struct THostileCase {
  const char* Name;
  TFault Fault;
  TStep FailsAt;  // the first link step that fails; None: all succeed
  std::int32_t Code;
  TTransfer Transfer;
  // Per ring slot after the transfer: r read from the phone, e emptied ("<Пусто>"), w written
  // to the phone, p still pending, - untouched.
  const char* Slots;
  std::vector<std::string> Boxes;  // the code name on the first line of each box shown
  bool LateReply = false;          // the phone answers after the program gave up: it then sees the
                                   // next request out of sequence, which no program could avoid
};

// The case's name stands for it in test names and failure messages.
void PrintTo(const THostileCase& c, std::ostream* out) {
  *out << c.Name;
}

TFault Fault(TFaultKind kind, TRequestKind request, std::optional<TSectionId> section = {}) {
  TFault fault;
  fault.Kind = kind;
  fault.Request = request;
  fault.Section = section;
  return fault;
}

TFault AtFault(TFaultKind kind, const char* command) {
  TFault fault = Fault(kind, TRequestKind::AtLine);
  fault.AtCommand = command;
  return fault;
}

const TSectionId kLast{kGroup, kLastItem};

std::vector<THostileCase> Cases() {
  using enum TFaultKind;
  using enum TRequestKind;
  TFault garbage = Fault(Garbage, SizeQuery, kLast);
  garbage.Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00};
  TFault oversized = Fault(Oversized, ReadBlock, kLast);
  oversized.Length = 1025;
  TFault shortReply = Fault(ShortReply, Continue, kLast);
  shortReply.Keep = 2;
  TFault inside = Fault(Late, SizeQuery, kLast);
  inside.Delay = 1600ms;
  TFault outside = Fault(Late, SizeQuery, kLast);
  outside.Delay = 2400ms;
  return {
      {"HangUpInTheAtDialogue",
       AtFault(HangUp, "ATI1"),
       TStep::Enter,
       GBP_ERRORATRESPONSE,
       TTransfer::Download,
       "-----",
       {"GBP_ERRORATRESPONSE"}},
      {"HangUpAtTheSizeQuery",
       Fault(HangUp, SizeQuery),
       TStep::SizeQuery,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "eeeee",
       {}},
      {"HangUpAtABlockRead",
       Fault(HangUp, ReadBlock),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "eeeee",
       {}},
      {"HangUpAtAContinue",
       Fault(HangUp, Continue),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "eeeee",
       {}},
      {"HangUpAtAWriteFragment",
       Fault(HangUp, WriteFragment),
       TStep::Write,
       GBP_PORTREADERROR,
       TTransfer::Upload,
       "pp---",
       {"GBP_PORTREADERROR", "GBP_PORTWRITEERROR"}},
      {"HangUpAtTheLeaveFrame",
       Fault(HangUp, Leave),
       TStep::None,
       GBP_NOERROR,
       TTransfer::Download,
       "rrrrr",
       {}},
      {"SilentAtAtz",
       AtFault(Silent, "ATZ"),
       TStep::None,
       GBP_NOERROR,
       TTransfer::Download,
       "rrrrr",
       {}},
      {"SilentInTheAtDialogue",
       AtFault(Silent, "ATI1"),
       TStep::Enter,
       GBP_ERRORATRESPONSE,
       TTransfer::Download,
       "-----",
       {"GBP_ERRORATRESPONSE"}},
      {"SilentAtTheSizeQuery",
       Fault(Silent, SizeQuery),
       TStep::SizeQuery,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "errrr",
       {}},
      {"SilentAtABlockRead",
       Fault(Silent, ReadBlock),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "errrr",
       {}},
      {"SilentAtAContinue",
       Fault(Silent, Continue),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "errrr",
       {}},
      {"SilentAtAWriteFragment",
       Fault(Silent, WriteFragment),
       TStep::Write,
       GBP_PORTREADERROR,
       TTransfer::Upload,
       "pw---",
       {"GBP_PORTREADERROR"}},
      {"SilentAtTheLeaveFrame",
       Fault(Silent, Leave),
       TStep::None,
       GBP_NOERROR,
       TTransfer::Download,
       "rrrrr",
       {}},
      {"GarbageBytes",
       garbage,
       TStep::SizeQuery,
       GBP_STATUSERROR,
       TTransfer::Download,
       "rrrre",
       {}},
      {"ReplyAnnouncing1025Bytes",
       oversized,
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "rrrre",
       {}},
      {"ShortReply", shortReply, TStep::Read, GBP_PORTREADERROR, TTransfer::Download, "rrrre", {}},
      {"StatusError",
       Fault(StatusError, SizeQuery, kLast),
       TStep::SizeQuery,
       GBP_STATUSERROR,
       TTransfer::Download,
       "rrrre",
       {}},
      {"StatusErrorOnAWrite",
       Fault(StatusError, WriteFragment),
       TStep::Write,
       GBP_STATUSERROR,
       TTransfer::Upload,
       "pw---",
       {"GBP_STATUSERROR"}},
      {"AnswerJustInsideTheTimeOut",
       inside,
       TStep::None,
       GBP_NOERROR,
       TTransfer::Download,
       "rrrrr",
       {}},
      {"AnswerJustOutsideTheTimeOut",
       outside,
       TStep::SizeQuery,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "rrrre",
       {},
       true},
  };
}

TBytes SectionRecord(int slot) {
  const std::size_t head = SampleMelody(kNames[slot], 0).size();
  return SampleMelody(kNames[slot], kSectionBytes - head, static_cast<std::uint8_t>(slot));
}

TBytes LocalRecord(int slot) {
  const std::string name = "Своя " + std::to_string(slot);
  const std::size_t head = SampleMelody(name, 0).size();
  return SampleMelody(name, kWriteBytes - head, static_cast<std::uint8_t>(100 + slot));
}

void FillPhone(phonesim::TPhoneSimulator& phone) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({kGroup, static_cast<std::uint8_t>(4 + s)}, SectionRecord(s));
  }
}

class HostilePhone : public ::testing::TestWithParam<THostileCase> {
 protected:
  HostilePhone() {
    ResetBanks();
    FSavedLanguage = Language;
    Language = 1;
  }
  ~HostilePhone() override {
    Language = FSavedLanguage;
    ResetBanks();
  }

  void CheckPhone(const phonesim::TPhoneSimulator& phone) const {
    if (!GetParam().LateReply) {
      EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
    }
  }

  // The port is free again at once, or gone with the phone; no descriptor stays behind.
  void CheckPortReleased(const TPhoneOnPort& line, std::size_t descriptorsBefore) const {
    if (line.Phone.HungUp()) {
      EXPECT_LT(OpenDescriptors(), descriptorsBefore);  // the phone's own side went away
    } else {
      EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
      EXPECT_TRUE(PortOpensAgain(kPort));
    }
  }

  fakes::TFakeEditLists FEdits;

 private:
  std::uint8_t FSavedLanguage = 0;
};

TEST_P(HostilePhone, LinkEndsWithTheRightCodeInTime) {
  const THostileCase& c = GetParam();
  TPhoneOnPort line(kPort);
  FillPhone(line.Phone);
  line.Phone.AddFault(c.Fault);
  const std::size_t descriptors = OpenDescriptors();
  TStep failedAt = TStep::None;
  std::int32_t code = GBP_NOERROR;
  TBytes destination(SlotCapacity, 0xee);
  const auto start = Clock::now();
  {
    TGBPControl link;
    auto step = [&](TStep which, std::int32_t result) {
      if (failedAt == TStep::None && result < 0) {
        failedAt = which;
        code = result;
      }
      return failedAt == TStep::None;
    };
    const TBytes record = LocalRecord(0);
    if (step(TStep::Enter, link.InitGBPMode(kPort, 0)) &&
        step(TStep::SizeQuery, link.GetSectionSize(kGroup, kLastItem)) &&
        step(TStep::Read, link.ReadSection(kGroup, kLastItem, destination.data(), SlotCapacity))) {
      step(TStep::Write, link.WriteSection(kGroup, kLastItem, record.data(),
                                           static_cast<std::int32_t>(record.size())));
    }
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  }
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(failedAt, c.FailsAt);
  EXPECT_EQ(code, c.Code);
  if (failedAt == TStep::Enter || failedAt == TStep::SizeQuery || failedAt == TStep::Read) {
    EXPECT_EQ(destination, TBytes(SlotCapacity, 0xee));  // a failed read writes nothing
  } else {
    EXPECT_EQ(TBytes(destination.begin(), destination.begin() + kSectionBytes),
              SectionRecord(SlotsPerBank - 1));
  }
  CheckPortReleased(line, descriptors);
  CheckPhone(line.Phone);
}

TEST_P(HostilePhone, TransferLeavesTheSlotsAsTheUserIsTold) {
  const THostileCase& c = GetParam();
  TPhoneOnPort line(kPort);
  FillPhone(line.Phone);
  // Slots that already hold something: former records, two of them changed here.
  for (int s = 0; s < SlotsPerBank; ++s) {
    transferstest::PutRecord(RingBank, s, LocalRecord(s), c.Transfer == TTransfer::Upload && s < 2);
    FEdits.Ring[s].FText = "Своя " + std::to_string(s);
  }
  const auto ringBefore = Picture(RingBank);
  const auto soundBefore = Picture(SoundBank);
  const auto phoneBefore = line.Phone.Sections();
  line.Phone.AddFault(c.Fault);

  fakes::TFakeMessageBoxes boxes;
  transferstest::TRecordingGauge gauge;
  transferstest::TFixedPortBox portBox;
  portBox.Index = kPort - 1;
  const TTransferWindow window{boxes, gauge, portBox};
  const std::size_t descriptors = OpenDescriptors();
  const auto start = Clock::now();
  if (c.Transfer == TTransfer::Download) {
    DownloadBank(RingBank, window);
  } else {
    UploadBank(RingBank, window);
  }
  EXPECT_LT(Clock::now() - start, kNoHang);

  std::vector<std::string> shown;
  for (const auto& box : boxes.Shown) {
    shown.push_back(FirstLine(box.Text));
  }
  EXPECT_EQ(shown, c.Boxes);
  EXPECT_FALSE(gauge.FVisible);
  const auto ringAfter = Picture(RingBank);
  for (int s = 0; s < SlotsPerBank; ++s) {
    SCOPED_TRACE("slot " + std::to_string(s));
    const TSectionId section{kGroup, static_cast<std::uint8_t>(4 + s)};
    switch (c.Slots[s]) {
      case '-':
        EXPECT_EQ(ringAfter[s], ringBefore[s]);
        break;
      case 'r':
        EXPECT_EQ(transferstest::SlotBytes(RingBank, s), SectionRecord(s));
        EXPECT_EQ(FEdits.Ring[s].FText, kNames[s]);
        EXPECT_FALSE(RingChanged[s]);
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        break;
      case 'e':
        EXPECT_EQ(RingSize[s], 0);
        EXPECT_EQ(FEdits.Ring[s].FText, kEmpty);
        EXPECT_FALSE(RingChanged[s]);
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        break;
      case 'w':
        EXPECT_EQ(line.Phone.Section(section), LocalRecord(s));
        EXPECT_FALSE(RingChanged[s]);
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        EXPECT_EQ(ringAfter[s].Data, ringBefore[s].Data);
        break;
      case 'p':
        EXPECT_EQ(line.Phone.Section(section), phoneBefore.at(section));
        EXPECT_EQ(ringAfter[s], ringBefore[s]);  // still pending, so the next upload retries
        break;
      default:
        ADD_FAILURE() << "unknown slot mark " << c.Slots[s];
    }
  }
  EXPECT_EQ(Picture(SoundBank), soundBefore);
  CheckPortReleased(line, descriptors);
  CheckPhone(line.Phone);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePhone, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace reliabilitytest
