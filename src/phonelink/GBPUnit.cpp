#include "phonelink/GBPUnit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "platform/Deadline.h"
#include "platform/StopRequest.h"

using namespace gbp;

namespace {

// Bits per second by the speed index of InitGBPMode; a higher index keeps the port's speed.
constexpr std::array<std::uint32_t, 5> kSpeedTable = {115200, 57600, 38400, 19200, 9600};

constexpr std::uint32_t kATReadTimeoutMs = 500;
constexpr std::uint32_t kGBPReadTimeoutMs = 2000;
// A line that has said nothing for this long holds no more of an earlier reply.
constexpr std::chrono::milliseconds kQuietTime{500};
constexpr std::chrono::milliseconds kResynchroniseLimit{2500};
// After a stop, the rest of a reply on its way is let run out until the line has been quiet
// this long: bytes of one reply follow each other closely, and the user is waiting.
constexpr std::chrono::milliseconds kStopQuietTime{200};
// A stop leaves GBP mode within this, counted from the close: the drain, and the leave frame
// sent again after a late reply, share it.
constexpr std::chrono::milliseconds kStopLeaveBudget{900};
// Replies in a row that bring no data while promising more: beyond this the phone is stuck.
constexpr int kMostEmptyReplies = 8;

// A failed read or write of the line: cut short by a stop request, or the line's own failure.
std::int32_t LineFailure(std::int32_t result) {
  return platform::StopCutsWaits() ? GBP_INTERRUPTED : result;
}

// A request head with start byte, operation and section; the rest is set per request.
TGBPHeader RequestHead(std::uint8_t operation, std::uint8_t group, std::uint8_t item) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffOperation] = operation;
  head[kOffGroup] = group;
  head[kOffItem] = item;
  return head;
}

// Whether a block head names this many data bytes, and its zero field is zero.
bool BlockHeadAnnounces(const std::uint8_t* blockHead, std::int64_t blockData) {
  const std::size_t announced = GBPFrame::ReadLittleEndian16(blockHead + kOffBlockCount);
  return announced == static_cast<std::size_t>(blockData) && blockHead[kOffBlockZero] == 0 &&
         blockHead[kOffBlockZero + 1] == 0;
}

// Puts data bytes of a section at their place in the working buffer, as far as it has room.
void KeepData(std::uint8_t* work, std::int64_t at, const std::uint8_t* data, std::size_t count) {
  if (at < GBPSectionCapacity) {
    const std::size_t kept =
        std::min<std::size_t>(count, static_cast<std::size_t>(GBPSectionCapacity - at));
    std::memcpy(work + at, data, kept);
  }
}

}  // namespace

TGBPControl::TGBPControl() : TGBPControl(platform::CreateSerialLine()) {}

TGBPControl::TGBPControl(std::shared_ptr<TLinkEvents> events)
    : TGBPControl(platform::CreateSerialLine(), std::move(events)) {}

TGBPControl::TGBPControl(std::unique_ptr<platform::TSerialLine> line,
                         std::shared_ptr<TLinkEvents> events)
    : FEvents(std::move(events)),
      FHandle(FEvents ? FEvents->Watch(std::move(line)) : std::move(line)) {}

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

void TGBPControl::TellOutcome(const std::string& operation, std::int32_t result) {
  if (FEvents) {
    FEvents->Outcome(operation, result, TLinkFailure::None);
  }
}

TLinkResult TGBPControl::TellOpening(const std::string& operation, std::int32_t result) {
  TellOutcome(operation, result);
  TLinkResult outcome;
  outcome.Code = result;
  if (result < 0) {
    outcome.SystemError = FLastError;
    outcome.Detail = FLastErrorDetail;
  }
  outcome.Identity = FIdentity;
  outcome.BroughtBack = FBroughtBack;
  outcome.AnsweredLate = FAnsweredLate;
  return outcome;
}

