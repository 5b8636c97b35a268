// tonvale-cli ports on a machine of our making, and detect and --trace against the simulated
// phone.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "CliRunner.h"
#include "FakeSerialMachine.h"
#include "PhoneSimulator.h"
#include "PrivateMounts.h"
#include "Processes.h"

namespace {

using clitest::LockFolderInPlace;
using clitest::LockFolderMissing;
using clitest::RunCli;
using clitest::TRunRequest;
using clitest::TRunResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test lays out its ports in Machine and then calls Ports, which hands the program the paths
// of that sysfs and dev tree. The real ports of the host therefore do not get into the exact
// listings compared below.
class PortsCliTest : public ::testing::Test {
 protected:
  // The request comes by value, so a caller may fill in Env or BeforeStart and keep them. Args is
  // overwritten here, and the two folder variables are added next to whatever Env already holds,
  // such as LC_ALL.
  TRunResult Ports(std::vector<std::string> args, TRunRequest request = {}) {
    request.Args = {"ports"};
    request.Args.insert(request.Args.end(), args.begin(), args.end());
    request.Env["TONVALE_SYSFS"] = Machine.Sysfs().string();
    request.Env["TONVALE_DEV"] = Machine.Dev().string();
    return RunCli(request);
  }
  // An adapter with every string, a modem without a maker's name, a built-in port, and a ttyS
  // that the kernel made for a UART that is not there.
  void Populate() {
    // The tty registered next sits below usb1/1-2 in the device tree, and the listing is expected
    // to join the two. An empty string, as for the modem's maker, stands for a value the adapter
    // does not give.
    Machine.AddUsbDevice("usb1/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    Machine.AddTty("ttyUSB0", "usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    Machine.AddStableName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    Machine.AddUsbDevice("usb1/1-3", "1bbb", "0003", "", "CDC Modem", "");
    Machine.AddTty("ttyACM1", "usb1/1-3/1-3:1.0/tty/ttyACM1");
    // The last argument decides whether a ttyS counts as a port: with "4" ttyS2 is listed, with
    // "0" ttyS3 is left out of the expected output and uses up no COM number.
    Machine.AddTty("ttyS2", "pnp0/00:05/tty/ttyS2", "4");
    Machine.AddTty("ttyS3", "platform/serial8250/tty/ttyS3", "0");
  }
  std::string Dev() const { return Machine.Dev().string(); }

  fakes::TFakeSerialMachine Machine;
};

TEST_F(PortsCliTest, ListsEachPortWithItsComNameAndAdapter) {
  Populate();
  const TRunResult result = Ports({});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  // Numbers run over the listed ports: ttyUSB0 is COM1, ttyACM1 is COM2, ttyS2 is COM3. The stable
  // name goes on a second line, indented by seven spaces, the width of "COM1" and its gap. The
  // modem's absent maker drops out together with its comma.
  EXPECT_EQ(result.Out,
            "COM1   " + Dev() +
                "/ttyUSB0 USB 0403:6001, FTDI, FT232R USB UART, serial number A50285BI\n"
                "       " +
                Dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n" + "COM2   " +
                Dev() + "/ttyACM1 ACM modem 1bbb:0003, CDC Modem\n" + "COM3   " + Dev() +
                "/ttyS2 built-in port\n");
}

TEST_F(PortsCliTest, SaysItInRussianUnderARussianLocale) {
  Populate();
  const TRunResult result = Ports({}, {.Env = {{"LC_ALL", "ru_RU.UTF-8"}}});
  EXPECT_EQ(result.Status, 0);
  EXPECT_THAT(result.Out, HasSubstr("серийный номер A50285BI"));
  EXPECT_THAT(result.Out, HasSubstr("модем ACM 1bbb:0003"));
  EXPECT_THAT(result.Out, HasSubstr("/ttyS2 встроенный порт"));
}

// An empty adapter string must come out as null and not as "", so a reader of the JSON can tell
// that there is no value. The built-in port has no USB fields at all, yet its object carries the
// same keys as the others.
TEST_F(PortsCliTest, JsonCarriesEveryFieldAndNullWhereTheSystemHasNothing) {
  Populate();
  const TRunResult result = Ports({"--json"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out,
            "[\n  {\"device\": \"" + Dev() +
                "/ttyUSB0\", \"kind\": \"usb\", \"com\": \"COM1\", \"vendor_id\": \"0403\", "
                "\"product_id\": \"6001\", \"manufacturer\": \"FTDI\", \"product\": \"FT232R USB "
                "UART\", \"serial_number\": \"A50285BI\", \"alias\": \"" +
                Dev() +
                "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\", \"busy\": "
                "false},\n"
                "  {\"device\": \"" +
                Dev() +
                "/ttyACM1\", \"kind\": \"acm\", \"com\": \"COM2\", \"vendor_id\": \"1bbb\", "
                "\"product_id\": \"0003\", \"manufacturer\": null, \"product\": \"CDC Modem\", "
                "\"serial_number\": null, \"alias\": null, \"busy\": false},\n"
                "  {\"device\": \"" +
                Dev() +
                "/ttyS2\", \"kind\": \"uart\", \"com\": \"COM3\", \"vendor_id\": null, "
                "\"product_id\": null, \"manufacturer\": null, \"product\": null, "
                "\"serial_number\": null, \"alias\": null, \"busy\": false}\n]\n");
}

TEST_F(PortsCliTest, AMachineWithoutPortsSaysSo) {
  // The only tty is one the listing leaves out, so the result is empty though the folder is not.
  // That is no error: the status stays 0, and JSON gives an empty array in place of the sentence.
  Machine.AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "0");
  const TRunResult text = Ports({});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(text.Out, "no serial ports found\n");
  const TRunResult json = Ports({"--json"});
  EXPECT_EQ(json.Status, 0);
  EXPECT_EQ(json.Out, "[]\n");
}

TEST_F(PortsCliTest, AdapterStringsReachTheTerminalWithTheirControlBytesShown) {
  Machine.AddUsbDevice("usb1/1-1", "067b", "2303", "Evil\x1b[2J", "Cable", "");
  Machine.AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0");
  const TRunResult result = Ports({});
  EXPECT_THAT(result.Out, HasSubstr("Evil\\e[2J, Cable"));
  // The first check proves that the escape byte is shown as \e; this one proves that no raw one is
  // left anywhere else in the output.
  EXPECT_THAT(result.Out, Not(HasSubstr("\x1b")));
}

// Another user's plants in the lock folder, which anyone may write into: a FIFO that no one
// writes, and a link to an endless device. Listing looks at them as taking the lock looks, and
// shows the port as held; it never waits on the FIFO nor reads the device.
TEST_F(PortsCliTest, APlantedLockFile_NeitherHangsNorFillsMemory_AndShowsThePortHeld) {
  // Where the lock folder cannot be replaced for the run, the test is skipped with the reason,
  // which an empty string would mean is absent.
  if (const std::string missing = LockFolderMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  struct TCase {
    const char* Planted;
    std::function<int(const std::string&)> Plant;
  };
  const TCase cases[] = {
      {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666); }},
      {"a link to /dev/zero",
       [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()); }},
  };
  Populate();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Planted);
    // A writable array and not a literal pointer, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/tonvale-cli-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // The lock name is built from the last part of the device path, so the plant concerns ttyUSB0
    // alone.
    ASSERT_EQ(c.Plant(std::string(folder) + "/LCK..ttyUSB0"), 0);
    const TRunResult result =
        Ports({"--json"}, {.BeforeStart = [&] { return LockFolderInPlace(folder); }});
    // RunCli has returned, so the program no longer needs the folder. Removal deletes the link
    // itself and does not follow it to /dev/zero.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(result.Out, HasSubstr("/ttyUSB0\", \"kind\": \"usb\""));
    EXPECT_THAT(result.Out, HasSubstr("A50285BI-if00-port0\", \"busy\": true}"));
    // Only ports without a stable name match this text, so it shows that a plant for ttyUSB0
    // leaves ttyACM1 and ttyS2 free.
    EXPECT_THAT(result.Out, HasSubstr("\"alias\": null, \"busy\": false}"));
  }
}

