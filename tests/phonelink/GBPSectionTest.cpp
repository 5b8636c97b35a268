#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "support/LinkTestSupport.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequest;
using phonesim::TRequestKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<TRequest> OfKind(const phonesim::TPhoneSimulator& phone, TRequestKind kind) {
  std::vector<TRequest> found;
  for (const TRequest& request : phone.Requests()) {
    if (request.Kind == kind) {
      found.push_back(request);
    }
  }
  return found;
}

TEST_F(LinkTest, GetSectionSize_TwiceForOneSection_TakesOneExchange) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(1234));
  Phone.SetSection({17, 2}, phonesim::PatternBytes(77));
  Enter();
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 1234);
  EXPECT_EQ(Link.GetSectionSize(17, 2).Code, 77);
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 1234);
  EXPECT_EQ(Phone.Count(TRequestKind::SizeQuery), 2u);
  ASSERT_EQ(Probe.SizeCount(), 2);
  EXPECT_EQ(Probe.SizeCache()[0].Group, 18);
  EXPECT_EQ(Probe.SizeCache()[0].Item, 4);
  EXPECT_EQ(Probe.SizeCache()[0].Size, 1234);
  EXPECT_EQ(Probe.SizeCache()[1].Size, 77);

  // The read's own size query is answered from the cache as well.
  TBytes destination = Untouched(GBPSectionCapacity);
  EXPECT_EQ(Link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code, 1234);
  EXPECT_EQ(Phone.Count(TRequestKind::SizeQuery), 2u);
}

TEST_F(LinkTest, SizeCache_IsEmptiedByTheNextStayInGBPMode) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
  Enter();
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 10);
  EXPECT_EQ(Link.CloseGBPMode(), GBP_NOERROR);
  Phone.SetSection({18, 4}, phonesim::PatternBytes(20));
  Enter();
  EXPECT_EQ(Probe.SizeCount(), 0);
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 20);
  EXPECT_EQ(Phone.Count(TRequestKind::SizeQuery), 2u);
}

// A block whose reply went wrong leaves the phone in a state the link cannot know: the next
// size asked, even of a section asked before, comes after a fresh stay and from the phone.
TEST_F(LinkTest, SizeCache_AfterABlockWentWrong_IsAskedAgainInAFreshStay) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
  Enter();
  Phone.AddFault({.Kind = TFaultKind::ShortReply, .Request = TRequestKind::ReadBlock, .Skip = 1});
  TBytes destination = Untouched(3000);
  EXPECT_LT(Link.ReadSection(18, 4, destination.data(), 3000).Code, 0);
  Phone.ClearRequests();
  Phone.SetSection({18, 4}, phonesim::PatternBytes(20));
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 20);
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 1u);
  EXPECT_EQ(Phone.Count(TRequestKind::SizeQuery), 1u);
}

// A leave frame answered by a reply too long for any frame: its bytes run out before anything
// more is sent, and the leave goes once more; the fresh stay then holds one dialogue.
TEST_F(LinkTest, ReenterGBPMode_LeaveAnsweredTooLong_DrainsBeforeTheNextFrame) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
  Enter();
  Phone.SetPacing(115200);
  Phone.AddFault({.Kind = TFaultKind::Oversized, .Request = TRequestKind::Leave, .Length = 2000});
  Phone.ClearRequests();
  EXPECT_EQ(Link.ReenterGBPMode().Code, GBP_NOERROR);
  EXPECT_EQ(Phone.Count(TRequestKind::Leave), 2u);
  EXPECT_EQ(Phone.Count(TRequestKind::AtLine), 4u);
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 10);
}

TEST_F(LinkTest, OutsideGBPMode_SectionCallsSendNothing) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
  const TBytes data = phonesim::PatternBytes(10);
  TBytes destination = Untouched(64);
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, GBP_NOTINITIALIZED);
  EXPECT_EQ(Link.ReadSection(18, 4, destination.data(), 64).Code, GBP_NOTINITIALIZED);
  EXPECT_EQ(Link.WriteSection(18, 4, data.data(), 10).Code, GBP_NOTINITIALIZED);
  EXPECT_EQ(destination, Untouched(64));
  EXPECT_THAT(Phone.Requests(), IsEmpty());
}