TLinkResult TGBPControl::SectionResult(std::int32_t result) const {
  TLinkResult outcome;
  outcome.Code = result;
  if (result < 0) {
    outcome.Failure = FLastFailure;
  }
  if (result == GBP_PORTREADERROR || result == GBP_PORTWRITEERROR) {
    outcome.SystemError = FHandle->LastError();
  }
  return outcome;
}

TLinkResult TGBPControl::TellSectionOutcome(const std::string& operation, std::int32_t result) {
  if (FEvents) {
    FEvents->Outcome(operation, result, result < 0 ? FLastFailure : TLinkFailure::None);
  }
  return SectionResult(result);
}

TLinkResult TGBPControl::InitGBPMode(const platform::TPortAddress& port, std::uint8_t speed) {
  return TellOpening("enter GBP mode on " + port.Name(), DoInitGBPMode(port, speed));
}

TLinkResult TGBPControl::Identify(const platform::TPortAddress& port, std::string& identity,
                                  std::string& model) {
  return TellOpening("ask who is on " + port.Name(), DoIdentify(port, identity, model));
}

namespace {

std::string SectionName(std::uint8_t group, std::uint8_t item) {
  return std::to_string(group) + "-" + std::to_string(item);
}

}  // namespace

TLinkResult TGBPControl::GetSectionSize(std::uint8_t group, std::uint8_t item) {
  return TellSectionOutcome("size of " + SectionName(group, item), DoGetSectionSize(group, item));
}

TLinkResult TGBPControl::ReadSection(std::uint8_t group, std::uint8_t item,
                                     std::uint8_t* destination, std::int32_t limit) {
  return TellSectionOutcome("read " + SectionName(group, item),
                            DoReadSection(group, item, destination, limit, -1));
}

TLinkResult TGBPControl::ReadFirstBlock(std::uint8_t group, std::uint8_t item,
                                        std::uint8_t* destination, std::int32_t limit) {
  return TellSectionOutcome("read the first block of " + SectionName(group, item),
                            DoReadSection(group, item, destination, limit, 1));
}

TLinkResult TGBPControl::WriteSection(std::uint8_t group, std::uint8_t item,
                                      const std::uint8_t* data, std::int32_t count) {
  return TellSectionOutcome("write " + SectionName(group, item),
                            DoWriteSection(group, item, data, count));
}

std::int32_t TGBPControl::DoInitGBPMode(const platform::TPortAddress& port, std::uint8_t speed) {
  if (FInitialized) {
    FLastError = FHandle->LastError();
    return GBP_ALREADYINITIALIZED;
  }
  FLastErrorDetail.clear();
  FBroughtBack = false;
  FAnsweredLate = false;
  std::int32_t result = OpenPort(port, speed);
  if (result == GBP_NOERROR) {
    result = RunEntryDialogue();
  }
  if (result == GBP_NOERROR) {
    FSizeCache.clear();
    FSequence = 0;
    if (!SetReadTimeout(kGBPReadTimeoutMs)) {
      result = GBP_PORTOPENERROR;
    }
  }
  if (result != GBP_NOERROR) {
    return FailOpening(result);
  }
  FInitialized = true;
  return GBP_NOERROR;
}

std::int32_t TGBPControl::DoIdentify(const platform::TPortAddress& port, std::string& identity,
                                     std::string& model) {
  identity.clear();
  model.clear();
  if (FInitialized) {
    FLastError = FHandle->LastError();
    return GBP_ALREADYINITIALIZED;
  }
  FLastErrorDetail.clear();
  std::int32_t result = OpenPort(port, GBPSpeed115200);
  if (result == GBP_NOERROR) {
    result = RunIdentification(identity, model);
  }
  if (result != GBP_NOERROR) {
    return FailOpening(result);
  }
  FLastError = 0;
  FHandle->Close();
  return GBP_NOERROR;
}

std::int32_t TGBPControl::FailOpening(std::int32_t result) {
  // The system's code at the moment of the failure, also where the phone's answer failed.
  FLastError = FHandle->LastError();
  FLastErrorDetail = FHandle->LastErrorDetail();
  FHandle->Close();
  return result == GBP_PORTOPENERROR ? result : LineFailure(result);
}

