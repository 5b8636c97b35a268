#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPLinkEvents.h"
#include "phonelink/GBPProtocol.h"
#include "platform/SerialLine.h"

// Result codes of the phone link. A count (0 or more) is success for the size and read calls.
inline constexpr std::int32_t GBP_NOERROR = 0;
inline constexpr std::int32_t GBP_PORTOPENERROR = -1;
inline constexpr std::int32_t GBP_ALREADYINITIALIZED = -2;
inline constexpr std::int32_t GBP_ERRORATRESPONSE = -3;
inline constexpr std::int32_t GBP_NOTASONYMOBILE = -4;
inline constexpr std::int32_t GBP_NOTINITIALIZED = -5;
inline constexpr std::int32_t GBP_STATUSERROR = -6;
inline constexpr std::int32_t GBP_PORTWRITEERROR = -7;
inline constexpr std::int32_t GBP_PORTREADERROR = -8;
// The user asked the run to end (Ctrl-C, a termination signal) while the link waited.
inline constexpr std::int32_t GBP_INTERRUPTED = -9;

struct TSectionSizeEntry {
  std::int32_t Group;
  std::int32_t Item;
  std::int32_t Size;
};

// The room of every reply buffer: the start of the longest reply frame and its remaining bytes.
inline constexpr std::size_t GBPReplyCapacity = gbp::kFrameStartBytes + gbp::kLargestReplyRemaining;
// The largest section written, and the room of a read's working buffer.
inline constexpr std::int32_t GBPSectionCapacity = static_cast<std::int32_t>(gbp::kSectionCapacity);

// What one operation of the link came to, its fault included: nothing about a failure is kept
// for the caller to ask afterwards.
struct TLinkResult {
  // A result code; for the size and read calls a count (0 or more) is success.
  std::int32_t Code = GBP_NOERROR;
  // Why a section operation or a new entry (ReenterGBPMode) failed; None for a success and for
  // a failure to open the port or to hold the first AT dialogue.
  TLinkFailure Failure = TLinkFailure::None;
  // The system's error code: of the failure to open the port or to hold the AT dialogue, or of
  // the line where a section operation met GBP_PORTREADERROR or GBP_PORTWRITEERROR; else 0.
  std::uint32_t SystemError = 0;
  // What the system's text does not tell after an opening failed, such as "held by process
  // 1234 (lock file /run/lock/LCK..ttyUSB0)"; empty when nothing.
  std::string Detail = {};
  // InitGBPMode: what answered ATI1 in its AT dialogue, for telling the user which device it
  // was.
  std::string Identity = {};
  // InitGBPMode found the phone still in GBP mode (a run before ended without leaving it) and
  // took it out before the dialogue: no failure, worth a line.
  bool BroughtBack = false;
  // InitGBPMode failed on a phone that answers, but only after its lines' time had run out.
  bool AnsweredLate = false;

  bool Ok() const { return Code >= 0; }
};

// The speed index of 115200 bit/s, the speed every transfer runs at.
inline constexpr std::uint8_t GBPSpeed115200 = 0;

// What a long operation of the link tells its caller while it runs; both are optional.
struct TLinkObserver {
  // Data bytes of the current section moved so far and the section's size, after every block.
  std::function<void(std::int32_t done, std::int32_t total)> Progress;
  // At least every 50 ms while the link waits for the line (the line's wait hook).
  std::function<void()> KeepAlive;
};

// The phone link: one object serves one transfer. It never throws and never shows anything;
// every operation returns its outcome as one value (TLinkResult), which it also tells the events
// observer given to it, with the lines, frames, waits and drains of its work. Tests, fuzzers and
// benchmarks look inside through TGBPControlProbe (tests/support/GBPControlProbe.h).
class TGBPControl {
 public:
  TGBPControl();  // on the system's serial line, telling no one
  explicit TGBPControl(std::shared_ptr<TLinkEvents> events);  // on the system's serial line
  explicit TGBPControl(std::unique_ptr<platform::TSerialLine> line,
                       std::shared_ptr<TLinkEvents> events = nullptr);
  ~TGBPControl();
  TGBPControl(const TGBPControl&) = delete;
  TGBPControl& operator=(const TGBPControl&) = delete;

