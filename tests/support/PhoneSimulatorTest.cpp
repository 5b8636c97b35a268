// The simulated phone must refuse what a real phone would not take: otherwise the link's
// tests that assert "no violations" would prove nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "support/LinkTestSupport.h"

namespace {

using namespace linktest;
using namespace gbp;
using ::testing::IsEmpty;
using ::testing::Not;

TGBPHeader Head(std::uint8_t command, std::uint8_t block, std::uint8_t operation,
                std::uint8_t fragment = 0) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffCommand] = command;
  head[kOffBlock] = block;
  head[kOffOperation] = operation;
  head[kOffGroup] = 18;
  head[kOffMore] = fragment;
  head[kOffItem] = 4;
  return head;
}

TBytes Frame(const TGBPHeader& head, std::size_t payloadBytes = 0) {
  const TBytes payload(payloadBytes, 0x11);
  TBytes frame(payloadBytes + 14);
  GBPFrame::Build(head, payload.data(), frame.data(), static_cast<std::uint16_t>(payloadBytes));
  return frame;
}

TBytes ShortFrame(std::uint8_t command) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffCommand] = command;
  TBytes frame(kShortFrameBytes);
  GBPFrame::BuildShort(head, frame.data());
  return frame;
}

TEST(PhoneSimulator, MalformedRequests_AreRecordedAsViolations) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Request;
  };
  const TCase cases[] = {
      {"wrong checksum",
       [] {
         TBytes frame = Frame(Head(0x40, 0x80, 11));
         frame.back() ^= 1;
         return frame;
       }},
      {"sequence bit 2 on the first request", [] { return Frame(Head(0x42, 0x80, 11)); }},
      {"payload length that disagrees with the frame",
       [] {
         TBytes frame = Frame(Head(0x40, 0x80, 11));
         frame[kOffPayloadLength] = 1;
         frame[13] = static_cast<std::uint8_t>(frame[13] - 1);  // checksum kept right
         return frame;
       }},
      {"unknown operation", [] { return Frame(Head(0x40, 0x80, 7)); }},
      {"read starting at block 1", [] { return Frame(Head(0x40, 0x81, 1)); }},
      {"continue with no block being read", [] { return ShortFrame(0x45); }},
      {"write fragment numbered 2 first", [] { return Frame(Head(0x41, 0x80, 3, 2), 986); }},
      {"last write fragment under command 65", [] { return Frame(Head(0x41, 0x80, 3, 0), 10); }},
      {"more-fragments frame shorter than 986", [] { return Frame(Head(0x41, 0x80, 3, 1), 10); }},
      {"block head that disagrees with the block",
       [] { return Frame(Head(0x40, 0x80, 3, 0), 10); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    TBytes buffer = c.Request();
    buffer.resize(GBPReplyCapacity);
    const std::int32_t sent = static_cast<std::int32_t>(c.Request().size());
    EXPECT_GT(TGBPControlProbe(link).Transact(buffer.data(), sent, buffer.data()), 0);
    EXPECT_THAT(line.Phone.Violations(), Not(IsEmpty()));
  }
}

TEST(PhoneSimulator, ReadLeavingBlockDataBehind_IsAViolation) {
  TPhoneOnPort line;
  line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  // Block 0 needs continue requests; asking for block 1 straight away loses data.
  for (const std::uint8_t block : {0x80, 0x81}) {
    TBytes buffer =
        Frame(Head(static_cast<std::uint8_t>(0x40 + TGBPControlProbe(link).Sequence()), block, 1));
    buffer.resize(GBPReplyCapacity);
    ASSERT_GT(TGBPControlProbe(link).Transact(buffer.data(), 14, buffer.data()), 0);
  }
  const std::vector<std::string> violations = line.Phone.Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_THAT(violations[0], ::testing::HasSubstr("not asked for"));
}

// A strict phone: in the middle of a block it takes only the block's next request or the leave
// frame, whatever became of its last answer on the line; and once it has sent an answer, whole
// or not, a request with the answered sequence bit is the old one again.
TEST(PhoneSimulator, OpenBlockAndAnsweredSequenceBit_AreChecked) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Requests;  // sent with Transact, each after the one before
    std::optional<phonesim::TFault> Fault;
    const char* Violation;  // nullptr: none
  };
  const TBytes readBlock0 = Frame(Head(0x40, 0x80, kOpRead));
  const TBytes firstFragment = Frame(Head(0x41, 0x80, kOpWrite, 1), kFragmentBytes);
  const TCase cases[] = {
      {"read block left for a size query",
       {readBlock0, Frame(Head(0x42, 0x80, kOpSize))},
       std::nullopt,
       "not asked for"},
      {"read block left for the leave frame",
       {readBlock0, ShortFrame(0x4a)},
       std::nullopt,
       nullptr},
      {"read block whose reply was cut short, left for a size query",
       {readBlock0, Frame(Head(0x42, 0x80, kOpSize))},
       phonesim::TFault{.Kind = phonesim::TFaultKind::ShortReply, .Keep = 5},
       "not asked for"},
      {"write block left for a size query",
       {firstFragment, Frame(Head(0x42, 0x80, kOpSize))},
       std::nullopt,
       "left open"},
      {"write block left for the leave frame",
       {firstFragment, ShortFrame(0x4a)},
       std::nullopt,
       nullptr},
      {"answer cut short, then the answered bit again",
       {Frame(Head(0x40, 0x80, kOpSize)), Frame(Head(0x40, 0x80, kOpSize))},
       phonesim::TFault{.Kind = phonesim::TFaultKind::ShortReply, .Keep = 5},
       "expected 2"},
      {"no answer, then the same bit again",
       {Frame(Head(0x40, 0x80, kOpSize)), Frame(Head(0x40, 0x80, kOpSize))},
       phonesim::TFault{.Kind = phonesim::TFaultKind::Silent},
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    if (c.Fault) {
      line.Phone.AddFault(*c.Fault);
    }
    for (TBytes buffer : c.Requests) {
      const auto length = static_cast<std::int32_t>(buffer.size());
      buffer.resize(GBPReplyCapacity);
      TGBPControlProbe(link).Transact(buffer.data(), length, buffer.data());
    }
    const std::vector<std::string> violations = line.Phone.Violations();
    if (c.Violation == nullptr) {
      EXPECT_THAT(violations, IsEmpty());
    } else {
      ASSERT_EQ(violations.size(), 1u);
      EXPECT_THAT(violations[0], ::testing::HasSubstr(c.Violation));
    }
  }
}

// The phone switches modes after answering "AT-SGBP": a frame sent at once breaks that.
TEST(PhoneSimulator, GBPRequestRightAfterTheModeSwitchAnswer_IsAViolation) {
  TPhoneOnPort line;
  auto serial = platform::CreateSerialLine();
  ASSERT_TRUE(serial->Open(line.Port));
  ASSERT_TRUE(serial->SetReadTimeout(500));
  for (const std::string command : {"ATZ", "ATI1", "ATI2", "AT-SGBP"}) {
    const std::string text = command + "\r\n";
    std::size_t moved = 0;
    ASSERT_TRUE(
        serial->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), moved));
    std::uint8_t reply[255];
    ASSERT_TRUE(serial->Read(reply, sizeof reply, moved));  // the fast replies fill it
  }
  const TBytes query = Frame(Head(0x40, 0x80, 11));
  std::size_t moved = 0;
  ASSERT_TRUE(serial->Write(query.data(), query.size(), moved));
  ASSERT_TRUE(line.Phone.WaitForRequests(5, kNoHang));
  const std::vector<std::string> violations = line.Phone.Violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_THAT(violations[0], ::testing::HasSubstr("switches modes"));
}

}  // namespace
