#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "phonelink/GBPUnit.h"

namespace {

using namespace gbp;
using ::testing::ElementsAreArray;
using TBytes = std::vector<std::uint8_t>;

TGBPHeader Head(std::uint8_t command, std::uint8_t block, std::uint8_t operation,
                std::uint8_t group, std::uint8_t item) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffCommand] = command;
  head[kOffBlock] = block;
  head[kOffOperation] = operation;
  head[kOffGroup] = group;
  head[kOffItem] = item;
  return head;
}

TBytes Full(const TGBPHeader& head, const TBytes& payload) {
  TBytes frame(payload.size() + 14);
  const std::int32_t length = GBPFrame::Build(head, payload.data(), frame.data(),
                                              static_cast<std::uint16_t>(payload.size()));
  EXPECT_EQ(length, static_cast<std::int32_t>(frame.size()));
  return frame;
}

TBytes Short(std::uint8_t command) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffCommand] = command;
  TBytes frame(6);
  EXPECT_EQ(GBPFrame::BuildShort(head, frame.data()), 6);
  return frame;
}

TEST(GBPFrame, WorkedExamples_AreByteExact) {
  EXPECT_THAT(Full(Head(0x40, 0x80, 0x0b, 18, 4), {}),
              ElementsAreArray({0x02, 0x00, 0x0b, 0x40, 0x80, 0x0b, 0x12, 0x00, 0x00, 0x00, 0x00,
                                0x04, 0xff, 0x1f}));
  EXPECT_THAT(Short(0x48), ElementsAreArray({0x02, 0x00, 0x03, 0x48, 0xff, 0xb8}));
  EXPECT_THAT(Short(0x45), ElementsAreArray({0x02, 0x00, 0x03, 0x45, 0xff, 0xbb}));
}

TEST(GBPFrame, FragmentOf986Bytes_MakesA1000ByteFrame) {
  TBytes payload(986);
  std::iota(payload.begin(), payload.end(), std::uint8_t{0});
  const TBytes frame = Full(Head(0x41, 0x80, 3, 18, 5), payload);
  ASSERT_EQ(frame.size(), 1000u);
  EXPECT_EQ(frame[kOffRemaining], 0x03);
  EXPECT_EQ(frame[kOffRemaining + 1], 0xe5);
  EXPECT_EQ(frame[kOffPayloadLength], 0xda);
  EXPECT_EQ(frame[kOffPayloadLength + 1], 0x03);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 12));
  // The covered bytes and the big-endian checksum add up to 0 modulo 65536.
  unsigned sum = std::accumulate(frame.begin() + 3, frame.end() - 2, 0u);
  sum += (frame[998] << 8) | frame[999];
  EXPECT_EQ(sum % 65536, 0u);
}

TEST(GBPFrame, Checksum_WrapsAt16Bits) {
  struct TCase {
    std::uint8_t Command;
    std::size_t PayloadBytes;  // all FF
    std::uint8_t High;
    std::uint8_t Low;
  };
  const TCase cases[] = {
      // FF + payload length 00 01 + 256 x FF: exactly 65536.
      {0xff, 256, 0x00, 0x00},
      // 40 + payload length 01 01 + 257 x FF: 65601 wraps to 65 before it is negated.
      {0x40, 257, 0xff, 0xbf},
  };
  for (const TCase& c : cases) {
    TGBPHeader head{};
    head[kOffCommand] = c.Command;
    const TBytes frame = Full(head, TBytes(c.PayloadBytes, 0xff));
    SCOPED_TRACE(static_cast<int>(c.Command));
    EXPECT_EQ(frame[12 + c.PayloadBytes], c.High);
    EXPECT_EQ(frame[13 + c.PayloadBytes], c.Low);
  }
}

