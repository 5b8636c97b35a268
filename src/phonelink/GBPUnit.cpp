#include "phonelink/GBPUnit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

const std::array<const char*, 4> ATCommands = {"ATZ", "ATI1", "ATI2", "AT-SGBP"};
constexpr char ATLineEnd[] = "\r\n";

// Bits per second by the speed index of InitGBPMode; a higher index keeps the port's speed.
constexpr std::array<std::uint32_t, 5> SpeedTable = {115200, 57600, 38400, 19200, 9600};

constexpr std::uint32_t ATReadTimeoutMs = 500;
constexpr std::uint32_t GBPReadTimeoutMs = 2000;
constexpr std::size_t ATReplyRoom = 255;
constexpr std::size_t GBPLargestRemaining = 1024;

constexpr std::int32_t BlockData = 2026;
constexpr std::int32_t BlockHead = 4;
constexpr std::int32_t FragmentBytes = 986;

// The checksum that makes the covered bytes and itself add up to 0 modulo 65536.
std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + covered[i]);
  }
  return static_cast<std::uint16_t>(0x10000 - sum);
}

}  // namespace

std::int32_t TGBPControl::BuildFrame(TGBPHeader head, const std::uint8_t* payload,
                                     std::uint8_t* destination, std::uint16_t payloadLength) {
  const std::uint16_t remaining = static_cast<std::uint16_t>(payloadLength + 11);
  head[1] = static_cast<std::uint8_t>(remaining >> 8);
  head[2] = static_cast<std::uint8_t>(remaining & 0xff);
  head[8] = static_cast<std::uint8_t>(payloadLength & 0xff);
  head[9] = static_cast<std::uint8_t>(payloadLength >> 8);
  std::memcpy(destination, head.data(), head.size());
  if (payloadLength > 0) {
    std::memmove(destination + 12, payload, payloadLength);
  }
  const std::uint16_t checksum = Checksum(destination + 3, std::size_t{payloadLength} + 9);
  destination[12 + payloadLength] = static_cast<std::uint8_t>(checksum >> 8);
  destination[13 + payloadLength] = static_cast<std::uint8_t>(checksum & 0xff);
  return payloadLength + 14;
}

std::int32_t TGBPControl::BuildShortFrame(TGBPHeader head, std::uint8_t* destination) {
  destination[0] = head[0];
  destination[1] = 0;
  destination[2] = 3;
  destination[3] = head[3];
  const std::uint16_t checksum = Checksum(destination + 3, 1);
  destination[4] = static_cast<std::uint8_t>(checksum >> 8);
  destination[5] = static_cast<std::uint8_t>(checksum & 0xff);
  return 6;
}

std::int32_t TGBPControl::ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                     std::size_t payloadCapacity, const std::uint8_t* source,
                                     std::size_t sourceLength) {
  std::size_t copied = 0;
  return ParseFrame(head, payload, payloadCapacity, source, sourceLength, copied);
}

std::int32_t TGBPControl::ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                     std::size_t payloadCapacity, const std::uint8_t* source,
                                     std::size_t sourceLength, std::size_t& copied) {
  copied = 0;
  // Head bytes that the source does not hold read as 0, never as bytes of an earlier frame.
  head.fill(0);
  std::memcpy(head.data(), source, std::min(head.size(), sourceLength));
  if (sourceLength < 3) {
    return 0;
  }
  const std::size_t remaining = (std::size_t{source[1]} << 8) | source[2];
  if (remaining > 3) {
    const std::size_t announced = std::size_t{head[8]} | (std::size_t{head[9]} << 8);
    // The frame's payload room ends before its two checksum bytes.
    const std::size_t inFrame = remaining > 11 ? remaining - 11 : 0;
    const std::size_t inSource = sourceLength > 12 ? sourceLength - 12 : 0;
    copied = std::min({announced, inFrame, inSource, payloadCapacity});
    if (copied > 0) {
      std::memmove(payload, source + 12, copied);
    }
  }
  return static_cast<std::int32_t>(remaining);
}

TGBPControl::TGBPControl() : TGBPControl(platform::CreateSerialLine()) {}

TGBPControl::TGBPControl(std::unique_ptr<platform::TSerialLine> line) : FHandle(std::move(line)) {}