std::int32_t TGBPControl::OpenPort(const platform::TPortAddress& port, std::uint8_t speed) {
  if (!FHandle->Open(port)) {
    return GBP_PORTOPENERROR;
  }
  platform::TCommState state;
  if (!FHandle->GetState(state)) {
    return GBP_PORTOPENERROR;
  }
  if (speed < kSpeedTable.size()) {
    state.BaudRate = kSpeedTable[speed];
  }
  state.ByteSize = 8;
  state.Parity = 0;
  state.StopBits = 0;
  state.Flags |= platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
  state.DCBlength = 28;
  if (!FHandle->SetState(state)) {
    return GBP_PORTOPENERROR;
  }
  FHandle->SetupQueues(1024, 1024);
  return SetReadTimeout(kATReadTimeoutMs) ? GBP_NOERROR : GBP_PORTOPENERROR;
}

std::int32_t TGBPControl::CloseGBPMode() {
  if (FInitialized) {
    const bool lineLost = FLineLost;
    const bool fellSilent = FFellSilent;
    // A phone that did not come back into GBP mode is not sent a binary frame it would find
    // before its next AT command.
    if (!FLineLost && !FFellSilent) {
      // Leaving GBP mode must reach the phone after a stop request too; its waits are bounded.
      platform::TStopShield shield;
      if (FInterrupted) {
        // A reply cut short may still be on its way; the leave frame must not meet it. The
        // user is waiting: the drain and the leave share one short budget.
        // A reply that completes in the drain was answered: the sequence bit follows it.
        const Clock::time_point deadline = Clock::now() + kStopLeaveBudget;
        if (Resynchronise(Clock::now(), kStopQuietTime) > 0 || FInterruptedAnswerSeen) {
          FSequence ^= kSequenceBit;
        }
        FInterrupted = false;
        Leave(static_cast<std::uint32_t>(kQuietTime.count()), deadline);
      } else {
        // The port is closed whatever the phone answers.
        Leave(kGBPReadTimeoutMs, Clock::now() + std::chrono::milliseconds{kGBPReadTimeoutMs});
      }
    }
    FHandle->Close();
    FInitialized = false;
    FFellSilent = false;
    TellOutcome(lineLost     ? "close the port of a line gone"
                : fellSilent ? "close the port of a phone that fell silent"
                             : "leave GBP mode",
                GBP_NOERROR);
  }
  return GBP_NOERROR;
}

std::int32_t TGBPControl::SendLeave(std::uint32_t replyWaitMs, std::uint8_t* buffer) {
  TGBPHeader head{};
  head[kOffStart] = kStartByte;
  head[kOffCommand] = static_cast<std::uint8_t>(kCmdLeave + FSequence);
  const std::int32_t length = GBPFrame::BuildShort(head, buffer);
  const std::uint32_t timeout = FReadTimeoutMs;
  if (replyWaitMs != timeout && !SetReadTimeout(replyWaitMs)) {
    return GBP_PORTREADERROR;
  }
  const std::int32_t result = Transact(buffer, length, buffer);
  if (replyWaitMs != timeout) {
    SetReadTimeout(timeout);
  }
  return result;
}

bool TGBPControl::IsLeaveAnswer(const std::uint8_t* reply, std::int32_t result) {
  return result == static_cast<std::int32_t>(kShortRemaining) &&
         (reply[kOffCommand] & ~kSequenceBit) == kCmdLeave;
}

void TGBPControl::Leave(std::uint32_t replyWaitMs, Clock::time_point deadline) {
  for (;;) {
    const auto waitMs = std::min<std::uint32_t>(
        replyWaitMs, static_cast<std::uint32_t>(platform::RemainingMs(deadline)));
    if (waitMs == 0) {
      return;
    }
    std::uint8_t reply[GBPReplyCapacity];
    const std::int32_t result = SendLeave(waitMs, reply);
    if (IsLeaveAnswer(reply, result) || FLineLost) {
      return;
    }
    if (result > 0) {
      continue;  // a late reply, whole: Transact has moved the sequence bit on past it
    }
    if (!FAnswerSeen && result < 0) {
      return;  // silence: the phone is beyond reach
    }
    // Part of a reply, or one too long: it runs out, and the phone has answered.
    FollowPhone(true, kStopQuietTime);
  }
}

