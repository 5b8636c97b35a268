#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "platform/PosixSerialLine.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "support/LinkTestSupport.h"

namespace {

using namespace linktest;
using namespace std::chrono_literals;
using phonesim::TFault;
using phonesim::TFaultKind;
using phonesim::TRequestKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> AtLines(const phonesim::TPhoneSimulator& phone) {
  std::vector<std::string> lines;
  for (const phonesim::TRequest& request : phone.Requests()) {
    if (request.Kind == TRequestKind::AtLine) {
      lines.push_back(request.AtCommand);
    }
  }
  return lines;
}

// The port is free again: a line of our own can take it.
bool PortIsFree(const std::string& device) {
  auto line = platform::CreateSerialLine();
  return line->Open(phonesim::PortAt(kPort + 1, device));
}

TEST(GBPConnection, AtDialogue_Outcomes) {
  struct TCase {
    const char* Name;
    std::function<void(phonesim::TPhoneSimulator&)> Setup;
    bool FastReplies;
    std::int32_t Result;
    std::vector<std::string> LinesSent;
  };
  const std::vector<std::string> all = {"ATZ", "ATI1", "ATI2", "AT-SGBP"};
  auto reply = [](const char* command, std::string text) {
    return [=](phonesim::TPhoneSimulator& phone) { phone.SetAtReply(command, text); };
  };
  auto fault = [](TFault fault) {
    return [=](phonesim::TPhoneSimulator& phone) { phone.AddFault(fault); };
  };
  const auto at = TRequestKind::AtLine;
  auto silent = [](const char* command) {
    return [=](phonesim::TPhoneSimulator& phone) {
      phone.AddFault(
          {.Kind = TFaultKind::Silent, .Request = TRequestKind::AtLine, .AtCommand = command});
    };
  };
  const TCase cases[] = {
      {"a phone with its own replies, each taking the full read", [](auto&) {}, false, GBP_NOERROR,
       all},
      {"no answer to ATZ goes on", silent("ATZ"), true, GBP_NOERROR, all},
      {"no answer to ATI1", silent("ATI1"), true, GBP_ERRORATRESPONSE, {"ATZ", "ATI1"}},
      {"ATI1 reply of 3 bytes saying OK",
       reply("ATI1", "OK\r"),
       false,
       GBP_ERRORATRESPONSE,
       {"ATZ", "ATI1"}},
      {"ATI1 reply with SONY but no OK",
       reply("ATI1", "\r\nSONY\r\n"),
       true,
       GBP_ERRORATRESPONSE,
       {"ATZ", "ATI1"}},
      {"sony in small letters",
       reply("ATI1", "\r\nsony\r\n\r\nOK\r\n"),
       true,
       GBP_NOTASONYMOBILE,
       {"ATZ", "ATI1"}},
      {"Sony in mixed letters",
       reply("ATI1", "\r\nSony\r\n\r\nOK\r\n"),
       true,
       GBP_NOTASONYMOBILE,
       {"ATZ", "ATI1"}},
      {"another maker",
       reply("ATI1", "\r\nACME 100\r\n\r\nOK\r\n"),
       true,
       GBP_NOTASONYMOBILE,
       {"ATZ", "ATI1"}},
      {"SONY only behind a zero byte",
       reply("ATI1", std::string("\r\nOK\r\n\0SONY", 11)),
       true,
       GBP_NOTASONYMOBILE,
       {"ATZ", "ATI1"}},
      {"no answer to ATI2", silent("ATI2"), true, GBP_ERRORATRESPONSE, {"ATZ", "ATI1", "ATI2"}},
      {"AT-SGBP answered by any 4 bytes", reply("AT-SGBP", "ABCD"), false, GBP_NOERROR, all},
      {"AT-SGBP answered by 3 bytes", reply("AT-SGBP", "OK\r"), false, GBP_ERRORATRESPONSE, all},
      {"ATI1 answered in two pieces, the second 200 ms later",
       fault({.Kind = TFaultKind::InPieces, .Request = at, .AtCommand = "ATI1", .Delay = 200ms}),
       false, GBP_NOERROR, all},
      {"AT-SGBP answered in three pieces",
       fault({.Kind = TFaultKind::InPieces,
              .Request = at,
              .AtCommand = "AT-SGBP",
              .Delay = 100ms,
              .Pieces = 3}),
       false, GBP_NOERROR, all},
      {"each line echoed before its answer",
       [](phonesim::TPhoneSimulator& phone) {
         phone.SetAtReply("ATZ", "ATZ\r\r\n\r\nOK\r\n");
         phone.SetAtReply("ATI1", "ATI1\r\r\n\r\nSONY J\r\n\r\nOK\r\n");
         phone.SetAtReply("ATI2", "ATI2\r\r\n\r\nREV 2\r\n\r\nOK\r\n");
         phone.SetAtReply("AT-SGBP", "AT-SGBP\r\r\n\r\nOK\r\n");
       },
       false, GBP_NOERROR, all},
      {"ERROR to ATZ goes on", reply("ATZ", "\r\nERROR\r\n"), false, GBP_NOERROR, all},
      {"ERROR to ATI2",
       reply("ATI2", "\r\nERROR\r\n"),
       false,
       GBP_ERRORATRESPONSE,
       {"ATZ", "ATI1", "ATI2"}},
      {"OK only inside a line, found in the whole 500 ms", reply("ATI1", "\r\nSONY OK J\r\n"),
       false, GBP_NOERROR, all},
      {"ATI1 answered 1000 ms late, waited for since ATZ was answered",
       fault({.Kind = TFaultKind::Late, .Request = at, .AtCommand = "ATI1", .Delay = 1000ms}),
       false, GBP_NOERROR, all},
      {"ATI1 answered 2500 ms late, past the longest wait",
       fault({.Kind = TFaultKind::Late, .Request = at, .AtCommand = "ATI1", .Delay = 2500ms}),
       false,
       GBP_ERRORATRESPONSE,
       {"ATZ", "ATI1"}},
      {"every reply held 16 ms, as by a USB adapter",
       [](phonesim::TPhoneSimulator& phone) { phone.SetReplyDelay(16ms); }, false, GBP_NOERROR,
       all},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetFastAtReplies(c.FastReplies);
    c.Setup(line.Phone);
    TGBPControl link;
    const auto start = Clock::now();
    EXPECT_EQ(link.InitGBPMode(line.Port, 0).Code, c.Result);
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(AtLines(line.Phone), c.LinesSent);
    EXPECT_EQ(TGBPControlProbe(link).Initialized(), c.Result == GBP_NOERROR);
    if (c.Result != GBP_NOERROR) {
      EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
      EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
      EXPECT_EQ(line.Phone.Count(TRequestKind::Leave), 0u);
    } else {
      EXPECT_TRUE(line.Phone.InGbpMode());
      // The phone checks that this first request came once it had switched modes.
      EXPECT_EQ(link.GetSectionSize(18, 4).Code, GBP_STATUSERROR);  // no such section
    }
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

TEST(GBPConnection, Identify_AsksWhoIsThereAndClosesWithoutEnteringGBPMode) {
  struct TCase {
    const char* Name;
    std::function<void(phonesim::TPhoneSimulator&)> Setup;
    std::int32_t Result;
    std::string Identity;
    std::string Model;
    std::vector<std::string> LinesSent;
  };
  auto reply = [](const char* command, std::string text) {
    return [=](phonesim::TPhoneSimulator& phone) { phone.SetAtReply(command, text); };
  };
  const TCase cases[] = {
      {"a phone of ours",
       [](auto&) {},
       GBP_NOERROR,
       "SONY J-SERIES PHONE",
       "REV 1.0",
       {"ATZ", "ATI1", "ATI2"}},
      {"each line echoed, the model on two lines",
       [](phonesim::TPhoneSimulator& phone) {
         phone.SetAtReply("ATI1", "ATI1\r\r\n\r\n SONY J \r\n\r\nOK\r\n");
         phone.SetAtReply("ATI2", "ATI2\r\r\n\r\nREV 2\r\nJ70\r\n\r\nOK\r\n");
       },
       GBP_NOERROR,
       "SONY J",
       "REV 2 J70",
       {"ATZ", "ATI1", "ATI2"}},
      {"another maker",
       reply("ATI1", "\r\nACME 100\r\n\r\nOK\r\n"),
       GBP_NOTASONYMOBILE,
       "ACME 100",
       "",
       {"ATZ", "ATI1"}},
      {"no answer to ATI1",
       [](phonesim::TPhoneSimulator& phone) {
         phone.AddFault(
             {.Kind = TFaultKind::Silent, .Request = TRequestKind::AtLine, .AtCommand = "ATI1"});
       },
       GBP_ERRORATRESPONSE,
       "",
       "",
       {"ATZ", "ATI1"}},
      {"ERROR to ATI2",
       reply("ATI2", "\r\nERROR\r\n"),
       GBP_ERRORATRESPONSE,
       "SONY J-SERIES PHONE",
       "",
       {"ATZ", "ATI1", "ATI2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    c.Setup(line.Phone);
    TGBPControl link;
    std::string identity = "left over";
    std::string model = "left over";
    EXPECT_EQ(link.Identify(line.Port, identity, model).Code, c.Result);
    EXPECT_EQ(identity, c.Identity);
    EXPECT_EQ(model, c.Model);
    EXPECT_EQ(AtLines(line.Phone), c.LinesSent);
    EXPECT_FALSE(line.Phone.InGbpMode());
    EXPECT_FALSE(TGBPControlProbe(link).Initialized());
    EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

TEST(GBPConnection, Identify_MissingPort_IsPortOpenErrorWithTheSystemsCode) {
  TGBPControl link;
  std::string identity;
  std::string model;
  const TLinkResult asked =
      link.Identify(phonesim::PortAt(kPort, "/nonexistent/ttyUSB6"), identity, model);
  EXPECT_EQ(asked.Code, GBP_PORTOPENERROR);
  EXPECT_EQ(asked.SystemError, static_cast<std::uint32_t>(ENOENT));
}

TEST_F(LinkTest, Identify_WhileInGBPMode_IsAlreadyInitializedAndSendsNothing) {
  Enter();
  const std::size_t before = Phone.Requests().size();
  std::string identity;
  std::string model;
  EXPECT_EQ(Link.Identify(Line.Port, identity, model).Code, GBP_ALREADYINITIALIZED);
  EXPECT_EQ(Phone.Requests().size(), before);
  EXPECT_TRUE(Probe.Initialized());
}

TEST_F(LinkTest, InitGBPMode_Sets115200Raw8N1) {
  Phone.SetLineSpeed(9600);
  Enter();
  const phonesim::TLineSettings settings = Phone.LineSettings();
  EXPECT_EQ(settings.BitsPerSecond, 115200u);
  EXPECT_EQ(settings.DataBits, 8);
  EXPECT_FALSE(settings.Parity);
  EXPECT_FALSE(settings.TwoStopBits);
  EXPECT_FALSE(settings.HardwareFlowControl);
  EXPECT_FALSE(settings.SoftwareFlowControl);
  EXPECT_TRUE(settings.Raw);
  EXPECT_EQ(Probe.Sequence(), 0);
  EXPECT_EQ(Probe.SizeCount(), 0);
}

TEST(GBPConnection, SpeedIndex_PicksFromTheTableAndAbove4KeepsTheSpeed) {
  struct TCase {
    std::uint8_t Index;
    std::uint32_t Expected;
  };
  for (const TCase c : {TCase{1, 57600}, TCase{2, 38400}, TCase{3, 19200}, TCase{4, 9600},
                        TCase{5, 19200}, TCase{255, 19200}}) {
    SCOPED_TRACE(static_cast<int>(c.Index));
    TPhoneOnPort line;
    ASSERT_TRUE(line.Phone.SetLineSpeed(19200));
    TGBPControl link;
    EXPECT_EQ(link.InitGBPMode(line.Port, c.Index).Code, GBP_NOERROR);
    EXPECT_EQ(line.Phone.LineSettings().BitsPerSecond, c.Expected);
  }
}

TEST(GBPConnection, MissingPort_IsPortOpenErrorWithTheSystemsCode) {
  TGBPControl link;
  const TLinkResult entered = link.InitGBPMode(phonesim::PortAt(kPort, "/nonexistent/ttyUSB6"), 0);
  EXPECT_EQ(entered.Code, GBP_PORTOPENERROR);
  EXPECT_EQ(entered.SystemError, static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(platform::SystemErrorText(entered.SystemError).empty());
  EXPECT_FALSE(TGBPControlProbe(link).Initialized());
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
}

TEST_F(LinkTest, PortHeldByAnotherOpen_IsPortOpenErrorAndNothingIsSent) {
  auto holder = platform::CreateSerialLine();
  ASSERT_TRUE(holder->Open(Line.Port));
  const TLinkResult entered = Link.InitGBPMode(Line.Port, 0);
  EXPECT_EQ(entered.Code, GBP_PORTOPENERROR);
  EXPECT_NE(entered.SystemError, 0u);
  EXPECT_FALSE(platform::SystemErrorText(entered.SystemError).empty());
  EXPECT_THAT(Phone.Requests(), IsEmpty());
  // Where the holder could leave a lock file, the report can say whose it is.
  const std::string folder = platform::SystemLockFolder();
  if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0) {
    EXPECT_EQ(entered.SystemError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_EQ(entered.Detail, "held by process " + std::to_string(::getpid()) + " (lock file " +
                                  folder + "/" + platform::LockFileName(Phone.DevicePath()) + ")");
  }
}

TEST_F(LinkTest, InitGBPModeTwice_IsAlreadyInitializedAndThePortStaysUsable) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(100));
  Enter();
  EXPECT_EQ(Link.InitGBPMode(Line.Port, 0).Code, GBP_ALREADYINITIALIZED);
  EXPECT_TRUE(Probe.Initialized());
  EXPECT_EQ(AtLines(Phone).size(), 4u);
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 100);
}

TEST_F(LinkTest, SequenceBit_FlipsOnEveryCompletedExchangeOnly) {
  for (std::uint8_t item = 1; item <= 3; ++item) {
    Phone.SetSection({18, item}, phonesim::PatternBytes(item));
  }
  Enter();
  EXPECT_EQ(Link.GetSectionSize(18, 1).Code, 1);
  EXPECT_EQ(Probe.Sequence(), 2);
  EXPECT_EQ(Link.GetSectionSize(18, 2).Code, 2);
  EXPECT_EQ(Probe.Sequence(), 0);
  Phone.AddFault({.Kind = TFaultKind::Silent});
  EXPECT_EQ(Link.GetSectionSize(18, 3).Code, GBP_PORTREADERROR);
  EXPECT_EQ(Probe.Sequence(), 0);
  // The phone checks that the next request carries the unchanged bit.
  EXPECT_EQ(Link.GetSectionSize(18, 3).Code, 3);
  EXPECT_EQ(Probe.Sequence(), 2);
}

// A size query frame built by hand, for exchanges through Transact itself.
TBytes SizeQuery(std::uint8_t sequence, std::uint8_t group, std::uint8_t item) {
  TGBPHeader head{};
  head[gbp::kOffStart] = gbp::kStartByte;
  head[gbp::kOffCommand] = static_cast<std::uint8_t>(gbp::kCmdRequest + sequence);
  head[gbp::kOffBlock] = gbp::kBlockBase;
  head[gbp::kOffOperation] = gbp::kOpSize;
  head[gbp::kOffGroup] = group;
  head[gbp::kOffItem] = item;
  TBytes frame(GBPReplyCapacity);
  GBPFrame::Build(head, nullptr, frame.data(), 0);
  return frame;
}

TEST_F(LinkTest, Transact_ReadsARemainingLengthOf1024) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(300));
  Phone.AddFault({.Kind = TFaultKind::PaddedReply, .Length = 1024});
  Enter();
  TBytes buffer = SizeQuery(Probe.Sequence(), 18, 4);
  EXPECT_EQ(Probe.Transact(buffer.data(), 14, buffer.data()), 1024);
  EXPECT_EQ(Probe.Sequence(), 2);
  EXPECT_EQ(buffer[gbp::kOffRemaining], 0x04);
  EXPECT_EQ(buffer[gbp::kOffRemaining + 1], 0x00);
  EXPECT_EQ(buffer[gbp::kOffPayload], 300 & 0xff);
  EXPECT_EQ(buffer[gbp::kOffPayload + 1], 300 >> 8);
}

TEST_F(LinkTest, Transact_RemainingLengthAbove1024_Returns0AndDropsTheRest) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(300));
  Phone.AddFault({.Kind = TFaultKind::Oversized, .Length = 1025});
  Enter();
  TBytes buffer = SizeQuery(Probe.Sequence(), 18, 4);
  const TBytes sent = buffer;
  EXPECT_EQ(Probe.Transact(buffer.data(), 14, buffer.data()), 0);
  // Following the phone, which did answer, is the section operations' part, not Transact's.
  EXPECT_EQ(Probe.Sequence(), 0);
  EXPECT_EQ(buffer, sent);
  // The next reply is the phone's answer to the next request, not the oversized one's tail.
  buffer = SizeQuery(gbp::kSequenceBit, 18, 4);
  EXPECT_EQ(Probe.Transact(buffer.data(), 14, buffer.data()), 15);
  EXPECT_EQ(buffer[gbp::kOffPayload], 300 & 0xff);
  EXPECT_EQ(buffer[gbp::kOffPayload + 1], 300 >> 8);
}

TEST_F(LinkTest, ShortReply_IsPortReadErrorAndNothingIsCached) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(300));
  Enter();
  std::uint8_t sequence = 0;
  for (const std::size_t keep : {1u, 2u, 3u, 8u, 17u}) {
    SCOPED_TRACE(keep);
    Phone.AddFault({.Kind = TFaultKind::ShortReply, .Keep = keep});
    const auto start = Clock::now();
    EXPECT_EQ(Link.GetSectionSize(18, 4).Code, GBP_PORTREADERROR);
    EXPECT_LT(Clock::now() - start, kNoHang);
    // The phone answered, if not whole: it waits for the other sequence bit now.
    sequence ^= gbp::kSequenceBit;
    EXPECT_EQ(Probe.Sequence(), sequence);
    EXPECT_EQ(Probe.SizeCount(), 0);
  }
  EXPECT_EQ(Link.GetSectionSize(18, 4).Code, 300);
}

