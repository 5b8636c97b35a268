#include "transfers/BankSession.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/StopRequest.h"
#include "slots/SlotBanks.h"

namespace {

// How the run ends when bringing the phone back failed this way.
TRunEnd EndOf(TLinkFailure failure) {
  switch (failure) {
    case TLinkFailure::LineLost:
      return TRunEnd::LineLost;
    case TLinkFailure::Interrupted:
      return TRunEnd::Stopped;
    default:
      return TRunEnd::FellSilent;
  }
}

// A failure of a section operation or a new entry as one value.
TLinkFault FaultOf(const TLinkResult& result) {
  TLinkFault fault;
  fault.Failure = result.Failure;
  fault.Code = result.Code;
  fault.SystemError = result.SystemError;
  return fault;
}

TLinkFault StopFault() {
  TLinkFault fault;
  fault.Failure = TLinkFailure::Interrupted;
  fault.Code = GBP_INTERRUPTED;
  return fault;
}

}  // namespace

bool TSectionOutcome::Succeeded() const {
  return Status == TSectionStatus::Done || Status == TSectionStatus::Empty ||
         Status == TSectionStatus::TooLarge;
}

TLinkFault OpeningFault(const TLinkResult& result, const platform::TPortAddress& port) {
  TLinkFault fault;
  fault.Code = result.Code;
  fault.SystemError = result.SystemError;
  fault.Opening = true;
  fault.AnsweredLate = result.AnsweredLate;
  fault.Identity = result.Identity;
  fault.Detail = result.Detail;
  switch (platform::SystemErrorKind(fault.SystemError, fault.Code == GBP_PORTOPENERROR)) {
    case platform::TSystemErrorKind::InUse:
      fault.Holders = platform::PortHolders(port.Device, platform::SystemLockFolder());
      break;
    case platform::TSystemErrorKind::NoPermission:
      fault.Group = platform::DeviceGroup(port.Device);
      break;
    default:
      break;
  }
  return fault;
}

TBankSession::TBankSession(std::shared_ptr<TLinkEvents> events, int retries)
    : FLink(std::move(events)), FRetries(std::max(0, retries)) {}

TBankSession::TBankSession(std::unique_ptr<platform::TSerialLine> line,
                           std::shared_ptr<TLinkEvents> events, int retries)
    : FLink(std::move(line), std::move(events)), FRetries(std::max(0, retries)) {}

TBankSession::~TBankSession() {
  Close();
}

void TBankSession::SetObserver(TLinkObserver observer) {
  FLink.SetObserver(std::move(observer));
}

bool TBankSession::Open(const platform::TPortAddress& port) {
  if (FOpen) {
    return true;
  }
  const TLinkResult entered = FLink.InitGBPMode(port, GBPSpeed115200);
  FBroughtBack = entered.BroughtBack;
  if (!entered.Ok()) {
    const bool stopped = entered.Code == GBP_INTERRUPTED;
    FLink.CloseGBPMode();
    EndRun(stopped ? TRunEnd::Stopped : TRunEnd::NotOpened,
           stopped ? StopFault() : OpeningFault(entered, port));
    return false;
  }
  FOpen = true;
  FSized.clear();
  return true;
}

std::int32_t TBankSession::Close() {
  if (!FOpen) {
    return GBP_NOERROR;
  }
  FOpen = false;
  // The port is closed whatever the phone answers.
  return FLink.CloseGBPMode();
}

void TBankSession::EndRun(TRunEnd reason, const TLinkFault& fault) {
  if (!Ended()) {
    FEnd = reason;
    FEndFault = fault;
  }
}

TSectionOutcome TBankSession::Run(TSectionKey section, const std::function<TTry()>& attempt,
                                  bool begun) {
  TSectionOutcome outcome;
  if (!Ended() && FOpen && platform::StopRequested()) {
    EndRun(TRunEnd::Stopped, StopFault());
  }
  if (Ended() || !FOpen) {
    outcome.Fault = FEndFault;
    return outcome;
  }
  // What a failure leaves of the section: a write may have changed it, a read did not.
  const TSectionStatus cutShort = begun ? TSectionStatus::WrittenInPart : TSectionStatus::NotDone;
  for (int tries = 0;; ++tries) {
    const TTry done = attempt();
    outcome.Step = done.Step;
    if (done.Result.Ok()) {
      if (tries > 0) {
        FTriedAgain.insert(section);
      }
      outcome.Status = TSectionStatus::Done;
      return outcome;
    }
    outcome.Fault = FaultOf(done.Result);
    switch (outcome.Fault.Failure) {
      case TLinkFailure::Refused:
        outcome.Status = begun ? TSectionStatus::WrittenInPart : TSectionStatus::Refused;
        return outcome;
      case TLinkFailure::LineLost:
      case TLinkFailure::Interrupted:
      case TLinkFailure::Silent:
        EndRun(EndOf(outcome.Fault.Failure), outcome.Fault);
        outcome.Status = cutShort;
        return outcome;
      case TLinkFailure::None:
      case TLinkFailure::NoGoodReply:
        break;
    }
    // The phone is brought back to a known state at once, for this section's next try or the
    // next section: a fresh stay, which it answers or not.
    if (!FreshStay(outcome.Fault)) {
      outcome.Fault = FEndFault;
      outcome.Status = cutShort;
      return outcome;
    }
    if (tries >= FRetries || platform::StopRequested()) {
      outcome.Status = begun ? TSectionStatus::WrittenInPart : TSectionStatus::NoGoodReply;
      return outcome;
    }
  }
}

