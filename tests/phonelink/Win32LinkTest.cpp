// The core on Windows: the phone link, the bank transfers and the Win32 serial line under
// Wine, against phones that run natively on pseudo-terminals linked as COM ports of the Wine
// prefix. run-link-tests.sh starts the phones and tells this program their ports and folders.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "form/BankTransfers.h"
#include "phonelink/GBPUnit.h"
#include "platform/SerialLine.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "slots/MelodyRecord.h"
#include "slots/SlotBanks.h"
#include "support/FakeWindow.h"
#include "support/GBPControlProbe.h"
#include "support/MelodyRecords.h"
#include "support/SectionFiles.h"

namespace {

using records::RecordOfEveryByte;
using sectionfiles::ReadFileBytes;
using sectionfiles::SectionFile;
using sectionfiles::WriteFileBytes;
using TBytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: the slowest case, a line that goes away, takes two 2-second reads.
constexpr auto kNoHang = std::chrono::seconds(20);

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::int32_t PortOf(const char* name) {
  return std::atoi(Environment(name).c_str());
}

std::string PortName(std::int32_t port) {
  return "COM" + std::to_string(port);
}

class TFakeGauge : public TGauge {
 public:
  int Progress() const override { return FProgress; }
  void SetProgress(int progress) override { FProgress = progress; }
  void SetForeColor(TColor) override {}
  void SetVisible(bool visible) override { FVisible = visible; }
  void Update() override {}

  int FProgress = 0;
  bool FVisible = false;
};

class TFakePortBox : public TPortBox {
 public:
  explicit TFakePortBox(int itemIndex) : FItemIndex(itemIndex) {}
  int ItemIndex() const override { return FItemIndex; }

 private:
  int FItemIndex;
};

// The ports and folders that run-link-tests.sh hands over.
class Win32LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sony = PortOf("TONVALE_PORT_SONY");
    HighSony = PortOf("TONVALE_PORT_SONY_ABOVE_9");
    MixedCase = PortOf("TONVALE_PORT_MIXED_CASE_SONY");
    SilentAti1 = PortOf("TONVALE_PORT_SILENT_ATI1");
    ErrorAti2 = PortOf("TONVALE_PORT_ERROR_ATI2");
    HangUpAtSize = PortOf("TONVALE_PORT_HANG_UP_AT_SIZE");
    Absent = PortOf("TONVALE_PORT_ABSENT");
    XoffSize = PortOf("TONVALE_PORT_XOFF_SIZE");
    SeedDir = Environment("TONVALE_SEED_DIR");
    ExpectDir = Environment("TONVALE_EXPECT_DIR");
    XoffSeedDir = Environment("TONVALE_XOFF_SEED_DIR");
    ASSERT_TRUE(Sony >= 1 && Sony <= 4 && HighSony > 9 && MixedCase > 0 && SilentAti1 > 0 &&
                ErrorAti2 > 0 && HangUpAtSize > 0 && Absent > 0 && XoffSize > 0 &&
                !SeedDir.empty() && !ExpectDir.empty() && !XoffSeedDir.empty())
        << "run through run-link-tests.sh, which starts the phones and names their ports";
  }

  // What the phone holds now: what an earlier upload wrote, or what it started with.
  TBytes PhoneSection(std::uint8_t group, int item) const {
    return sectionfiles::PhoneSection(SeedDir, ExpectDir, group, item);
  }

  // The Sony phone's line as the link sets it for AT lines, with nothing waiting on it.
  void OpenForAtLines(platform::TSerialLine& line, std::uint32_t readTimeoutMs) const {
    ASSERT_TRUE(line.Open(platform::ComPort(Sony))) << "error " << line.LastError();
    platform::TCommState state;
    ASSERT_TRUE(line.GetState(state)) << "error " << line.LastError();
    state.BaudRate = 115200;
    state.Flags |= platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
    ASSERT_TRUE(line.SetState(state)) << "error " << line.LastError();
    line.DiscardInput();
    ASSERT_TRUE(line.SetReadTimeout(readTimeoutMs)) << "error " << line.LastError();
  }

  std::int32_t Sony = 0;
  std::int32_t HighSony = 0;
  std::int32_t MixedCase = 0;
  std::int32_t SilentAti1 = 0;
  std::int32_t ErrorAti2 = 0;
  std::int32_t HangUpAtSize = 0;
  std::int32_t Absent = 0;
  std::int32_t XoffSize = 0;
  std::string SeedDir;
  std::string ExpectDir;
  std::string XoffSeedDir;
};

