// The bank session's fault policy, once for every face: each fault of the phone against each
// operation, on the simulated phone through the real serial line. Each case runs its operation
// on a first section, where the fault is, then the same operation on a second one.

#include "transfers/BankSession.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "platform/StopRequest.h"
#include "slots/SlotBanks.h"

namespace {

using namespace std::chrono_literals;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequestKind;
using phonesim::TSectionId;
using TBytes = std::vector<std::uint8_t>;

// A buffer of at least SlotCapacity bytes as the slot's buffer that a read fills.
std::span<std::uint8_t, SlotCapacity> SlotOf(TBytes& buffer) {
  return std::span<std::uint8_t, SlotCapacity>(buffer.data(), SlotCapacity);
}

constexpr TSectionId kFirst{18, 4};
constexpr TSectionId kSecond{18, 5};
constexpr std::size_t kBytes = 2500;  // two blocks, the first in fragments and continues

enum class TOp { Read, ReadName, Write, Verify };

const char* OpName(TOp op) {
  switch (op) {
    case TOp::Read:
      return "Read";
    case TOp::ReadName:
      return "ReadName";
    case TOp::Write:
      return "Write";
    case TOp::Verify:
      return "Verify";
  }
  return "?";
}

struct TPolicyCase {
  const char* Name;
  TOp Op;
  TFault Fault;
  TSectionStatus First;   // what became of the section the fault hit
  TRunEnd End;            // how the run stands after both
  TSectionStatus Second;  // the section after it
  int TriedAgain = 0;     // sections that came through only after a try again
};

void PrintTo(const TPolicyCase& c, std::ostream* os) {
  *os << OpName(c.Op) << " " << c.Name;
}

TFault On(TFaultKind kind, TRequestKind request, bool everyTry = false) {
  return {.Kind = kind,
          .Request = request,
          .Section = kFirst,
          .Repeat = everyTry,
          .Keep = 5,
          // Past the 2000 ms time-out and inside the 500 ms quiet wait after it.
          .Delay = 2250ms,
          .Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00}};
}

// The request of the operation's bytes, where a fault hits it.
TRequestKind DataRequest(TOp op) {
  return op == TOp::Write ? TRequestKind::WriteFragment : TRequestKind::Continue;
}

std::vector<TPolicyCase> Cases() {
  using enum TSectionStatus;
  using enum TRunEnd;
  std::vector<TPolicyCase> cases;
  for (const TOp op : {TOp::Read, TOp::ReadName, TOp::Write, TOp::Verify}) {
    const bool write = op == TOp::Write;
    const bool verify = op == TOp::Verify;
    const TRequestKind data = DataRequest(op);
    // A write that did not end leaves the phone's section touched; a read leaves it alone; the
    // read-back of a section written leaves it written, whatever cuts it.
    const TSectionStatus cut = write ? WrittenInPart : verify ? WrittenNotVerified : NotDone;
    const TSectionStatus notReached = verify ? WrittenNotVerified : NotDone;
    cases.push_back({"NoFault",
                     op,
                     {.Kind = TFaultKind::Late, .Section = TSectionId{1, 1}},
                     Done,
                     Running,
                     Done});
    // A reply that goes wrong once: tried again in a fresh stay, and counted.
    cases.push_back({"NoReplyOnce", op, On(TFaultKind::Silent, data), Done, Running, Done, 1});
    cases.push_back(
        {"ReplyCutShortOnce", op, On(TFaultKind::ShortReply, data), Done, Running, Done, 1});
    cases.push_back({"LateReplyOnce", op, On(TFaultKind::Late, data), Done, Running, Done, 1});
    cases.push_back({"GarbageOnce", op, On(TFaultKind::Garbage, data), Done, Running, Done, 1});
    if (!write) {
      cases.push_back({"NoSizeReplyOnce", op, On(TFaultKind::Silent, TRequestKind::SizeQuery), Done,
                       Running, Done, 1});
    }
    // In every try: the section is lost, the run goes on; a section that never came through is
    // told by its own outcome, not counted.
    cases.push_back({"NoReplyInEveryTry", op, On(TFaultKind::Silent, data, true),
                     write    ? WrittenInPart
                     : verify ? WrittenNotVerified
                              : NoGoodReply,
                     Running, Done});
    // A refusal is final for its section, and never tried again.
    cases.push_back(
        {"Refused", op,
         On(TFaultKind::StatusError, write ? TRequestKind::WriteFragment : TRequestKind::SizeQuery),
         write    ? WrittenInPart
         : verify ? WrittenNotVerified
                  : Refused,
         Running, Done});
    // Ends of the run: nothing more is done, the next section is not even tried.
    cases.push_back(
        {"PhoneFallsSilent", op, On(TFaultKind::FallSilent, data), cut, FellSilent, notReached});
    cases.push_back({"LineLost", op, On(TFaultKind::HangUp, data), cut, LineLost, notReached});
    if (write) {
      // The phone took the fragment, then the line went: the next fragment cannot be sent.
      cases.push_back({"LineLostAfterAnAcknowledgedFragment", op,
                       On(TFaultKind::HangUpAfterReply, data), WrittenInPart, LineLost, NotDone});
    }
    if (verify) {
      // The phone took the whole write and answers nothing from the read-back's first request.
      cases.push_back({"PhoneFallsSilentAtTheReadBacksSize", op,
                       On(TFaultKind::FallSilent, TRequestKind::SizeQuery), WrittenNotVerified,
                       FellSilent, WrittenNotVerified});
    }
  }
  return cases;
}

