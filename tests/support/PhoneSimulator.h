#pragma once

// A simulated phone on the master side of a pseudo-terminal, for tests and benchmarks. The
// program under test opens the slave side through the real serial line. The phone runs on
// its own thread: the AT dialogue, then GBP frames (size query, block reads with continue
// requests, fragmented writes, leave). It checks every byte of every request and records a
// violation for anything the phone would not accept, also a GBP request that comes within
// 500 ms of its answer to "AT-SGBP"; a test asserts Violations() is empty. It is strict where
// the link cannot see: once it has sent an answer, whole or cut short or late, a request with
// the answered sequence bit is the old request again; and while a block it reads or is written
// is open, it takes only the block's next request or the leave frame. In GBP mode it answers no
// AT line, as a phone left there by a run that died; a program that then sends the leave frame
// with the bit it answered last, or one that crossed its answer on the line, is not answered
// and breaks no rule, since it cannot know.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialLine.h"

namespace phonesim {

struct TSectionId {
  std::uint8_t Group = 0;
  std::uint8_t Item = 0;
  auto operator<=>(const TSectionId&) const = default;
};

enum class TRequestKind {
  AtLine,         // an AT command line in AT mode
  SizeQuery,      // full frame, operation 11
  ReadBlock,      // full frame, operation 1: the first request of a block
  Continue,       // short frame 69/71: the next part of the block being read
  WriteFragment,  // full frame, operation 3
  Leave,          // short frame 72/74
  Malformed,      // anything else (always a violation)
};

// One request as the phone received it.
struct TRequest {
  TRequestKind Kind = TRequestKind::Malformed;
  std::vector<std::uint8_t> Bytes;  // the whole frame, or the AT line with its line end
  std::string AtCommand;            // AT lines: the command without its line end
  TSectionId Section;               // for a continue: the section being read
  std::uint8_t Command = 0;         // frame offset 3
  std::uint8_t Block = 0;           // frame offset 4: 128 plus the block number
  std::uint8_t Fragment = 0;        // frame offset 7
  std::size_t PayloadLength = 0;
};

enum class TFaultKind {
  Silent,            // no reply at all
  StatusError,       // a full reply carrying Status (not 0)
  ShortReply,        // only the first Keep bytes of the proper reply
  TrimPayload,       // a well-formed reply carrying only the first Keep bytes of its payload
  EndBlockEarly,     // a read reply whose more flag is 0 although the block has more data, which
                     // is dropped; a continue request after it gets an empty reply
  PaddedReply,       // the proper reply padded with zero payload bytes to remaining length Length
  Oversized,         // announces remaining length Length (above 1024), then that many filler bytes
  HangUp,            // closes the line instead of answering
  Late,              // the proper reply, sent Delay after the request arrived
  Garbage,           // Bytes instead of the reply; the phone takes the exchange as done
  InPieces,          // the proper reply in Pieces parts, Delay apart
  KeepChanged,       // on a write fragment: acknowledged as usual, but the section keeps the byte
                     // at offset At of the write with its bits inverted once the write reaches it
  FallSilent,        // from this request on the phone answers nothing, AT lines neither (switched
                     // off, its battery flat, the cable pulled at its end while the adapter stays)
  HangUpAfterReply,  // the proper reply, then the line closes before the program's next request
                     // can go out: that write fails
};

// A misbehaviour that fires on a matching request. By default it fires once, on the first
// match; Skip lets that many matches through first, Repeat fires on every later match too.
struct TFault {
  TFaultKind Kind = TFaultKind::Silent;
  // Which requests match: a kind (none: any GBP frame), an AT command ("" any) for AT lines,
  // and a section (none: any).
  std::optional<TRequestKind> Request = std::nullopt;
  std::string AtCommand = {};
  std::optional<TSectionId> Section = std::nullopt;
  int Skip = 0;
  bool Repeat = false;
  std::size_t Keep = 2;
  std::uint16_t Length = 1025;
  std::uint8_t Status = 1;
  std::chrono::milliseconds Delay{0};
  std::vector<std::uint8_t> Bytes = {};
  std::size_t Pieces = 2;
  std::size_t At = 0;
};

// What the slave side of the line is set to, as the program left it.
struct TLineSettings {
  std::uint32_t BitsPerSecond = 0;
  int DataBits = 0;
  bool Parity = false;
  bool TwoStopBits = false;
  bool HardwareFlowControl = false;
  bool SoftwareFlowControl = false;
  bool Raw = false;  // no line editing, echo, signals or byte translation
};

class TPhoneSimulator {
 public:
  // Opens the pseudo-terminal and starts the phone in AT mode.
  TPhoneSimulator();
  ~TPhoneSimulator();
  TPhoneSimulator(const TPhoneSimulator&) = delete;
  TPhoneSimulator& operator=(const TPhoneSimulator&) = delete;