TEST_F(LinkTest, CloseGBPMode_SendsLeaveFrameAndClosesThePort) {
  Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
  Enter();
  ASSERT_EQ(Link.GetSectionSize(18, 4).Code, 10);
  EXPECT_EQ(Link.CloseGBPMode(), GBP_NOERROR);
  const std::vector<phonesim::TRequest> requests = Phone.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Kind, TRequestKind::Leave);
  EXPECT_THAT(requests.back().Bytes, ElementsAre(0x02, 0x00, 0x03, 0x4a, 0xff, 0xb6));
  EXPECT_FALSE(Phone.InGbpMode());
  EXPECT_TRUE(PortIsFree(Phone.DevicePath()));
  EXPECT_EQ(Link.GetSectionSize(18, 5).Code, GBP_NOTINITIALIZED);
}

TEST_F(LinkTest, CloseGBPMode_SilentPhone_StillClosesAndSucceeds) {
  Enter();
  Phone.AddFault({.Kind = TFaultKind::Silent, .Request = TRequestKind::Leave});
  const auto start = Clock::now();
  EXPECT_EQ(Link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_TRUE(PortIsFree(Phone.DevicePath()));
}

TEST_F(LinkTest, CloseGBPMode_NewObject_SendsNothing) {
  EXPECT_EQ(Link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_THAT(Phone.Requests(), IsEmpty());
}

TEST_F(LinkTest, FreeingALinkInGBPMode_ReleasesThePort) {
  {
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(Line.Port, 0).Code, GBP_NOERROR);
    EXPECT_FALSE(PortIsFree(Phone.DevicePath()));
  }
  EXPECT_TRUE(PortIsFree(Phone.DevicePath()));
}

TEST(GBPConnection, HangUp_EndsTheExchangeWithAPortError) {
  struct TCase {
    const char* Name;
    bool BeforeTheRequest;
    std::int32_t Result;
  };
  for (const TCase c : {TCase{"hung up instead of answering", false, GBP_PORTREADERROR},
                        TCase{"hung up before the request", true, GBP_PORTWRITEERROR}}) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    if (c.BeforeTheRequest) {
      line.Phone.HangUp();
    } else {
      line.Phone.AddFault({.Kind = TFaultKind::HangUp});
    }
    const auto start = Clock::now();
    EXPECT_EQ(link.GetSectionSize(18, 4).Code, c.Result);
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

// Ctrl-C while the phone takes its time over a block: the read ends as interrupted without
// waiting out its time-out, and leaving GBP mode still reaches the phone although the stop
// request stays pending (the run is ending).
TEST(GBPConnection, StopRequest_DuringARead_IsInterruptedAndGBPModeIsStillLeft) {
  struct sigaction recordStop {};
  recordStop.sa_handler = [](int signal) { platform::RequestStop(signal); };
  sigemptyset(&recordStop.sa_mask);
  recordStop.sa_flags = 0;  // no SA_RESTART, as the command line installs it
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR2, &recordStop, &previous), 0);
  struct TCase {
    const char* Name;
    bool SignalTheReader;  // else the signal went to another thread: only the request is seen
  };
  for (const TCase c : {TCase{"signal to the waiting thread", true},
                        TCase{"request seen without a signal", false}}) {
    SCOPED_TRACE(c.Name);
    platform::ClearStopRequest();
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
    // The second block is never answered: only the stop can end its wait early.
    line.Phone.AddFault(
        {.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock, .Skip = 1});
    std::promise<void> secondBlockAsked;
    line.Phone.SetObserver([&, asked = false](const phonesim::TRequest& request) mutable {
      if (request.Kind == TRequestKind::ReadBlock && request.Block == 0x81 && !asked) {
        asked = true;
        secondBlockAsked.set_value();
      }
    });
    TGBPControl link;
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    const pthread_t reader = ::pthread_self();
    Clock::time_point stopped{};
    std::thread stopper([&] {
      if (secondBlockAsked.get_future().wait_for(kNoHang) != std::future_status::ready) {
        return;
      }
      std::this_thread::sleep_for(100ms);
      stopped = Clock::now();
      if (c.SignalTheReader) {
        ::pthread_kill(reader, SIGUSR2);
      } else {
        platform::RequestStop(SIGINT);
      }
    });
    TBytes destination = Untouched(3000);
    const std::int32_t result = link.ReadSection(18, 4, destination.data(), 3000).Code;
    const auto ended = Clock::now();
    stopper.join();
    EXPECT_EQ(result, GBP_INTERRUPTED);
    EXPECT_TRUE(platform::StopRequested());
    // Well before the reply's 2000 ms time-out, which a wait that missed the stop would take.
    EXPECT_LT(ended - stopped, 1500ms);

    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_EQ(line.Phone.Count(TRequestKind::Leave), 1u);
    EXPECT_FALSE(line.Phone.InGbpMode());
    EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
  platform::ClearStopRequest();
  ::sigaction(SIGUSR2, &previous, nullptr);
}

// Ctrl-C while the phone is silent in the AT dialogue: the link ends as interrupted, sends no
// further line and leaves the port free; the phone never entered GBP mode, so nothing is left.
TEST(GBPConnection, StopRequest_InTheAtDialogue_IsInterruptedAndThePortFree) {
  platform::ClearStopRequest();
  TPhoneOnPort line;
  line.Phone.AddFault(
      {.Kind = TFaultKind::Silent, .Request = TRequestKind::AtLine, .AtCommand = "ATI1"});
  line.Phone.SetObserver([](const phonesim::TRequest& request) {
    if (request.AtCommand == "ATI1") {
      platform::RequestStop(SIGTERM);
    }
  });
  TGBPControl link;
  EXPECT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_INTERRUPTED);
  EXPECT_FALSE(TGBPControlProbe(link).Initialized());
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_EQ(AtLines(line.Phone), (std::vector<std::string>{"ATZ", "ATI1"}));
  EXPECT_EQ(line.Phone.Count(TRequestKind::Leave), 0u);
  EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
  platform::ClearStopRequest();
}