// A pseudo-terminal on which nothing answers: its master is held open and never read.
class TSilentLine {
 public:
  // The slave end is closed at once, since the program opens it again by its path. The path stays
  // usable because the master is kept open. If openpty fails, the path stays empty, and the
  // fixture's SetUp stops the test on that.
  TSilentLine() {
    int slave = -1;
    char name[128] = {};
    if (::openpty(&FMaster, &slave, name, nullptr, nullptr) == 0) {
      ::close(slave);
      FPath = name;
    }
  }
  ~TSilentLine() {
    if (FMaster >= 0) {
      ::close(FMaster);
    }
  }
  // A copy would close the same master descriptor a second time, possibly after the number had
  // gone to another file.
  TSilentLine(const TSilentLine&) = delete;
  TSilentLine& operator=(const TSilentLine&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  int FMaster = -1;
  std::string FPath;
};

// Offers two ports to probe: a simulated phone that answers and a line that does not. TearDown
// applies to every test here, so the demand that detect stays out of GBP mode needs no repeating
// in the tests.
class DetectCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phone.SetFastAtReplies(true);
    ASSERT_FALSE(Silent.Path().empty());
  }
  void TearDown() override {
    EXPECT_THAT(Phone.Violations(), ::testing::IsEmpty());
    // Detect asks who is there and nothing more: the phone never leaves its normal mode.
    EXPECT_FALSE(Phone.InGbpMode());
    // The mode checked above is only the final one. Looking through the requests also catches a
    // run that entered GBP mode and left it again.
    for (const phonesim::TRequest& request : Phone.Requests()) {
      EXPECT_NE(request.AtCommand, "AT-SGBP");
    }
  }
  TRunResult Detect(std::vector<std::string> args) {
    TRunRequest request;
    request.Args = {"detect"};
    request.Args.insert(request.Args.end(), args.begin(), args.end());
    return RunCli(request);
  }
  // Returns the lines in the order the phone holds them, so a test can check both what was asked
  // and where the asking stopped.
  std::vector<std::string> AtLines() const {
    std::vector<std::string> lines;
    for (const phonesim::TRequest& request : Phone.Requests()) {
      lines.push_back(request.AtCommand);
    }
    return lines;
  }
  std::string PhonePath() const { return Phone.DevicePath(); }

  phonesim::TPhoneSimulator Phone;
  TSilentLine Silent;
};

