#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "phonelink/GBPTrace.h"
#include "phonelink/VisibleText.h"
#include "support/LinkTestSupport.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequest;
using phonesim::TRequestKind;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint8_t kRings = 18;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// "\r\n" as the trace shows it.
std::string Escaped(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  }
  return shown;
}

// A trace line's entry: without the indent and the milliseconds stamped before it, and without
// the payload bytes a frame's words end with.
std::string Entry(const std::string& line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t digits = line.find_first_not_of("0123456789", start);
  if (digits != start && digits != std::string::npos && line[digits] == ' ') {
    start = digits + 1;
  }
  const std::size_t data = line.find("; data ");
  return line.substr(start, data == std::string::npos ? std::string::npos : data - start);
}

// How many times the trace says that each read time-out was set: once a value, however often
// the link sets it again (each wait for a quiet line sets its own and the reply's back).
std::map<std::string, std::size_t> TimeoutsSaid(const std::vector<std::string>& lines) {
  static const std::regex said("read time-out ([0-9]+) ms: ok");
  std::map<std::string, std::size_t> counts;
  for (const std::string& line : lines) {
    if (std::smatch match; std::regex_search(line, match, said)) {
      ++counts[match[1].str()];
    }
  }
  return counts;
}

// A trace file of its own, switched on for the test and off again after it.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tonvale-trace-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Path = name;
    ASSERT_TRUE(Settings.Set(Path));
  }
  void TearDown() override {
    Settings.Set("");
    ::unlink(Path.c_str());
    if (!LateReply) {
      EXPECT_THAT(Phone.Violations(), IsEmpty());
    }
  }
  std::string Trace() const {
    std::ifstream in(Path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Reads the ring bank as a download does; the results of each read.
  std::vector<std::int32_t> DownloadRings(TGBPControl& link) {
    std::vector<std::int32_t> results;
    EXPECT_EQ(link.InitGBPMode(Line.Port, 0).Code, GBP_NOERROR);
    TBytes destination(GBPSectionCapacity);
    for (std::uint8_t item = 4; item <= 8; ++item) {
      results.push_back(
          link.ReadSection(kRings, item, destination.data(), GBPSectionCapacity).Code);
    }
    link.CloseGBPMode();
    return results;
  }

  TTraceSettings Settings;
  std::string Path;
  // The phone answers after the link gave up: it then sees the next request out of sequence.
  bool LateReply = false;
  TPhoneOnPort Line;
  phonesim::TPhoneSimulator& Phone = Line.Phone;
};

// What the link tells its observer, one string an event, in order.
class TRecordingEvents final : public TLinkEvents {
 public:
  void ATSent(std::string_view line) override { Said("AT sent " + Escaped(std::string(line))); }
  void ATReplied(std::string_view, std::chrono::milliseconds, bool accepted) override {
    Said(accepted ? "AT reply accepted" : "AT reply not accepted");
  }
  void FrameSent(const std::uint8_t* frame, std::size_t length) override {
    Said("sent " + DescribeGBPFrame(frame, length));
  }
  void FrameReceived(const std::uint8_t* frame, std::size_t length) override {
    Said("received " + DescribeGBPFrame(frame, length));
  }
  void ExpectedWait(std::chrono::milliseconds wait) override {
    Said("expected wait " + std::to_string(wait.count()));
  }
  void DrainStarted() override { Said("drain"); }
  void DrainEnded(std::size_t dropped) override {
    Said(dropped > 0 ? "drained some" : "drained nothing");
  }
  void Outcome(std::string_view operation, std::int32_t result, TLinkFailure failure) override {
    Said(std::string(operation) + " " + std::to_string(result) +
         (failure == TLinkFailure::Refused ? " refused" : ""));
  }
  std::vector<std::string> Events;

 private:
  void Said(const std::string& event) { Events.push_back(event); }
};

std::vector<std::string> Starting(const std::vector<std::string>& events, const std::string& with) {
  std::vector<std::string> found;
  for (const std::string& event : events) {
    if (event.starts_with(with)) {
      found.push_back(event);
    }
  }
  return found;
}

TEST(LinkEventsTest, TheLinkTellsItsDialogueFramesWaitsAndOutcomes) {
  TPhoneOnPort line;
  line.Phone.SetSection({kRings, 4}, phonesim::PatternBytes(3000, 4));
  auto events = std::make_shared<TRecordingEvents>();
  {
    TGBPControl link(platform::CreateSerialLine(), events);
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    TBytes destination(GBPSectionCapacity);
    EXPECT_EQ(link.ReadSection(kRings, 4, destination.data(), GBPSectionCapacity).Code, 3000);
    EXPECT_EQ(link.GetSectionSize(kRings, 9).Code, GBP_STATUSERROR);  // no such section
    link.CloseGBPMode();
  }
  const std::vector<std::string>& said = events->Events;
  const std::vector<std::string> dialogue = {"AT sent ATZ\\r\\n",     "AT reply accepted",
                                             "AT sent ATI1\\r\\n",    "AT reply accepted",
                                             "AT sent ATI2\\r\\n",    "AT reply accepted",
                                             "AT sent AT-SGBP\\r\\n", "expected wait 500",
                                             "AT reply accepted",     "drain",
                                             "drained nothing",       "enter GBP mode on COM7 0"};
  ASSERT_GE(said.size(), dialogue.size());
  EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + 12), dialogue);
  // Each frame sent has its reply told, the leave frame's too.
  EXPECT_EQ(Starting(said, "sent ").size(), Starting(said, "received ").size());
  EXPECT_EQ(Starting(said, "sent ").size(),
            line.Phone.Count(TRequestKind::SizeQuery) + line.Phone.Count(TRequestKind::ReadBlock) +
                line.Phone.Count(TRequestKind::Continue) + line.Phone.Count(TRequestKind::Leave));
  EXPECT_THAT(Starting(said, "received "), ::testing::Each(::testing::EndsWith(" good")));
  // One outcome for each operation asked for: the read asks for its size within it.
  EXPECT_THAT(said, ::testing::Not(::testing::Contains("size of 18-4 3000")));
  EXPECT_THAT(said, ::testing::Contains("read 18-4 3000"));
  EXPECT_THAT(said,
              ::testing::Contains("size of 18-9 " + std::to_string(GBP_STATUSERROR) + " refused"));
  EXPECT_EQ(said.back(), "leave GBP mode 0");
  EXPECT_THAT(line.Phone.Violations(), IsEmpty());
}

