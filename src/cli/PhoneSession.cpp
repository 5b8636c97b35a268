#include "cli/PhoneSession.h"

#include <cstring>
#include <utility>

#include "phonelink/GBPResultName.h"
#include "platform/SerialLine.h"
#include "platform/SystemError.h"
#include "window/UIText.h"

namespace {

// "GBP_PORTOPENERROR: No such file or directory", the system's text only where there is one.
std::string Why(std::int32_t result, std::uint32_t systemError) {
  std::string why = GBPResultName(result);
  const std::string systemText =
      systemError == 0 ? std::string{} : platform::SystemErrorText(systemError);
  if (!systemText.empty()) {
    why += ": " + systemText;
  }
  return why;
}

// The window's context texts end in a colon or not; the command line adds its own.
std::string Context(TTextKey key) {
  std::string context = Text(key);
  if (!context.empty() && context.back() == ':') {
    context.pop_back();
  }
  return context;
}

}  // namespace

TPhoneSession::TPhoneSession(const TPort& port, std::string portText, TConsole& console)
    : FPort(port), FPortText(std::move(portText)), FConsole(console) {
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
  if (!FPort.DevicePath.empty()) {
    // The link opens ports by number; this one number leads to the device named.
    platform::SetPortResolver([path = FPort.DevicePath](const std::string&) { return path; });
  }
  const std::int32_t result = FLink.InitGBPMode(FPort.Number, GBPSpeed115200);
  if (result < 0) {
    FConsole.Fail(FPortText, Context(sInitModeError) + ": " + Why(result, FLink.LastError()));
    FLink.CloseGBPMode();
    return false;
  }
  FOpen = true;
  return true;
}

TReadOutcome TPhoneSession::Read(const TSection& section, std::uint8_t* record) {
  const TReadOutcome outcome =
      ReadSlotRecord(FLink, section.Group(), section.Item(), record, [&](std::int32_t size) {
        std::memset(record, 0, SlotCapacity);
        FConsole.BeginProgress(section.Name(), size);
      });
  if (outcome.Status == TReadStatus::Failed) {
    const TTextKey context =
        outcome.FailedStep == TReadStep::SizeQuery ? sSectionSizeError : sReadSectionError;
    FConsole.Fail(section.Name(), Context(context) + ": " + Why(outcome.Code, 0));
  } else if (outcome.Status == TReadStatus::Read) {
    FConsole.Progress(outcome.Size, outcome.Size);
    FConsole.EndProgress();
  }
  return outcome;
}

bool TPhoneSession::Write(const TSection& section, const std::uint8_t* record, std::int32_t size) {
  FConsole.BeginProgress(section.Name(), size);
  const std::int32_t result = FLink.WriteSection(section.Group(), section.Item(), record, size);
  if (result < 0) {
    FConsole.Fail(section.Name(), Context(sWriteSectionError) + ": " + Why(result, 0));
    return false;
  }
  FConsole.Progress(size, size);
  FConsole.EndProgress();
  return true;
}
