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
#include "form/BankTransfers.h"
#include "phonelink/GBPUnit.h"
#include "slots/MelodyRecord.h"
#include "support/FakeWindow.h"
#include "words/FailureWords.h"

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
const std::string kNotRead = "<Not read>";
const std::vector<std::string> kNames = {"Один", "Два", "Три", "Четыре", "Пять"};

enum class TStep { None, Enter, SizeQuery, Read, Write };
enum class TTransfer { Download, Upload };

struct THostileCase {
  const char* Name;
  TFault Fault;
  TStep FailsAt;  // the first link step that fails; None: all succeed
  std::int32_t Code;
  TTransfer Transfer;
  // Per ring slot after the transfer: r read from the phone, n not read ("<Not read>", size 0),
  // w written to the phone, p still pending, - untouched.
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
  // Far enough from the 2000 ms time-out that a stall of a busy machine cannot move them across.
  TFault inside = Fault(Late, SizeQuery, kLast);
  inside.Delay = 1000ms;
  TFault outside = Fault(Late, SizeQuery, kLast);
  // Past the reply's 2000 ms, and well before the fresh stay's AT dialogue ends.
  outside.Delay = 2700ms;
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
       "nnnnn",
       {"GBP_PORTREADERROR"}},
      {"HangUpAtABlockRead",
       Fault(HangUp, ReadBlock),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "nnnnn",
       {"GBP_PORTREADERROR"}},
      {"HangUpAtAContinue",
       Fault(HangUp, Continue),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "nnnnn",
       {"GBP_PORTREADERROR"}},
      {"HangUpAtAWriteFragment",
       Fault(HangUp, WriteFragment),
       TStep::Write,
       GBP_PORTREADERROR,
       TTransfer::Upload,
       "pp---",
       {"GBP_PORTREADERROR"}},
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
       "nrrrr",
       {"GBP_PORTREADERROR"}},
      {"SilentAtABlockRead",
       Fault(Silent, ReadBlock),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "nrrrr",
       {"GBP_PORTREADERROR"}},
      {"SilentAtAContinue",
       Fault(Silent, Continue),
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "nrrrr",
       {"GBP_PORTREADERROR"}},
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
       "rrrrn",
       {"GBP_STATUSERROR"}},
      {"ReplyAnnouncing1025Bytes",
       oversized,
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "rrrrn",
       {"GBP_PORTREADERROR"}},
      {"ShortReply",
       shortReply,
       TStep::Read,
       GBP_PORTREADERROR,
       TTransfer::Download,
       "rrrrn",
       {"GBP_PORTREADERROR"}},
      {"StatusError",
       Fault(StatusError, SizeQuery, kLast),
       TStep::SizeQuery,
       GBP_STATUSERROR,
       TTransfer::Download,
       "rrrrn",
       {"GBP_STATUSERROR"}},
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
       "rrrrn",
       {"GBP_PORTREADERROR"},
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
  HostilePhone() { State.Language = lEnglish; }

  void CheckPhone(const phonesim::TPhoneSimulator& phone) const {
    if (!GetParam().LateReply) {
      EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
    }
  }

  // No descriptor stays behind, and the port is free again at once unless gone with the phone.
  void CheckPortReleased(const TPhoneOnPort& line, const TDescriptors& descriptorsBefore) const {
    EXPECT_EQ(DescriptorsOpenedSince(descriptorsBefore), std::vector<std::string>{});
    if (!line.Phone.HungUp()) {
      EXPECT_TRUE(PortOpensAgain(line.Port));
    }
  }

  TProgramState State;
  fakes::TFakeEditLists FEdits{State};
};