TEST(TraceOffTest, NoTraceLeavesTheLineUnwrapped) {
  const TTraceSettings settings;
  ASSERT_FALSE(settings.On());
  auto line = platform::CreateSerialLine();
  platform::TSerialLine* const bare = line.get();
  EXPECT_EQ(settings.TraceLine(std::move(line)).get(), bare);
}

TEST(DescribeGBPFrameTest, SaysEachFrameInTheProtocolsWords) {
  struct TCase {
    TBytes Frame;
    std::string Said;
  };
  const TCase cases[] = {
      {{0x02, 0x00, 0x0b, 0x40, 0x80, 0x0b, 0x12, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff, 0x1f},
       "request, sequence 0, size query 18-4, block 0, more 0, length 0, status 0, checksum ff1f "
       "good"},
      {{0x02, 0x00, 0x0f, 0x42, 0x81, 0x01, 0x11, 0x01, 0x04, 0x00, 0x00, 0x02, 1, 2, 3, 4, 0xff,
        0x1b},
       "request, sequence 2, read 17-2, block 1, more 1, length 4, status 0, checksum ff1b BAD"},
      {{0x02, 0x00, 0x03, 0x48, 0xff, 0xb8}, "leave GBP mode, sequence 0, checksum ffb8 good"},
      {{0x02, 0x00, 0x03, 0x47, 0xff, 0xb9}, "continue, sequence 2, checksum ffb9 good"},
      {{0x02, 0x00, 0x03, 0x45, 0xff, 0xba}, "continue, sequence 0, checksum ffba BAD"},
      {{0x02, 0x00, 0x0c, 0x40, 0x80, 0x0b, 0x12, 0x00, 0x05, 0x00, 0x06, 0x04, 0x00, 0xff, 0x14},
       "request, sequence 0, size query 18-4, block 0, more 0, length 5 (frame holds 1), status "
       "6, checksum ff14 good"},
      {{0x02, 0x00, 0x03, 0x48, 0xff}, ""},              // cut short
      {{0x02, 0x00, 0x03, 0x48, 0xff, 0xb8, 0x00}, ""},  // more than one frame
      {{0x03, 0x00, 0x03, 0x48, 0xff, 0xb8}, ""},        // no start byte
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DescribeGBPFrame(c.Frame.data(), c.Frame.size()), c.Said) << c.Said;
  }
}