// What the phone received, in order: "ATZ" for an AT line, "leave 0x48" for a leave frame, the
// kind's name for other frames.
std::vector<std::string> Received(const phonesim::TPhoneSimulator& phone) {
  std::vector<std::string> seen;
  for (const phonesim::TRequest& request : phone.Requests()) {
    if (request.Kind == TRequestKind::AtLine) {
      seen.push_back(request.AtCommand);
    } else if (request.Kind == TRequestKind::Leave) {
      seen.push_back(request.Command == gbp::kCmdLeave ? "leave 0x48" : "leave 0x4a");
    } else {
      seen.push_back("frame");
    }
  }
  return seen;
}

// The waits of an entry into GBP mode on a phone that answers at once, for comparing.
std::uint64_t NormalEntryWaits() {
  TPhoneOnPort line;
  auto waits = std::make_shared<TWaitRecorder>();
  TGBPControl link(waits);
  EXPECT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  return waits->WaitedMs;
}

// A run that ended without leaving GBP mode (killed, its terminal closed) leaves the phone
// deaf to AT lines, with either sequence bit expected. The next entry hears nothing, leaves
// GBP mode with one bit and then the other, and holds the dialogue again, within 1.5 s of
// waiting more than an entry on a phone that was ready.
TEST(GBPConnection, Entry_PhoneLeftInGBPMode_IsTakenOutAndEntered) {
  struct TCase {
    const char* Name;
    std::uint8_t Expected;
    std::chrono::milliseconds LeaveAnswerLate;
    std::vector<std::string> Received;
  };
  const std::vector<std::string> dialogue = {"ATZ", "ATI1", "ATI2", "AT-SGBP"};
  auto with = [&](std::vector<std::string> start) {
    start.insert(start.end(), dialogue.begin(), dialogue.end());
    return start;
  };
  const TCase cases[] = {
      {"expecting bit 0", 0, 0ms, with({"ATZ", "ATI1", "leave 0x48"})},
      {"expecting bit 2", 2, 0ms, with({"ATZ", "ATI1", "leave 0x48", "leave 0x4a"})},
      // The answer to the first leave comes while the second is awaited; the phone, in AT mode
      // by then, takes the second for no line of its own.
      {"answering the leave 700 ms late", 0, 700ms,
       with({"ATZ", "ATI1", "leave 0x48", "leave 0x4a"})},
  };
  const std::uint64_t normal = NormalEntryWaits();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
    line.Phone.StartInGbpMode(c.Expected);
    if (c.LeaveAnswerLate > 0ms) {
      line.Phone.AddFault(
          {.Kind = TFaultKind::Late, .Request = TRequestKind::Leave, .Delay = c.LeaveAnswerLate});
    }
    auto waits = std::make_shared<TWaitRecorder>();
    TGBPControl link(waits);
    const TLinkResult entered = link.InitGBPMode(line.Port, 0);
    ASSERT_EQ(entered.Code, GBP_NOERROR);
    EXPECT_TRUE(entered.BroughtBack);
    EXPECT_EQ(Received(line.Phone), c.Received);
    EXPECT_LE(waits->WaitedMs, normal + 1500);
    EXPECT_EQ(link.GetSectionSize(18, 4).Code, 10);
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_FALSE(line.Phone.InGbpMode());
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
}