// The silent port comes first, which shows that a port without an answer does not end the search.
// One phone among the ports is enough for status 0. ATI1 brings the identity and ATI2 the model.
TEST_F(DetectCliTest, FindsThePhoneOnItsDevicePathAndNamesItsModel) {
  const TRunResult result = Detect({Silent.Path(), PhonePath()});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out, Silent.Path() + ": no answer\n" + PhonePath() +
                            ": phone SONY J-SERIES PHONE, model REV 1.0\n");
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(AtLines(), (std::vector<std::string>{"ATZ", "ATI1", "ATI2"}));
}

TEST_F(DetectCliTest, NoAnswerAnywhereIsNoPhoneWithinTheAtDeadlines) {
  // The time measured includes starting the program. Two AT lines take about 1 s, which leaves 2 s
  // of slack below the limit, while two waits for GBP replies would take 4 s and fail the check.
  const auto start = std::chrono::steady_clock::now();
  const TRunResult result = Detect({Silent.Path()});
  // Two unanswered AT lines of 500 ms each; a wait for a GBP reply would take 2 s a line.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Out, Silent.Path() + ": no answer\nno phone found\n");
  EXPECT_EQ(result.Err, "");
}

// The port that fails is told on standard error with its cause and gets no line in the output. It
// does not spoil the status, because the phone is still found on the next port.
TEST_F(DetectCliTest, APortThatCannotBeOpenedIsNamedAndTheOthersAreTried) {
  const TRunResult result = Detect({"/nonexistent/ttyUSB9", PhonePath()});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err,
            "tonvale-cli: /nonexistent/ttyUSB9: no such port: tonvale-cli ports lists the ports "
            "of this machine (GBP_PORTOPENERROR: No such file or directory)\n");
  EXPECT_EQ(result.Out, PhonePath() + ": phone SONY J-SERIES PHONE, model REV 1.0\n");
}

TEST_F(DetectCliTest, AnotherMakersModemAnswersButIsNoPhone) {
  // The reply is laid out as a modem sends it: the echoed command, the text line, then OK. Only
  // the text line may be shown, with its escape byte made visible. The space after \x1b also ends
  // the hex escape, which would otherwise swallow the digits.
  Phone.SetAtReply("ATI1", "ATI1\r\r\n\r\nACME\x1b 100\r\n\r\nOK\r\n");
  const TRunResult result = Detect({PhonePath()});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Out, PhonePath() +
                            ": answers, but not as a phone Tonvale knows: ACME\\e 100\n"
                            "no phone found\n");
  // An identity that is not a known phone ends the questions, so ATI2 is not sent and no model is
  // reported.
  EXPECT_EQ(AtLines(), (std::vector<std::string>{"ATZ", "ATI1"}));
}