TEST_F(TraceTest, ADownloadShowsEveryRequestAndReplyInOrderWithGoodChecksums) {
  for (std::uint8_t item = 4; item <= 8; ++item) {
    Phone.SetSection({kRings, item}, phonesim::PatternBytes(900u * item, item));
  }
  {
    TGBPControl link(Settings.LinkTrace());
    for (const std::int32_t result : DownloadRings(link)) {
      EXPECT_GT(result, 0);
    }
  }
  // What the phone received, in the trace's words.
  std::vector<std::string> sent;
  for (const TRequest& request : Phone.Requests()) {
    sent.push_back(request.Kind == TRequestKind::AtLine
                       ? "AT \"" +
                             Escaped(std::string(request.Bytes.begin(), request.Bytes.end())) + "\""
                       : "GBP> " + DescribeGBPFrame(request.Bytes.data(), request.Bytes.size()));
  }
  // The requests as the trace shows them; each GBP request followed by the phone's reply.
  std::vector<std::string> traced;
  std::size_t replies = 0;
  bool awaitingReply = false;
  for (const std::string& line : Lines(Trace())) {
    const std::string text = Entry(line);
    if (text.starts_with("GBP< ")) {
      EXPECT_TRUE(awaitingReply) << "a reply that no request asked for: " << text;
      EXPECT_THAT(text, ::testing::EndsWith(" good")) << text;
      if (!text.starts_with("GBP< leave")) {
        EXPECT_THAT(text, HasSubstr("status 0,")) << text;
      }
      awaitingReply = false;
      ++replies;
    } else if (text.starts_with("AT \"") || text.starts_with("GBP> ")) {
      EXPECT_FALSE(awaitingReply) << "no reply before: " << text;
      awaitingReply = text.starts_with("GBP> ");
      traced.push_back(text);
    }
  }
  EXPECT_EQ(traced, sent);
  EXPECT_EQ(replies, Phone.Count(TRequestKind::SizeQuery) + Phone.Count(TRequestKind::ReadBlock) +
                         Phone.Count(TRequestKind::Continue) + Phone.Count(TRequestKind::Leave));
  const std::string trace = Trace();
  EXPECT_THAT(trace, HasSubstr("line settings read: "));
  EXPECT_THAT(trace, HasSubstr("line settings set: 115200 bit/s, 8 data bits, no parity, 1 stop "
                               "bit, DTR on, RTS on"));
  EXPECT_THAT(trace, HasSubstr("read time-out 2000 ms: ok"));
  EXPECT_THAT(trace, HasSubstr("accepted: \"\\r\\nSONY J-SERIES PHONE\\r\\n\\r\\nOK\\r\\n\""));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("BAD")));
}

