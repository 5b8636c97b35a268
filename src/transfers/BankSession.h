#pragma once

// The one bank session of the window and the command line: it enters GBP mode once, asks sizes,
// reads, writes and verifies sections, and decides what each fault of the phone means. It
// returns what happened to each section with one value for its fault, and shows nothing: the
// form and the command line put it into words.
//
// The fault policy, for every face alike:
// - no good reply (none in time, one cut short, too long or unreadable): the phone is brought
//   back to a known state at once, in a fresh stay in GBP mode that is to the phone exactly like
//   a first one, and the section is tried again up to the retries given;
// - a phone that does not answer the AT dialogue of that fresh stay has fallen silent, and a
//   line that is gone is gone: the run ends there, nothing more is sent, and every section after
//   it is not done;
// - a refusal by the phone is final for its section: the others go on;
// - a stop request (Ctrl-C) ends the run at the next step, or cuts the exchange in progress;
// - a write that began and did not end, for any reason, may have left the phone's section empty
//   or partial, and says so.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "phonelink/GBPUnit.h"
#include "platform/PortAddress.h"
#include "platform/PortHolders.h"
#include "slots/SlotBanks.h"

// One failure of the link as a user can be told of it.
struct TLinkFault {
  TLinkFailure Failure = TLinkFailure::None;  // None for a failure to enter GBP mode
  std::int32_t Code = GBP_NOERROR;
  std::uint32_t SystemError = 0;
  bool Opening = false;       // while the port was opened and the AT dialogue ran
  bool AnsweredLate = false;  // the AT dialogue failed on a phone that answers only too late
  std::string Identity = {};  // what answered ATI1
  // What the system's text does not tell, such as a lock we could not take.
  std::string Detail = {};
  // Looked up at the failure for the words that need them: who holds the port, which group may
  // open it.
  std::vector<platform::TPortHolder> Holders = {};
  std::string Group = {};
};

// What became of one section.
enum class TSectionStatus {
  Done,           // read whole, written, or read back the same
  Empty,          // read: the phone holds nothing there
  TooLarge,       // read: SlotCapacity bytes or more, which no slot holds: not read
  Refused,        // the phone said no
  NoGoodReply,    // no good reply, also after the retries
  Differs,        // read back: the phone keeps other bytes than were written
  NotDone,        // not tried: the run ended before it, or the read was cut off by the end
  WrittenInPart,  // a write began and did not end: the phone's section may be empty or partial
  // read back: the write ended, every fragment acknowledged, and its read-back was cut (a stop,
  // a lost line, a phone that fell silent, no good reply): the phone likely holds it, unchecked
  WrittenNotVerified,
};

// The step of a section that failed: its size query, or the transfer of its bytes.
enum class TSectionStep { SizeQuery, Data };

struct TSectionOutcome {
  TSectionStatus Status = TSectionStatus::NotDone;
  // Read: the phone's size (0 when it was not learnt); write: the bytes to write.
  std::int32_t Size = 0;
  TSectionStep Step = TSectionStep::SizeQuery;
  // Refused, NoGoodReply, WrittenInPart, WrittenNotVerified, and NotDone at the run's end
  TLinkFault Fault;
  // Differs: the first offset where the phone differs, and the bytes read back.
  std::int32_t DiffersAt = 0;
  std::int32_t ReadBack = 0;

  bool Succeeded() const;
};

// Why a run ended before its last section.
enum class TRunEnd {
  Running,     // it has not
  NotOpened,   // GBP mode could not be entered
  LineLost,    // the line to the phone is gone
  FellSilent,  // the phone did not answer the AT dialogue of a fresh stay
  Stopped,     // a stop request
};

// Told before the bytes of a section move, in every try: a read once its size is known, a write
// with the bytes it writes.
using TSectionStart = std::function<void(std::int32_t size)>;

class TBankSession {
 public:
  // retries: how many more times a section without a good reply is tried, each in a fresh stay.
  TBankSession(std::shared_ptr<TLinkEvents> events, int retries);
  TBankSession(std::unique_ptr<platform::TSerialLine> line, std::shared_ptr<TLinkEvents> events,
               int retries);
  // Leaves GBP mode.
  ~TBankSession();
  TBankSession(const TBankSession&) = delete;
  TBankSession& operator=(const TBankSession&) = delete;