// A link freed while still in GBP mode leaves no port open behind it.
TGBPControl::~TGBPControl() {
  if (FHandle) {
    FHandle->Close();
  }
}

void TGBPControl::SetObserver(TLinkObserver observer) {
  FObserver = std::move(observer);
  FHandle->SetWaitHook(FObserver.KeepAlive);
}

std::int32_t TGBPControl::InitGBPMode(std::int32_t port, std::uint8_t speed) {
  auto fail = [this](std::int32_t result) {
    FLastError = FHandle->LastError();
    FHandle->Close();
    return result;
  };
  if (FInitialized) {
    FLastError = FHandle->LastError();
    return GBP_ALREADYINITIALIZED;
  }
  if (!FHandle->Open("COM" + std::to_string(port))) {
    return fail(GBP_PORTOPENERROR);
  }
  platform::TCommState state;
  if (!FHandle->GetState(state)) {
    return fail(GBP_PORTOPENERROR);
  }
  if (speed < SpeedTable.size()) {
    state.BaudRate = SpeedTable[speed];
  }
  state.ByteSize = 8;
  state.Parity = 0;
  state.StopBits = 0;
  state.Flags |= platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
  state.DCBlength = 28;
  if (!FHandle->SetState(state)) {
    return fail(GBP_PORTOPENERROR);
  }
  FHandle->SetupQueues(1024, 1024);
  if (!FHandle->SetReadTimeout(ATReadTimeoutMs)) {
    return fail(GBP_PORTOPENERROR);
  }

  auto line = [](std::size_t index) { return std::string(ATCommands[index]) + ATLineEnd; };
  std::string reply;
  SendATCommand(line(0), "OK", reply);  // a phone may sleep through the first line
  if (!SendATCommand(line(1), "OK", reply)) {
    return fail(GBP_ERRORATRESPONSE);
  }
  if (reply.find("SONY") == std::string::npos) {
    return fail(GBP_NOTASONYMOBILE);
  }
  if (!SendATCommand(line(2), "OK", reply) || !SendATCommand(line(3), "", reply)) {
    return fail(GBP_ERRORATRESPONSE);
  }

  FSizeCache.clear();
  FSizeCount = 0;
  FSequence = 0;
  if (!FHandle->SetReadTimeout(GBPReadTimeoutMs)) {
    return fail(GBP_PORTOPENERROR);
  }
  FInitialized = true;
  return GBP_NOERROR;
}

std::int32_t TGBPControl::CloseGBPMode() {
  if (FInitialized) {
    TGBPHeader head{};
    head[0] = 2;
    head[3] = static_cast<std::uint8_t>(72 + FSequence);
    std::uint8_t buffer[GBPReplyCapacity];
    const std::int32_t length = BuildShortFrame(head, buffer);
    Transact(buffer, length, buffer);  // the port is closed whatever the phone answers
    FHandle->Close();
    FInitialized = false;
  }
  return GBP_NOERROR;
}

bool TGBPControl::SendATCommand(const std::string& line, const std::string& expected,
                                std::string& reply) {
  std::size_t written = 0;
  if (!FHandle->Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), written)) {
    return false;
  }
  std::uint8_t buffer[ATReplyRoom + 1] = {};
  std::size_t got = 0;
  if (!FHandle->Read(buffer, ATReplyRoom, got)) {
    return false;
  }
  const auto* end = std::find(buffer, buffer + got, std::uint8_t{0});
  reply.assign(reinterpret_cast<const char*>(buffer), reinterpret_cast<const char*>(end));
  return got >= 4 && (expected.empty() || reply.find(expected) != std::string::npos);
}

std::int32_t TGBPControl::Transact(const std::uint8_t* request, std::int32_t length,
                                   std::uint8_t* reply) {
  std::size_t written = 0;
  if (length <= 0 || !FHandle->Write(request, static_cast<std::size_t>(length), written) ||
      written == 0) {
    return GBP_PORTWRITEERROR;
  }
  std::uint8_t own[GBPReplyCapacity];
  std::size_t got = 0;
  // A reply cut short is no reply: nothing left over from an earlier exchange is taken.
  if (!FHandle->Read(own, 3, got) || got < 3) {
    return GBP_PORTREADERROR;
  }
  const std::size_t remaining = (std::size_t{own[1]} << 8) | own[2];
  if (remaining > GBPLargestRemaining) {
    // The rest of an oversized reply must not pass for the next one.
    FHandle->DiscardInput();
    return 0;
  }
  if (!FHandle->Read(own + 3, remaining, got) || got == 0 || got < remaining) {
    return GBP_PORTREADERROR;
  }
  std::memcpy(reply, own, remaining + 3);
  FSequence ^= 2;
  return static_cast<std::int32_t>(got);
}