  void SetObserver(TLinkObserver observer);

  TLinkResult InitGBPMode(const platform::TPortAddress& port, std::uint8_t speed);
  std::int32_t CloseGBPMode();
  // Asks the phone on the port who it is ("ATZ", "ATI1", and "ATI2" where ATI1 names the maker)
  // without entering GBP mode, then closes the port. identity and model get the text of the
  // answers to ATI1 and ATI2, without echo, blank lines and final result; empty when none.
  // Result: GBP_NOERROR for a phone of ours, or GBP_PORTOPENERROR, GBP_ERRORATRESPONSE,
  // GBP_NOTASONYMOBILE, GBP_ALREADYINITIALIZED or GBP_INTERRUPTED.
  TLinkResult Identify(const platform::TPortAddress& port, std::string& identity,
                       std::string& model);

  TLinkResult GetSectionSize(std::uint8_t group, std::uint8_t item);
  TLinkResult ReadSection(std::uint8_t group, std::uint8_t item, std::uint8_t* destination,
                          std::int32_t limit);
  // Reads only the section's first block, ended as a read of it ends it: enough for a record's
  // head and name. Result: the bytes placed in destination (the section's size, cut to the
  // block and to limit), or a negative result code.
  TLinkResult ReadFirstBlock(std::uint8_t group, std::uint8_t item, std::uint8_t* destination,
                             std::int32_t limit);
  TLinkResult WriteSection(std::uint8_t group, std::uint8_t item, const std::uint8_t* data,
                           std::int32_t count);
  // Takes the phone out of GBP mode and brings it back in, so that the new stay is to the phone
  // exactly like a first one: the size cache is emptied and the sequence bit is 0, as after
  // InitGBPMode. The leave frame's answer is awaited only as long as a line takes to fall
  // quiet. A phone that does not then answer the AT dialogue has fallen silent (Failure is
  // Silent): nothing more is sent to it, every later section operation fails at once with the
  // same code, and CloseGBPMode only closes the port. A line that fails in a way that nothing
  // more can pass (EIO, a device removed; Failure is LineLost) ends the link the same way.
  TLinkResult ReenterGBPMode();

 private:
  friend class TGBPControlProbe;
  using Clock = std::chrono::steady_clock;

  // The public operations without telling their outcome.
  std::int32_t DoInitGBPMode(const platform::TPortAddress& port, std::uint8_t speed);
  std::int32_t DoIdentify(const platform::TPortAddress& port, std::string& identity,
                          std::string& model);
  std::int32_t DoGetSectionSize(std::uint8_t group, std::uint8_t item);
  // blocks: how many of the section's blocks are read, from the first; all when negative.
  std::int32_t DoReadSection(std::uint8_t group, std::uint8_t item, std::uint8_t* destination,
                             std::int32_t limit, std::int64_t blocks);
  std::int32_t DoWriteSection(std::uint8_t group, std::uint8_t item, const std::uint8_t* data,
                              std::int32_t count);
  std::int32_t DoReenterGBPMode();
  // Tells the observer how an operation ended, as one that does not fail in a section's way.
  void TellOutcome(const std::string& operation, std::int32_t result);
  // Tells it of an opening (InitGBPMode, Identify), and returns the opening's outcome.
  TLinkResult TellOpening(const std::string& operation, std::int32_t result);
  // The same for a section operation, with how it failed.
  TLinkResult TellSectionOutcome(const std::string& operation, std::int32_t result);
  // The outcome of a section operation or a new entry: its code with how it failed and, for a
  // failed read or write of the line, the system's code.
  TLinkResult SectionResult(std::int32_t result) const;

  // A reply taken apart.
  struct TReply {
    TGBPHeader Head{};
    std::int32_t Remaining = 0;
    std::size_t PayloadLength = 0;
    std::array<std::uint8_t, GBPReplyCapacity> Payload{};
  };
  // How an AT reply is collected: until its final result line ("OK" or "ERROR"), 255 bytes or
  // 500 ms, whichever comes first; or for the whole 500 ms, after which the line stays silent
  // until 500 ms after the answer (the phone is switching modes).
  enum class TATReply { UntilFinalResult, WholeTime };