TEST_F(DetectCliTest, WithoutPortsNamed_ProbesThePortOfTheOptionOrTheEnvironment) {
  struct TCase {
    const char* Name;
    TRunRequest Request;
  };
  const std::vector<TCase> cases = {
      {"--port", {.Args = {"detect", "--port", Silent.Path()}}},
      {"--port before the command", {.Args = {"-p", Silent.Path(), "detect"}}},
      {"$TONVALE_PORT", {.Args = {"detect"}, .Env = {{"TONVALE_PORT", Silent.Path()}}}},
  };
  // RunCli is called directly because Detect puts the command word first, and one case needs the
  // option ahead of it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult result = RunCli(c.Request);
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Out, Silent.Path() + ": no answer\nno phone found\n");
    EXPECT_EQ(result.Err, "");
  }
  // A port named after the command wins over the option.
  const TRunResult named = Detect({"--port", Silent.Path(), PhonePath()});
  EXPECT_EQ(named.Status, 0) << named.Err;
  // The comparison is exact: had the option's port been probed as well, its "no answer" line would
  // stand here too.
  EXPECT_EQ(named.Out, PhonePath() + ": phone SONY J-SERIES PHONE, model REV 1.0\n");
}

TEST_F(DetectCliTest, JsonIsAnArrayOfThePortsAsked) {
  const TRunResult result = Detect({"--json", Silent.Path(), PhonePath()});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "[\n  {\"port\": \"" + Silent.Path() +
                            "\", \"answer\": \"none\", \"identity\": null, \"model\": null},\n"
                            "  {\"port\": \"" +
                            PhonePath() +
                            "\", \"answer\": \"phone\", \"identity\": \"SONY J-SERIES PHONE\", "
                            "\"model\": \"REV 1.0\"}\n]\n");
  // Without a phone the array keeps its form and the sentence "no phone found" is not mixed in;
  // only the status 1 tells it.
  const TRunResult none = Detect({"--json", Silent.Path()});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Out, "[\n  {\"port\": \"" + Silent.Path() +
                          "\", \"answer\": \"none\", \"identity\": null, \"model\": null}\n]\n");
}

// A modem that answers in Latin-1, or with bytes that only look like UTF-8 (an overlong form, a
// surrogate), and with controls: JSON stays valid UTF-8, and the text shows every such byte.
TEST_F(DetectCliTest, AnswersThatAreNoUtf8_GiveValidJsonAndEscapedText) {
  // The line mixes bytes that are no UTF-8 (\xc9, the overlong form, the surrogate) with valid
  // characters: the control U+009B, the bidirectional mark U+202E and a plain é, which must come
  // through unchanged.
  Phone.SetAtReply("ATI1",
                   "ATI1\r\r\n\r\nCAF\xc9 \xe0\x80\x9b \xed\xa0\x80 \xc2\x9b \xe2\x80\xae "
                   "\xc3\xa9\r\n\r\nOK\r\n");
  const TRunResult json = Detect({"--json", PhonePath()});
  EXPECT_EQ(json.Status, 1);
  EXPECT_EQ(json.Out, "[\n  {\"port\": \"" + PhonePath() +
                          "\", \"answer\": \"other\", \"identity\": \"CAF\\ufffd "
                          "\\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd \\u009b \\u202e \u00e9\", "
                          "\"model\": null}\n]\n");
  // The text form keeps the value of each invalid byte, as in \xc9, where JSON can only put a
  // replacement. The valid U+009B is shown as \x9b as well, by its code point and without its lead
  // byte c2.
  const TRunResult text = Detect({PhonePath()});
  EXPECT_EQ(text.Out, PhonePath() +
                          ": answers, but not as a phone Tonvale knows: CAF\\xc9 "
                          "\\xe0\\x80\\x9b \\xed\\xa0\\x80 \\x9b \\u202e \u00e9\n"
                          "no phone found\n");
}

TEST_F(DetectCliTest, ABadPortNameIsAUsageErrorBeforeAnyPortIsAsked) {
  // The good port comes first on purpose: the phone hears nothing only if the whole list is
  // checked before the first port is opened. Status 2 keeps a usage error apart from status 1, no
  // phone.
  const TRunResult result = Detect({PhonePath(), "COM0"});
  EXPECT_EQ(result.Status, 2);
  EXPECT_THAT(result.Err, HasSubstr("bad port \"COM0\""));
  EXPECT_TRUE(Phone.Requests().empty());
}