TEST_F(Win32LinkTest, InitGBPMode_GivesEachOutcomeOfTheDialogue) {
  struct TCase {
    const char* Phone;
    std::int32_t Port;
    std::int32_t Result;
  };
  const TCase cases[] = {
      {"a Sony phone", Sony, GBP_NOERROR},
      {"a Sony phone above COM9", HighSony, GBP_NOERROR},
      {"\"Sony\" not in capitals", MixedCase, GBP_NOTASONYMOBILE},
      {"silent after ATZ", SilentAti1, GBP_ERRORATRESPONSE},
      {"ATI2 answered ERROR", ErrorAti2, GBP_ERRORATRESPONSE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Phone);
    const auto start = Clock::now();
    {
      TGBPControl link;
      EXPECT_EQ(link.InitGBPMode(platform::ComPort(c.Port), 0).Code, c.Result);
      EXPECT_EQ(TGBPControlProbe(link).Initialized(), c.Result == GBP_NOERROR);
      EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
    }
    EXPECT_LT(Clock::now() - start, kNoHang);
  }
}

TEST_F(Win32LinkTest, LineThatGoesAwayInGBPMode_FailsTheReadAndDoesNotHang) {
  const auto start = Clock::now();
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(platform::ComPort(HangUpAtSize), 0).Code, GBP_NOERROR);
  EXPECT_EQ(link.GetSectionSize(18, 4).Code, GBP_PORTREADERROR);
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_LT(Clock::now() - start, kNoHang);
}