TEST_F(LinkTest, ReadSection_ReadsEveryBlockWhole) {
  struct TCase {
    std::uint8_t Item;
    std::size_t Size;
    std::size_t Blocks;
  };
  // With replies of 1000 payload bytes a block's first reply brings 996 data bytes.
  const TCase cases[] = {
      {1, 0, 0},       {2, 1, 1},       {3, 996, 1},  {4, 997, 1},        {5, 1000, 1},
      {6, 1001, 1},    {7, 2026, 1},    {8, 2027, 2}, {9, 2026 + 997, 2}, {10, 2026 + 1000, 2},
      {11, 20999, 11}, {12, 21000, 11},
  };
  for (const TCase& c : cases) {
    Phone.SetSection({18, c.Item}, phonesim::PatternBytes(c.Size, c.Item));
  }
  Enter();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    Phone.ClearRequests();
    TBytes destination = Untouched(GBPSectionCapacity + 1);
    ASSERT_EQ(Link.ReadSection(18, c.Item, destination.data(), GBPSectionCapacity).Code,
              static_cast<std::int32_t>(c.Size));
    const TBytes expected = phonesim::PatternBytes(c.Size, c.Item);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    EXPECT_EQ(destination[c.Size], 0xee);
    EXPECT_EQ(Phone.Count(TRequestKind::ReadBlock), c.Blocks);
  }
}

TEST_F(LinkTest, ReadSection_LastBlockShortOfHead_AsksForTheRest) {
  // The first reply of the last block leaves 1 to 4 data bytes behind.
  Phone.SetMaxReplyPayload(504);
  for (std::size_t left = 1; left <= 4; ++left) {
    Phone.SetSection({17, static_cast<std::uint8_t>(left)},
                     phonesim::PatternBytes(2026 + 500 + left));
  }
  Enter();
  for (std::size_t left = 1; left <= 4; ++left) {
    SCOPED_TRACE(left);
    Phone.ClearRequests();
    TBytes destination = Untouched(GBPSectionCapacity);
    ASSERT_EQ(Link.ReadSection(17, static_cast<std::uint8_t>(left), destination.data(),
                               GBPSectionCapacity)
                  .Code,
              static_cast<std::int32_t>(2026 + 500 + left));
    const TBytes expected = phonesim::PatternBytes(2026 + 500 + left);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    const std::vector<TRequest> continues = OfKind(Phone, TRequestKind::Continue);
    ASSERT_FALSE(continues.empty());
    EXPECT_EQ(continues.back().Section.Item, left);
  }
}

TEST_F(LinkTest, ReadSection_LimitBelowSize_ReadsAllAndCopiesTheLimit) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(5000));
  Enter();
  TBytes destination = Untouched(5000);
  EXPECT_EQ(Link.ReadSection(18, 4, destination.data(), 3000).Code, 3000);
  const TBytes expected = phonesim::PatternBytes(3000);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
  EXPECT_EQ(destination[3000], 0xee);
  EXPECT_EQ(Phone.Count(TRequestKind::ReadBlock), 3u);
}

TEST_F(LinkTest, ReadSection_LargerThanWorkingBuffer_KeepsItsFirst21000Bytes) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(25000));
  Enter();
  TBytes destination = Untouched(30000);
  EXPECT_EQ(Link.ReadSection(18, 4, destination.data(), 30000).Code, GBPSectionCapacity);
  const TBytes expected = phonesim::PatternBytes(GBPSectionCapacity);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
  EXPECT_EQ(destination[GBPSectionCapacity], 0xee);
  EXPECT_EQ(Phone.Count(TRequestKind::ReadBlock), 13u);
}

