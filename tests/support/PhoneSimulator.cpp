#include "PhoneSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "phonelink/GBPProtocol.h"

namespace phonesim {

namespace {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;
using namespace gbp;

constexpr std::size_t kLargestRequestRemaining = 997;  // a 1000-byte frame
constexpr std::size_t kAtReplyRoom = 255;
// After answering "AT-SGBP" the phone switches modes and must not be sent anything meanwhile.
constexpr std::chrono::milliseconds kModeSwitchTime{500};

constexpr std::array<const char*, 4> kAtDialogue = {"ATZ", "ATI1", "ATI2", "AT-SGBP"};

std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + covered[i]);
  }
  return static_cast<std::uint16_t>(0x10000 - sum);
}

std::string Hex(std::uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

std::string Name(TSectionId id) {
  return "(" + std::to_string(id.Group) + "," + std::to_string(id.Item) + ")";
}

// A reply frame with a correct checksum.
TBytes FullReply(std::uint8_t command, std::uint8_t block, std::uint8_t operation, TSectionId id,
                 std::uint8_t more, std::uint8_t status, const TBytes& payload) {
  const std::size_t remaining = payload.size() + kRemainingOverPayload;
  TBytes frame(payload.size() + kFrameOverhead);
  frame[kOffStart] = kStartByte;
  frame[kOffRemaining] = static_cast<std::uint8_t>(remaining >> 8);
  frame[kOffRemaining + 1] = static_cast<std::uint8_t>(remaining & 0xff);
  frame[kOffCommand] = command;
  frame[kOffBlock] = block;
  frame[kOffOperation] = operation;
  frame[kOffGroup] = id.Group;
  frame[kOffMore] = more;
  frame[kOffPayloadLength] = static_cast<std::uint8_t>(payload.size() & 0xff);
  frame[kOffPayloadLength + 1] = static_cast<std::uint8_t>(payload.size() >> 8);
  frame[kOffStatus] = status;
  frame[kOffItem] = id.Item;
  std::copy(payload.begin(), payload.end(), frame.begin() + kOffPayload);
  const std::size_t end = kOffPayload + payload.size();
  const std::uint16_t checksum = Checksum(frame.data() + kOffCommand, end - kOffCommand);
  frame[end] = static_cast<std::uint8_t>(checksum >> 8);
  frame[end + 1] = static_cast<std::uint8_t>(checksum & 0xff);
  return frame;
}

TBytes ShortReply(std::uint8_t command) {
  const std::uint16_t checksum = Checksum(&command, 1);
  return {kStartByte,
          0,
          kShortRemaining,
          command,
          static_cast<std::uint8_t>(checksum >> 8),
          static_cast<std::uint8_t>(checksum & 0xff)};
}

void AppendUtf16(TBytes& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xff));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

struct TPhoneSimulator::TImpl {
  struct TFaultSlot {
    TFault Fault;
    int Matches = 0;
    bool Spent = false;
  };

  // What the phone does after looking at a request, done outside the lock.
  struct TAction {
    TBytes Reply;
    std::size_t RequestBytes = 0;
    bool HangUp = false;
    bool HangUpAfterReply = false;
    std::chrono::microseconds Delay{0};
    std::size_t Pieces = 1;  // the reply goes out in this many parts, Gap apart
    std::chrono::milliseconds Gap{0};
    bool SwitchesMode = false;  // the answer to "AT-SGBP"
  };

  struct TReadState {
    bool Active = false;
    TSectionId Section;
    std::size_t Block = 0;      // unwrapped block number
    std::size_t Next = 0;       // offset in the section of the next byte to send
    std::size_t BlockEnd = 0;   // offset just past the block's data
    bool MustContinue = false;  // the last reply said more and was not spoiled by a fault
    bool EndedEarly = false;    // a fault dropped the rest of the block
    bool EmptyPending = false;  // the block's data is all sent; an empty reply closes it
  };

  struct TWriteState {
    bool Active = false;  // a write of Section is under way
    TSectionId Section;
    std::size_t Block = 0;       // unwrapped block number being assembled or last completed
    bool BlockOpen = false;      // fragments of Block have arrived, the last one not yet
    bool LastBlockFull = false;  // the last completed block carried 2026 data bytes
    int NextFragment = 1;
    TBytes Assembled;
  };

  // A byte that the phone will keep changed: the section and its offset.
  struct TKeptChange {
    TSectionId Section;
    std::size_t At = 0;
  };

  int Master = -1;
  int Slave = -1;
  int Control[2] = {-1, -1};
  std::string Path;
  std::thread Thread;

  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;

  std::map<TSectionId, TBytes> Memory;
  std::map<std::string, std::string> AtReplies;
  bool FastAt = false;
  std::size_t MaxPayload = 1000;
  bool ShortAcks = false;
  std::uint32_t Pacing = 0;
  std::chrono::microseconds ReplyDelay{0};
  bool EmptyLastReply = false;
  // When the answer to "AT-SGBP" went out; the first GBP request must come 500 ms later.
  std::optional<Clock::time_point> ModeSwitchAnswered;
  std::vector<TFaultSlot> Faults;
  std::function<void(const TRequest&)> Observer;

  bool Gbp = false;
  std::size_t AtStep = 0;
  std::uint8_t ExpectedSequence = 0;
  TBytes Input;
  TReadState Read;
  TWriteState Write;
  std::optional<TKeptChange> KeptChange;
  bool IsHungUp = false;
  bool Silenced = false;  // it fell silent: nothing more is answered
  // In GBP mode with a program that does not know its state (one that started while the phone
  // was still in GBP mode, so it sent AT lines): those lines go unanswered, and so does a frame
  // with the sequence bit it answered last, without a violation; a program cannot know it.
  bool Stranded = false;
  // The program's next request had come before the phone's answer went out: a leave frame in
  // it crossed that answer and carries the bit it answered, which the program could not know.
  bool Crossed = false;