// The phone holds a sample melody in section 18-4, so "get 18-4 -" gives a short real transfer to
// trace, with the melody on standard output.
class TraceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phone.SetFastAtReplies(true);
    Phone.SetSection({18, 4}, phonesim::SampleMelody("Alarm", 1500, 1));
  }
  void TearDown() override { EXPECT_TRUE(Phone.Violations().empty()); }
  // The port option is put before the caller's arguments, so these may begin with further options,
  // such as --trace, and then the command.
  TRunResult Cli(std::vector<std::string> args) {
    TRunRequest request;
    request.Args = {"--port", Phone.DevicePath()};
    request.Args.insert(request.Args.end(), args.begin(), args.end());
    return RunCli(request);
  }
  phonesim::TPhoneSimulator Phone;
};

TEST_F(TraceCliTest, TraceFileGetsTheConnectionAppended) {
  char name[] = "/tmp/tonvale-cli-trace-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is flushed and closed at the end of this statement, so the text is in the
  // file before the program starts. It is there to prove that the trace appends and does not
  // truncate.
  std::ofstream(name) << "an earlier trace\n";
  const TRunResult result = Cli({"--trace", name, "get", "18-4", "-"});
  EXPECT_EQ(result.Status, 0) << result.Err;
  std::ifstream in(name);
  const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ::unlink(name);
  EXPECT_TRUE(trace.starts_with("an earlier trace\n=== "));
  EXPECT_THAT(trace, HasSubstr("AT \"AT-SGBP\\r\\n\""));
  EXPECT_THAT(trace, HasSubstr("GBP> request, sequence 0, size query 18-4"));
  EXPECT_THAT(trace, HasSubstr("GBP< leave GBP mode"));
  // A trace that goes to a file must not show up on standard error too.
  EXPECT_THAT(result.Err, Not(HasSubstr("GBP")));
}

TEST_F(TraceCliTest, TraceDashGoesToStandardError) {
  const TRunResult result = Cli({"--trace", "-", "get", "18-4", "-"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_THAT(result.Err, HasSubstr("GBP> request, sequence 0, size query 18-4"));
  // Standard output carries the melody itself here, so a single trace line in it would corrupt
  // what the user saves.
  EXPECT_THAT(result.Out, Not(HasSubstr("GBP")));
}

TEST_F(TraceCliTest, ATraceThatCannotBeWrittenStopsBeforeThePortOpens) {
  const TRunResult result = Cli({"--trace", "/nonexistent-folder/trace.txt", "list"});
  EXPECT_EQ(result.Status, 1);
  EXPECT_THAT(result.Err, HasSubstr("/nonexistent-folder/trace.txt: cannot open the line trace: "));
  // The trace is opened before the port, so a bad path costs no exchange with the phone.
  EXPECT_TRUE(Phone.Requests().empty());
}

// Names in a shared folder that another user may have put there: the trace is opened only as
// a regular file of the user's own, never through a link and never a pipe or a device, so no
// write can block the run or land in someone else's file.
TEST_F(TraceCliTest, ATraceNameThatIsNotTheUsersOwnFile_IsRefusedBeforeThePortOpens) {
  char folderName[] = "/tmp/tonvale-cli-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string someoneElses = folder + "/someone-elses";
  // This is the target of the link case. Its content is compared after the loop, which proves that
  // nothing was written through the link.
  std::ofstream(someoneElses) << "kept\n";
  struct TCase {
    std::string Name;
    std::function<bool(const std::string&)> Plant;
    std::string Reason;
  };
  std::vector<TCase> cases = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; },
       "not a regular file"},
      {"link",
       [&](const std::string& path) { return ::symlink(someoneElses.c_str(), path.c_str()) == 0; },
       "a symbolic link"},
      {"/dev/full", [](const std::string&) { return true; }, "not a regular file"},
  };
  // Giving a file to another user needs rights that not every run has, so this case joins the
  // others only where the helper names no obstacle.
  if (processes::WhyNoOtherUsersFiles().empty()) {
    cases.push_back({"foreign",
                     [](const std::string& path) {
                       std::ofstream(path) << "kept\n";
                       return ::chown(path.c_str(), processes::kOtherUser, processes::kOtherUser) ==
                              0;
                     },
                     "the file belongs to another user"});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A name with a leading slash is a device that already exists and is used as it is; the others
    // are made inside the test's own folder.
    const std::string path = c.Name.starts_with("/") ? c.Name : folder + "/" + c.Name;
    ASSERT_TRUE(c.Plant(path));
    // A reader that never reads holds the FIFO open, as a hostile one would.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const TRunResult result = Cli({"--trace", path, "get", "18-4", "-"});
    if (reader >= 0) {
      ::close(reader);
    }
    EXPECT_EQ(result.Status, 1);
    // The whole message is compared, so each case must be refused for its own reason and not by
    // some other failure that also gives status 1.
    EXPECT_EQ(result.Err,
              "tonvale-cli: " + path + ": cannot open the line trace: " + c.Reason + "\n");
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(Phone.Requests().empty());
  }
  std::ifstream in(someoneElses);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "kept\n");
  std::filesystem::remove_all(folder);
}