TEST_F(TraceTest, TheLinkOpensTheAddressGivenAndTheTraceNamesIt) {
  const std::string device = Phone.DevicePath();
  const std::string com = "COM" + std::to_string(kPort);
  struct TCase {
    const char* Name;
    platform::TPortAddress Port;
    std::string Header;  // the end of the connection's first line
    std::string Opened;
  };
  const TCase cases[] = {
      {"a COM number with its device", Line.Port, ": " + com + " (" + device + ")",
       "open " + com + ": ok"},
      {"a device by its path", platform::DevicePort(device), ": " + device,
       "open " + device + ": ok"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Settings.Set(""));
    std::ofstream(Path, std::ios::trunc).close();
    ASSERT_TRUE(Settings.Set(Path));
    {
      TGBPControl link(Settings.TraceLine(platform::CreateSerialLine()));
      ASSERT_EQ(link.InitGBPMode(c.Port, 0).Code, GBP_NOERROR);
      EXPECT_TRUE(Phone.InGbpMode());
      EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    }
    const std::vector<std::string> lines = Lines(Trace());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("=== ")) << lines[0];
    EXPECT_THAT(lines[0], ::testing::EndsWith(c.Header));
    EXPECT_EQ(lines[1], "    adapter: not in the system's port list");  // a pseudo-terminal
    EXPECT_THAT(lines[2], ::testing::EndsWith(c.Opened));
  }
}

TEST_F(TraceTest, ALateReplyShowsAsATimeOutAndTheLeaveThatFollowsIt) {
  for (std::uint8_t item = 4; item <= 8; ++item) {
    Phone.SetSection({kRings, item}, phonesim::PatternBytes(1500, item));
  }
  TFault late{.Kind = TFaultKind::Late,
              .Request = TRequestKind::ReadBlock,
              .Section = phonesim::TSectionId{kRings, 5},
              .Delay = 2250ms};
  Phone.AddFault(late);
  LateReply = true;
  std::vector<std::int32_t> results;
  {
    TGBPControl link(Settings.LinkTrace());
    results = DownloadRings(link);
  }
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[1], GBP_PORTREADERROR);
  const std::vector<std::string> lines = Lines(Trace());
  // The read of 18-5's first block: asked, timed out and told; then the leave frame of the
  // fresh stay meets the late reply, which the sequence bit follows, and goes again.
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("read 18-5, block 0") != std::string::npos;
  });
  ASSERT_NE(at, lines.end());
  at = std::find_if(at, lines.end(), [](const std::string& line) {
    return line.find("<- 0 of 3 bytes: time-out after 2") != std::string::npos;
  });
  ASSERT_NE(at, lines.end()) << Trace();
  const std::vector<std::string> expected = {
      "outcome of read 18-5: failed, GBP_PORTREADERROR: ",
      "GBP> leave GBP mode, sequence 0",
      "GBP< request, sequence 0, read 18-5, block 0, more 1",
      "GBP> leave GBP mode, sequence 2",
      "GBP< leave GBP mode, sequence 2",
  };
  for (const std::string& line : expected) {
    ASSERT_NE(++at, lines.end()) << Trace();
    EXPECT_THAT(*at, HasSubstr(line)) << Trace();
  }
  // The drain set time-outs of its own and the reply's again: each value is said once.
  const std::map<std::string, std::size_t> timeouts = TimeoutsSaid(lines);
  EXPECT_EQ(timeouts.count("2000"), 1u) << Trace();
  for (const auto& [timeout, said] : timeouts) {
    EXPECT_EQ(said, 1u) << "read time-out " << timeout << " ms\n" << Trace();
  }
}

}  // namespace

namespace {

// Every byte of the text belongs to a well-formed UTF-8 sequence.
bool ValidUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return line.find(part) != std::string::npos;
  }));
}