class FaultPolicy : public ::testing::TestWithParam<TPolicyCase> {
 protected:
  FaultPolicy() {
    Phone.SetFastAtReplies(true);
    Phone.SetMaxReplyPayload(700);
    Phone.SetSection(kFirst, Stored);
    Phone.SetSection(kSecond, Stored);
  }

  // The case's operation on one section.
  TSectionOutcome Run(TBankSession& session, TSectionId section) {
    const TOp op = GetParam().Op;
    Record.assign(SlotCapacity, 0xee);
    switch (op) {
      case TOp::Read:
        return session.Read(section.Group, section.Item, SlotOf(Record));
      case TOp::ReadName:
        return session.ReadName(section.Group, section.Item, SlotOf(Record));
      case TOp::Write:
        return session.Write(section.Group, section.Item, Written);
      case TOp::Verify:
        // The phone holds what is compared; the fault is in the read-back.
        return session.Verify(section.Group, section.Item, Stored);
    }
    return {};
  }

  // What the operation left in the record or on the phone, when it says it is done.
  void ExpectItsBytes(TSectionId section, const TSectionOutcome& outcome) {
    switch (GetParam().Op) {
      case TOp::Read:
        EXPECT_EQ(outcome.Size, static_cast<std::int32_t>(Stored.size()));
        EXPECT_TRUE(std::equal(Stored.begin(), Stored.end(), Record.begin()));
        break;
      case TOp::ReadName:
        // Only the first block crosses the line.
        EXPECT_EQ(outcome.Size, static_cast<std::int32_t>(Stored.size()));
        EXPECT_TRUE(std::equal(Stored.begin(), Stored.begin() + 2026, Record.begin()));
        EXPECT_EQ(Record[2026], 0xee);
        break;
      case TOp::Write:
        EXPECT_EQ(Phone.Section(section), Written);
        break;
      case TOp::Verify:
        EXPECT_EQ(outcome.ReadBack, static_cast<std::int32_t>(Stored.size()));
        break;
    }
  }

  phonesim::TPhoneSimulator Phone;
  const TBytes Stored = phonesim::PatternBytes(kBytes, 1);
  const TBytes Written = phonesim::PatternBytes(kBytes, 2);
  TBytes Record;
};