std::int32_t TGBPControl::Ready() {
  if (FLineLost) {
    FLastFailure = TLinkFailure::LineLost;
    return FLineLostResult;
  }
  if (FFellSilent) {
    FLastFailure = TLinkFailure::Silent;
    return FFellSilentResult;
  }
  return FOutOfStep ? DoReenterGBPMode() : GBP_NOERROR;
}

TLinkResult TGBPControl::ReenterGBPMode() {
  const std::int32_t result = DoReenterGBPMode();
  // The observer hears of a new entry as of an opening; its caller learns how it failed.
  TellOutcome("enter GBP mode again", result);
  return SectionResult(result);
}

// After a reply of a block went wrong the link cannot tell how much of the block the phone
// still holds: a continue past the block's end would be as foreign to the phone as a new
// request in its middle. The leave frame ends a stay in GBP mode in any state, and the AT
// dialogue then starts both sides afresh at sequence bit 0, also where a late reply was
// never seen. Bounded: the leave's short wait (and a drain when it was answered in part), then
// the dialogue's own time-outs.
std::int32_t TGBPControl::DoReenterGBPMode() {
  if (!FInitialized) {
    return GBP_NOTINITIALIZED;
  }
  if (FLineLost || FFellSilent) {
    return Ready();
  }
  {
    // Leaving must reach the phone after a stop request too; the wait is bounded anyway.
    platform::TStopShield shield;
    // Silence while the answer was awaited is a quiet line already; a late reply is followed.
    Leave(static_cast<std::uint32_t>(kQuietTime.count()), Clock::now() + 2 * kQuietTime);
    if (FLineLost) {
      FLastFailure = TLinkFailure::LineLost;
      return FLineLostResult;
    }
  }
  // The leave went out already: no leave rounds of an entry here, and the dialogue's lines are
  // awaited for their first time only, so that a silent phone is told in time.
  FATHeard = 0;
  FATAnswers = 0;
  FATMissed = false;
  FATWait = std::chrono::milliseconds{kATReadTimeoutMs};
  std::int32_t result = SetReadTimeout(kATReadTimeoutMs) ? RunATDialogue() : GBP_PORTREADERROR;
  // A phone that answered, but out of step (a late reply, the answer to an earlier line), is
  // no silent one: once its line is quiet, the dialogue is held once more.
  if (result != GBP_NOERROR && result != GBP_INTERRUPTED && !FLineLost && FATHeard > 0 &&
      !platform::StopCutsWaits()) {
    Resynchronise(Clock::now());
    // What came was no AT answer but a reply later than the leave's wait: the phone took that
    // leave for its old request and is still in GBP mode.
    if (FATAnswers == 0) {
      BringBack();
    }
    result = RunATDialogue();
  }
  if (!SetReadTimeout(kGBPReadTimeoutMs) && result == GBP_NOERROR) {
    result = GBP_PORTREADERROR;
  }
  FInterrupted = false;
  if (result != GBP_NOERROR) {
    // A section operation that met this tells it as the reply that did not come, as it always
    // tells a phone that does not answer.
    if (FLineLost || (FHandle->LastError() != 0 && platform::LineIsGone(FHandle->LastError()))) {
      if (!FLineLost) {
        FLineLost = true;
        FLineLostResult = GBP_PORTREADERROR;
      }
      FLastFailure = TLinkFailure::LineLost;
      return FLineLostResult;
    }
    // Whatever kept the phone from answering, it is out of GBP mode now or beyond reach.
    result = LineFailure(GBP_PORTREADERROR);
    FFellSilent = true;
    FFellSilentResult = result;
    FLastFailure = result == GBP_INTERRUPTED ? TLinkFailure::Interrupted : TLinkFailure::Silent;
    return result;
  }
  FSizeCache.clear();
  FSequence = 0;
  FOutOfStep = false;
  FLastFailure = TLinkFailure::None;
  return GBP_NOERROR;
}