TEST_F(TraceTest, AWholeBackupFitsInABugReportWithOneLineAFrameAndEachOutcome) {
  // Both banks as a phone of the series holds them: ring tones of ten seconds, sounds of two.
  for (int slot = 0; slot < 5; ++slot) {
    const auto seed = static_cast<std::uint8_t>(slot);
    Phone.SetSection({kRings, static_cast<std::uint8_t>(4 + slot)},
                     phonesim::SampleMelody("Ring", 900 + std::size_t(slot) * 2300, seed));
    Phone.SetSection({17, static_cast<std::uint8_t>(2 + slot)},
                     phonesim::SampleMelody("Sound", 300 + std::size_t(slot) * 400, seed));
  }
  {
    TGBPControl link(Settings.LinkTrace());
    ASSERT_EQ(link.InitGBPMode(Line.Port, 0).Code, GBP_NOERROR);
    TBytes destination(GBPSectionCapacity);
    for (const auto& [group, first] : {std::pair{kRings, 4}, std::pair{std::uint8_t{17}, 2}}) {
      for (int item = first; item < first + 5; ++item) {
        const auto section = static_cast<std::uint8_t>(item);
        ASSERT_GT(link.GetSectionSize(group, section).Code, 0);
        ASSERT_GT(link.ReadSection(group, section, destination.data(), GBPSectionCapacity).Code, 0);
      }
    }
    link.CloseGBPMode();
  }
  const std::string trace = Trace();
  const std::vector<std::string> lines = Lines(trace);
  EXPECT_LT(trace.size(), 32u * 1024u);
  EXPECT_TRUE(ValidUtf8(trace));
  // One line for each frame each way, and no hex dump: nothing went wrong.
  const std::size_t frames = Phone.Count(TRequestKind::SizeQuery) +
                             Phone.Count(TRequestKind::ReadBlock) +
                             Phone.Count(TRequestKind::Continue) + Phone.Count(TRequestKind::Leave);
  EXPECT_EQ(CountWith(lines, " GBP> "), frames);
  EXPECT_EQ(CountWith(lines, " GBP< "), frames);
  EXPECT_EQ(CountWith(lines, "  0000  "), 0u) << trace;
  // The outcome of each operation: entering, ten sizes and ten reads (each with its own size
  // query inside), leaving.
  EXPECT_EQ(CountWith(lines, " outcome of "), 1u + 10u + 10u + 1u);
  EXPECT_EQ(CountWith(lines, " outcome of read 18-8: ok, "), 1u);
  // The wait after switching modes is said to be expected, and is no time-out.
  EXPECT_EQ(CountWith(lines, "expected wait of 500 ms"), 1u);
  EXPECT_EQ(CountWith(lines, "time-out after"), 0u) << trace;
}

TEST_F(TraceTest, AGarbledReplyShowsItsBytesAndTheOutcomeInWords) {
  Phone.SetSection({kRings, 4}, phonesim::PatternBytes(900, 4));
  TFault garbage{.Kind = TFaultKind::Garbage,
                 .Request = TRequestKind::SizeQuery,
                 .Bytes = {0x02, 0x00, 0x05, 0xc3, 0x28, 0xff, 0x9b, 0x41}};
  Phone.AddFault(garbage);
  {
    TGBPControl link(Settings.LinkTrace());
    ASSERT_EQ(link.InitGBPMode(Line.Port, 0).Code, GBP_NOERROR);
    EXPECT_LT(link.GetSectionSize(kRings, 4).Code, 0);
    link.CloseGBPMode();
  }
  const std::string trace = Trace();
  EXPECT_TRUE(ValidUtf8(trace));
  // The bytes as they came, in hexadecimal, beside the frame's words.
  EXPECT_THAT(trace, HasSubstr("02 00 05 c3 28 ff 9b 41"));
  EXPECT_THAT(trace, HasSubstr("checksum 9b41 BAD"));
  EXPECT_THAT(trace, ::testing::ContainsRegex(
                         "outcome of size of 18-4: failed, GBP_[A-Z]+: no good reply: none in "
                         "time, or one cut short, too long or unreadable"));
}

}  // namespace