std::int32_t TGBPControl::AddSizeEntry(const TSectionSizeEntry& entry) {
  ++FSizeCount;
  FSizeCache.resize(static_cast<std::size_t>(FSizeCount));
  FSizeCache[static_cast<std::size_t>(FSizeCount - 1)] = entry;
  return FSizeCount - 1;
}

std::int32_t TGBPControl::GetSectionSize(std::uint8_t group, std::uint8_t item) {
  if (!FInitialized) {
    return GBP_NOTINITIALIZED;
  }
  for (const TSectionSizeEntry& entry : FSizeCache) {
    if (entry.Group == group && entry.Item == item) {
      return entry.Size;
    }
  }
  TGBPHeader head{};
  head[0] = 2;
  head[3] = static_cast<std::uint8_t>(64 + FSequence);
  head[4] = 128;
  head[5] = 11;
  head[6] = group;
  head[11] = item;
  std::uint8_t buffer[GBPReplyCapacity];
  const std::int32_t result = Transact(buffer, BuildFrame(head, nullptr, buffer, 0), buffer);
  if (result < 0) {
    return result;
  }
  if (result == 0) {
    return GBP_PORTREADERROR;  // an oversized reply: nothing was received
  }
  std::uint8_t field[4] = {};
  std::size_t copied = 0;
  ParseFrame(head, field, sizeof field, buffer, static_cast<std::size_t>(result) + 3, copied);
  if (head[0] != 2 || head[10] != 0 || copied < sizeof field) {
    return GBP_STATUSERROR;
  }
  const std::uint32_t size =
      field[0] | (field[1] << 8) | (field[2] << 16) | (static_cast<std::uint32_t>(field[3]) << 24);
  // A size that reads as a negative number would pass for a result code.
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return GBP_STATUSERROR;
  }
  AddSizeEntry({group, item, static_cast<std::int32_t>(size)});
  return static_cast<std::int32_t>(size);
}

std::int32_t TGBPControl::ReadSection(std::uint8_t group, std::uint8_t item,
                                      std::uint8_t* destination, std::int32_t limit) {
  const std::int32_t size = GetSectionSize(group, item);
  if (size < 0) {
    return size;
  }
  const std::int64_t blocks = (std::int64_t{size} + BlockData - 1) / BlockData;
  TGBPHeader head{};
  head[0] = 2;
  head[5] = 1;
  head[6] = group;
  head[11] = item;

  std::vector<std::uint8_t> work(GBPSectionCapacity);
  std::size_t fill = 0;
  std::int64_t arrived = 0;  // data bytes received, also those beyond the working buffer
  auto keep = [&](const std::uint8_t* bytes, std::size_t count) {
    arrived += static_cast<std::int64_t>(count);
    const std::size_t kept = std::min(count, work.size() - fill);
    std::memcpy(work.data() + fill, bytes, kept);
    fill += kept;
  };

  std::uint8_t buffer[GBPReplyCapacity];
  TGBPHeader reply{};
  std::size_t payloadLength = 0;
  // One request out, its reply's payload to the start of buffer.
  auto exchange = [&](std::int32_t length) {
    const std::int32_t result = Transact(buffer, length, buffer);
    if (result < 0) {
      return result;
    }
    if (result == 0) {
      return GBP_PORTREADERROR;
    }
    ParseFrame(reply, buffer, sizeof buffer, buffer, static_cast<std::size_t>(result) + 3,
               payloadLength);
    return reply[0] != 2 || reply[10] != 0 ? GBP_STATUSERROR : GBP_NOERROR;
  };

  for (std::int64_t b = 0; b < blocks; ++b) {
    head[4] = static_cast<std::uint8_t>(128 + b);
    head[3] = static_cast<std::uint8_t>(64 + FSequence);
    if (const std::int32_t result = exchange(BuildFrame(head, nullptr, buffer, 0)); result < 0) {
      return result;
    }
    // The block head is no data; a reply too short to hold it brings none.
    const std::size_t firstData =
        payloadLength > BlockHead ? payloadLength - BlockHead : std::size_t{0};
    keep(buffer + BlockHead, firstData);
    if (b * BlockData + static_cast<std::int64_t>(firstData) < size) {
      const std::int64_t blockData = std::min<std::int64_t>(BlockData, size - b * BlockData);
      std::int64_t inBlock = static_cast<std::int64_t>(firstData);
      do {
        head[3] = static_cast<std::uint8_t>(69 + FSequence);
        if (const std::int32_t result = exchange(BuildShortFrame(head, buffer)); result < 0) {
          return result;
        }
        keep(buffer, payloadLength);
        inBlock += static_cast<std::int64_t>(payloadLength);
        // More promised without data, or beyond what the block holds, would be asked for ever.
        if (reply[7] != 0 && (payloadLength == 0 || inBlock >= blockData)) {
          return GBP_STATUSERROR;
        }
      } while (reply[7] != 0);
    }
  }
  // Padding a short record with stale bytes would pass off a damaged melody as whole.
  if (arrived < size) {
    return GBP_STATUSERROR;
  }
  const std::int32_t count = std::clamp(std::min(size, limit), 0, static_cast<std::int32_t>(fill));
  if (count > 0) {
    std::memcpy(destination, work.data(), static_cast<std::size_t>(count));
  }
  return count;
}