std::int32_t TGBPControl::Transact(const std::uint8_t* request, std::int32_t length,
                                   std::uint8_t* reply) {
  // Whatever came unasked belongs to no request of ours.
  FHandle->DiscardInput();
  FAnswerSeen = false;
  std::size_t written = 0;
  if (length <= 0) {
    return GBP_PORTWRITEERROR;
  }
  if (!FHandle->Write(request, static_cast<std::size_t>(length), written)) {
    return LineFailed(GBP_PORTWRITEERROR, false);
  }
  if (written == 0) {
    return GBP_PORTWRITEERROR;
  }
  if (FEvents) {
    FEvents->FrameSent(request, static_cast<std::size_t>(length));
  }
  std::uint8_t own[GBPReplyCapacity];
  std::size_t got = 0;
  // A reply cut short is no reply: nothing left over from an earlier exchange is taken.
  if (!FHandle->Read(own, kFrameStartBytes, got)) {
    return LineFailed(GBP_PORTREADERROR, got > 0);
  }
  FAnswerSeen = got > 0;
  if (got < kFrameStartBytes) {
    return GBP_PORTREADERROR;
  }
  const std::size_t remaining = GBPFrame::RemainingLength(own);
  if (remaining > kLargestReplyRemaining) {
    return 0;
  }
  if (!FHandle->Read(own + kFrameStartBytes, remaining, got)) {
    return LineFailed(GBP_PORTREADERROR, true);
  }
  if (got == 0 || got < remaining) {
    return GBP_PORTREADERROR;
  }
  if (FEvents) {
    FEvents->FrameReceived(own, remaining + kFrameStartBytes);
  }
  std::memcpy(reply, own, remaining + kFrameStartBytes);
  FSequence ^= kSequenceBit;
  return static_cast<std::int32_t>(got);
}

std::int32_t TGBPControl::LineFailed(std::int32_t result, bool answerSeen) {
  FAnswerSeen = answerSeen;
  result = LineFailure(result);
  if (result == GBP_INTERRUPTED) {
    FInterrupted = true;
    FInterruptedAnswerSeen = answerSeen;
  } else if (platform::LineIsGone(FHandle->LastError())) {
    FLineLost = true;
    FLineLostResult = result;
  }
  return result;
}

void TGBPControl::FollowPhone(bool answerSeen, std::chrono::milliseconds quiet) {
  // A line that brought nothing in the whole wait is quiet already: a reply later still is
  // met by the leave frame that follows, which lets the sequence bit follow it.
  if (!answerSeen && Pending() == 0) {
    return;
  }
  if (Resynchronise(Clock::now(), quiet) > 0 || answerSeen) {
    FSequence ^= kSequenceBit;
  }
}

std::size_t TGBPControl::Pending() {
  std::size_t count = 0;
  return FHandle->PendingInput(count) ? count : 0;
}

std::int32_t TGBPControl::Exchange(std::uint8_t* frame, std::int32_t length, TReply& reply,
                                   GBPFrame::TReplyCheck check) {
  const std::int32_t result = Transact(frame, length, frame);
  if (result == GBP_INTERRUPTED) {
    FLastFailure = TLinkFailure::Interrupted;
    return result;  // the user is leaving: no waiting here, CloseGBPMode lets the reply run out
  }
  if (FLineLost) {
    FLastFailure = TLinkFailure::LineLost;
    return result;
  }
  if (result <= 0) {
    // Timed out, cut short, or longer than any reply: its bytes may still be on their way.
    const bool heard = FAnswerSeen || result == 0;
    FollowPhone(heard);
    // A reply that did not come in its time may come yet: a fresh stay, whose leave frame
    // follows it, meets it in step.
    FOutOfStep = FOutOfStep || !heard;
    FLastFailure = TLinkFailure::NoGoodReply;
    return result < 0 ? result : GBP_PORTREADERROR;
  }
  reply.Remaining =
      GBPFrame::Parse(reply.Head, reply.Payload.data(), reply.Payload.size(), frame,
                      static_cast<std::size_t>(result) + kFrameStartBytes, reply.PayloadLength);
  const GBPFrame::TReplyVerdict verdict =
      GBPFrame::CheckReply(reply.Head, static_cast<std::size_t>(reply.Remaining), check);
  if (verdict == GBPFrame::TReplyVerdict::NotAFrame) {
    // Not the start of a frame: whatever it was may go on. The exchange counted as done.
    Resynchronise(Clock::now());
    FLastFailure = TLinkFailure::NoGoodReply;
    return GBP_STATUSERROR;
  }
  if (verdict == GBPFrame::TReplyVerdict::Refused) {
    FLastFailure = TLinkFailure::Refused;
    return GBP_STATUSERROR;
  }
  return GBP_NOERROR;
}