TEST(GBPFrame, ShortFrameChecksum_IsFFThenComplementOfCommand) {
  EXPECT_THAT(Short(0), ElementsAreArray({0x02, 0x00, 0x03, 0x00, 0x00, 0x00}));
  for (int command = 1; command <= 255; ++command) {
    const TBytes frame = Short(static_cast<std::uint8_t>(command));
    ASSERT_EQ(frame[4], 0xff) << command;
    ASSERT_EQ(frame[5], 256 - command) << command;
  }
}

TEST(GBPFrame, FrameWithoutPayload_HasLength14AndRemaining11) {
  const TBytes frame = Full(Head(0x42, 0x83, 1, 17, 6), {});
  EXPECT_EQ(frame.size(), 14u);
  EXPECT_EQ(frame[kOffRemaining], 0);
  EXPECT_EQ(frame[kOffRemaining + 1], 11);
  EXPECT_EQ(frame[kOffPayloadLength], 0);
  EXPECT_EQ(frame[kOffPayloadLength + 1], 0);
}

// A reply frame: head bytes as given, payload length field announced, payload bytes present.
TBytes Reply(std::uint16_t remaining, std::uint16_t announced, std::size_t present) {
  TBytes frame{2,
               static_cast<std::uint8_t>(remaining >> 8),
               static_cast<std::uint8_t>(remaining & 0xff),
               0x40,
               0x80,
               1,
               18,
               1,
               static_cast<std::uint8_t>(announced & 0xff),
               static_cast<std::uint8_t>(announced >> 8),
               0,
               4};
  for (std::size_t i = 0; i < present; ++i) {
    frame.push_back(static_cast<std::uint8_t>(0x10 + i));
  }
  frame.push_back(0xcc);  // checksum bytes: never payload
  frame.push_back(0xcc);
  return frame;
}