std::int32_t TGBPControl::FillBlock(std::uint8_t* block, const std::uint8_t* data,
                                    std::int32_t blockNumber, std::int32_t count,
                                    std::int32_t& placed) {
  const std::int32_t n = std::min(count - placed, BlockData);
  block[0] = static_cast<std::uint8_t>(n & 0xff);
  block[1] = static_cast<std::uint8_t>(n >> 8);
  block[2] = 0;
  block[3] = 0;
  std::memcpy(block + BlockHead,
              data + std::size_t{static_cast<std::size_t>(blockNumber)} * BlockData,
              static_cast<std::size_t>(n));
  placed += n;
  return n + BlockHead;
}

std::int32_t TGBPControl::WriteSection(std::uint8_t group, std::uint8_t item,
                                       const std::uint8_t* data, std::int32_t count) {
  if (!FInitialized) {
    return GBP_NOTINITIALIZED;
  }
  if (count > GBPSectionCapacity) {
    return GBP_STATUSERROR;
  }
  const std::int32_t blocks = count > 0 ? (count + BlockData - 1) / BlockData : 0;
  TGBPHeader head{};
  head[0] = 2;
  head[5] = 3;
  head[6] = group;
  head[11] = item;
  std::uint8_t block[BlockData + BlockHead];
  std::uint8_t frame[GBPReplyCapacity];
  std::int32_t placed = 0;
  for (std::int32_t b = 0; b < blocks; ++b) {
    const std::int32_t blockLength = FillBlock(block, data, b, count, placed);
    std::int32_t position = 0;
    std::uint8_t fragment = 0;
    bool failed = false;
    while (position < blockLength && !failed) {
      const std::int32_t rest = blockLength - position;
      std::int32_t take = rest;
      std::uint8_t command = static_cast<std::uint8_t>(64 + FSequence);
      if (rest > FragmentBytes) {
        take = FragmentBytes;
        ++fragment;
        command = static_cast<std::uint8_t>(65 + FSequence);
      } else {
        fragment = 0;
      }
      head[3] = command;
      head[4] = static_cast<std::uint8_t>(128 + b);
      head[7] = fragment;
      const std::int32_t length =
          BuildFrame(head, block + position, frame, static_cast<std::uint16_t>(take));
      const std::int32_t result = Transact(frame, length, frame);
      if (result < 0) {
        return result;
      }
      if (result == 0) {
        return GBP_PORTREADERROR;
      }
      TGBPHeader reply{};
      const std::int32_t remaining =
          ParseFrame(reply, nullptr, 0, frame, static_cast<std::size_t>(result) + 3);
      position += take;
      // A short frame is the phone's plain acknowledgement.
      failed = remaining > 3 && reply[10] != 0;
    }
    if (failed) {
      return GBP_STATUSERROR;
    }
  }
  return GBP_NOERROR;
}