TEST_P(FaultPolicy, EachFaultCostsAtMostItsSectionAndIsDecidedOnce) {
  const TPolicyCase& c = GetParam();
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, Phone.DevicePath())));
  Phone.AddFault(c.Fault);

  const TSectionOutcome first = Run(session, kFirst);
  EXPECT_EQ(first.Status, c.First);
  if (c.First == TSectionStatus::Done) {
    ExpectItsBytes(kFirst, first);
  } else {
    EXPECT_LT(first.Fault.Code, 0);
  }
  const std::size_t requestsBefore = Phone.Requests().size();
  const TSectionOutcome second = Run(session, kSecond);
  EXPECT_EQ(second.Status, c.Second);
  if (c.Second == TSectionStatus::Done) {
    ExpectItsBytes(kSecond, second);
  } else {
    // Once the run has ended nothing more goes to the phone.
    EXPECT_EQ(Phone.Requests().size(), requestsBefore);
  }
  EXPECT_EQ(session.End(), c.End);
  EXPECT_EQ(session.SectionsTriedAgain(), c.TriedAgain);
  session.Close();
  if (c.End == TRunEnd::FellSilent) {
    // After the AT dialogue it did not answer, no binary frame for a phone in AT mode.
    EXPECT_EQ(Phone.Requests().back().Kind, TRequestKind::AtLine);
  } else if (!Phone.HungUp()) {
    EXPECT_EQ(Phone.Requests().back().Kind, TRequestKind::Leave);
    EXPECT_FALSE(Phone.InGbpMode());
  }
  EXPECT_EQ(Phone.Violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultPolicy, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           return std::string(OpName(info.param.Op)) + "_" + info.param.Name;
                         });

// The names of the requests from the first one of this kind on: AT lines by their command.
std::vector<std::string> RequestsFrom(const phonesim::TPhoneSimulator& phone, TRequestKind kind,
                                      int skip) {
  std::vector<std::string> names;
  for (const phonesim::TRequest& request : phone.Requests()) {
    if (names.empty() && (request.Kind != kind || skip-- > 0)) {
      continue;
    }
    switch (request.Kind) {
      case TRequestKind::AtLine:
        names.push_back(request.AtCommand);
        break;
      case TRequestKind::SizeQuery:
        names.push_back("size");
        break;
      case TRequestKind::ReadBlock:
        names.push_back("read");
        break;
      case TRequestKind::Continue:
        names.push_back("continue");
        break;
      case TRequestKind::WriteFragment:
        names.push_back("write");
        break;
      case TRequestKind::Leave:
        names.push_back("leave");
        break;
      case TRequestKind::Malformed:
        names.push_back("?");
        break;
    }
  }
  return names;
}

// A try again is a fresh stay to the phone exactly like a first one: the leave frame, the AT
// dialogue, and the section's size asked again before its bytes.
TEST(BankSession, TryAgain_IsAFreshStayThatAsksTheSizeAgain) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  phone.SetSection(kFirst, phonesim::PatternBytes(100));
  phone.AddFault({.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock});
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
  TBytes record(SlotCapacity);
  EXPECT_EQ(session.Read(18, 4, SlotOf(record)).Status, TSectionStatus::Done);
  EXPECT_EQ(RequestsFrom(phone, TRequestKind::ReadBlock, 0),
            (std::vector<std::string>{"read", "leave", "ATZ", "ATI1", "ATI2", "AT-SGBP", "size",
                                      "read"}));
  EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
}

// The count of tries again: with none, the phone is still brought back in step for the next
// section; with two, a fault of two tries is got past.
TEST(BankSession, Retries_AreTheTriesAgainAndTheNextSectionFindsThePhoneInStep) {
  for (const int retries : {0, 1, 2}) {
    SCOPED_TRACE(retries);
    phonesim::TPhoneSimulator phone;
    phone.SetFastAtReplies(true);
    phone.SetSection(kFirst, phonesim::PatternBytes(100));
    phone.SetSection(kSecond, phonesim::PatternBytes(200));
    // The first section's block read gets no answer in its first two tries, one fault each.
    for (int tries = 0; tries < 2; ++tries) {
      phone.AddFault(
          {.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock, .Section = kFirst});
    }
    TBankSession session(nullptr, retries);
    ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
    TBytes record(SlotCapacity);
    EXPECT_EQ(session.Read(18, 4, SlotOf(record)).Status,
              retries >= 2 ? TSectionStatus::Done : TSectionStatus::NoGoodReply);
    EXPECT_EQ(phone.Count(TRequestKind::ReadBlock),
              static_cast<std::size_t>(std::min(retries, 2)) + 1);
    EXPECT_EQ(session.Read(18, 5, SlotOf(record)).Status, TSectionStatus::Done);
    EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
  }
}