// A phone that is off gets today's dialogue and one round of leave frames more, and the same
// result; one that was ready is neither sent a leave frame nor told it was brought back.
TEST(GBPConnection, Entry_PhoneThatIsOff_CostsOneLeaveRoundMore) {
  {
    TPhoneOnPort line;
    line.Phone.AddFault({.Kind = TFaultKind::FallSilent, .Request = TRequestKind::AtLine});
    auto waits = std::make_shared<TWaitRecorder>();
    TGBPControl link(waits);
    const TLinkResult entered = link.InitGBPMode(line.Port, 0);
    EXPECT_EQ(entered.Code, GBP_ERRORATRESPONSE);
    EXPECT_FALSE(entered.BroughtBack);
    EXPECT_FALSE(entered.AnsweredLate);
    EXPECT_EQ(Received(line.Phone),
              (std::vector<std::string>{"ATZ", "ATI1", "leave 0x48", "leave 0x4a"}));
    // Two AT lines of 500 ms, then two leave frames of 500 ms.
    EXPECT_LE(waits->WaitedMs, 2000u);
    EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
  }
  {
    TPhoneOnPort line;
    TGBPControl link;
    const TLinkResult entered = link.InitGBPMode(line.Port, 0);
    ASSERT_EQ(entered.Code, GBP_NOERROR);
    EXPECT_FALSE(entered.BroughtBack);
    EXPECT_EQ(line.Phone.Count(TRequestKind::Leave), 0u);
  }
}