  std::vector<TRequest> Log;
  std::vector<std::string> Violations;

  void Violation(const std::string& what) { Violations.push_back(what); }

  // The first fault that this request triggers, consumed unless it repeats.
  std::optional<TFault> TakeFault(const TRequest& request) {
    for (TFaultSlot& slot : Faults) {
      const TFault& fault = slot.Fault;
      if (slot.Spent) {
        continue;
      }
      if (request.Kind == TRequestKind::AtLine) {
        if (fault.Request != TRequestKind::AtLine ||
            (!fault.AtCommand.empty() && fault.AtCommand != request.AtCommand)) {
          continue;
        }
      } else {
        if (fault.Request.has_value() && *fault.Request != request.Kind) {
          continue;
        }
        if (fault.Section.has_value() && *fault.Section != request.Section) {
          continue;
        }
      }
      if (slot.Matches++ < fault.Skip) {
        continue;
      }
      slot.Spent = !fault.Repeat;
      return fault;
    }
    return std::nullopt;
  }

  void Record(const TRequest& request) {
    Log.push_back(request);
    if (Observer) {
      Observer(request);
    }
    Changed.notify_all();
  }

  // Feeds received bytes through the protocol; returns what to send.
  std::vector<TAction> Receive(const std::uint8_t* data, std::size_t count,
                               Clock::time_point arrived) {
    if (Gbp && ModeSwitchAnswered) {
      const auto after =
          std::chrono::duration_cast<std::chrono::milliseconds>(arrived - *ModeSwitchAnswered);
      if (after < kModeSwitchTime) {
        Violation("a GBP request " + std::to_string(after.count()) +
                  " ms after the answer to AT-SGBP, while the phone switches modes");
      }
      ModeSwitchAnswered.reset();
    }
    Input.insert(Input.end(), data, data + count);
    std::vector<TAction> actions;
    for (;;) {
      if (!Gbp) {
        if (!TakeAtLine(actions)) {
          break;
        }
        continue;
      }
      // A phone in GBP mode understands no AT line: a program that finds it so after a run that
      // ended without leaving GBP mode must send the leave frame first.
      if (Input.size() >= 2 && Input[0] == 'A' && Input[1] == 'T') {
        if (!TakeIgnoredAtLine()) {
          break;
        }
        continue;
      }
      if (!TakeFrame(actions)) {
        break;
      }
    }
    return actions;
  }

  // Takes the input up to its first line feed as an AT line, its bytes only; false while the
  // line is not whole.
  bool CutAtLine(TRequest& request) {
    const auto end = std::find(Input.begin(), Input.end(), '\n');
    if (end == Input.end()) {
      return false;
    }
    request.Kind = TRequestKind::AtLine;
    request.Bytes.assign(Input.begin(), end + 1);
    Input.erase(Input.begin(), end + 1);
    return true;
  }

  // An AT line in GBP mode, recorded and not answered.
  bool TakeIgnoredAtLine() {
    TRequest request;
    if (!CutAtLine(request)) {
      return false;
    }
    request.AtCommand.assign(request.Bytes.begin(), request.Bytes.end() - 1);
    if (!request.AtCommand.empty() && request.AtCommand.back() == '\r') {
      request.AtCommand.pop_back();
    }
    Stranded = true;
    Record(request);
    return true;
  }

  // A leave frame in AT mode, which a program sends to a phone it cannot know is there already
  // (its answer to an earlier leave came late): no AT line, so no answer.
  bool TakeLeaveInAtMode() {
    const std::uint8_t command = Input[kOffCommand];
    if (Input[kOffRemaining] != 0 || Input[kOffRemaining + 1] != kShortRemaining ||
        (command & ~kSequenceBit) != kCmdLeave) {
      return false;
    }
    TRequest request;
    request.Kind = TRequestKind::Leave;
    request.Command = command;
    request.Bytes.assign(Input.begin(), Input.begin() + kShortFrameBytes);
    Input.erase(Input.begin(), Input.begin() + kShortFrameBytes);
    Record(request);
    return true;
  }

  bool TakeAtLine(std::vector<TAction>& actions) {
    if (!Input.empty() && Input[kOffStart] == kStartByte) {
      if (Input.size() < kShortFrameBytes) {
        return false;  // the rest of it is on its way
      }
      if (TakeLeaveInAtMode()) {
        return true;
      }
    }
    TRequest request;
    if (!CutAtLine(request)) {
      return false;
    }
    const std::size_t length = request.Bytes.size();
    if (length < 2 || request.Bytes[length - 2] != '\r') {
      Violation("AT line not ended by CR LF");
      request.AtCommand.assign(request.Bytes.begin(), request.Bytes.end() - 1);
    } else {
      request.AtCommand.assign(request.Bytes.begin(), request.Bytes.end() - 2);
    }
    const std::string& command = request.AtCommand;
    if (command == kAtDialogue[0]) {
      AtStep = 1;
    } else if (AtStep > 0 && AtStep < kAtDialogue.size() && command == kAtDialogue[AtStep]) {
      ++AtStep;
    } else {
      Violation("AT line \"" + command + "\" out of the dialogue's order");
    }
    Record(request);

    const std::optional<TFault> fault = TakeFault(request);
    TAction action;
    action.RequestBytes = length;
    if (fault && fault->Kind == TFaultKind::FallSilent) {
      Silenced = true;
    }
    if (Silenced || (fault && fault->Kind == TFaultKind::Silent)) {
      return true;
    }
    if (fault && fault->Kind == TFaultKind::HangUp) {
      action.HangUp = true;
      actions.push_back(std::move(action));
      return true;
    }
    std::string reply;
    if (const auto custom = AtReplies.find(command); custom != AtReplies.end()) {
      reply = custom->second;
    } else if (command == "ATI1") {
      reply = "\r\nSONY J-SERIES PHONE\r\n\r\nOK\r\n";
    } else if (command == "ATI2") {
      reply = "\r\nREV 1.0\r\n\r\nOK\r\n";
    } else if (std::find(kAtDialogue.begin(), kAtDialogue.end(), command) != kAtDialogue.end()) {
      reply = "\r\nOK\r\n";
    } else {
      reply = "\r\nERROR\r\n";
    }
    if (FastAt && reply.size() < kAtReplyRoom) {
      reply.append(kAtReplyRoom - reply.size(), ' ');
    }
    if (fault && fault->Kind == TFaultKind::ShortReply) {
      reply.resize(std::min(reply.size(), fault->Keep));
    }
    if (fault) {
      TakeTiming(*fault, action);
    }
    action.Reply.assign(reply.begin(), reply.end());
    action.SwitchesMode = command == "AT-SGBP";
    actions.push_back(std::move(action));
    if (command == "AT-SGBP") {
      Gbp = true;
      Stranded = false;
      ExpectedSequence = 0;
      Read = {};
      Write = {};
    }
    return true;
  }

