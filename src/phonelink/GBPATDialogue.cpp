// The AT dialogue of the link: who the phone is, and the switch into GBP mode. GBPUnit.cpp
// keeps the line, the exchanges of frames and the sections.

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>

#include "phonelink/GBPUnit.h"
#include "platform/StopRequest.h"

namespace {

// The AT dialogue that switches the phone into GBP mode, in the order it is held.
constexpr std::string_view kATReset = "ATZ";
constexpr std::string_view kATIdentify = "ATI1";  // the maker's name
constexpr std::string_view kATModel = "ATI2";
constexpr std::string_view kATEnterGBP = "AT-SGBP";
constexpr std::string_view kATLineEnd = "\r\n";

constexpr std::chrono::milliseconds kATReplyTime{500};
// How long a phone that was late once is waited for on each line: a reset after ATZ takes up to
// a second, and a radio link between cable and phone adds a few hundred milliseconds more.
constexpr std::chrono::milliseconds kATLateReplyTime{1500};
constexpr std::size_t kATReplyRoom = 255;
// The final result lines that end an AT reply, each behind the line break that starts it.
constexpr std::array<std::string_view, 2> kFinalResultLines = {"\nOK\r\n", "\nERROR\r\n"};

// The fewest further bytes that could complete a final result line of an AT reply; 0 when
// the reply already ends with one. Reading no more than this never waits past the line.
std::size_t BytesToFinalResult(const std::uint8_t* reply, std::size_t count) {
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (const std::string_view line : kFinalResultLines) {
    // The longest start of the line that the reply ends with; the reply's beginning counts as
    // a line break.
    std::size_t matched = 0;
    for (std::size_t k = std::min(line.size(), count + 1); k > 0; --k) {
      const std::size_t fromReply = std::min(k, count);
      const bool breakBefore = k > count;
      if (std::equal(line.begin() + static_cast<std::ptrdiff_t>(k - fromReply),
                     line.begin() + static_cast<std::ptrdiff_t>(k), reply + (count - fromReply)) &&
          (!breakBefore || line[0] == '\n')) {
        matched = k;
        break;
      }
    }
    fewest = std::min(fewest, line.size() - matched);
  }
  return fewest;
}

std::string ATLine(std::string_view command) {
  std::string line(command);
  line += kATLineEnd;
  return line;
}

// The lines of an AT reply that say something: without the echoed command, blank lines and the
// final result, each trimmed, joined by a space.
std::string ATAnswerText(const std::string& reply, std::string_view command) {
  std::string text;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      end = reply.size();
    }
    std::string_view line(reply.data() + start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    line = first == std::string_view::npos
               ? std::string_view{}
               : line.substr(first, line.find_last_not_of(" \t") - first + 1);
    if (!line.empty() && line != command && line != "OK" && line != "ERROR") {
      text += text.empty() ? "" : " ";
      text += line;
    }
    start = end + 1;
  }
  return text;
}

}  // namespace

std::int32_t TGBPControl::RunIdentification(std::string& identity, std::string& model) {
  std::string reply;
  SendATCommand(ATLine(kATReset), "OK", reply);  // a phone may sleep through the first line
  const bool identified = SendATCommand(ATLine(kATIdentify), "OK", reply);
  identity = ATAnswerText(reply, kATIdentify);
  if (!identified) {
    return GBP_ERRORATRESPONSE;
  }
  if (reply.find("SONY") == std::string::npos) {
    return GBP_NOTASONYMOBILE;
  }
  const bool named = SendATCommand(ATLine(kATModel), "OK", reply);
  model = ATAnswerText(reply, kATModel);
  return named ? GBP_NOERROR : GBP_ERRORATRESPONSE;
}

std::int32_t TGBPControl::RunATDialogue() {
  std::string model;
  const std::int32_t identified = RunIdentification(FIdentity, model);
  if (identified != GBP_NOERROR) {
    return identified;
  }
  std::string reply;
  // The phone switches modes here: the exchange runs whole despite a stop request, so that the
  // phone ends in a mode we know and CloseGBPMode can take it out of.
  platform::TStopShield shield;
  if (!SendATCommand(ATLine(kATEnterGBP), "", reply, TATReply::WholeTime)) {
    return GBP_ERRORATRESPONSE;
  }
  return GBP_NOERROR;
}