// Each fault ends the read with its code, within the time-outs, with the destination
// untouched (replies that merely come in pieces give the whole section); the link is then in
// step again: the next section reads whole, and the phone sees
// every later request with the right sequence bit.
TEST(GBPSection, ReadSection_Faults) {
  struct TCase {
    const char* Name;
    TFault Fault;
    std::int32_t Result;
    std::uint32_t Pacing = 0;
  };
  const auto read = TRequestKind::ReadBlock;
  const auto more = TRequestKind::Continue;
  const auto size = TRequestKind::SizeQuery;
  const TCase cases[] = {
      {"status error to the size query",
       {.Kind = TFaultKind::StatusError, .Request = size},
       GBP_STATUSERROR},
      {"size reply with 3 payload bytes",
       {.Kind = TFaultKind::TrimPayload, .Request = size, .Keep = 3},
       GBP_STATUSERROR},
      {"oversized size reply", {.Kind = TFaultKind::Oversized, .Request = size}, GBP_PORTREADERROR},
      {"status error to the second block",
       {.Kind = TFaultKind::StatusError, .Request = read, .Skip = 1},
       GBP_STATUSERROR},
      {"status error to a continue request",
       {.Kind = TFaultKind::StatusError, .Request = more},
       GBP_STATUSERROR},
      {"no answer to a block", {.Kind = TFaultKind::Silent, .Request = read}, GBP_PORTREADERROR},
      {"short answer to a continue",
       {.Kind = TFaultKind::ShortReply, .Request = more, .Keep = 9},
       GBP_PORTREADERROR},
      {"oversized answer to a block",
       {.Kind = TFaultKind::Oversized, .Request = read, .Skip = 2, .Length = 4000},
       GBP_PORTREADERROR},
      {"first block ends early",
       {.Kind = TFaultKind::EndBlockEarly, .Request = more},
       GBP_STATUSERROR},
      {"last block ends early",
       {.Kind = TFaultKind::EndBlockEarly, .Request = more, .Skip = 4},
       GBP_STATUSERROR},
      {"first reply of the last block ends early",
       {.Kind = TFaultKind::EndBlockEarly, .Request = read, .Skip = 2},
       GBP_STATUSERROR},
      {"oversized answer to a continue, paced",
       {.Kind = TFaultKind::Oversized, .Request = more, .Skip = 1, .Length = 1025},
       GBP_PORTREADERROR,
       115200},
      {"first reply of a block in pieces, paced",
       {.Kind = TFaultKind::InPieces, .Request = read, .Skip = 1, .Delay = 300ms, .Pieces = 3},
       3 * 2026,
       115200},
      {"a continue reply in pieces",
       {.Kind = TFaultKind::InPieces, .Request = more, .Delay = 200ms, .Pieces = 4},
       3 * 2026},
      {"hang-up instead of a block",
       {.Kind = TFaultKind::HangUp, .Request = read, .Skip = 1},
       GBP_PORTREADERROR},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    // Three full blocks: a first reply and two continue requests each.
    const TBytes section = phonesim::PatternBytes(3 * 2026);
    const TBytes next = phonesim::PatternBytes(1500, 5);
    line.Phone.SetSection({18, 4}, section);
    line.Phone.SetSection({18, 5}, next);
    line.Phone.SetPacing(c.Pacing);
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    line.Phone.AddFault(c.Fault);
    TBytes destination = Untouched(GBPSectionCapacity);
    const auto start = Clock::now();
    EXPECT_EQ(link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code, c.Result);
    EXPECT_LT(Clock::now() - start, kNoHang);
    if (c.Result < 0) {
      EXPECT_EQ(destination, Untouched(GBPSectionCapacity));
    } else {
      EXPECT_TRUE(std::equal(section.begin(), section.end(), destination.begin()));
    }
    if (!line.Phone.HungUp()) {
      EXPECT_EQ(link.ReadSection(18, 5, destination.data(), GBPSectionCapacity).Code, 1500);
      EXPECT_TRUE(std::equal(next.begin(), next.end(), destination.begin()));
    }
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

// A reply frame of our own making: start byte, operation and payload; the rest 0.
TBytes ReplyFrame(std::uint8_t operation, std::uint8_t more, const TBytes& payload) {
  TGBPHeader head{};
  head[gbp::kOffStart] = gbp::kStartByte;
  head[gbp::kOffOperation] = operation;
  head[gbp::kOffMore] = more;
  TBytes frame(payload.size() + gbp::kFrameOverhead);
  GBPFrame::Build(head, payload.data(), frame.data(), static_cast<std::uint16_t>(payload.size()));
  return frame;
}

// A first reply whose block head does not name the block's data bytes is taken for a reply
// to something else: the read ends, the line is brought back in step, and the next read works.
TEST(GBPSection, ReadSection_FirstReplyWithoutTheBlocksHead_IsAStatusError) {
  // Block 0 of 3000 bytes holds 2026 (EA 07).
  auto withHead = [](TBytes blockHead) {
    const TBytes data = phonesim::PatternBytes(100);
    blockHead.insert(blockHead.end(), data.begin(), data.end());
    return ReplyFrame(gbp::kOpRead, 1, blockHead);
  };
  struct TCase {
    const char* Name;
    TFault Fault;
  };
  const auto read = TRequestKind::ReadBlock;
  const TCase cases[] = {
      {"payload shorter than a block head",
       {.Kind = TFaultKind::TrimPayload, .Request = read, .Keep = 2}},
      {"head for the whole section",
       {.Kind = TFaultKind::Garbage, .Request = read, .Bytes = withHead({0xb8, 0x0b, 0, 0})}},
      {"head with its zero bytes set",
       {.Kind = TFaultKind::Garbage, .Request = read, .Bytes = withHead({0xea, 0x07, 1, 0})}},
      {"a size reply of 2000 bytes",
       {.Kind = TFaultKind::Garbage,
        .Request = read,
        .Bytes = ReplyFrame(gbp::kOpSize, 0, {0xd0, 0x07, 0, 0})}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
    line.Phone.SetSection({18, 5}, phonesim::PatternBytes(2000, 5));
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    line.Phone.AddFault(c.Fault);
    TBytes destination = Untouched(GBPSectionCapacity);
    EXPECT_EQ(link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code,
              GBP_STATUSERROR);
    EXPECT_EQ(destination, Untouched(GBPSectionCapacity));
    EXPECT_EQ(line.Phone.Count(TRequestKind::Continue), 0u);
    EXPECT_EQ(link.ReadSection(18, 5, destination.data(), GBPSectionCapacity).Code, 2000);
    const TBytes expected = phonesim::PatternBytes(2000, 5);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

TEST_F(LinkTest, WriteSection_2500Bytes_SendsTheFourFramesOfTheExample) {
  const TBytes data = phonesim::PatternBytes(2500);
  Enter();
  EXPECT_EQ(Link.WriteSection(18, 6, data.data(), 2500).Code, GBP_NOERROR);
  const std::vector<TRequest> frames = OfKind(Phone, TRequestKind::WriteFragment);
  ASSERT_EQ(frames.size(), 4u);
  struct TExpected {
    std::uint8_t Command;
    std::uint8_t Block;
    std::uint8_t Fragment;
    std::size_t Payload;
  };
  const TExpected expected[] = {
      {65, 128, 1, 986}, {67, 128, 2, 986}, {64, 128, 0, 58}, {66, 129, 0, 478}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].Command, expected[i].Command);
    EXPECT_EQ(frames[i].Block, expected[i].Block);
    EXPECT_EQ(frames[i].Fragment, expected[i].Fragment);
    EXPECT_EQ(frames[i].PayloadLength, expected[i].Payload);
    EXPECT_EQ(frames[i].Section.Group, 18);
    EXPECT_EQ(frames[i].Section.Item, 6);
  }
  EXPECT_THAT(TBytes(frames[0].Bytes.begin() + 12, frames[0].Bytes.begin() + 16),
              ElementsAre(0xea, 0x07, 0x00, 0x00));
  EXPECT_THAT(TBytes(frames[3].Bytes.begin() + 12, frames[3].Bytes.begin() + 16),
              ElementsAre(0xda, 0x01, 0x00, 0x00));
  EXPECT_EQ(Phone.Section({18, 6}), data);
  EXPECT_EQ(Probe.Sequence(), 0);
}

TEST_F(LinkTest, WriteSection_FragmentBoundaries) {
  struct TCase {
    std::uint8_t Item;
    std::int32_t Count;
    std::vector<std::size_t> Payloads;
    std::vector<std::uint8_t> Fragments;
  };
  const std::vector<TCase> cases = {
      {1, 982, {986}, {0}},        // block of exactly 986
      {2, 983, {986, 1}, {1, 0}},  // block of 987
      {3, 1, {5}, {0}},
      {4, 2026, {986, 986, 58}, {1, 2, 0}},
      {5, 2027, {986, 986, 58, 5}, {1, 2, 0, 0}},
  };
  Enter();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Count);
    Phone.ClearRequests();
    const TBytes data = phonesim::PatternBytes(static_cast<std::size_t>(c.Count), c.Item);
    EXPECT_EQ(Link.WriteSection(17, c.Item, data.data(), c.Count).Code, GBP_NOERROR);
    std::vector<std::size_t> payloads;
    std::vector<std::uint8_t> fragments;
    for (const TRequest& frame : OfKind(Phone, TRequestKind::WriteFragment)) {
      payloads.push_back(frame.PayloadLength);
      fragments.push_back(frame.Fragment);
      // Command 65 (plus the sequence bit) exactly when more fragments follow.
      EXPECT_EQ((frame.Command & ~2) == 65, frame.Fragment != 0);
    }
    EXPECT_EQ(payloads, c.Payloads);
    EXPECT_EQ(fragments, c.Fragments);
    EXPECT_EQ(Phone.Section({17, c.Item}), data);
  }
}

TEST_F(LinkTest, WriteSection_21000Bytes_Takes31FramesEndingWithBlockHead740) {
  const TBytes data = phonesim::PatternBytes(21000, 3);
  Enter();
  EXPECT_EQ(Link.WriteSection(18, 8, data.data(), 21000).Code, GBP_NOERROR);
  const std::vector<TRequest> frames = OfKind(Phone, TRequestKind::WriteFragment);
  ASSERT_EQ(frames.size(), 31u);
  EXPECT_EQ(frames.back().Block, 128 + 10);
  EXPECT_EQ(frames.back().PayloadLength, 744u);
  EXPECT_THAT(TBytes(frames.back().Bytes.begin() + 12, frames.back().Bytes.begin() + 16),
              ElementsAre(0xe4, 0x02, 0x00, 0x00));
  EXPECT_EQ(Phone.Section({18, 8}), data);
}

TEST_F(LinkTest, WriteSection_NothingToSendOrTooMuch_SendsNothing) {
  const TBytes data = phonesim::PatternBytes(21001);
  Enter();
  EXPECT_EQ(Link.WriteSection(18, 4, data.data(), 0).Code, GBP_NOERROR);
  EXPECT_EQ(Link.WriteSection(18, 4, data.data(), 21001).Code, GBP_STATUSERROR);
  EXPECT_EQ(Phone.Count(TRequestKind::WriteFragment), 0u);
  EXPECT_FALSE(Phone.Section({18, 4}).has_value());
}

TEST_F(LinkTest, WriteSection_ShortAcknowledgements_CountAsSuccess) {
  Phone.SetShortWriteAcks(true);
  const TBytes data = phonesim::PatternBytes(4100);
  Enter();
  EXPECT_EQ(Link.WriteSection(17, 3, data.data(), 4100).Code, GBP_NOERROR);
  EXPECT_EQ(Phone.Section({17, 3}), data);
}

TEST(GBPSection, WriteSection_FailuresStopTheWrite) {
  struct TCase {
    const char* Name;
    TFault Fault;
    std::int32_t Result;
    std::size_t FramesSent;
  };
  const auto write = TRequestKind::WriteFragment;
  const TCase cases[] = {
      {"status error to the second fragment of a block",
       {.Kind = TFaultKind::StatusError, .Request = write, .Skip = 1},
       GBP_STATUSERROR,
       2},
      {"status error to the last fragment of the first block",
       {.Kind = TFaultKind::StatusError, .Request = write, .Skip = 2},
       GBP_STATUSERROR,
       3},
      {"status error to the only fragment of the last block",
       {.Kind = TFaultKind::StatusError, .Request = write, .Skip = 3, .Status = 0x80},
       GBP_STATUSERROR,
       4},
      {"no answer",
       {.Kind = TFaultKind::Silent, .Request = write, .Skip = 1},
       GBP_PORTREADERROR,
       2},
      {"oversized answer", {.Kind = TFaultKind::Oversized, .Request = write}, GBP_PORTREADERROR, 1},
      {"hang-up", {.Kind = TFaultKind::HangUp, .Request = write, .Skip = 2}, GBP_PORTREADERROR, 3},
  };
  const TBytes data = phonesim::PatternBytes(2500);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    line.Phone.AddFault(c.Fault);
    const auto start = Clock::now();
    EXPECT_EQ(link.WriteSection(18, 5, data.data(), 2500).Code, c.Result);
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(line.Phone.Count(TRequestKind::WriteFragment), c.FramesSent);
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

// A continue reply that claims more data beyond the block's room, or claims more and brings
// nothing time after time, would keep the read asking for ever.
TEST(GBPSection, ReadSection_PhoneThatNeverEndsABlock_EndsWithAStatusError) {
  struct TCase {
    const char* Name;
    std::size_t PayloadBytes;
  };
  for (const TCase& c :
       {TCase{"more flag with no data", 0}, TCase{"more flag past the block", 1000}}) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(2026));
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    line.Phone.AddFault({.Kind = TFaultKind::Garbage,
                         .Request = TRequestKind::Continue,
                         .Repeat = true,
                         .Bytes = ReplyFrame(gbp::kOpRead, 1, TBytes(c.PayloadBytes, 0x33))});
    TBytes destination = Untouched(GBPSectionCapacity);
    const auto start = Clock::now();
    EXPECT_EQ(link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code,
              GBP_STATUSERROR);
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(destination, Untouched(GBPSectionCapacity));
    // The first continue, then at most the eight empty replies that a phone may send in a row.
    EXPECT_LE(line.Phone.Count(TRequestKind::Continue), 10u);
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  }
}