TEST(GBPFrame, Parse_CopiesNoByteBeyondFrameOrDestination) {
  struct TCase {
    const char* Name;
    TBytes Source;
    std::size_t SourceLength;  // of Source, the bytes handed in
    std::size_t Capacity;
    std::size_t Copied;
  };
  const TCase cases[] = {
      {"payload as announced", Reply(16, 5, 5), 19, 64, 5},
      {"announced beyond the frame", Reply(16, 50, 5), 19, 64, 5},
      {"announced beyond the destination", Reply(31, 20, 20), 34, 8, 8},
      {"source cut before the frame's end", Reply(31, 20, 20), 20, 64, 8},
      {"remaining length 4 with no payload room", Reply(4, 3, 0), 14, 64, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes payload(c.Capacity + 4, 0xee);
    TGBPHeader head{};
    std::size_t copied = 99;
    const std::int32_t remaining =
        GBPFrame::Parse(head, payload.data(), c.Capacity, c.Source.data(), c.SourceLength, copied);
    EXPECT_EQ(remaining, (c.Source[1] << 8) | c.Source[2]);
    EXPECT_EQ(copied, c.Copied);
    EXPECT_TRUE(std::equal(c.Source.begin(), c.Source.begin() + 12, head.begin()));
    for (std::size_t i = 0; i < payload.size(); ++i) {
      ASSERT_EQ(payload[i], i < c.Copied ? c.Source[12 + i] : 0xee) << i;
    }
  }
}

TEST(GBPFrame, Parse_ShortFrameFillsHeadOnly) {
  // A short frame followed by stale bytes of an earlier, longer frame in the same buffer.
  TBytes source = Reply(16, 5, 5);
  const TBytes shortFrame = {2, 0, 3, 0x45, 0xff, 0xbb};
  std::copy(shortFrame.begin(), shortFrame.end(), source.begin());
  TGBPHeader head{};
  head.fill(0x77);
  TBytes payload(8, 0xee);
  std::size_t copied = 99;
  EXPECT_EQ(GBPFrame::Parse(head, payload.data(), payload.size(), source.data(), 6, copied), 3);
  EXPECT_EQ(copied, 0u);
  EXPECT_THAT(head, ElementsAreArray({2, 0, 3, 0x45, 0xff, 0xbb, 0, 0, 0, 0, 0, 0}));
  EXPECT_THAT(payload, ElementsAreArray(TBytes(8, 0xee)));
}

TEST(GBPFrame, Parse_MovesPayloadToStartOfItsOwnBuffer) {
  TBytes buffer = Reply(11 + 40, 40, 40);
  buffer.resize(GBPReplyCapacity);
  TGBPHeader head{};
  std::size_t copied = 0;
  GBPFrame::Parse(head, buffer.data(), buffer.size(), buffer.data(), 54, copied);
  for (std::size_t i = 0; i < 40; ++i) {
    ASSERT_EQ(buffer[i], 0x10 + i) << i;
  }
}

TEST(GBPFrame, RemainingLength_IsBigEndianAfterTheStartByte) {
  struct TCase {
    TBytes Start;
    std::size_t Remaining;
  };
  const TCase cases[] = {
      {{2, 0x00, 0x03}, 3},
      {{2, 0x03, 0xe5}, 997},
      {{2, 0x04, 0x00}, 1024},
      {{2, 0xff, 0xff}, 65535},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(GBPFrame::RemainingLength(c.Start.data()), c.Remaining) << c.Remaining;
  }
}

TEST(GBPFrame, ChecksumHolds_OnlyForTheFrameItWasMadeFor) {
  TBytes full = Full(Head(0x42, 0x81, 1, 17, 2), {1, 2, 3, 4});
  TBytes shortFrame = Short(0x47);
  EXPECT_TRUE(GBPFrame::ChecksumHolds(full.data(), full.size()));
  EXPECT_TRUE(GBPFrame::ChecksumHolds(shortFrame.data(), shortFrame.size()));
  EXPECT_EQ(GBPFrame::Checksum(full.data() + kOffCommand, full.size() - 5),
            (full[full.size() - 2] << 8) | full.back());
  // Any byte changed in the covered part, or a frame cut short, no longer adds up.
  full[kOffPayload + 2] ^= 0x10;
  EXPECT_FALSE(GBPFrame::ChecksumHolds(full.data(), full.size()));
  EXPECT_FALSE(GBPFrame::ChecksumHolds(shortFrame.data(), 5));
  shortFrame[kOffCommand] = 0x45;
  EXPECT_FALSE(GBPFrame::ChecksumHolds(shortFrame.data(), shortFrame.size()));
}

TEST(GBPFrame, CheckReply_TellsARefusalFromSomethingThatIsNoFrame) {
  using GBPFrame::TReplyCheck;
  using GBPFrame::TReplyVerdict;
  struct TCase {
    const char* Name;
    std::uint8_t Start;
    std::uint8_t Status;
    std::size_t Remaining;
    TReplyCheck Check;
    TReplyVerdict Verdict;
  };
  const TCase cases[] = {
      {"good reply", kStartByte, kStatusOk, 15, TReplyCheck::StartAndStatus, TReplyVerdict::Good},
      {"status says no", kStartByte, 1, 15, TReplyCheck::StartAndStatus, TReplyVerdict::Refused},
      {"no start byte", 3, kStatusOk, 15, TReplyCheck::StartAndStatus, TReplyVerdict::NotAFrame},
      {"short acknowledgement of a write", kStartByte, 7, kShortRemaining,
       TReplyCheck::StartAndFullStatus, TReplyVerdict::Good},
      {"full refusal of a write", kStartByte, 7, 11, TReplyCheck::StartAndFullStatus,
       TReplyVerdict::Refused},
      {"short frame to a read", kStartByte, 7, kShortRemaining, TReplyCheck::StartAndStatus,
       TReplyVerdict::Refused},
  };
  for (const TCase& c : cases) {
    TGBPHeader head{};
    head[kOffStart] = c.Start;
    head[kOffStatus] = c.Status;
    EXPECT_EQ(GBPFrame::CheckReply(head, c.Remaining, c.Check), c.Verdict) << c.Name;
  }
}

}  // namespace