  bool TakeFrame(std::vector<TAction>& actions) {
    if (Input.empty()) {
      return false;
    }
    if (Input[kOffStart] != kStartByte) {
      Violation("start byte " + Hex(Input[0]) + " instead of 0x2; " + std::to_string(Input.size()) +
                " bytes dropped");
      Input.clear();
      return false;
    }
    if (Input.size() < kFrameStartBytes) {
      return false;
    }
    const std::size_t remaining =
        (std::size_t{Input[kOffRemaining]} << 8) | Input[kOffRemaining + 1];
    if (remaining < kShortRemaining ||
        (remaining > kShortRemaining && remaining < kRemainingOverPayload) ||
        remaining > kLargestRequestRemaining) {
      Violation("remaining length " + std::to_string(remaining) + "; " +
                std::to_string(Input.size()) + " bytes dropped");
      Input.clear();
      return false;
    }
    const std::size_t length = remaining + kFrameStartBytes;
    if (Input.size() < length) {
      return false;
    }
    TBytes frame(Input.begin(), Input.begin() + static_cast<std::ptrdiff_t>(length));
    Input.erase(Input.begin(), Input.begin() + static_cast<std::ptrdiff_t>(length));
    HandleFrame(std::move(frame), actions);
    return true;
  }

  void HandleFrame(TBytes frame, std::vector<TAction>& actions) {
    TRequest request;
    const std::size_t size = frame.size();
    request.Command = frame[kOffCommand];
    const std::uint16_t expected = Checksum(frame.data() + kOffCommand, size - kOffCommand - 2);
    const std::uint16_t carried =
        static_cast<std::uint16_t>((frame[size - 2] << 8) | frame[size - 1]);
    const std::string where = "request " + std::to_string(Log.size() + 1) + ": ";
    if (expected != carried) {
      Violation(where + "checksum " + Hex(carried) + ", expected " + Hex(expected));
    }
    const std::uint8_t command = frame[kOffCommand];
    const std::uint8_t base = command & ~kSequenceBit;
    const bool crossed = std::exchange(Crossed, false);
    if ((command & kSequenceBit) != ExpectedSequence &&
        (Stranded || (crossed && base == kCmdLeave && size == kShortFrameBytes))) {
      request.Kind = base == kCmdLeave && size == kShortFrameBytes ? TRequestKind::Leave
                                                                   : TRequestKind::Malformed;
      request.Bytes = std::move(frame);
      Record(request);
      return;  // the old request again, to the phone: it was answered, and that answer is gone
    }
    if ((command & kSequenceBit) != ExpectedSequence) {
      Violation(where + "command " + Hex(command) + " carries sequence bit " +
                std::to_string(command & kSequenceBit) + ", expected " +
                std::to_string(ExpectedSequence));
      ExpectedSequence = command & kSequenceBit;
    }
    if (size == kShortFrameBytes) {
      if (base == kCmdContinue) {
        request.Kind = TRequestKind::Continue;
        request.Section = Read.Section;
      } else if (base == kCmdLeave) {
        request.Kind = TRequestKind::Leave;
      } else {
        Violation(where + "short frame with command " + Hex(command));
      }
    } else {
      request.Block = frame[kOffBlock];
      request.Fragment = frame[kOffMore];
      request.Section = {frame[kOffGroup], frame[kOffItem]};
      request.PayloadLength =
          std::size_t{frame[kOffPayloadLength]} | (std::size_t{frame[kOffPayloadLength + 1]} << 8);
      if (request.PayloadLength + kFrameOverhead != size) {
        Violation(where + "payload length " + std::to_string(request.PayloadLength) +
                  " in a frame of " + std::to_string(size) + " bytes");
      }
      if (frame[kOffStatus] != kStatusOk) {
        Violation(where + "status byte " + Hex(frame[kOffStatus]) + " in a request");
      }
      switch (frame[kOffOperation]) {
        case kOpSize:
          request.Kind = TRequestKind::SizeQuery;
          break;
        case kOpRead:
          request.Kind = TRequestKind::ReadBlock;
          break;
        case kOpWrite:
          request.Kind = TRequestKind::WriteFragment;
          break;
        default:
          Violation(where + "operation " + std::to_string(frame[kOffOperation]));
          break;
      }
    }
    // A phone in the middle of a block takes only the block's next request, or the leave frame
    // that ends GBP mode in any state; whatever became of its last answer on the line.
    if (Read.MustContinue && request.Kind != TRequestKind::Continue &&
        request.Kind != TRequestKind::Leave) {
      Violation(where + "block " + std::to_string(Read.Block) + " of section " +
                Name(Read.Section) + " left with " + std::to_string(Read.BlockEnd - Read.Next) +
                " bytes not asked for");
    }
    Read.MustContinue = false;
    if (Write.BlockOpen && request.Kind != TRequestKind::WriteFragment &&
        request.Kind != TRequestKind::Leave) {
      Violation(where + "block " + std::to_string(Write.Block) + " of section " +
                Name(Write.Section) + " left open after fragment " +
                std::to_string(Write.NextFragment - 1));
      Write = {};
    }
    request.Bytes = std::move(frame);
    Record(request);

    const std::optional<TFault> fault = TakeFault(request);
    TAction action;
    action.RequestBytes = request.Bytes.size();
    if (fault && fault->Kind == TFaultKind::FallSilent) {
      Silenced = true;
    }
    if (Silenced) {
      return;  // it takes in nothing either
    }
    if (fault && fault->Kind == TFaultKind::HangUp) {
      action.HangUp = true;
      actions.push_back(std::move(action));
      return;
    }
    if (fault && fault->Kind == TFaultKind::KeepChanged) {
      KeptChange = TKeptChange{request.Section, fault->At};
    }
    // The phone acts on the request even when its answer goes astray.
    action.Reply = Answer(request, base, fault, where);
    if (fault) {
      TBytes& reply = action.Reply;
      switch (fault->Kind) {
        case TFaultKind::Silent:
          reply.clear();
          break;
        case TFaultKind::ShortReply:
          reply.resize(std::min(reply.size(), fault->Keep));
          break;
        case TFaultKind::Oversized: {
          const std::size_t length = fault->Length;
          reply = {kStartByte, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xff)};
          reply.resize(length + kFrameStartBytes, 0x5a);
          break;
        }
        case TFaultKind::PaddedReply:
          reply = Pad(reply, fault->Length);
          break;
        case TFaultKind::Late:
        case TFaultKind::InPieces:
          TakeTiming(*fault, action);
          break;
        case TFaultKind::Garbage:
          reply = fault->Bytes;
          break;
        case TFaultKind::HangUpAfterReply:
          action.HangUpAfterReply = true;
          break;
        default:
          break;
      }
    }
    // A phone that sent an answer, whole or not, waits for the other sequence bit: a request
    // with the bit it has answered is the old request again. One that sent nothing has not
    // moved on.
    if (!action.Reply.empty()) {
      ExpectedSequence ^= kSequenceBit;
    }
    actions.push_back(std::move(action));
  }

  // A late reply, or one in pieces.
  static void TakeTiming(const TFault& fault, TAction& action) {
    if (fault.Kind == TFaultKind::Late) {
      action.Delay = fault.Delay;
    } else if (fault.Kind == TFaultKind::InPieces) {
      action.Pieces = std::max<std::size_t>(1, fault.Pieces);
      action.Gap = fault.Delay;
    }
  }

  static TBytes Pad(const TBytes& reply, std::size_t remaining) {
    if (reply.size() < kFrameOverhead || remaining < reply.size() - kFrameStartBytes) {
      return reply;
    }
    TBytes payload(reply.begin() + kOffPayload, reply.end() - kChecksumBytes);
    payload.resize(remaining - kRemainingOverPayload, 0);
    return FullReply(reply[kOffCommand], reply[kOffBlock], reply[kOffOperation],
                     {reply[kOffGroup], reply[kOffItem]}, reply[kOffMore], reply[kOffStatus],
                     payload);
  }

  TBytes Answer(const TRequest& request, std::uint8_t base, const std::optional<TFault>& fault,
                const std::string& where) {
    const std::uint8_t command = request.Command;
    const std::optional<std::uint8_t> failStatus = fault && fault->Kind == TFaultKind::StatusError
                                                       ? std::optional(fault->Status)
                                                       : std::nullopt;
    const std::size_t keep = fault && fault->Kind == TFaultKind::TrimPayload
                                 ? fault->Keep
                                 : std::numeric_limits<std::size_t>::max();
    const TBytes& frame = request.Bytes;
    auto statusReply = [&](std::uint8_t status) {
      return FullReply(command, request.Block,
                       frame.size() > kOffOperation ? frame[kOffOperation] : 0, request.Section, 0,
                       status, {});
    };
    switch (request.Kind) {
      case TRequestKind::SizeQuery: {
        if (base != kCmdRequest || request.Block != kBlockBase || request.Fragment != 0 ||
            request.PayloadLength != 0) {
          Violation(where + "size query head");
        }
        Read.Active = false;
        const auto section = Memory.find(request.Section);
        if (failStatus || section == Memory.end()) {
          return statusReply(failStatus.value_or(2));
        }
        const std::uint32_t size = static_cast<std::uint32_t>(section->second.size());
        TBytes payload{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                       static_cast<std::uint8_t>(size >> 16),
                       static_cast<std::uint8_t>(size >> 24)};
        payload.resize(std::min(payload.size(), keep));
        return FullReply(command, kBlockBase, kOpSize, request.Section, 0, kStatusOk, payload);
      }
      case TRequestKind::ReadBlock: {
        if (base != kCmdRequest || request.Fragment != 0 || request.PayloadLength != 0) {
          Violation(where + "read request head");
        }
        const std::size_t wireBlock = static_cast<std::uint8_t>(request.Block - kBlockBase);
        std::size_t block = 0;
        if (wireBlock != 0) {
          if (!Read.Active || Read.Section != request.Section ||
              ((Read.Block + 1) & 0xff) != wireBlock) {
            Violation(where + "read of block " + std::to_string(wireBlock) + " of " +
                      Name(request.Section) + " out of order");
            Read.Active = false;
            return statusReply(3);
          }
          block = Read.Block + 1;
        }
        const auto section = Memory.find(request.Section);
        if (section == Memory.end() || block * kBlockData >= section->second.size()) {
          Violation(where + "read of block " + std::to_string(block) + " beyond section " +
                    Name(request.Section));
          Read.Active = false;
          return statusReply(3);
        }
        Read = {true,
                request.Section,
                block,
                block * kBlockData,
                std::min(section->second.size(), (block + 1) * kBlockData),
                false,
                false,
                false};
        if (failStatus) {
          Read.Active = false;
          return statusReply(*failStatus);
        }
        const std::size_t count = Read.BlockEnd - Read.Next;
        TBytes payload{static_cast<std::uint8_t>(count & 0xff),
                       static_cast<std::uint8_t>(count >> 8), 0, 0};
        return ReadReply(request, std::move(payload), fault, keep);
      }
      case TRequestKind::Continue: {
        if (Read.Active && Read.EmptyPending) {
          Read.EmptyPending = false;
          if (!failStatus) {
            return FullReply(command, static_cast<std::uint8_t>(kBlockBase + Read.Block), kOpRead,
                             Read.Section, 0, kStatusOk, {});
          }
        }
        if (Read.Active && Read.EndedEarly) {
          // A phone that has cut a block short has nothing more to send.
          return FullReply(command, static_cast<std::uint8_t>(kBlockBase + Read.Block), kOpRead,
                           Read.Section, 0, 0, {});
        }
        if (!Read.Active || Read.Next >= Read.BlockEnd) {
          Violation(where + "continue request with no block data left to send");
          Read.Active = false;
          return statusReply(3);
        }
        if (failStatus) {
          Read.Active = false;
          return FullReply(command, static_cast<std::uint8_t>(kBlockBase + Read.Block), kOpRead,
                           Read.Section, 0, *failStatus, {});
        }
        return ReadReply(request, {}, fault, keep);
      }
      case TRequestKind::WriteFragment:
        Read.Active = false;
        return WriteReply(request, base, failStatus, where);
      case TRequestKind::Leave:
        Read.Active = false;
        Write = {};
        Gbp = false;
        Stranded = false;
        AtStep = 0;
        return ShortReply(command);
      case TRequestKind::AtLine:
      case TRequestKind::Malformed:
        break;
    }
    Read.Active = false;
    return statusReply(failStatus.value_or(4));
  }

  // The next part of the block being read, after head (the block head in a first reply).
  TBytes ReadReply(const TRequest& request, TBytes payload, const std::optional<TFault>& fault,
                   std::size_t keep) {
    const TBytes& data = Memory[Read.Section];
    const std::size_t room = std::min(MaxPayload, keep);
    const std::size_t headBytes = std::min(payload.size(), room);
    payload.resize(headBytes);
    const std::size_t count = std::min(room - headBytes, Read.BlockEnd - Read.Next);
    payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(Read.Next),
                   data.begin() + static_cast<std::ptrdiff_t>(Read.Next + count));
    Read.Next += count;
    if (fault && fault->Kind == TFaultKind::EndBlockEarly) {
      Read.EndedEarly = Read.Next < Read.BlockEnd;
      Read.Next = Read.BlockEnd;
    }
    bool more = Read.Next < Read.BlockEnd;
    // Only a block that needed continue requests ends with an empty one: whether the program
    // asks for more after a block's first reply rests on the size alone.
    if (!more && EmptyLastReply && request.Kind == TRequestKind::Continue && !Read.EndedEarly) {
      more = true;
      Read.EmptyPending = true;
    }
    // The block stays open on the phone whatever becomes of this reply on the line.
    Read.MustContinue = more;
    return FullReply(request.Command, static_cast<std::uint8_t>(kBlockBase + Read.Block), kOpRead,
                     Read.Section, more ? 1 : 0, 0, payload);
  }

  TBytes WriteReply(const TRequest& request, std::uint8_t base,
                    const std::optional<std::uint8_t>& failStatus, const std::string& where) {
    const TBytes& frame = request.Bytes;
    const std::size_t wireBlock = static_cast<std::uint8_t>(request.Block - kBlockBase);
    const std::size_t length = request.PayloadLength;
    auto reply = [&](std::uint8_t status) {
      if (status == 0 && ShortAcks) {
        return ShortReply(request.Command);
      }
      return FullReply(request.Command, request.Block, kOpWrite, request.Section, 0, status, {});
    };
    auto refuse = [&](const std::string& what) {
      Violation(where + what);
      Write = {};
      return reply(5);
    };
    if (base != kCmdRequest && base != kCmdMoreFragments) {
      return refuse("write fragment with command " + Hex(request.Command));
    }
    if ((base == kCmdMoreFragments) != (request.Fragment != 0)) {
      return refuse("command " + Hex(request.Command) + " with fragment number " +
                    std::to_string(request.Fragment));
    }
    if (length == 0 || length > kFragmentBytes ||
        (base == kCmdMoreFragments && length != kFragmentBytes)) {
      return refuse("write fragment of " + std::to_string(length) + " bytes");
    }
    if (!Write.BlockOpen) {
      if (wireBlock == 0) {
        Write = {};
        Write.Active = true;
        Write.Section = request.Section;
        Write.Block = 0;
      } else if (!Write.Active || Write.Section != request.Section ||
                 ((Write.Block + 1) & 0xff) != wireBlock || !Write.LastBlockFull) {
        return refuse("write of block " + std::to_string(wireBlock) + " of " +
                      Name(request.Section) + " out of order");
      } else {
        ++Write.Block;
      }
      Write.BlockOpen = true;
      Write.NextFragment = 1;
      Write.Assembled.clear();
    } else if (Write.Section != request.Section || (Write.Block & 0xff) != wireBlock) {
      return refuse("fragment of block " + std::to_string(wireBlock) + " of " +
                    Name(request.Section) + " while block " + std::to_string(Write.Block) + " of " +
                    Name(Write.Section) + " is open");
    }
    if (request.Fragment != 0 && request.Fragment != Write.NextFragment) {
      return refuse("fragment number " + std::to_string(request.Fragment) + ", expected " +
                    std::to_string(Write.NextFragment));
    }
    ++Write.NextFragment;
    Write.Assembled.insert(Write.Assembled.end(), frame.begin() + kOffPayload,
                           frame.end() - kChecksumBytes);
    if (failStatus) {
      Write = {};
      return reply(*failStatus);
    }
    if (request.Fragment != 0) {
      return reply(0);
    }
    // The last fragment: the block is whole.
    const TBytes& block = Write.Assembled;
    const bool headed = block.size() >= kBlockHeadBytes;
    const std::size_t count =
        headed ? (std::size_t{block[kOffBlockCount]} | (block[kOffBlockCount + 1] << 8)) : 0;
    if (!headed || block[kOffBlockZero] != 0 || block[kOffBlockZero + 1] != 0 || count == 0 ||
        count > kBlockData || count + kBlockHeadBytes != block.size()) {
      return refuse("block " + std::to_string(Write.Block) + " of " + Name(Write.Section) +
                    " with block head for " + std::to_string(count) + " bytes in " +
                    std::to_string(block.size()) + " bytes");
    }
    TBytes& stored = Memory[Write.Section];
    if (Write.Block == 0) {
      stored.clear();
    }
    stored.insert(stored.end(), block.begin() + kBlockHeadBytes, block.end());
    if (KeptChange && KeptChange->Section == Write.Section && KeptChange->At < stored.size()) {
      stored[KeptChange->At] ^= 0xff;
      KeptChange.reset();
    }
    Write.BlockOpen = false;
    Write.LastBlockFull = count == kBlockData;
    return reply(0);
  }

  // Writes all of bytes to the master, paced when asked; false when told to stop meanwhile.
  // lastWrite: when the write of the last bytes began, before the program can have them.
  bool Send(const TBytes& bytes, std::uint32_t pacing, Clock::time_point* lastWrite = nullptr) {
    const auto start = Clock::now();
    std::size_t sent = 0;
    const std::size_t chunk = pacing == 0 ? bytes.size() : std::max<std::size_t>(1, pacing / 2000);
    auto limit = Clock::now() + std::chrono::seconds(5);
    while (sent < bytes.size()) {
      const std::size_t part = std::min(chunk, bytes.size() - sent);
      if (pacing != 0) {
        // A chunk goes out once its last byte would have crossed the line.
        const auto due = start + std::chrono::microseconds((sent + part) * 10'000'000ull / pacing);
        if (!WaitForStop(due)) {
          return false;
        }
      }
      if (lastWrite != nullptr) {
        *lastWrite = Clock::now();
      }
      const ssize_t n = ::write(Master, bytes.data() + sent, part);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        limit = Clock::now() + std::chrono::seconds(5);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno != EAGAIN) {
        return true;
      }
      if (Clock::now() > limit) {
        std::lock_guard lock(Mutex);
        Violation("the program read no reply bytes for 5 s; " +
                  std::to_string(bytes.size() - sent) + " bytes dropped");
        return true;
      }
      pollfd entries[2] = {{Control[0], POLLIN, 0}, {Master, POLLOUT, 0}};
      ::poll(entries, 2, 100);
      if ((entries[0].revents & POLLIN) != 0) {
        return false;
      }
    }
    return true;
  }

  // Waits until the time point; false when a control byte arrives first.
  bool WaitForStop(Clock::time_point due) {
    for (;;) {
      const auto left = due - Clock::now();
      if (left <= Clock::duration::zero()) {
        return true;
      }
      pollfd entry{Control[0], POLLIN, 0};
      // Finer than poll's milliseconds, so that pacing keeps to the line's speed.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
      if (::ppoll(&entry, 1, &wait, nullptr) > 0) {
        return false;
      }
    }
  }

  // Waits until the program has read what was just sent to it, at most 5 s; false when told to
  // stop meanwhile. The bytes reach the program's side of the line a little after they are
  // written: until they are seen there (or surely there), an empty side proves nothing.
  bool DrainToSlave() {
    const auto start = Clock::now();
    bool arrived = false;
    for (;;) {
      int pending = 0;
      if (::ioctl(Slave, FIONREAD, &pending) != 0) {
        return true;
      }
      arrived = arrived || pending > 0 || Clock::now() - start > std::chrono::milliseconds(200);
      if ((arrived && pending == 0) || Clock::now() - start > std::chrono::seconds(5)) {
        return true;
      }
      if (!WaitForStop(Clock::now() + std::chrono::milliseconds(1))) {
        return false;
      }
    }
  }

  void CloseMaster() {
    std::lock_guard lock(Mutex);
    if (Master >= 0) {
      ::close(Master);
      Master = -1;
    }
    IsHungUp = true;
    Changed.notify_all();
  }

  // Whether the program's next request is there already while the phone answers: it was sent
  // before the program could read the answer.
  void NoteCrossing() {
    if (int waiting = 0; ::ioctl(Master, FIONREAD, &waiting) == 0 && waiting > 0) {
      std::lock_guard lock(Mutex);
      Crossed = true;
    }
  }

  // Carries out one action; false when told to stop meanwhile or when the line is gone.
  bool Act(const TAction& action, std::uint32_t pacing, std::chrono::microseconds replyDelay) {
    auto wait = [this](std::chrono::microseconds time) {
      return time.count() <= 0 || WaitForStop(Clock::now() + time);
    };
    if (pacing != 0 &&
        !wait(std::chrono::microseconds(action.RequestBytes * 10'000'000ull / pacing))) {
      return false;
    }
    if (!wait(action.Delay)) {
      return false;
    }
    if (action.HangUp) {
      CloseMaster();
      return false;
    }
    if (action.Reply.empty()) {
      return true;
    }
    // Like an adapter that holds what it received before passing it on.
    if (!wait(replyDelay)) {
      return false;
    }
    NoteCrossing();
    // The program's next request must meet the line gone: it is held back from the moment the
    // reply goes out until the line closes.
    if (action.HangUpAfterReply) {
      ::tcflow(Slave, TCOOFF);
    }
    const std::size_t pieces = std::min(action.Pieces, action.Reply.size());
    std::size_t sent = 0;
    Clock::time_point lastWrite;
    for (std::size_t piece = 1; piece <= pieces; ++piece) {
      const std::size_t until = action.Reply.size() * piece / pieces;
      if ((piece > 1 && !wait(action.Gap)) ||
          !Send(TBytes(action.Reply.begin() + static_cast<std::ptrdiff_t>(sent),
                       action.Reply.begin() + static_cast<std::ptrdiff_t>(until)),
                pacing, &lastWrite)) {
        return false;
      }
      sent = until;
    }
    NoteCrossing();
    if (action.SwitchesMode) {
      std::lock_guard lock(Mutex);
      ModeSwitchAnswered = lastWrite;
    }
    if (action.HangUpAfterReply) {
      // Once the program has read the reply whole.
      DrainToSlave();
      CloseMaster();
      return false;
    }
    return true;
  }

  void Loop() {
    std::uint8_t buffer[4096];
    for (;;) {
      pollfd entries[2] = {{Control[0], POLLIN, 0}, {Master, POLLIN, 0}};
      const nfds_t count = Master >= 0 ? 2 : 1;
      if (::poll(entries, count, -1) < 0) {
        continue;
      }
      if ((entries[0].revents & POLLIN) != 0) {
        char order = 0;
        if (::read(Control[0], &order, 1) == 1) {
          if (order == 'q') {
            return;
          }
          if (order == 'h') {
            CloseMaster();
          }
        }
        continue;
      }
      if (count < 2 || entries[1].revents == 0) {
        continue;
      }
      const ssize_t n = ::read(Master, buffer, sizeof buffer);
      const Clock::time_point arrived = Clock::now();
      const bool broken = (entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (n < 0 && (errno == EAGAIN || errno == EINTR) && !broken) {
        continue;
      }
      if (n <= 0) {
        {
          std::lock_guard lock(Mutex);
          Violation("the line failed: " + std::string(std::strerror(errno)));
        }
        CloseMaster();
        continue;
      }
      std::vector<TAction> actions;
      std::uint32_t pacing = 0;
      std::chrono::microseconds replyDelay{0};
      {
        std::lock_guard lock(Mutex);
        actions = Receive(buffer, static_cast<std::size_t>(n), arrived);
        pacing = Pacing;
        replyDelay = ReplyDelay;
      }
      for (const TAction& action : actions) {
        if (!Act(action, pacing, replyDelay)) {
          break;
        }
      }
    }
  }
};