// A phone that says "more" with the block's last data and closes the block with an empty
// reply: the read follows the flag and gets every byte.
TEST_F(LinkTest, ReadSection_BlocksClosedByAnEmptyReply_ReadWhole) {
  Phone.SetEmptyLastReply(true);
  const std::size_t sizes[] = {996, 997, 2026, 2027, 5000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    Phone.SetSection({18, static_cast<std::uint8_t>(4 + i)},
                     phonesim::PatternBytes(sizes[i], static_cast<std::uint8_t>(i)));
  }
  Enter();
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    TBytes destination = Untouched(GBPSectionCapacity);
    ASSERT_EQ(Link.ReadSection(18, static_cast<std::uint8_t>(4 + i), destination.data(),
                               GBPSectionCapacity)
                  .Code,
              static_cast<std::int32_t>(sizes[i]));
    const TBytes expected = phonesim::PatternBytes(sizes[i], static_cast<std::uint8_t>(i));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
  }
}

// The observer hears of every block of a read and of a write: the section's data bytes so
// far and its size.
TEST_F(LinkTest, Observer_HearsOfEveryBlock) {
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;
  int keptAlive = 0;
  Link.SetObserver({.Progress = [&](std::int32_t done,
                                    std::int32_t total) { progress.emplace_back(done, total); },
                    .KeepAlive = [&] { ++keptAlive; }});
  Phone.SetSection({18, 4}, phonesim::PatternBytes(5000));
  Enter();
  TBytes destination = Untouched(GBPSectionCapacity);
  ASSERT_EQ(Link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code, 5000);
  using TStep = std::pair<std::int32_t, std::int32_t>;
  EXPECT_THAT(progress, ElementsAre(TStep{2026, 5000}, TStep{4052, 5000}, TStep{5000, 5000}));
  EXPECT_GE(keptAlive, 3);

  progress.clear();
  const TBytes data = phonesim::PatternBytes(2500);
  ASSERT_EQ(Link.WriteSection(18, 5, data.data(), 2500).Code, GBP_NOERROR);
  EXPECT_THAT(progress, ElementsAre(TStep{2026, 2500}, TStep{2500, 2500}));
}