TEST_F(TraceCliTest, ANewTraceFileIsTheUsersAlone) {
  char folder[] = "/tmp/tonvale-cli-trace-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // The file must not exist yet, because the test is about the mode the program creates it with.
  // With mkstemp the file would have been made beforehand, already with mode 0600.
  const std::string path = std::string(folder) + "/trace.txt";
  const TRunResult result = Cli({"--trace", path, "get", "18-4", "-"});
  EXPECT_EQ(result.Status, 0) << result.Err;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask removes the file type bits and keeps the permissions. A file created with 0666 under
  // the common umask 022 would give 0644 and fail here.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::filesystem::remove_all(folder);
}

// A trace on a full disk: the melody still comes, and the user hears once that the trace was
// given up.
TEST_F(TraceCliTest, ATraceOnAFullDisk_IsToldOnce_AndTheTransferGoesOn) {
  char folderName[] = "/tmp/tonvale-cli-full-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string trace = folder + "/trace.txt";
  // The namespace must come first: the mount then exists only for the process that runs this, and
  // the host and the test itself go on seeing the plain folder.
  const auto smallDisk = [&] {
    return privatemounts::OwnMountNamespace() &&
           privatemounts::Mount("tmpfs", folder, "tmpfs", 0, "size=16k");
  };
  // The same steps are tried beforehand, so a system that forbids them skips the test instead of
  // failing it.
  if (const std::string missing = privatemounts::WhyNoPrivateMounts(smallDisk); !missing.empty()) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << missing;
  }
  // In the program's own mount namespace: a small file system, filled up before it starts.
  const auto fullDisk = [&] {
    if (!smallDisk()) {
      return false;
    }
    const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    char block[4096] = {};
    // Writes go on until one fails for lack of room, after at most four blocks, as 16k holds four
    // of 4096 bytes. A new file can still be created, so the trace opens and fails only when
    // written.
    while (::write(filler, block, sizeof block) > 0) {
    }
    ::close(filler);
    return true;
  };
  TRunRequest request;
  request.Args = {"--port", Phone.DevicePath(), "--trace", trace, "get", "18-4", "-"};
  request.BeforeStart = fullDisk;
  const TRunResult result = RunCli(request);
  // The small file system was mounted in the program's namespace, so here only the empty folder is
  // left to remove.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(result.Status, 0) << result.Err;
  const std::vector<std::uint8_t> melody = phonesim::SampleMelody("Alarm", 1500, 1);
  EXPECT_EQ(result.Out, std::string(melody.begin(), melody.end()));
  // Exact equality is what proves "once": a message for each trace line that fails would make the
  // text longer.
  EXPECT_EQ(result.Err, "tonvale-cli: " + trace +
                            ": the line trace could not be written and was given up: No space "
                            "left on device\n");
}

// What a device says reaches a terminal that shows the trace as the console shows it: C1
// controls and bidirectional marks escaped.
TEST_F(TraceCliTest, TraceDash_EscapesWhatTheDeviceSaysLikeTheConsole) {
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and "31" would become part of it.
  Phone.SetAtReply("ATI1",
                   "ATI1\r\r\n\r\nACME \xc2\x9b"
                   "31m \xe2\x80\xae"
                   "gpj.exe \xff\r\n\r\nOK\r\n");
  const TRunResult result = Cli({"--trace", "-", "detect", Phone.DevicePath()});
  EXPECT_THAT(result.Err, HasSubstr("ACME \\x9b31m \\u202egpj.exe \\xff"));
  // The escaped forms are made of a backslash and plain letters, so these raw byte sequences can
  // match only if something passed through unescaped.
  EXPECT_THAT(result.Err, Not(HasSubstr("\xc2\x9b")));
  EXPECT_THAT(result.Err, Not(HasSubstr("\xe2\x80\xae")));
  EXPECT_THAT(result.Err, Not(HasSubstr("\xff")));
}

}  // namespace