TEST(BankSession, Verify_AfterAReadOfTheSectionInThisStay_AsksItsSizeAfresh) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  const TBytes before = phonesim::PatternBytes(900, 1);
  const TBytes after = phonesim::PatternBytes(1300, 2);
  phone.SetSection(kFirst, before);
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
  TBytes record(SlotCapacity);
  ASSERT_EQ(session.Read(18, 4, SlotOf(record)).Status, TSectionStatus::Done);
  ASSERT_EQ(session.Write(18, 4, after).Status, TSectionStatus::Done);
  const std::size_t fragments = phone.Count(TRequestKind::WriteFragment);
  const TSectionOutcome check = session.Verify(18, 4, after);
  EXPECT_EQ(check.Status, TSectionStatus::Done);
  EXPECT_EQ(check.ReadBack, 1300);
  // Between the write and the read-back's size query, a fresh stay: not a try again that
  // a stale size forced.
  const std::vector<std::string> readBack =
      RequestsFrom(phone, TRequestKind::WriteFragment, static_cast<int>(fragments) - 1);
  ASSERT_GE(readBack.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(readBack.begin(), readBack.begin() + 7),
            (std::vector<std::string>{"write", "leave", "ATZ", "ATI1", "ATI2", "AT-SGBP", "size"}));
  EXPECT_EQ(std::count(readBack.begin(), readBack.end(), "leave"), 1);
  EXPECT_EQ(session.SectionsTriedAgain(), 0);
  // A byte the phone keeps otherwise is found where it is.
  phone.SetSection(kFirst, [&] {
    TBytes changed = after;
    changed[1000] ^= 0xff;
    return changed;
  }());
  const TSectionOutcome differs = session.Verify(18, 4, after);
  EXPECT_EQ(differs.Status, TSectionStatus::Differs);
  EXPECT_EQ(differs.DiffersAt, 1000);
  EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
}

// The fresh stay before a read-back follows no failure: a phone that does not come back from it
// is told by that stay's own fault, the write stays unchecked and the run ends there.
TEST(BankSession, Verify_PhoneSilentInTheFreshStayBeforeTheReadBack_IsWrittenNotVerified) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  phone.SetSection(kFirst, phonesim::PatternBytes(900, 1));
  const TBytes written = phonesim::PatternBytes(1300, 2);
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
  TBytes record(SlotCapacity);
  ASSERT_EQ(session.Read(18, 4, SlotOf(record)).Status, TSectionStatus::Done);
  ASSERT_EQ(session.Write(18, 4, written).Status, TSectionStatus::Done);
  phone.AddFault({.Kind = TFaultKind::FallSilent, .Request = TRequestKind::Leave});
  const TSectionOutcome check = session.Verify(18, 4, written);
  EXPECT_EQ(check.Status, TSectionStatus::WrittenNotVerified);
  EXPECT_EQ(check.Fault.Failure, TLinkFailure::Silent);
  EXPECT_EQ(check.Fault.Code, GBP_PORTREADERROR);
  EXPECT_EQ(session.End(), TRunEnd::FellSilent);
  EXPECT_EQ(phone.Count(TRequestKind::SizeQuery), 1u);  // the read's, none for the read-back
  session.Close();
  EXPECT_EQ(phone.Requests().back().Kind, TRequestKind::AtLine);
  EXPECT_EQ(phone.Section(kFirst), written);
  EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
}

// A stop the user asks for (Ctrl-C) while a write goes on: the write is cut short and said to
// be, and the run is over.
pthread_t gSessionThread;

extern "C" void OnTestStop(int) {
  platform::RequestStop(SIGINT);
}