// After any single fault of a read or a write, at any request, the link and a strict phone
// agree again: the leave frame that follows at once, and the next operation and the leave
// after it, carry the sequence bit the phone expects, and no block is left open (the phone
// records a violation for either). The next operation moves its section whole.
struct TFaultPosition {
  const char* Name;
  TRequestKind Request;
  int Skip;
};

struct TFaultAfter {
  const char* Name;
  TFaultKind Kind;
};

struct TStepCase {
  bool Write;
  TFaultPosition Position;
  TFaultAfter Fault;
};

void PrintTo(const TStepCase& c, std::ostream* os) {
  *os << (c.Write ? "write, " : "read, ") << c.Position.Name << ", " << c.Fault.Name;
}

std::vector<TStepCase> StepCases() {
  // A section of 3000 bytes is read in a first reply and two continues for block 0, then one
  // reply for block 1; 2500 bytes are written in fragments of 986, 986 and 58 bytes, then one
  // of 478.
  const TFaultPosition reads[] = {
      {"size query", TRequestKind::SizeQuery, 0},
      {"first part of block 0", TRequestKind::ReadBlock, 0},
      {"middle part of block 0", TRequestKind::Continue, 0},
      {"last part of block 0", TRequestKind::Continue, 1},
      {"only part of block 1", TRequestKind::ReadBlock, 1},
  };
  const TFaultPosition writes[] = {
      {"first fragment of block 0", TRequestKind::WriteFragment, 0},
      {"second fragment of block 0", TRequestKind::WriteFragment, 1},
      {"last fragment of block 0", TRequestKind::WriteFragment, 2},
      {"only fragment of block 1", TRequestKind::WriteFragment, 3},
  };
  const TFaultAfter faults[] = {
      {"late reply", TFaultKind::Late},           {"reply cut short", TFaultKind::ShortReply},
      {"oversized reply", TFaultKind::Oversized}, {"garbled reply", TFaultKind::Garbage},
      {"no reply", TFaultKind::Silent},
  };
  std::vector<TStepCase> cases;
  for (const TFaultAfter& fault : faults) {
    for (const TFaultPosition& position : reads) {
      cases.push_back({false, position, fault});
    }
    for (const TFaultPosition& position : writes) {
      cases.push_back({true, position, fault});
    }
  }
  return cases;
}