std::size_t TGBPControl::Resynchronise(Clock::time_point quietSince,
                                       std::chrono::milliseconds quiet) {
  const Clock::time_point limit = Clock::now() + kResynchroniseLimit;
  std::uint8_t scratch[256];
  std::size_t dropped = 0;
  if (FEvents) {
    FEvents->DrainStarted();
  }
  for (;;) {
    std::size_t got = 0;
    if (!ReadBy(std::min(quietSince + quiet, limit), scratch, sizeof scratch, got) || got == 0) {
      break;
    }
    dropped += got;
    quietSince = Clock::now();
  }
  if (FEvents) {
    FEvents->DrainEnded(dropped);
  }
  return dropped;
}

bool TGBPControl::SetReadTimeout(std::uint32_t totalMs) {
  FReadTimeoutMs = totalMs;
  return FHandle->SetReadTimeout(totalMs);
}

bool TGBPControl::ReadBy(Clock::time_point deadline, std::uint8_t* buffer, std::size_t count,
                         std::size_t& got) {
  got = 0;
  const auto waitMs = static_cast<std::uint32_t>(platform::RemainingMs(deadline));
  if (waitMs == 0) {
    return true;
  }
  if (!FHandle->SetReadTimeout(waitMs)) {
    return false;
  }
  const bool read = FHandle->Read(buffer, count, got);
  // Should this fail, the next read waits less for its bytes and reports what it finds.
  FHandle->SetReadTimeout(FReadTimeoutMs);
  return read;
}

void TGBPControl::BlockDone(std::int64_t done, std::int64_t total) {
  if (FObserver.Progress) {
    FObserver.Progress(static_cast<std::int32_t>(std::min(done, total)),
                       static_cast<std::int32_t>(total));
  }
  if (FObserver.KeepAlive) {
    FObserver.KeepAlive();
  }
}

std::int32_t TGBPControl::AddSizeEntry(const TSectionSizeEntry& entry) {
  FSizeCache.push_back(entry);
  return static_cast<std::int32_t>(FSizeCache.size()) - 1;
}

std::int32_t TGBPControl::DoGetSectionSize(std::uint8_t group, std::uint8_t item) {
  if (!FInitialized) {
    return GBP_NOTINITIALIZED;
  }
  FLastFailure = TLinkFailure::None;
  // A fresh stay first: its sizes are asked of the phone again.
  if (const std::int32_t ready = Ready(); ready < 0) {
    return ready;
  }
  for (const TSectionSizeEntry& entry : FSizeCache) {
    if (entry.Group == group && entry.Item == item) {
      return entry.Size;
    }
  }
  TGBPHeader head = RequestHead(kOpSize, group, item);
  head[kOffCommand] = static_cast<std::uint8_t>(kCmdRequest + FSequence);
  head[kOffBlock] = kBlockBase;
  std::uint8_t frame[GBPReplyCapacity];
  TReply reply;
  const std::int32_t result = Exchange(frame, GBPFrame::Build(head, nullptr, frame, 0), reply,
                                       GBPFrame::TReplyCheck::StartAndStatus);
  if (result < 0) {
    return result;
  }
  if (reply.PayloadLength < kSizeFieldBytes) {
    FLastFailure = TLinkFailure::NoGoodReply;
    return GBP_STATUSERROR;
  }
  const std::uint8_t* field = reply.Payload.data();
  const std::uint32_t size = GBPFrame::ReadLittleEndian32(field);
  // A size that reads as a negative number would pass for a result code.
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    FLastFailure = TLinkFailure::NoGoodReply;
    return GBP_STATUSERROR;
  }
  AddSizeEntry({group, item, static_cast<std::int32_t>(size)});
  return static_cast<std::int32_t>(size);
}