// While it lives, SIGUSR1 to this thread is a stop request, as Ctrl-C is to the program; the
// phone's thread sends it where the test needs it.
class TStopBySignal {
 public:
  TStopBySignal() {
    struct sigaction action {};
    action.sa_handler = OnTestStop;
    sigemptyset(&action.sa_mask);
    Installed = ::sigaction(SIGUSR1, &action, &Before) == 0;
    gSessionThread = ::pthread_self();
  }
  ~TStopBySignal() {
    platform::ClearStopRequest();
    ::sigaction(SIGUSR1, &Before, nullptr);
  }
  TStopBySignal(const TStopBySignal&) = delete;
  TStopBySignal& operator=(const TStopBySignal&) = delete;

  static void Stop() { ::pthread_kill(gSessionThread, SIGUSR1); }

  bool Installed = false;

 private:
  struct sigaction Before {};
};

TEST(BankSession, StopDuringAWrite_CutsItShortAndEndsTheRun) {
  TStopBySignal stop;
  ASSERT_TRUE(stop.Installed);
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  // The second fragment is answered only after the stop, within the time a stop may take: the
  // leave frame that crossed the answer goes again with the sequence bit that follows it.
  std::atomic<bool> signalled = false;
  phone.SetObserver([&](const phonesim::TRequest& request) {
    if (request.Kind == TRequestKind::WriteFragment && request.Fragment == 2 && !signalled) {
      signalled = true;
      TStopBySignal::Stop();
    }
  });
  phone.AddFault({.Kind = TFaultKind::Late,
                  .Request = TRequestKind::WriteFragment,
                  .Skip = 1,
                  .Delay = 300ms});
  const TBytes written = phonesim::PatternBytes(kBytes, 3);
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
  const TSectionOutcome outcome = session.Write(18, 4, written);
  const TSectionOutcome next = session.Write(18, 5, written);
  session.Close();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(outcome.Status, TSectionStatus::WrittenInPart);
  EXPECT_EQ(outcome.Fault.Failure, TLinkFailure::Interrupted);
  EXPECT_EQ(next.Status, TSectionStatus::NotDone);
  EXPECT_EQ(session.End(), TRunEnd::Stopped);
  EXPECT_FALSE(phone.Section(kSecond).has_value());
  // Leaving GBP mode still reached the phone.
  EXPECT_FALSE(phone.InGbpMode());
  EXPECT_TRUE(phone.Violations().empty());
}

// A write whose every fragment the phone acknowledged is written, whatever then cuts its
// read-back: the phone falling silent at the read-back's first request, or a stop while the
// read-back waits for the phone.
TEST(BankSession, ReadBackCutAfterAWholeWrite_IsWrittenNotVerified) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a stop in the read-back" : "the phone falls silent");
    TStopBySignal stop;
    ASSERT_TRUE(stop.Installed);
    phonesim::TPhoneSimulator phone;
    phone.SetFastAtReplies(true);
    std::atomic<bool> signalled = false;
    if (stopped) {
      // The read-back's first block is not answered: the stop comes while it is awaited.
      phone.AddFault({.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock});
      phone.SetObserver([&](const phonesim::TRequest& request) {
        if (request.Kind == TRequestKind::ReadBlock && !signalled) {
          signalled = true;
          TStopBySignal::Stop();
        }
      });
    } else {
      phone.AddFault({.Kind = TFaultKind::FallSilent, .Request = TRequestKind::SizeQuery});
    }
    const TBytes written = phonesim::PatternBytes(kBytes, 4);
    TBankSession session(nullptr, 1);
    ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
    ASSERT_EQ(session.Write(18, 4, written).Status, TSectionStatus::Done);
    const TSectionOutcome check = session.Verify(18, 4, written);
    const TSectionOutcome next = session.Write(18, 5, written);
    session.Close();
    phone.SetObserver(nullptr);
    EXPECT_EQ(signalled, stopped);
    EXPECT_EQ(check.Status, TSectionStatus::WrittenNotVerified);
    EXPECT_EQ(check.Fault.Failure, stopped ? TLinkFailure::Interrupted : TLinkFailure::Silent);
    EXPECT_EQ(session.End(), stopped ? TRunEnd::Stopped : TRunEnd::FellSilent);
    // The section after it was never begun.
    EXPECT_EQ(next.Status, TSectionStatus::NotDone);
    EXPECT_EQ(phone.Section(kFirst), written);
    EXPECT_FALSE(phone.Section(kSecond).has_value());
    EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
  }
}