class AfterAFault : public ::testing::TestWithParam<TStepCase> {
 protected:
  TFault Fault() const {
    const TStepCase& c = GetParam();
    return {.Kind = c.Fault.Kind,
            .Request = c.Position.Request,
            .Skip = c.Position.Skip,
            .Keep = 5,
            // Past the 2000 ms time-out and inside the 500 ms quiet wait after it.
            .Delay = 2250ms,
            .Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00}};
  }

  // The faulty operation: a read of 18-4 or a write of 18-5. Returns its outcome.
  TLinkResult Faulty(TGBPControl& link) {
    if (GetParam().Write) {
      return link.WriteSection(18, 5, Written.data(), static_cast<std::int32_t>(Written.size()));
    }
    TBytes destination = Untouched(GBPSectionCapacity);
    TLinkResult result = link.ReadSection(18, 4, destination.data(), GBPSectionCapacity);
    EXPECT_EQ(destination, Untouched(GBPSectionCapacity));
    return result;
  }

  void Expect(const TPhoneOnPort& line) {
    EXPECT_FALSE(line.Phone.InGbpMode());
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }

  const TBytes Stored = phonesim::PatternBytes(3000, 1);
  const TBytes Next = phonesim::PatternBytes(1500, 2);
  const TBytes Written = phonesim::PatternBytes(2500, 3);
};

