#include "cli/PhoneSession.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/CliText.h"
#include "cli/FailureText.h"
#include "phonelink/GBPTrace.h"
#include "platform/StopRequest.h"

namespace {

// A failure worth another try: the phone's answer went wrong, not the phone's refusal, and
// the link brings the phone back in step before the next request.
bool WorthRetrying(const TGBPControl& link) {
  return link.LastFailure() == TLinkFailure::NoGoodReply && !platform::StopRequested();
}

}  // namespace

TPhoneSession::TPhoneSession(const TCliState& state, const TPort& port, std::string portText,
                             TConsole& console, int retries)
    : FState(state),
      FLink(state.Trace.LinkTrace()),  // the trace that --trace asked for, if any
      FPort(port),
      FPortText(std::move(portText)),
      FConsole(console),
      FRetries(retries) {
  TLinkObserver observer;
  observer.Progress = [this](std::int32_t done, std::int32_t total) {
    FConsole.Progress(done, total);
  };
  FLink.SetObserver(std::move(observer));
}

TPhoneSession::~TPhoneSession() {
  FConsole.EndProgress();
  if (FOpen) {
    // Leaving GBP mode always succeeds: the port is closed whatever the phone answers.
    FLink.CloseGBPMode();
  }
}

bool TPhoneSession::Open() {
  const std::int32_t result = FLink.InitGBPMode(FPort.Address(), GBPSpeed115200);
  if (result < 0) {
    FConsole.Fail(PortLabel(FPort, FPortText), Words(result, true));
    FLink.CloseGBPMode();
    return false;
  }
  FOpen = true;
  FSized.clear();
  return true;
}

TReadOutcome TPhoneSession::Read(const TSection& section, std::uint8_t* record) {
  FSized.insert(section.Name());
  TReadOutcome outcome;
  for (int tries = 0;; ++tries) {
    outcome =
        ReadSlotRecord(FLink, section.Group(), section.Item(), record, [&](std::int32_t size) {
          std::memset(record, 0, SlotCapacity);
          FConsole.BeginProgress(
              FVerifying ? section.Name() + " " + FState.Say(cVerifying) : section.Name(), size);
        });
    if (outcome.Status != TReadStatus::Failed || tries >= FRetries || !WorthRetrying(FLink)) {
      break;
    }
    FConsole.EndProgress();
  }
  if (outcome.Status == TReadStatus::Failed && FLink.LineLost()) {
    FLostResult = outcome.Code;
    FConsole.EndProgress();
  } else if (outcome.Status == TReadStatus::Failed) {
    FConsole.Fail(section.Name(), Words(outcome.Code, false));
  } else if (outcome.Status == TReadStatus::Read) {
    FConsole.Progress(outcome.Size, outcome.Size);
    FConsole.EndProgress();
  }
  return outcome;
}

bool TPhoneSession::Write(const TSection& section, const std::uint8_t* record, std::int32_t size,
                          const std::string& source) {
  std::int32_t result = GBP_NOERROR;
  for (int tries = 0;; ++tries) {
    FConsole.BeginProgress(section.Name(), size);
    result = FLink.WriteSection(section.Group(), section.Item(), record, size);
    if (result >= 0 || tries >= FRetries || !WorthRetrying(FLink)) {
      break;
    }
  }
  if (result < 0 && FLink.LineLost()) {
    FLostResult = result;
    FConsole.EndProgress();
    return false;
  }
  if (result < 0) {
    // The section is written block by block: a failure past the first may leave the phone
    // with part of the melody, or none.
    std::string why = Words(result, false) + "; " + FState.Say(cPhoneCopyDamaged);
    if (!source.empty()) {
      why += "; " + FState.Say(cMelodyKeptIn, {source});
    }
    FConsole.Fail(section.Name(), why);
    return false;
  }
  FConsole.Progress(size, size);
  FConsole.EndProgress();
  return true;
}

void TPhoneSession::ReportLineLost(const std::vector<std::string>& notDone) {
  std::string sections;
  for (const std::string& name : notDone) {
    if (!sections.empty()) {
      sections += ", ";
    }
    sections += name;
  }
  FConsole.Fail(PortLabel(FPort, FPortText),
                FState.Say(cLineLost, {Words(FLostResult, false), sections}));
}

bool TPhoneSession::Verify(const TSection& section, const std::uint8_t* record, std::int32_t size) {
  // A section read earlier in this stay in GBP mode is read back after entering the mode afresh,
  // so that its size is asked of the phone again.
  if (FSized.contains(section.Name())) {
    FLink.CloseGBPMode();
    FOpen = false;
    if (!Open()) {
      return false;
    }
  }
  std::vector<std::uint8_t> kept(SlotCapacity);
  FVerifying = true;
  const TReadOutcome outcome = Read(section, kept.data());
  FVerifying = false;
  if (outcome.Status == TReadStatus::Failed) {
    return false;
  }
  // A section that came back shorter or longer differs where the shorter one ends.
  const std::int32_t readBack = outcome.Status == TReadStatus::Read ? outcome.Size : 0;
  const std::int32_t common = std::min(size, readBack);
  const auto differs = std::mismatch(record, record + common, kept.data()).first;
  const auto offset = static_cast<std::int32_t>(differs - record);
  if (offset == common && readBack == size) {
    return true;
  }
  FConsole.Fail(section.Name(),
                FState.Say(cVerifyDiffers, {std::to_string(offset), std::to_string(size),
                                            std::to_string(outcome.Size)}));
  return false;
}

std::string TPhoneSession::Words(std::int32_t result, bool opening) const {
  const TFailureReport failure = FailureOf(FLink, result, opening);
  return FailureText(FState.Language, failure, LookUpPortFacts(FPort, FPortText, failure));
}