// A stop that comes between two sections: the next one is not begun, so a write is told as
// not done, not as a section the phone may now hold in part, and the phone hears nothing of it.
TEST(BankSession, StopBetweenSections_BeginsNoOther) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  const TBytes written = phonesim::PatternBytes(kBytes, 6);
  TBankSession session(nullptr, 1);
  ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
  ASSERT_EQ(session.Write(18, 4, written).Status, TSectionStatus::Done);
  platform::RequestStop(SIGINT);
  bool started = false;
  const TSectionOutcome next = session.Write(18, 5, written, [&](std::int32_t) { started = true; });
  const std::vector<phonesim::TRequest> requests = phone.Requests();
  session.Close();
  platform::ClearStopRequest();
  EXPECT_EQ(next.Status, TSectionStatus::NotDone);
  EXPECT_EQ(next.Fault.Failure, TLinkFailure::Interrupted);
  EXPECT_FALSE(started);
  EXPECT_EQ(session.End(), TRunEnd::Stopped);
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const phonesim::TRequest& request) {
    return request.Section == kSecond;
  }));
  EXPECT_FALSE(phone.Section(kSecond).has_value());
  EXPECT_FALSE(phone.InGbpMode());
}

// A line that goes while the phone is being brought back after a reply that went wrong is a
// lost line, told with the line's own failure, not a phone that fell silent.
TEST(BankSession, LineLostWhileThePhoneIsBroughtBack_IsALostLine) {
  for (const TOp op : {TOp::Read, TOp::Write}) {
    SCOPED_TRACE(OpName(op));
    phonesim::TPhoneSimulator phone;
    phone.SetFastAtReplies(true);
    phone.SetSection(kFirst, phonesim::PatternBytes(kBytes));
    phone.AddFault({.Kind = TFaultKind::ShortReply, .Request = DataRequest(op), .Keep = 5});
    // The first ATZ is the opening's; the second, the fresh stay's.
    phone.AddFault({.Kind = TFaultKind::HangUp,
                    .Request = TRequestKind::AtLine,
                    .AtCommand = "ATZ",
                    .Skip = 1});
    TBankSession session(nullptr, 1);
    ASSERT_TRUE(session.Open(phonesim::PortAt(2, phone.DevicePath())));
    const TBytes written = phonesim::PatternBytes(kBytes, 5);
    TBytes record(SlotCapacity);
    const TSectionOutcome outcome =
        op == TOp::Read ? session.Read(18, 4, SlotOf(record)) : session.Write(18, 4, written);
    EXPECT_TRUE(phone.HungUp());
    EXPECT_EQ(outcome.Status,
              op == TOp::Read ? TSectionStatus::NotDone : TSectionStatus::WrittenInPart);
    EXPECT_EQ(outcome.Fault.Failure, TLinkFailure::LineLost);
    EXPECT_NE(outcome.Fault.SystemError, 0u);
    EXPECT_EQ(session.End(), TRunEnd::LineLost);
    EXPECT_EQ(session.EndFault().Failure, TLinkFailure::LineLost);
    EXPECT_EQ(phone.Violations(), std::vector<std::string>{});
  }
}

TEST(BankSession, PortThatCannotBeOpened_EndsTheRunBeforeItBegins) {
  TBankSession session(nullptr, 1);
  EXPECT_FALSE(session.Open({.ComNumber = 4, .Device = "/dev/tonvale-no-such-port"}));
  EXPECT_EQ(session.End(), TRunEnd::NotOpened);
  EXPECT_EQ(session.EndFault().Code, GBP_PORTOPENERROR);
  EXPECT_TRUE(session.EndFault().Opening);
  EXPECT_NE(session.EndFault().SystemError, 0u);
  TBytes record(SlotCapacity);
  EXPECT_EQ(session.Read(18, 4, SlotOf(record)).Status, TSectionStatus::NotDone);
}

}  // namespace