TPhoneSimulator::TPhoneSimulator() : FImpl(std::make_unique<TImpl>()) {
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetispeed(&raw, B115200);
  ::cfsetospeed(&raw, B115200);
  raw.c_cflag |= CLOCAL | CREAD;
  char name[256] = {};
  if (::openpty(&FImpl->Master, &FImpl->Slave, name, &raw, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  FImpl->Path = name;
  ::fcntl(FImpl->Master, F_SETFL, ::fcntl(FImpl->Master, F_GETFL) | O_NONBLOCK);
  ::fcntl(FImpl->Master, F_SETFD, FD_CLOEXEC);
  ::fcntl(FImpl->Slave, F_SETFD, FD_CLOEXEC);
  if (::pipe2(FImpl->Control, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(FImpl->Master);
    ::close(FImpl->Slave);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(error));
  }
  FImpl->Thread = std::thread([impl = FImpl.get()] { impl->Loop(); });
}

TPhoneSimulator::~TPhoneSimulator() {
  const char order = 'q';
  while (::write(FImpl->Control[1], &order, 1) < 0 && errno == EINTR) {
  }
  FImpl->Thread.join();
  if (FImpl->Master >= 0) {
    ::close(FImpl->Master);
  }
  ::close(FImpl->Slave);
  ::close(FImpl->Control[0]);
  ::close(FImpl->Control[1]);
}

const std::string& TPhoneSimulator::DevicePath() const {
  return FImpl->Path;
}

void TPhoneSimulator::SetSection(TSectionId id, std::vector<std::uint8_t> data) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Memory[id] = std::move(data);
}

void TPhoneSimulator::RemoveSection(TSectionId id) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Memory.erase(id);
}