TEST_P(AfterAFault, TheLeaveFrameAtOnceIsOneThePhoneTakesAsNew) {
  TPhoneOnPort line;
  line.Phone.SetSection({18, 4}, Stored);
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  line.Phone.AddFault(Fault());
  const auto start = Clock::now();
  const TLinkResult faulty = Faulty(link);
  EXPECT_LT(faulty.Code, 0);
  EXPECT_EQ(faulty.Failure, TLinkFailure::NoGoodReply);
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(line.Phone.Requests().back().Kind, TRequestKind::Leave);
  Expect(line);
}

TEST_P(AfterAFault, TheNextOperationAndTheLeaveFrameFindThePhoneInStep) {
  TPhoneOnPort line;
  line.Phone.SetSection({18, 4}, Stored);
  line.Phone.SetSection({18, 6}, Next);
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  line.Phone.AddFault(Fault());
  const auto start = Clock::now();
  EXPECT_LT(Faulty(link).Code, 0);
  if (GetParam().Write) {
    // Written again whole, as a retry writes it.
    EXPECT_EQ(link.WriteSection(18, 5, Written.data(), 2500).Code, GBP_NOERROR);
    EXPECT_EQ(line.Phone.Section({18, 5}), Written);
  } else {
    TBytes destination = Untouched(GBPSectionCapacity);
    EXPECT_EQ(link.ReadSection(18, 6, destination.data(), GBPSectionCapacity).Code, 1500);
    EXPECT_TRUE(std::equal(Next.begin(), Next.end(), destination.begin()));
    EXPECT_EQ(link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code, 3000);
    EXPECT_TRUE(std::equal(Stored.begin(), Stored.end(), destination.begin()));
  }
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_LT(Clock::now() - start, 2 * kNoHang);
  Expect(line);
}