  // The entry's dialogue, the one place that decides how a phone is reached from any state it
  // may be in: the AT dialogue; a phone that heard nothing of it is taken out of GBP mode and
  // asked again; one whose answers came after their lines' time is asked again with a longer
  // wait. Result: a result code.
  std::int32_t RunEntryDialogue();
  // What the leave frames of BringBack met.
  enum class TLeaveAnswer { None, Left, Other };
  // The leave frame with sequence bit 0, then 2 where no answer came, each awaited for the
  // time a line takes to fall quiet. Other: bytes that are no leave answer (an AT phone that
  // answers late).
  TLeaveAnswer BringBack();
  // Opens the port and sets its line and the AT dialogue's time-out. Result: a result code.
  std::int32_t OpenPort(const platform::TPortAddress& port, std::uint8_t speed);
  // The AT dialogue (GBPATDialogue.cpp) that switches the phone into GBP mode. Result: a
  // result code.
  std::int32_t RunATDialogue();
  // Its first part, which tells whether the phone is one of ours. Result: a result code.
  std::int32_t RunIdentification(std::string& identity, std::string& model);
  // After a failure of the line's opening or the AT dialogue: the system's code noted, the port
  // closed. Result: the code to return.
  std::int32_t FailOpening(std::int32_t result);
  bool SendATCommand(const std::string& line, const std::string& expected, std::string& reply,
                     TATReply collect = TATReply::UntilFinalResult);
  // One request frame out, one reply frame in; input that came unasked is dropped first.
  // reply has room for GBPReplyCapacity bytes and may be the request's own buffer. Result: the
  // bytes read after the first three, 0 for a reply announcing more than 1024, or an error.
  std::int32_t Transact(const std::uint8_t* request, std::int32_t length, std::uint8_t* reply);
  // A failed read or write of the line: a stop request (the phone may still be answering), a
  // line that is gone, or a plain failure. answerSeen: bytes of the reply had come.
  std::int32_t LineFailed(std::int32_t result, bool answerSeen);
  // The one rule for an exchange that failed after its request went out: a phone that
  // answered at all (bytes of the reply came, or come now while the line is drained) has
  // taken the request and moved on to the other sequence bit, so the link follows it. A reply
  // that never came leaves FSequence as it was. Drains the line either way.
  void FollowPhone(bool answerSeen,
                   std::chrono::milliseconds quiet = std::chrono::milliseconds{500});
  // Before a section operation sends anything or answers from the size cache: a phone left
  // in a state the link cannot know is taken out of GBP mode and brought back in. Result: a
  // result code.
  std::int32_t Ready();
  // The leave frame, with the sequence bit the phone expects, its answer awaited for
  // replyWaitMs. Result: that of Transact.
  std::int32_t SendLeave(std::uint32_t replyWaitMs, std::uint8_t* reply);
  // The leave frame until the phone answers it, by the deadline: a frame that comes and is no
  // leave answer is a late reply to the request before, which the sequence bit follows, and
  // the leave goes again. Each leave's answer is awaited for at most replyWaitMs.
  void Leave(std::uint32_t replyWaitMs, Clock::time_point deadline);
  // Whether the reply in buffer of Transact's result is the answer to a leave frame.
  static bool IsLeaveAnswer(const std::uint8_t* reply, std::int32_t result);
  // The exchange that every section operation makes: the request out, the reply taken apart
  // and checked. A failure that may leave reply bytes on the line brings the line back in
  // step before it returns.
  std::int32_t Exchange(std::uint8_t* frame, std::int32_t length, TReply& reply,
                        GBPFrame::TReplyCheck check);
  // Drops input until the line has been quiet for quiet (500 ms) from quietSince, at most
  // 2500 ms in all, so that a late reply or the rest of a long one never passes for the next
  // answer. Result: the bytes dropped.
  std::size_t Resynchronise(Clock::time_point quietSince,
                            std::chrono::milliseconds quiet = std::chrono::milliseconds{500});
  // Bytes that have come and wait to be read.
  std::size_t Pending();