std::optional<std::vector<std::uint8_t>> TPhoneSimulator::Section(TSectionId id) const {
  std::lock_guard lock(FImpl->Mutex);
  const auto found = FImpl->Memory.find(id);
  if (found == FImpl->Memory.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::map<TSectionId, std::vector<std::uint8_t>> TPhoneSimulator::Sections() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Memory;
}

void TPhoneSimulator::SetAtReply(const std::string& command, std::string reply) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->AtReplies[command] = std::move(reply);
}

void TPhoneSimulator::SetFastAtReplies(bool on) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->FastAt = on;
}

void TPhoneSimulator::SetMaxReplyPayload(std::size_t bytes) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->MaxPayload = std::clamp<std::size_t>(bytes, 5, 1013);
}

void TPhoneSimulator::SetShortWriteAcks(bool on) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->ShortAcks = on;
}

void TPhoneSimulator::SetPacing(std::uint32_t bitsPerSecond) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Pacing = bitsPerSecond;
}

void TPhoneSimulator::SetReplyDelay(std::chrono::microseconds delay) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->ReplyDelay = delay;
}

void TPhoneSimulator::StartInGbpMode(std::uint8_t expectedSequence) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Gbp = true;
  FImpl->ExpectedSequence = expectedSequence & kSequenceBit;
  FImpl->Read = {};
  FImpl->Write = {};
}