// Every entry assumes that the run before may have died in GBP mode, where a phone ignores AT
// lines, or that the phone is slow to answer them; a phone that answers in time costs nothing
// more. A phone that is off costs one leave round more than the dialogue.
std::int32_t TGBPControl::RunEntryDialogue() {
  FATWait = kATLateReplyTime;
  FATWaitFromFirst = false;
  FATHeard = 0;
  FATAnswers = 0;
  FATMissed = false;
  FATLate = false;
  std::int32_t result = RunATDialogue();
  const bool gone = FLineLost || platform::LineIsGone(FHandle->LastError());
  if (result == GBP_NOERROR || platform::StopCutsWaits() || gone) {
    return result;
  }
  if (FATAnswers == 0) {
    // What came was no AT answer: the rest of a reply frame of the run before.
    if (FATHeard > 0) {
      Resynchronise(FATLastByte);
    }
    switch (BringBack()) {
      case TLeaveAnswer::None:
        return result;
      case TLeaveAnswer::Left:
        FBroughtBack = true;
        break;
      case TLeaveAnswer::Other:
        FATLate = true;  // an AT phone whose answers came after their time
        break;
    }
  } else if (result == GBP_NOTASONYMOBILE && !FIdentity.empty()) {
    return result;  // a phone that named itself is no late answer of another line
  } else if (FATLate) {
    // The answers of the lines that missed theirs are on their way, each as late as the phone
    // is: the line is quiet once no answer has come for as long as one may take.
    Resynchronise(FATLastByte, kATLateReplyTime);
  } else {
    return result;
  }
  if (platform::StopCutsWaits()) {
    return GBP_INTERRUPTED;
  }
  // Once the phone was late, every line waits for it longer, the first one too.
  FATWaitFromFirst = true;
  FATMissed = false;
  result = RunATDialogue();
  FATWaitFromFirst = false;
  if (result != GBP_NOERROR && !platform::StopCutsWaits() && FATLate &&
      (result == GBP_ERRORATRESPONSE || FIdentity.empty())) {
    FAnsweredLate = true;
    result = GBP_ERRORATRESPONSE;
  }
  return result;
}

TGBPControl::TLeaveAnswer TGBPControl::BringBack() {
  // The phone may expect either sequence bit: the last request of the run before was answered
  // or not. A leave with the answered bit is the old request again to it, and goes unanswered.
  for (const std::uint8_t bit : {std::uint8_t{0}, gbp::kSequenceBit}) {
    FSequence = bit;
    std::uint8_t reply[GBPReplyCapacity];
    const std::int32_t result = SendLeave(static_cast<std::uint32_t>(kATReplyTime.count()), reply);
    if (IsLeaveAnswer(reply, result)) {
      return TLeaveAnswer::Left;
    }
    if (FLineLost || platform::StopCutsWaits()) {
      return TLeaveAnswer::None;
    }
    if (FAnswerSeen || result >= 0) {
      Resynchronise(Clock::now(), kATLateReplyTime);
      return TLeaveAnswer::Other;
    }
  }
  return TLeaveAnswer::None;
}

bool TGBPControl::SendATCommand(const std::string& line, const std::string& expected,
                                std::string& reply, TATReply collect) {
  reply.clear();  // a line that fails leaves no earlier answer behind
  // What an earlier reply sent after its final result line belongs to no command of ours; what
  // comes after a line whose time ran out is that line's late answer.
  if (FATMissed && Pending() > 0) {
    FATLate = true;
  }
  FHandle->DiscardInput();
  std::size_t written = 0;
  if (!FHandle->Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), written)) {
    return false;
  }
  const Clock::time_point sent = Clock::now();
  if (FEvents) {
    FEvents->ATSent(line);
    if (collect == TATReply::WholeTime) {
      FEvents->ExpectedWait(kATReplyTime);
    }
  }
  // The whole time is kept for the first 500 ms; a phone that is late is waited for until its
  // final result, up to the line's wait.
  Clock::time_point deadline = sent + kATReplyTime;
  std::uint8_t buffer[kATReplyRoom + 1] = {};
  std::size_t got = 0;
  Clock::time_point lastByte = Clock::now();
  bool late = false;
  while (got < kATReplyRoom) {
    // Byte by byte when the whole time is kept, to know when the answer ended.
    const std::size_t toFinal = BytesToFinalResult(buffer, got);
    const std::size_t want =
        collect == TATReply::WholeTime && !late ? 1 : std::min(kATReplyRoom - got, toFinal);
    if (want == 0) {
      break;
    }
    std::size_t arrived = 0;
    if (!ReadBy(deadline, buffer + got, want, arrived)) {
      return false;
    }
    got += arrived;
    if (arrived > 0) {
      lastByte = Clock::now();
    }
    if (arrived < want) {
      const bool unanswered = collect == TATReply::WholeTime ? got < 4 : got == 0 || toFinal > 0;
      // A phone that answered a line of this dialogue is there: it is waited for.
      const bool waitOn = FATWait > kATReplyTime && (FATAnswers > 0 || FATWaitFromFirst);
      if (late || !unanswered || !waitOn) {
        break;  // the time is up
      }
      late = true;
      deadline = sent + FATWait;
    }
  }
  FATHeard += got;
  if (got > 0) {
    FATLastByte = lastByte;
  }
  const bool finished = BytesToFinalResult(buffer, got) == 0;
  if (finished) {
    ++FATAnswers;
  }
  if (FATMissed && got > 0) {
    FATLate = true;
  }
  if (!finished && (collect == TATReply::UntilFinalResult || got < 4)) {
    FATMissed = true;
  }
  const auto* end = std::find(buffer, buffer + got, std::uint8_t{0});
  reply.assign(reinterpret_cast<const char*>(buffer), reinterpret_cast<const char*>(end));
  const bool accepted = got >= 4 && (expected.empty() || reply.find(expected) != std::string::npos);
  if (FEvents) {
    FEvents->ATReplied(reply,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent),
                       accepted);
  }
  if (accepted && collect == TATReply::WholeTime) {
    Resynchronise(lastByte);
  }
  return accepted;
}