bool TBankSession::FreshStay(const std::optional<TLinkFault>& met) {
  const TLinkResult again = FLink.ReenterGBPMode();
  FSized.clear();
  if (again.Ok()) {
    return true;
  }
  if (again.Failure == TLinkFailure::Interrupted) {
    EndRun(TRunEnd::Stopped, StopFault());
  } else if (again.Failure == TLinkFailure::LineLost) {
    EndRun(TRunEnd::LineLost, FaultOf(again));
  } else {
    // What the user met first, told as the phone's silence.
    TLinkFault fault = met ? *met : FaultOf(again);
    fault.Failure = TLinkFailure::Silent;
    EndRun(TRunEnd::FellSilent, fault);
  }
  return false;
}

TSectionOutcome TBankSession::ReadWith(std::uint8_t group, std::uint8_t item,
                                       std::span<std::uint8_t, SlotCapacity> record,
                                       const TSectionStart& starting, bool firstBlockOnly) {
  std::int32_t size = 0;
  TSectionOutcome outcome = Run(
      {group, item},
      [&]() -> TTry {
        const TLinkResult asked = FLink.GetSectionSize(group, item);
        FSized.insert({group, item});
        size = asked.Code;
        // Failed; or nothing to read, or more than a slot holds.
        if (!asked.Ok() || size == 0 || size >= SlotCapacity) {
          return {asked, TSectionStep::SizeQuery};
        }
        if (starting) {
          starting(size);
        }
        return {firstBlockOnly ? FLink.ReadFirstBlock(group, item, record.data(), SlotCapacity)
                               : FLink.ReadSection(group, item, record.data(), SlotCapacity),
                TSectionStep::Data};
      },
      false);
  outcome.Size = std::max(0, size);
  if (outcome.Status == TSectionStatus::Done && size == 0) {
    outcome.Status = TSectionStatus::Empty;
  } else if (outcome.Status == TSectionStatus::Done && size >= SlotCapacity) {
    outcome.Status = TSectionStatus::TooLarge;
  }
  return outcome;
}

TSectionOutcome TBankSession::Read(std::uint8_t group, std::uint8_t item,
                                   std::span<std::uint8_t, SlotCapacity> record,
                                   const TSectionStart& starting) {
  return ReadWith(group, item, record, starting, false);
}

TSectionOutcome TBankSession::ReadName(std::uint8_t group, std::uint8_t item,
                                       std::span<std::uint8_t, SlotCapacity> record) {
  return ReadWith(group, item, record, {}, true);
}

TSectionOutcome TBankSession::Write(std::uint8_t group, std::uint8_t item,
                                    std::span<const std::uint8_t> record,
                                    const TSectionStart& starting) {
  const auto size = static_cast<std::int32_t>(record.size());
  TSectionOutcome outcome = Run(
      {group, item},
      [&]() -> TTry {
        if (starting) {
          starting(size);
        }
        return {FLink.WriteSection(group, item, record.data(), size), TSectionStep::Data};
      },
      true);
  outcome.Size = size;
  return outcome;
}

TSectionOutcome TBankSession::Verify(std::uint8_t group, std::uint8_t item,
                                     std::span<const std::uint8_t> record,
                                     const TSectionStart& starting) {
  const auto size = static_cast<std::int32_t>(record.size());
  // The link answers a size it was told in this stay from its cache, which a write leaves
  // alone: a fresh stay asks the phone again. Nothing failed before it: a phone that does not
  // come back is told by the fresh stay's own fault.
  if (!Ended() && FOpen && FSized.contains({group, item})) {
    FreshStay(std::nullopt);
  }
  std::vector<std::uint8_t> kept(SlotCapacity);
  TSectionOutcome outcome =
      Read(group, item, std::span<std::uint8_t, SlotCapacity>(kept.data(), SlotCapacity), starting);
  if (!outcome.Succeeded()) {
    // The write before it ended whole: whatever cut the check, the section is written.
    outcome.Status = TSectionStatus::WrittenNotVerified;
    return outcome;
  }
  // A section that came back shorter or longer differs where the shorter one ends.
  const std::int32_t readBack = outcome.Status == TSectionStatus::Done ? outcome.Size : 0;
  const std::int32_t common = std::min(size, readBack);
  const auto differs = std::mismatch(record.begin(), record.begin() + common, kept.begin()).first;
  outcome.DiffersAt = static_cast<std::int32_t>(differs - record.begin());
  outcome.ReadBack = outcome.Size;
  outcome.Status = outcome.DiffersAt == common && readBack == size ? TSectionStatus::Done
                                                                   : TSectionStatus::Differs;
  return outcome;
}