TEST_F(Win32LinkTest, InitGBPMode_PortThatDoesNotExist_GivesTheSystemsReason) {
  TGBPControl link;
  const TLinkResult entered = link.InitGBPMode(platform::ComPort(Absent), 0);
  EXPECT_EQ(entered.Code, GBP_PORTOPENERROR);
  EXPECT_EQ(entered.SystemError, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(platform::SystemErrorText(entered.SystemError).empty());
  EXPECT_FALSE(TGBPControlProbe(link).Initialized());
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
}

// The phone's port starts as a fresh terminal has it, with XON/XOFF on. The size reply of its
// 5000-byte section is 88 13 00 00: a line that took 13 hex for XOFF would stop sending, and
// every later request would fail.
TEST_F(Win32LinkTest, SizeReplyCarryingTheXoffByte_GetsThroughAndTheLineGoesOn) {
  const auto start = Clock::now();
  const TBytes section = ReadFileBytes(std::filesystem::path(XoffSeedDir) / SectionFile(18, 4));
  ASSERT_EQ(section.size(), 0x1388u);
  TGBPControl link;
  ASSERT_EQ(link.InitGBPMode(platform::ComPort(XoffSize), 0).Code, GBP_NOERROR);
  EXPECT_EQ(link.GetSectionSize(18, 4).Code, 0x1388);
  TBytes read(SlotCapacity, 0xee);
  EXPECT_EQ(link.ReadSection(18, 4, read.data(), SlotCapacity).Code, 0x1388);
  EXPECT_EQ(TBytes(read.begin(), read.begin() + 0x1388), section);
  EXPECT_GT(link.GetSectionSize(18, 5).Code, 0);
  EXPECT_EQ(link.CloseGBPMode(), GBP_NOERROR);
  EXPECT_LT(Clock::now() - start, kNoHang);
}

// What another program may have left on the port: every handshake, parity checking, null
// stripping, error replacement, abort on error, DTR and RTS under handshake, and its own XON
// character.
bool LeaveHandshakesOn(std::int32_t port, bool on) {
  const std::string name = "\\\\.\\" + PortName(port);
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  bool done = GetCommState(handle, &dcb) != 0;
  if (done) {
    dcb.fParity = on;
    dcb.fOutxCtsFlow = on;
    dcb.fOutxDsrFlow = on;
    dcb.fDsrSensitivity = on;
    dcb.fOutX = on;
    dcb.fInX = on;
    dcb.fNull = on;
    dcb.fErrorChar = on;
    dcb.fAbortOnError = on;
    dcb.fDtrControl = on ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.XonChar = on ? 0x12 : 0x11;
    done = SetCommState(handle, &dcb) != 0;
  }
  CloseHandle(handle);
  return done;
}

bool PortState(std::int32_t port, DCB& dcb) {
  const std::string name = "\\\\.\\" + PortName(port);
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  const bool done = GetCommState(handle, &dcb) != 0;
  CloseHandle(handle);
  return done;
}

TEST_F(Win32LinkTest, SerialLine_SetState_MakesTheLineBinaryAndKeepsTheRest) {
  ASSERT_TRUE(LeaveHandshakesOn(Sony, true));
  struct TRestore {
    std::int32_t Port;
    ~TRestore() { EXPECT_TRUE(LeaveHandshakesOn(Port, false)); }
  } restore{Sony};
  DCB left{};
  ASSERT_TRUE(PortState(Sony, left));
  // What this system keeps of them on a port (Wine: the flow control and the XON character);
  // the line clears every flag all the same.
  ASSERT_TRUE(left.fOutxCtsFlow && left.fOutX && left.fInX && left.XonChar == 0x12)
      << "the leftovers did not take";

  constexpr std::uint32_t kLines = platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
  for (const std::uint32_t speed : {9600u, 57600u, 115200u}) {
    SCOPED_TRACE(speed);
    const std::unique_ptr<platform::TSerialLine> line = platform::CreateSerialLine();
    ASSERT_TRUE(line->Open(platform::ComPort(Sony))) << "error " << line->LastError();
    platform::TCommState wanted;
    ASSERT_TRUE(line->GetState(wanted)) << "error " << line->LastError();
    EXPECT_EQ(wanted.DCBlength, 28u);
    wanted.BaudRate = speed;
    wanted.ByteSize = 8;
    wanted.Parity = 0;
    wanted.StopBits = 0;
    wanted.Flags |= kLines;
    ASSERT_TRUE(line->SetState(wanted)) << "error " << line->LastError();
    line->Close();

    DCB after{};
    ASSERT_TRUE(PortState(Sony, after));
    EXPECT_EQ(after.BaudRate, speed);
    EXPECT_EQ(after.ByteSize, 8);
    EXPECT_EQ(after.Parity, NOPARITY);
    EXPECT_EQ(after.StopBits, ONESTOPBIT);
    EXPECT_TRUE(after.fBinary);
    EXPECT_FALSE(after.fParity);
    EXPECT_FALSE(after.fOutxCtsFlow);
    EXPECT_FALSE(after.fOutxDsrFlow);
    EXPECT_FALSE(after.fDsrSensitivity);
    EXPECT_FALSE(after.fOutX);
    EXPECT_FALSE(after.fInX);
    EXPECT_FALSE(after.fNull);
    EXPECT_FALSE(after.fErrorChar);
    EXPECT_FALSE(after.fAbortOnError);
    EXPECT_EQ(after.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(after.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    // What the line does not set stays as the port had it.
    EXPECT_EQ(after.XonChar, left.XonChar);
    EXPECT_EQ(after.XoffChar, left.XoffChar);
    EXPECT_EQ(after.EofChar, left.EofChar);
    EXPECT_EQ(after.EvtChar, left.EvtChar);
    ASSERT_TRUE(LeaveHandshakesOn(Sony, true));
  }
}

// The hook itself asks the phone: the read can only end well if it is called while it waits.
TEST_F(Win32LinkTest, SerialLine_ReadWaitingForBytes_CallsTheHookUntilTheyCome) {
  const std::unique_ptr<platform::TSerialLine> line = platform::CreateSerialLine();
  ASSERT_NO_FATAL_FAILURE(OpenForAtLines(*line, 60000));
  int calls = 0;
  line->SetWaitHook([&] {
    if (++calls == 3) {
      static constexpr char kLine[] = "ATZ\r\n";
      std::size_t written = 0;
      EXPECT_TRUE(
          line->Write(reinterpret_cast<const std::uint8_t*>(kLine), sizeof kLine - 1, written));
    }
  });
  // The phone pads each AT reply to 255 bytes.
  std::uint8_t reply[255] = {};
  std::size_t got = 0;
  const auto start = Clock::now();
  EXPECT_TRUE(line->Read(reply, sizeof reply, got)) << "error " << line->LastError();
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(got, sizeof reply);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(reply), got).find("OK"), std::string::npos);
  EXPECT_GE(calls, 3);
  line->SetWaitHook(nullptr);
  line->Close();
}

// The hook may use up the read's time; what came by then is still taken, by one more read.
TEST_F(Win32LinkTest, SerialLine_HookUsingUpTheReadTime_StillTakesWhatCame) {
  constexpr std::uint32_t kTotalMs = 200;
  const std::unique_ptr<platform::TSerialLine> line = platform::CreateSerialLine();
  ASSERT_NO_FATAL_FAILURE(OpenForAtLines(*line, kTotalMs));
  // The phone pads each AT reply to 255 bytes.
  std::uint8_t reply[255] = {};
  std::size_t pending = 0;
  int calls = 0;
  line->SetWaitHook([&] {
    if (++calls != 1) {
      return;
    }
    // The read began before the hook was called: its time is up a total after now, at the latest.
    const auto readTimeUp = Clock::now() + std::chrono::milliseconds(kTotalMs);
    static constexpr char kLine[] = "ATZ\r\n";
    std::size_t written = 0;
    EXPECT_TRUE(
        line->Write(reinterpret_cast<const std::uint8_t*>(kLine), sizeof kLine - 1, written));
    // Back only once the whole reply waits and the read's time is up.
    const auto limit = Clock::now() + kNoHang;
    while (Clock::now() < limit &&
           (Clock::now() < readTimeUp || !line->PendingInput(pending) || pending < sizeof reply)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::size_t got = 0;
  EXPECT_TRUE(line->Read(reply, sizeof reply, got)) << "error " << line->LastError();
  ASSERT_GE(pending, sizeof reply) << "the phone's reply never came";
  EXPECT_EQ(got, sizeof reply);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(reply), got).find("OK"), std::string::npos);
  line->SetWaitHook(nullptr);
  line->Close();
}

// A total time of 0 returns at once with what is there, as on POSIX (all-zero time-outs would
// never return); a stop request ends a long wait at once with an error of its own.
TEST_F(Win32LinkTest, SerialLine_ReadOnASilentLine_EndsEmptyAfterItsTotalTime) {
  struct TCase {
    const char* Name;
    std::uint32_t TotalMs;
    bool Stop;
  };
  for (const TCase c : {TCase{"200 ms", 200, false}, TCase{"0 ms: at once", 0, false},
                        TCase{"a minute, cut short by a stop request", 60000, true}}) {
    SCOPED_TRACE(c.Name);
    platform::ClearStopRequest();
    const std::unique_ptr<platform::TSerialLine> line = platform::CreateSerialLine();
    ASSERT_TRUE(line->Open(platform::ComPort(Sony))) << "error " << line->LastError();
    line->DiscardInput();
    ASSERT_TRUE(line->SetReadTimeout(c.TotalMs)) << "error " << line->LastError();
    std::thread stop;
    std::atomic<bool> waiting{false};
    if (c.Stop) {
      // Once the read waits: a stop before it would end it at once as well.
      line->SetWaitHook([&waiting] { waiting = true; });
      stop = std::thread([&waiting] {
        const auto deadline = Clock::now() + kNoHang;
        while (!waiting && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform::RequestStop(SIGINT);
      });
    }
    std::uint8_t buffer[16] = {};
    std::size_t got = 99;
    const auto start = Clock::now();
    const bool read = line->Read(buffer, sizeof buffer, got);
    EXPECT_LT(Clock::now() - start, kNoHang);
    if (stop.joinable()) {
      stop.join();
    }
    EXPECT_EQ(got, 0u);
    if (c.Stop) {
      EXPECT_FALSE(read);
      EXPECT_EQ(line->LastError(), static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
    } else {
      EXPECT_TRUE(read) << "error " << line->LastError();
    }
    line->SetWaitHook(nullptr);
    line->Close();
  }
  platform::ClearStopRequest();
}

struct TBankCase {
  const char* Name;
  const TBankDescriptor* Bank;
};

class Win32BankTest : public Win32LinkTest, public ::testing::WithParamInterface<TBankCase> {
 protected:
  void Download(const TBankDescriptor& bank) {
    TFakePortBox portBox(Sony - 1);
    TTransferWindow window{Boxes, Gauge, portBox};
    DownloadBank(State, State.Bank(bank), window);
  }
  void Upload(const TBankDescriptor& bank) {
    TFakePortBox portBox(Sony - 1);
    TTransferWindow window{Boxes, Gauge, portBox};
    UploadBank(State, State.Bank(bank), window);
  }
  void ExpectSlotsHoldThePhonesSections(const TBankDescriptor& bank) {
    for (int slot = 0; slot < SlotsPerBank; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      const TBytes section = PhoneSection(bank.Group, bank.FirstItem + slot);
      ASSERT_FALSE(section.empty());
      const TSlotBank& slots = State.Bank(bank);
      ASSERT_EQ(slots.Size(slot), static_cast<std::int32_t>(section.size()));
      EXPECT_EQ(TBytes(slots.Data(slot).begin(),
                       slots.Data(slot).begin() + static_cast<std::ptrdiff_t>(section.size())),
                section);
      std::vector<std::uint8_t> buffer(SlotCapacity, 0);
      std::memcpy(buffer.data(), section.data(), section.size());
      EXPECT_EQ(slots.Edits[slot]->Text(), GetMelodyName(buffer.data()));
      EXPECT_FALSE(slots.Changed(slot));
    }
  }

  TProgramState State;
  fakes::TFakeEditLists Edits{State};
  fakes::TFakeMessageBoxes Boxes;
  TFakeGauge Gauge;
};

TEST_P(Win32BankTest, DownloadBank_BringsEverySectionByteExact) {
  const TBankDescriptor& bank = *GetParam().Bank;
  Download(bank);
  EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text;
  EXPECT_EQ(Gauge.FProgress, SlotsPerBank);
  EXPECT_FALSE(Gauge.FVisible);
  ExpectSlotsHoldThePhonesSections(bank);
}

TEST_P(Win32BankTest, UploadBank_WritesTheChangedSlotsByteExact) {
  const TBankDescriptor& bank = *GetParam().Bank;
  Download(bank);
  ASSERT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text;

  // Slot 1 becomes small, slot 3 close to the largest size a slot takes.
  const TBytes records[] = {RecordOfEveryByte(u"Новый звонок", 1234, bank.Group),
                            RecordOfEveryByte(u"Long one", SlotCapacity - 10, bank.Group)};
  const int slots[] = {1, 3};
  for (int i = 0; i < 2; ++i) {
    const int slot = slots[i];
    State.Bank(bank).TakeFile(slot, records[i]);
  }
  Upload(bank);
  EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(State.Bank(bank).Changed(slots[i]));
    // The phone checks on its side, when it stops, that it holds exactly these.
    WriteFileBytes(
        std::filesystem::path(ExpectDir) / SectionFile(bank.Group, bank.FirstItem + slots[i]),
        records[i]);
  }

  fakes::ClearBanks(State);
  Download(bank);
  EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text;
  ExpectSlotsHoldThePhonesSections(bank);
}

INSTANTIATE_TEST_SUITE_P(Banks, Win32BankTest,
                         ::testing::Values(TBankCase{"Rings", &RingBank},
                                           TBankCase{"Sounds", &SoundBank}),
                         [](const ::testing::TestParamInfo<TBankCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
