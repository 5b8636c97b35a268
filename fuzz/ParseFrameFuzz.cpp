// Takes arbitrary frames apart into destinations of every size, and builds frames back.
//
// Input: the destination's size (16-bit little-endian, taken modulo 2048), then the frame.

#include <algorithm>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "phonelink/GBPFrame.h"

namespace {

using fuzzsupport::TByteReader;
using TBytes = std::vector<std::uint8_t>;

// Prefilled into every destination before Parse runs, so a byte that Parse skipped or wrote too
// far shows up in the checks.
constexpr std::uint8_t kUntouched = 0xee;

// Works out, independently of Parse, how many payload bytes a frame can yield: the smallest of the
// length it announces, the length its frame field leaves and the bytes really present after the
// 12-byte header. A frame from Build with 5 payload bytes has 16 in bytes 1-2 and 19 bytes in all,
// which gives min(5, 5, 7) = 5, so the two checksum bytes stay out.
std::size_t PayloadRoom(const TBytes& frame) {
  if (frame.size() < 3) {
    return 0;
  }
  const std::size_t remaining = std::size_t{frame[1]} << 8 | frame[2];
  if (remaining <= 3) {
    return 0;
  }
  // This length is little-endian, while the one in bytes 1-2 is big-endian.
  const std::size_t announced = frame.size() >= 10 ? (frame[8] | std::size_t{frame[9]} << 8) : 0;
  const std::size_t inFrame = remaining > 11 ? remaining - 11 : 0;
  const std::size_t inSource = frame.size() > 12 ? frame.size() - 12 : 0;
  return std::min({announced, inFrame, inSource});
}

void CheckParse(const TBytes& frame, std::size_t capacity) {
  // Both buffers exactly as large as they claim, so a byte too far is a finding.
  std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[frame.size()]);
  std::copy(frame.begin(), frame.end(), source.get());
  std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[capacity]);
  std::memset(payload.get(), kUntouched, capacity);
  TGBPHeader head;
  head.fill(kUntouched);
  // Larger than any capacity used here, so Parse must set the count itself, even for an empty
  // frame.
  std::size_t copied = 12345;
  const std::int32_t remaining =
      GBPFrame::Parse(head, payload.get(), capacity, source.get(), frame.size(), copied);

  FUZZ_CHECK(remaining == (frame.size() >= 3 ? (frame[1] << 8 | frame[2]) : 0));
  FUZZ_CHECK(copied == std::min(PayloadRoom(frame), capacity));
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Header bytes that the frame is too short to supply must come out as zero, not as the
    // prefilled value.
    FUZZ_CHECK(head[i] == (i < frame.size() ? frame[i] : 0));
  }
  // With nothing copied the offset is 0, because a frame under 12 bytes has no position 12 to
  // point at.
  FUZZ_CHECK(std::equal(payload.get(), payload.get() + copied, frame.begin() + 12 * (copied > 0)));
  FUZZ_CHECK(std::all_of(payload.get() + copied, payload.get() + capacity,
                         [](std::uint8_t b) { return b == kUntouched; }));
  FUZZ_CHECK(std::equal(frame.begin(), frame.end(), source.get()));  // the source is read only

  // The section reads move a reply's payload to the start of the buffer that holds it.
  const std::size_t room = std::max(frame.size(), capacity);
  std::unique_ptr<std::uint8_t[]> shared(new std::uint8_t[room]);
  std::memset(shared.get(), kUntouched, room);
  std::copy(frame.begin(), frame.end(), shared.get());
  std::size_t inPlace = 0;
  // Source and destination overlap here, so the result is compared with the separate frame, not
  // with the overwritten buffer.
  GBPFrame::Parse(head, shared.get(), capacity, shared.get(), frame.size(), inPlace);
  FUZZ_CHECK(inPlace == copied);
  FUZZ_CHECK(std::equal(shared.get(), shared.get() + inPlace, frame.begin() + 12 * (inPlace > 0)));
}

void CheckBuild(const TBytes& frame) {
  TGBPHeader head{};
  std::copy_n(frame.begin(), std::min(frame.size(), head.size()), head.begin());
  // A frame shorter than 12 bytes gives an empty payload instead of an iterator past its end.
  const TBytes payload(
      frame.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(frame.size(), 12)),
      frame.end());
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(payload.size(), 1013));
  std::unique_ptr<std::uint8_t[]> built(new std::uint8_t[length + 14u]);
  const TGBPHeader before = head;
  FUZZ_CHECK(GBPFrame::Build(head, payload.data(), built.get(), length) == length + 14);
  FUZZ_CHECK(head == before);  // taken by value
  FUZZ_CHECK((built[1] << 8 | built[2]) == length + 11);
  FUZZ_CHECK((built[8] | built[9] << 8) == length);
  // The bytes from 3 to the end of the payload plus the big-endian checksum must add up to 0
  // modulo 65536: a sum of 0x0123 needs 0xFEDD.
  std::uint16_t sum = 0;
  for (std::size_t i = 3; i < 12u + length; ++i) {
    sum = static_cast<std::uint16_t>(sum + built[i]);
  }
  FUZZ_CHECK(static_cast<std::uint16_t>(sum + (built[12 + length] << 8 | built[13 + length])) == 0);

  const TBytes frameBack(built.get(), built.get() + length + 14);
  TGBPHeader parsed{};
  TBytes back(length);
  std::size_t copied = 0;
  GBPFrame::Parse(parsed, back.data(), back.size(), frameBack.data(), frameBack.size(), copied);
  FUZZ_CHECK(copied == length);
  FUZZ_CHECK(std::equal(back.begin(), back.end(), payload.begin()));

  std::uint8_t shortFrame[6];
  FUZZ_CHECK(GBPFrame::BuildShort(head, shortFrame) == 6);
  FUZZ_CHECK(shortFrame[0] == head[0] && shortFrame[1] == 0 && shortFrame[2] == 3 &&
             shortFrame[3] == head[3]);
  // In the short frame the checksum covers byte 3 alone, so 0x01 there needs 0xFFFF.
  FUZZ_CHECK(static_cast<std::uint16_t>(head[3] + (shortFrame[4] << 8 | shortFrame[5])) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteReader input(data, size);
  // From 0 to 2047, so payloads also meet destinations too small for them.
  const std::size_t capacity = input.Word() % 2048;
  const TBytes frame = input.Rest();
  CheckParse(frame, capacity);
  CheckBuild(frame);
  return 0;
}