std::int32_t TGBPControl::DoReadSection(std::uint8_t group, std::uint8_t item,
                                        std::uint8_t* destination, std::int32_t limit,
                                        std::int64_t blocks) {
  const std::int32_t size = DoGetSectionSize(group, item);
  if (size < 0) {
    return size;
  }
  if (size > 0) {
    if (const std::int32_t ready = Ready(); ready < 0) {
      return ready;
    }
  }
  TGBPHeader head = RequestHead(kOpRead, group, item);
  // A section larger than the working buffer is read whole, and only its start kept.
  std::vector<std::uint8_t> work(GBPSectionCapacity);
  const std::int64_t walked =
      blocks < 0 ? std::int64_t{size} : std::min<std::int64_t>(size, blocks * kBlockData);
  if (const std::int32_t result = ForEachBlock(
          walked, [&](const TBlockStep& block) { return ReadBlock(head, block, work.data()); });
      result < 0) {
    FOutOfStep = FOutOfStep || FLastFailure == TLinkFailure::NoGoodReply;
    return result;
  }
  const auto count = static_cast<std::int32_t>(
      std::max<std::int64_t>(0, std::min<std::int64_t>({walked, limit, GBPSectionCapacity})));
  if (count > 0) {
    std::memcpy(destination, work.data(), static_cast<std::size_t>(count));
  }
  return count;
}

std::int32_t TGBPControl::ForEachBlock(std::int64_t size,
                                       const std::function<std::int32_t(const TBlockStep&)>& step) {
  TBlockStep block{0, 0, 0};
  for (; block.Offset < size; ++block.Number, block.Offset += std::int64_t{kBlockData}) {
    block.Data = std::min<std::int64_t>(kBlockData, size - block.Offset);
    if (const std::int32_t result = step(block); result < 0) {
      return result;
    }
    BlockDone(block.Offset + block.Data, size);
  }
  return GBP_NOERROR;
}

std::int32_t TGBPControl::ReadBlock(TGBPHeader& head, const TBlockStep& block, std::uint8_t* work) {
  const std::int64_t blockData = block.Data;
  TReply reply;
  std::int64_t inBlock = 0;  // data bytes of this block received so far
  int emptyInARow = 0;
  for (bool first = true, more = true; more; first = false) {
    if (const std::int32_t result = RequestBlockPart(head, block.Number, first, reply);
        result < 0) {
      return result;
    }
    const std::uint8_t* data = reply.Payload.data();
    std::size_t count = reply.PayloadLength;
    if (first) {
      // The first reply of a block names the block's data bytes: a reply meant for another
      // request, or a phone out of step, shows here.
      if (count < kBlockHeadBytes || !BlockHeadAnnounces(data, blockData)) {
        Resynchronise(Clock::now());
        FLastFailure = TLinkFailure::NoGoodReply;
        return GBP_STATUSERROR;
      }
      data += kBlockHeadBytes;
      count -= kBlockHeadBytes;
      // Whether more is asked for rests on the size alone; this flag is not looked at.
      more = static_cast<std::int64_t>(count) < blockData;
    } else {
      emptyInARow = count == 0 ? emptyInARow + 1 : 0;
      more = reply.Head[kOffMore] != 0;
    }
    if (static_cast<std::int64_t>(count) > blockData - inBlock || emptyInARow > kMostEmptyReplies) {
      FLastFailure = TLinkFailure::NoGoodReply;
      return GBP_STATUSERROR;  // more than the block holds, or more promised without end
    }
    KeepData(work, block.Offset + inBlock, data, count);
    inBlock += static_cast<std::int64_t>(count);
  }
  // Padding a short record with stale bytes would pass off a damaged melody as whole.
  if (inBlock < blockData) {
    FLastFailure = TLinkFailure::NoGoodReply;
    return GBP_STATUSERROR;
  }
  return GBP_NOERROR;
}