void TPhoneSimulator::SetEmptyLastReply(bool on) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->EmptyLastReply = on;
}

void TPhoneSimulator::AddFault(const TFault& fault) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Faults.push_back({fault});
}

void TPhoneSimulator::ClearFaults() {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Faults.clear();
  FImpl->Silenced = false;  // a phone that fell silent is back
}

void TPhoneSimulator::SetObserver(std::function<void(const TRequest&)> observer) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Observer = std::move(observer);
}

void TPhoneSimulator::HangUp() {
  const char order = 'h';
  while (::write(FImpl->Control[1], &order, 1) < 0 && errno == EINTR) {
  }
  std::unique_lock lock(FImpl->Mutex);
  FImpl->Changed.wait(lock, [this] { return FImpl->IsHungUp; });
}

bool TPhoneSimulator::HungUp() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->IsHungUp;
}

TLineSettings TPhoneSimulator::LineSettings() const {
  termios settings{};
  TLineSettings line;
  if (::tcgetattr(FImpl->Slave, &settings) != 0) {
    return line;
  }
  static constexpr std::pair<speed_t, std::uint32_t> kSpeeds[] = {
      {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
      {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
      {B230400, 230400}, {B460800, 460800}, {B921600, 921600}, {B4000000, 4000000}};
  for (const auto& [code, bits] : kSpeeds) {
    if (::cfgetospeed(&settings) == code) {
      line.BitsPerSecond = bits;
    }
  }
  switch (settings.c_cflag & CSIZE) {
    case CS5:
      line.DataBits = 5;
      break;
    case CS6:
      line.DataBits = 6;
      break;
    case CS7:
      line.DataBits = 7;
      break;
    default:
      line.DataBits = 8;
      break;
  }
  line.Parity = (settings.c_cflag & PARENB) != 0;
  line.TwoStopBits = (settings.c_cflag & CSTOPB) != 0;
  line.HardwareFlowControl = (settings.c_cflag & CRTSCTS) != 0;
  line.SoftwareFlowControl = (settings.c_iflag & (IXON | IXOFF)) != 0;
  line.Raw = (settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
             (settings.c_oflag & OPOST) == 0 &&
             (settings.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | PARMRK | BRKINT)) == 0;
  return line;
}

bool TPhoneSimulator::SetLineSpeed(std::uint32_t bitsPerSecond) {
  termios settings{};
  if (::tcgetattr(FImpl->Slave, &settings) != 0) {
    return false;
  }
  speed_t code = 0;
  switch (bitsPerSecond) {
    case 9600:
      code = B9600;
      break;
    case 19200:
      code = B19200;
      break;
    case 38400:
      code = B38400;
      break;
    case 57600:
      code = B57600;
      break;
    case 115200:
      code = B115200;
      break;
    default:
      return false;
  }
  return ::cfsetispeed(&settings, code) == 0 && ::cfsetospeed(&settings, code) == 0 &&
         ::tcsetattr(FImpl->Slave, TCSANOW, &settings) == 0;
}

bool TPhoneSimulator::InGbpMode() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Gbp;
}

std::vector<TRequest> TPhoneSimulator::Requests() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Log;
}