  // The read time-out that every read of the link waits for unless it has a deadline of its own.
  bool SetReadTimeout(std::uint32_t totalMs);
  // One read that ends when count bytes have come or at the deadline, whichever is first; the
  // line's own time-out is set back afterwards. A deadline already past reads nothing.
  bool ReadBy(Clock::time_point deadline, std::uint8_t* buffer, std::size_t count,
              std::size_t& got);

  std::int32_t AddSizeEntry(const TSectionSizeEntry& entry);
  // One block of a section: its number from 0, where its data begins in the section and how
  // many data bytes it holds.
  struct TBlockStep {
    std::int64_t Number;
    std::int64_t Offset;
    std::int64_t Data;
  };
  // Walks the blocks of a section of size bytes in order, reads and writes alike: step moves
  // one block, and the observer hears of each block done. The first failure ends the walk
  // with its result.
  std::int32_t ForEachBlock(std::int64_t size,
                            const std::function<std::int32_t(const TBlockStep&)>& step);
  // One block of a read, with as many continue requests as it takes; its data bytes go to
  // work at the block's place as far as work has room.
  std::int32_t ReadBlock(TGBPHeader& head, const TBlockStep& block, std::uint8_t* work);
  // The request for a part of a block, the block's own for its first part and a continue
  // request for the others, and its reply.
  std::int32_t RequestBlockPart(TGBPHeader& head, std::int64_t block, bool first, TReply& reply);
  // One block of a write, in as many fragments as it takes; data is the whole section.
  std::int32_t WriteBlock(TGBPHeader& head, const TBlockStep& block, const std::uint8_t* data);
  // Tells the observer how far the section has come; called after every block.
  void BlockDone(std::int64_t done, std::int64_t total);

  // One block of a write, block head included, into frameData; data is the whole section.
  // Result: the block's length.
  static std::int32_t FillBlock(std::uint8_t* frameData, const std::uint8_t* data,
                                const TBlockStep& block);

  // Before the line, which the observer may have wrapped: the line goes first.
  std::shared_ptr<TLinkEvents> FEvents;
  std::unique_ptr<platform::TSerialLine> FHandle;
  bool FInitialized = false;
  // The sizes asked in this stay in GBP mode, in the order asked; its size is the count.
  std::vector<TSectionSizeEntry> FSizeCache;
  // The sequence bit added to every command byte. 0 on entering GBP mode; flipped by every
  // completed exchange, and by a failed one whose reply the phone did send (FollowPhone).
  std::uint8_t FSequence = 0;
  // The system's code and what its text does not tell, of the last opening that failed.
  std::uint32_t FLastError = 0;
  // Why the operation under way failed, set where it fails; its outcome carries it out.
  TLinkFailure FLastFailure = TLinkFailure::None;
  bool FAnswerSeen = false;  // bytes of the last exchange's reply came
  // A reply of a block read or write went wrong: the phone may still hold part of the block,
  // and only leaving GBP mode and entering it again brings it back to a known state.
  bool FOutOfStep = false;
  bool FLineLost = false;
  std::int32_t FLineLostResult = GBP_NOERROR;  // the code of the failure that lost the line
  // The leave frame went out and the phone did not come back into GBP mode.
  bool FFellSilent = false;
  std::int32_t FFellSilentResult = GBP_NOERROR;
  std::uint32_t FReadTimeoutMs = 0;
  bool FInterrupted = false;            // an exchange was cut short by a stop request
  bool FInterruptedAnswerSeen = false;  // and part of the phone's answer had come
  std::string FLastErrorDetail;
  std::string FIdentity;     // what answered ATI1 in the last AT dialogue
  std::size_t FATHeard = 0;  // bytes of AT replies received, for telling silence from confusion
  // How the lines of the last AT dialogue were answered: lines that ended on their final
  // result, whether a line's time ran out without it and bytes came after that, and the last
  // byte's time.
  std::size_t FATAnswers = 0;
  bool FATMissed = false;
  bool FATLate = false;
  Clock::time_point FATLastByte{};
  // How long an AT line's answer is awaited beyond its first 500 ms: once the phone has
  // answered a line of the dialogue, or from the first line on once it was late (FATWaitFromFirst).
  std::chrono::milliseconds FATWait{500};
  bool FATWaitFromFirst = false;
  bool FBroughtBack = false;
  bool FAnsweredLate = false;
  TLinkObserver FObserver;
};