std::int32_t TGBPControl::RequestBlockPart(TGBPHeader& head, std::int64_t block, bool first,
                                           TReply& reply) {
  std::uint8_t frame[GBPReplyCapacity];
  head[kOffBlock] = static_cast<std::uint8_t>(kBlockBase + block);
  head[kOffCommand] = static_cast<std::uint8_t>((first ? kCmdRequest : kCmdContinue) + FSequence);
  const std::int32_t length =
      first ? GBPFrame::Build(head, nullptr, frame, 0) : GBPFrame::BuildShort(head, frame);
  return Exchange(frame, length, reply, GBPFrame::TReplyCheck::StartAndStatus);
}

std::int32_t TGBPControl::FillBlock(std::uint8_t* frameData, const std::uint8_t* data,
                                    const TBlockStep& block) {
  const auto n = static_cast<std::int32_t>(block.Data);
  GBPFrame::WriteLittleEndian16(frameData + kOffBlockCount, static_cast<std::uint16_t>(n));
  frameData[kOffBlockZero] = 0;
  frameData[kOffBlockZero + 1] = 0;
  std::memcpy(frameData + kBlockHeadBytes, data + block.Offset, static_cast<std::size_t>(n));
  return n + static_cast<std::int32_t>(kBlockHeadBytes);
}

std::int32_t TGBPControl::WriteBlock(TGBPHeader& head, const TBlockStep& block,
                                     const std::uint8_t* data) {
  std::uint8_t blockBytes[kBlockData + kBlockHeadBytes];
  std::uint8_t frame[GBPReplyCapacity];
  TReply reply;
  const std::int32_t blockLength = FillBlock(blockBytes, data, block);
  std::int32_t position = 0;
  std::uint8_t fragment = 0;
  while (position < blockLength) {
    const std::int32_t rest = blockLength - position;
    std::int32_t take = rest;
    std::uint8_t command = kCmdRequest;
    if (rest > static_cast<std::int32_t>(kFragmentBytes)) {
      take = static_cast<std::int32_t>(kFragmentBytes);
      ++fragment;
      command = kCmdMoreFragments;
    } else {
      fragment = 0;
    }
    head[kOffCommand] = static_cast<std::uint8_t>(command + FSequence);
    head[kOffBlock] = static_cast<std::uint8_t>(kBlockBase + block.Number);
    head[kOffMore] = fragment;
    const std::int32_t length =
        GBPFrame::Build(head, blockBytes + position, frame, static_cast<std::uint16_t>(take));
    // A short frame is the phone's plain acknowledgement.
    if (const std::int32_t result =
            Exchange(frame, length, reply, GBPFrame::TReplyCheck::StartAndFullStatus);
        result < 0) {
      // A fragment whose answer went wrong may have left the block open on the phone.
      FOutOfStep = FOutOfStep || FLastFailure == TLinkFailure::NoGoodReply;
      return result;
    }
    position += take;
  }
  return GBP_NOERROR;
}

std::int32_t TGBPControl::DoWriteSection(std::uint8_t group, std::uint8_t item,
                                         const std::uint8_t* data, std::int32_t count) {
  if (!FInitialized) {
    return GBP_NOTINITIALIZED;
  }
  FLastFailure = TLinkFailure::None;
  if (count > GBPSectionCapacity) {
    return GBP_STATUSERROR;
  }
  if (count > 0) {
    if (const std::int32_t ready = Ready(); ready < 0) {
      return ready;
    }
  }
  TGBPHeader head = RequestHead(kOpWrite, group, item);
  return ForEachBlock(count,
                      [&](const TBlockStep& block) { return WriteBlock(head, block, data); });
}