INSTANTIATE_TEST_SUITE_P(EveryPosition, AfterAFault, ::testing::ValuesIn(StepCases()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.Write ? "Write_" : "Read_") +
                                              info.param.Position.Name + "_" +
                                              info.param.Fault.Name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// A line that is gone fails the operation at once, and every later one without a wait.
TEST(GBPSection, LineLost_EveryLaterOperationFailsAtOnce) {
  TPhoneOnPort line;
  line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
  line.Phone.SetSection({18, 5}, phonesim::PatternBytes(100));
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  line.Phone.AddFault({.Kind = TFaultKind::HangUp, .Request = TRequestKind::Continue});
  TBytes destination = Untouched(GBPSectionCapacity);
  const TLinkResult read = link.ReadSection(18, 4, destination.data(), GBPSectionCapacity);
  const std::int32_t lost = read.Code;
  EXPECT_LT(lost, 0);
  EXPECT_TRUE(TGBPControlProbe(link).LineLost());
  EXPECT_EQ(read.Failure, TLinkFailure::LineLost);
  EXPECT_NE(read.SystemError, 0u);
  const std::size_t requests = line.Phone.Requests().size();
  const auto start = Clock::now();
  EXPECT_EQ(link.GetSectionSize(18, 5).Code, lost);
  EXPECT_EQ(link.WriteSection(18, 5, destination.data(), 100).Code, lost);
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_EQ(line.Phone.Requests().size(), requests);
}

}  // namespace