// A phone whose every answer, AT and GBP, comes 600 ms late is no foreign phone: each answer is
// read for its own line. One that answers only after the longest wait is told as slow.
TEST(GBPConnection, Entry_SlowPhone_IsWaitedForAndOneTooSlowIsToldSo) {
  {
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
    line.Phone.SetReplyDelay(600ms);
    TGBPControl link;
    const TLinkResult entered = link.InitGBPMode(line.Port, 0);
    ASSERT_EQ(entered.Code, GBP_NOERROR);
    EXPECT_FALSE(entered.BroughtBack);
    EXPECT_EQ(link.GetSectionSize(18, 4).Code, 10);
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_FALSE(line.Phone.InGbpMode());
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
  {
    TPhoneOnPort line;
    line.Phone.SetReplyDelay(1700ms);
    TGBPControl link;
    const TLinkResult entered = link.InitGBPMode(line.Port, 0);
    EXPECT_EQ(entered.Code, GBP_ERRORATRESPONSE);
    EXPECT_TRUE(entered.AnsweredLate);
    EXPECT_FALSE(entered.BroughtBack);
    EXPECT_TRUE(PortIsFree(line.Phone.DevicePath()));
  }
}

// A stop while the phone takes its time over a reply: the reply that completes while the line
// is drained, or comes while the leave's answer is awaited, moves the sequence bit on, and the
// phone is left in AT mode; the stop's waits stay within 600 ms on a phone that answers and
// 1000 ms on one that does not.
TEST(GBPConnection, StopRequest_LeavesInStepWithThePhoneWithinItsTime) {
  struct TCase {
    const char* Name;
    std::optional<std::chrono::milliseconds> Late;  // none: the phone falls silent
    std::size_t Leaves;
    bool LeftGbpMode;
    std::uint64_t MostWaitedMs;
  };
  const TCase cases[] = {
      {"reply completes in the drain", 100ms, 1, true, 600},
      {"reply comes while the leave's answer is awaited", 400ms, 2, true, 600},
      {"phone fell silent", std::nullopt, 1, false, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::ClearStopRequest();
    TPhoneOnPort line;
    line.Phone.SetSection({18, 4}, phonesim::PatternBytes(3000));
    if (c.Late) {
      line.Phone.AddFault({.Kind = TFaultKind::Late,
                           .Request = TRequestKind::ReadBlock,
                           .Skip = 1,
                           .Delay = *c.Late});
    } else {
      line.Phone.AddFault(
          {.Kind = TFaultKind::FallSilent, .Request = TRequestKind::ReadBlock, .Skip = 1});
    }
    line.Phone.SetObserver([](const phonesim::TRequest& request) {
      if (request.Kind == TRequestKind::ReadBlock && request.Block == 0x81) {
        platform::RequestStop(SIGINT);
      }
    });
    auto waits = std::make_shared<TWaitRecorder>();
    TGBPControl link(waits);
    ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
    TBytes destination = Untouched(3000);
    EXPECT_EQ(link.ReadSection(18, 4, destination.data(), 3000).Code, GBP_INTERRUPTED);
    const std::uint64_t before = waits->WaitedMs;
    EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    EXPECT_LE(waits->WaitedMs - before, c.MostWaitedMs);
    EXPECT_EQ(line.Phone.Count(TRequestKind::Leave), c.Leaves);
    EXPECT_EQ(line.Phone.InGbpMode(), !c.LeftGbpMode);
    EXPECT_THAT(line.Phone.Violations(), IsEmpty());
  }
  platform::ClearStopRequest();
}

// A phone that falls silent in the middle of a run is told within 3.5 s of waiting after its
// last answer: the reply's 2000 ms, the leave's 500 ms and two AT lines of 500 ms; the fresh
// stay sends no leave rounds of an entry, and nothing is sent once it is told.
TEST(GBPConnection, PhoneFallingSilentInARun_IsToldWithin3500msAndSentNothingMore) {
  TPhoneOnPort line;
  line.Phone.SetSection({18, 4}, phonesim::PatternBytes(10));
  line.Phone.SetSection({18, 5}, phonesim::PatternBytes(10));
  auto waits = std::make_shared<TWaitRecorder>();
  TGBPControl link(waits);
  ASSERT_EQ(link.InitGBPMode(line.Port, 0).Code, GBP_NOERROR);
  ASSERT_EQ(link.GetSectionSize(18, 4).Code, 10);
  line.Phone.AddFault({.Kind = TFaultKind::FallSilent});
  line.Phone.ClearRequests();
  const std::uint64_t lastAnswer = waits->WaitedMs;
  EXPECT_EQ(link.GetSectionSize(18, 5).Code, GBP_PORTREADERROR);
  const TLinkResult again = link.ReenterGBPMode();
  EXPECT_LT(again.Code, 0);
  EXPECT_EQ(again.Failure, TLinkFailure::Silent);
  EXPECT_TRUE(TGBPControlProbe(link).FellSilent());
  EXPECT_LE(waits->WaitedMs - lastAnswer, 3500u);
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_EQ(Received(line.Phone), (std::vector<std::string>{"frame", "leave 0x4a", "ATZ", "ATI1"}));
}

}  // namespace