TEST_P(HostilePhone, LinkEndsWithTheRightCodeInTime) {
  const THostileCase& c = GetParam();
  TPhoneOnPort line(kPort);
  FillPhone(line.Phone);
  line.Phone.AddFault(c.Fault);
  const TDescriptors descriptors = OpenDescriptors();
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
    if (step(TStep::Enter, link.InitGBPMode(line.Port, 0).Code) &&
        step(TStep::SizeQuery, link.GetSectionSize(kGroup, kLastItem).Code) &&
        step(TStep::Read,
             link.ReadSection(kGroup, kLastItem, destination.data(), SlotCapacity).Code)) {
      step(TStep::Write, link.WriteSection(kGroup, kLastItem, record.data(),
                                           static_cast<std::int32_t>(record.size()))
                             .Code);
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

// A fault that spoils one exchange once, neither a refusal nor a lost line: the transfer tries
// the section again in a fresh stay, and it arrives as if nothing had happened.
bool TriedAgain(const THostileCase& c) {
  const bool inASection =
      c.FailsAt == TStep::SizeQuery || c.FailsAt == TStep::Read || c.FailsAt == TStep::Write;
  return inASection && !c.Fault.Repeat && c.Fault.Kind != TFaultKind::StatusError &&
         c.Fault.Kind != TFaultKind::HangUp;
}

TEST_P(HostilePhone, TransferLeavesTheSlotsAsTheUserIsTold) {
  const THostileCase& c = GetParam();
  std::string slots = c.Slots;
  std::vector<std::string> expectedBoxes = c.Boxes;
  if (TriedAgain(c)) {
    std::replace(slots.begin(), slots.end(), 'n', 'r');
    std::replace(slots.begin(), slots.end(), 'p', 'w');
    // Nothing failed: the one box tells, as information, the section that took a second try.
    expectedBoxes = {TriedAgainWords(State.Language, TWordsFor::Window, 1)};
  }
  TPhoneOnPort line(kPort);
  FillPhone(line.Phone);
  // Slots that already hold something: former records, two of them changed here.
  for (int s = 0; s < SlotsPerBank; ++s) {
    transferstest::PutRecord(State.Ring, s, LocalRecord(s),
                             c.Transfer == TTransfer::Upload && s < 2);
  }
  const auto ringBefore = Picture(State.Ring);
  const auto soundBefore = Picture(State.Sound);
  const auto phoneBefore = line.Phone.Sections();
  line.Phone.AddFault(c.Fault);

  fakes::TFakeMessageBoxes boxes;
  transferstest::TRecordingGauge gauge;
  transferstest::TFixedPortBox portBox;
  portBox.Index = kPort - 1;
  portBox.Device = line.Phone.DevicePath();
  const TTransferWindow window{boxes, gauge, portBox};
  const TDescriptors descriptors = OpenDescriptors();
  const auto start = Clock::now();
  if (c.Transfer == TTransfer::Download) {
    DownloadBank(State, State.Ring, window);
  } else {
    UploadBank(State, State.Ring, window);
  }
  EXPECT_LT(Clock::now() - start, kNoHang);

  std::vector<std::string> shown;
  for (const auto& box : boxes.Shown) {
    shown.push_back(FirstLine(box.Text));
  }
  EXPECT_EQ(shown, expectedBoxes);
  EXPECT_FALSE(gauge.FVisible);
  const auto ringAfter = Picture(State.Ring);
  for (int s = 0; s < SlotsPerBank; ++s) {
    SCOPED_TRACE("slot " + std::to_string(s));
    const TSectionId section{kGroup, static_cast<std::uint8_t>(4 + s)};
    switch (slots[static_cast<std::size_t>(s)]) {
      case '-':
        EXPECT_EQ(ringAfter[s], ringBefore[s]);
        break;
      case 'r':
        EXPECT_EQ(transferstest::SlotBytes(State.Ring, s), SectionRecord(s));
        EXPECT_EQ(FEdits.Ring[s].FText, kNames[s]);
        EXPECT_FALSE(State.Ring.Changed(s));
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        break;
      case 'n':
        EXPECT_EQ(State.Ring.Size(s), 0);
        EXPECT_EQ(FEdits.Ring[s].FText, kNotRead);
        EXPECT_FALSE(State.Ring.Changed(s));
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        break;
      case 'w':
        EXPECT_EQ(line.Phone.Section(section), LocalRecord(s));
        EXPECT_FALSE(State.Ring.Changed(s));
        EXPECT_EQ(FEdits.Ring[s].FColor, clSlotInSync);
        EXPECT_EQ(ringAfter[s].Data, ringBefore[s].Data);
        break;
      case 'p':
        EXPECT_EQ(line.Phone.Section(section), phoneBefore.at(section));
        EXPECT_EQ(ringAfter[s], ringBefore[s]);  // still pending, so the next upload retries
        break;
      default:
        ADD_FAILURE() << "unknown slot mark " << slots[static_cast<std::size_t>(s)];
    }
  }
  EXPECT_EQ(Picture(State.Sound), soundBefore);
  CheckPortReleased(line, descriptors);
  CheckPhone(line.Phone);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePhone, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// One fault at one place of a download of both banks, made as the window makes it: one stay in
// GBP mode per bank, each slot's size asked and then its section read. The link must come out
// of the fault in step: the section it hit may be lost, every other one arrives byte-exact,
// and no section is ever reported read with bytes that differ from the phone's.
struct TDownloadFaultCase {
  const char* Name;
  TFault Fault;
  std::uint32_t Pacing = 0;
  bool Lost = true;          // the hit section fails; false: it may also arrive whole
  bool Resequenced = false;  // the phone saw the exchange through and the link did not, so
                             // it sees the next request out of sequence
};

void PrintTo(const TDownloadFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

struct TBankOfTheLink {
  std::uint8_t Group;
  std::uint8_t FirstItem;
};
constexpr TBankOfTheLink kBanks[] = {{18, 4}, {17, 2}};

// Sizes of one and of several blocks, all different, so that a size or a block taken from
// the wrong reply shows.
TBytes DownloadSection(TSectionId id) {
  const std::size_t index = (id.Group == 18 ? 0 : 5) + (id.Item - (id.Group == 18 ? 4 : 2));
  return phonesim::PatternBytes(700 + 450 * index, static_cast<std::uint8_t>(index));
}

std::vector<TDownloadFaultCase> DownloadFaultCases() {
  using enum TFaultKind;
  using enum TRequestKind;
  const TSectionId firstRing{18, 4};
  const TSectionId middleRing{18, 6};
  const TSectionId lastRing{18, 8};
  const TSectionId firstSound{17, 2};
  const TSectionId middleSound{17, 4};
  auto late = [](TRequestKind request, TSectionId section) {
    // Just past the time-out, well inside the quiet time that follows it.
    TFault fault = Fault(Late, request, section);
    fault.Delay = 2250ms;
    return fault;
  };
  auto garbage = [](TRequestKind request, TSectionId section, TBytes bytes) {
    TFault fault = Fault(Garbage, request, section);
    fault.Bytes = std::move(bytes);
    return fault;
  };
  auto shortReply = [](TRequestKind request, TSectionId section, std::size_t keep) {
    TFault fault = Fault(ShortReply, request, section);
    fault.Keep = keep;
    return fault;
  };
  auto oversized = [](TRequestKind request, TSectionId section, int skip) {
    TFault fault = Fault(Oversized, request, section);
    fault.Length = 1025;
    fault.Skip = skip;
    return fault;
  };
  // Bytes that are no frame, and a well-formed size reply of 10000 bytes.
  const TBytes stray = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00};
  const TBytes sizeFrame = {0x02, 0x00, 0x0f, 0x40, 0x80, 0x0b, 0x12, 0x00, 0x04,
                            0x00, 0x00, 0x05, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00};
  return {
      // A machine that stalls right at the time-out may still take the late reply in time.
      {"LateSizeReplyOfTheFirstRing", late(SizeQuery, firstRing), 0, false, true},
      {"LateBlockReplyOfAMiddleRing", late(ReadBlock, middleRing), 0, false, true},
      {"LateContinueReplyOfTheFirstSound", late(Continue, firstSound), 0, false, true},
      {"GarbageForTheSizeOfAMiddleRing", garbage(SizeQuery, middleRing, stray)},
      {"SizeReplyForABlockOfTheLastRing", garbage(ReadBlock, lastRing, sizeFrame)},
      {"GarbageForAContinueOfAMiddleSound", garbage(Continue, middleSound, stray)},
      {"ShortSizeReplyOfTheFirstRing", shortReply(SizeQuery, firstRing, 2)},
      {"ShortBlockReplyOfAMiddleSound", shortReply(ReadBlock, middleSound, 40)},
      {"ShortContinueReplyOfAMiddleRing", shortReply(Continue, middleRing, 9)},
      {"PacedOversizedSizeReplyOfAMiddleRing", oversized(SizeQuery, middleRing, 0), 115200},
      {"PacedOversizedBlockReplyOfTheFirstSound", oversized(ReadBlock, firstSound, 1), 115200},
      {"PacedOversizedContinueReplyOfTheLastRing", oversized(Continue, lastRing, 0), 115200},
  };
}

class FaultInABankDownload : public ::testing::TestWithParam<TDownloadFaultCase> {};

TEST_P(FaultInABankDownload, CostsAtMostTheSectionItHit) {
  const TDownloadFaultCase& c = GetParam();
  TPhoneOnPort line(kPort);
  for (const TBankOfTheLink& bank : kBanks) {
    for (int s = 0; s < SlotsPerBank; ++s) {
      const TSectionId id{bank.Group, static_cast<std::uint8_t>(bank.FirstItem + s)};
      line.Phone.SetSection(id, DownloadSection(id));
    }
  }
  line.Phone.SetPacing(c.Pacing);
  line.Phone.AddFault(c.Fault);
  std::vector<TSectionId> lost;
  for (const TBankOfTheLink& bank : kBanks) {
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    for (int s = 0; s < SlotsPerBank; ++s) {
      const TSectionId id{bank.Group, static_cast<std::uint8_t>(bank.FirstItem + s)};
      SCOPED_TRACE(std::to_string(id.Group) + "-" + std::to_string(id.Item));
      const TBytes expected = DownloadSection(id);
      TBytes slot(SlotCapacity, 0xee);
      const auto start = Clock::now();
      const std::int32_t size = link.GetSectionSize(id.Group, id.Item).Code;
      const std::int32_t read =
          size < 0 ? size : link.ReadSection(id.Group, id.Item, slot.data(), SlotCapacity).Code;
      EXPECT_LT(Clock::now() - start, kNoHang);
      if (read < 0) {
        lost.push_back(id);
        EXPECT_EQ(slot, TBytes(SlotCapacity, 0xee));  // a failed read writes nothing
      } else {
        EXPECT_EQ(size, static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(TBytes(slot.begin(), slot.begin() + read), expected);
      }
    }
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  }
  const std::vector<TSectionId> hit = {*c.Fault.Section};
  if (c.Lost || !lost.empty()) {
    EXPECT_EQ(lost, hit);
  }
  if (!c.Resequenced) {
    EXPECT_EQ(line.Phone.Violations(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInABankDownload, ::testing::ValuesIn(DownloadFaultCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same for an upload of the ring bank, every slot changed: a fault costs the write it hit,
// and every other section reaches the phone byte-exact.
std::vector<TDownloadFaultCase> UploadFaultCases() {
  using enum TFaultKind;
  using enum TRequestKind;
  TFault shortReply = Fault(ShortReply, WriteFragment, TSectionId{18, 5});
  shortReply.Keep = 5;
  shortReply.Skip = 1;
  TFault oversized = Fault(Oversized, WriteFragment, TSectionId{18, 6});
  oversized.Length = 1025;
  TFault late = Fault(Late, WriteFragment, TSectionId{18, 6});
  late.Delay = 2250ms;
  TFault garbage = Fault(Garbage, WriteFragment, TSectionId{18, 5});
  garbage.Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00};
  return {
      {"ShortReplyToASecondFragment", shortReply},
      {"PacedOversizedReplyToAFirstFragment", oversized, 115200},
      {"LateReplyToAFirstFragment", late, 0, false, true},
      {"GarbageForAFirstFragment", garbage},
  };
}

class FaultInABankUpload : public ::testing::TestWithParam<TDownloadFaultCase> {};

TEST_P(FaultInABankUpload, CostsAtMostTheSectionItHit) {
  const TDownloadFaultCase& c = GetParam();
  TPhoneOnPort line(kPort);
  line.Phone.SetPacing(c.Pacing);
  line.Phone.AddFault(c.Fault);
  std::vector<TSectionId> lost;
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TSectionId id{18, static_cast<std::uint8_t>(4 + s)};
    const TBytes record = DownloadSection(id);
    const auto start = Clock::now();
    const std::int32_t wrote = link.WriteSection(id.Group, id.Item, record.data(),
                                                 static_cast<std::int32_t>(record.size()))
                                   .Code;
    EXPECT_LT(Clock::now() - start, kNoHang);
    if (wrote < 0) {
      lost.push_back(id);
    } else {
      EXPECT_EQ(line.Phone.Section(id), record) << int{id.Item};
    }
  }
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  const std::vector<TSectionId> hit = {*c.Fault.Section};
  if (c.Lost || !lost.empty()) {
    EXPECT_EQ(lost, hit);
  }
  if (!c.Resequenced) {
    EXPECT_EQ(line.Phone.Violations(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInABankUpload, ::testing::ValuesIn(UploadFaultCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace reliabilitytest