  // Progress of each section's blocks, and the turns of a window's loop while the link waits.
  void SetObserver(TLinkObserver observer);

  // Opens the port and enters GBP mode; false when that failed (End() is NotOpened, EndFault()
  // says why) and the port is closed again.
  bool Open(const platform::TPortAddress& port);
  // Reads a section into record, a slot's buffer, which keeps its bytes past the section and,
  // unless the read is Done, all of them.
  TSectionOutcome Read(std::uint8_t group, std::uint8_t item,
                       std::span<std::uint8_t, SlotCapacity> record,
                       const TSectionStart& starting = {});
  // Reads only what a melody's name needs: the section's first block, into record as Read does.
  TSectionOutcome ReadName(std::uint8_t group, std::uint8_t item,
                           std::span<std::uint8_t, SlotCapacity> record);
  // Writes record, fewer than SlotCapacity bytes.
  TSectionOutcome Write(std::uint8_t group, std::uint8_t item, std::span<const std::uint8_t> record,
                        const TSectionStart& starting = {});
  // Reads the section back and compares it with record, after a fresh stay where its size was
  // asked in this one. For a section this run has just written: a read-back that does not come
  // to its comparison leaves it WrittenNotVerified.
  TSectionOutcome Verify(std::uint8_t group, std::uint8_t item,
                         std::span<const std::uint8_t> record, const TSectionStart& starting = {});
  // Leaves GBP mode and closes the port; nothing more is done in this run. Result: that of
  // leaving GBP mode, which always succeeds.
  std::int32_t Close();

  // How many sections came through only after a try again: a run of a loose cable says so.
  int SectionsTriedAgain() const { return static_cast<int>(FTriedAgain.size()); }

  // The phone was still in GBP mode from a run that ended without leaving it, and Open took
  // it out first: no failure, worth telling once.
  bool BroughtBack() const { return FBroughtBack; }
  TRunEnd End() const { return FEnd; }
  bool Ended() const { return FEnd != TRunEnd::Running; }
  // Why the run ended: the failure that ended it.
  const TLinkFault& EndFault() const { return FEndFault; }

 private:
  // One try of a section's operation: the link's outcome, and in which step it failed.
  struct TTry {
    TLinkResult Result;
    TSectionStep Step = TSectionStep::SizeQuery;
  };
  using TSectionKey = std::pair<std::uint8_t, std::uint8_t>;
  // Runs attempt on section as the fault policy says, tries again where it allows. begun:
  // whether a failure leaves the phone's section touched (a write).
  TSectionOutcome Run(TSectionKey section, const std::function<TTry()>& attempt, bool begun);
  TSectionOutcome ReadWith(std::uint8_t group, std::uint8_t item,
                           std::span<std::uint8_t, SlotCapacity> record,
                           const TSectionStart& starting, bool firstBlockOnly);
  // Takes the phone out of GBP mode and brings it back in, a stay like a first one; false when
  // it did not come back, which ends the run. met: the failure that made it needed, told as
  // the phone's silence; none where nothing failed before it.
  bool FreshStay(const std::optional<TLinkFault>& met);
  // Ends the run for this reason; nothing more goes to the phone.
  void EndRun(TRunEnd reason, const TLinkFault& fault);

  TGBPControl FLink;
  int FRetries = 0;
  bool FOpen = false;
  bool FBroughtBack = false;  // Open took the phone out of a GBP mode left by a run before
  TRunEnd FEnd = TRunEnd::Running;
  TLinkFault FEndFault;
  // Sections whose size the link has asked in this stay: it answers them from its cache.
  std::set<TSectionKey> FSized;
  // Sections that came through after a try again.
  std::set<TSectionKey> FTriedAgain;
};

// A failure of the link to open the port or to hold the AT dialogue on it, with the system's
// facts its words need: who holds the port, or which group may open it.
TLinkFault OpeningFault(const TLinkResult& result, const platform::TPortAddress& port);