  // The slave device that the program opens, such as /dev/pts/3.
  const std::string& DevicePath() const;

  // The phone's memory. A size query for a section that is not there gets a status error.
  void SetSection(TSectionId id, std::vector<std::uint8_t> data);
  void RemoveSection(TSectionId id);
  std::optional<std::vector<std::uint8_t>> Section(TSectionId id) const;
  std::map<TSectionId, std::vector<std::uint8_t>> Sections() const;

  // The reply to an AT command (with its line breaks), replacing the phone's own.
  void SetAtReply(const std::string& command, std::string reply);
  // Pads every AT reply to 255 bytes with spaces after its last line.
  void SetFastAtReplies(bool on);
  // The most payload bytes of one read reply (block head included), 5 to 1013; 1000 by default.
  void SetMaxReplyPayload(std::size_t bytes);
  // Acknowledges write fragments with a short frame instead of a full reply.
  void SetShortWriteAcks(bool on);
  // Paces replies (and the time a request takes to arrive) at this line rate; 0: unpaced.
  void SetPacing(std::uint32_t bitsPerSecond);
  // Holds every reply, AT and GBP, this long before sending it, as a USB adapter does.
  void SetReplyDelay(std::chrono::microseconds delay);
  // Puts the phone in GBP mode, as a run that ended without leaving it leaves it: it answers
  // no AT line until a leave frame with expectedSequence (0 or 2) takes it out.
  void StartInGbpMode(std::uint8_t expectedSequence);
  // Closes every block that needed continue requests with an empty reply: the reply that
  // brings the block's last data still says more, and the next continue gets no data.
  void SetEmptyLastReply(bool on);
  void AddFault(const TFault& fault);
  // Also brings back a phone that fell silent.
  void ClearFaults();
  // Called on the phone's thread for every request received.
  void SetObserver(std::function<void(const TRequest&)> observer);

  // Closes the master side now: the program sees the line hang up.
  void HangUp();
  bool HungUp() const;

  // The line settings of the slave side; SetLineSpeed changes its speed (for tests of a kept
  // speed).
  TLineSettings LineSettings() const;
  bool SetLineSpeed(std::uint32_t bitsPerSecond);

  bool InGbpMode() const;
  std::vector<TRequest> Requests() const;
  std::size_t Count(TRequestKind kind) const;
  void ClearRequests();
  std::vector<std::string> Violations() const;
  // Waits until at least count requests have arrived in all; false when the limit ran out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// "COM<port>" opening a device of the test's own, such as a simulated phone's.
platform::TPortAddress PortAt(std::int32_t port, std::string devicePath);

// A melody record of our own making: 4 zero bytes, the name (UTF-8 in, UTF-16LE out), 00 00,
// the body mark 00 C4 B0 and bodyBytes further bytes of a pattern that depends on seed.
std::vector<std::uint8_t> SampleMelody(const std::string& name, std::size_t bodyBytes,
                                       std::uint8_t seed = 0);

// A sample melody of exactly size bytes, header and name included.
std::vector<std::uint8_t> MelodyOfSize(const std::string& name, std::size_t size,
                                       std::uint8_t seed = 0);

// Bytes 0, 1, 2, ... of a pattern that depends on seed and covers all 256 values.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint8_t seed = 0);

}  // namespace phonesim