std::size_t TPhoneSimulator::Count(TRequestKind kind) const {
  std::lock_guard lock(FImpl->Mutex);
  return static_cast<std::size_t>(
      std::count_if(FImpl->Log.begin(), FImpl->Log.end(),
                    [kind](const TRequest& request) { return request.Kind == kind; }));
}

void TPhoneSimulator::ClearRequests() {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Log.clear();
}

std::vector<std::string> TPhoneSimulator::Violations() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Violations;
}

bool TPhoneSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(FImpl->Mutex);
  return FImpl->Changed.wait_for(lock, limit, [&] { return FImpl->Log.size() >= count; });
}

platform::TPortAddress PortAt(std::int32_t port, std::string devicePath) {
  return {.ComNumber = port, .Device = std::move(devicePath)};
}

std::vector<std::uint8_t> MelodyOfSize(const std::string& name, std::size_t size,
                                       std::uint8_t seed) {
  const std::size_t front = SampleMelody(name, 0).size();
  return SampleMelody(name, size - front, seed);
}

std::vector<std::uint8_t> SampleMelody(const std::string& name, std::size_t bodyBytes,
                                       std::uint8_t seed) {
  TBytes record(4, 0);
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<std::uint8_t>(name[i]);
    std::uint32_t code = lead;
    std::size_t extra = 0;
    if (lead >= 0xf0) {
      code = lead & 0x07;
      extra = 3;
    } else if (lead >= 0xe0) {
      code = lead & 0x0f;
      extra = 2;
    } else if (lead >= 0xc0) {
      code = lead & 0x1f;
      extra = 1;
    }
    for (std::size_t k = 1; k <= extra && i + k < name.size(); ++k) {
      code = (code << 6) | (static_cast<std::uint8_t>(name[i + k]) & 0x3f);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendUtf16(record, 0xd800 + (code >> 10));
      AppendUtf16(record, 0xdc00 + (code & 0x3ff));
    } else {
      AppendUtf16(record, code);
    }
  }
  record.insert(record.end(), {0, 0, 0x00, 0xc4, 0xb0});
  const TBytes body = PatternBytes(bodyBytes, seed);
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint8_t seed) {
  TBytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // 251 is prime: the pattern does not repeat with the block or fragment length.
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + seed * 13) & 0xff);
  }
  return bytes;
}

}  // namespace phonesim
