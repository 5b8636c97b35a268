// tonvale-cli as a user runs it: the real binary, the simulated phone on a pseudo-terminal
// given as --port, and the files it leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BackupFiles.h"
#include "CliRunner.h"
#include "PhoneSimulator.h"
#include "PrivateMounts.h"
#include "platform/PosixSerialLine.h"
#include "slots/MelodyFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TRunRequest;
using clitest::TRunResult;
using phonesim::MelodyOfSize;
using phonesim::SampleMelody;
using phonesim::TSectionId;
using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// What the phone holds in one section at the start of a test. Section is spelt as on the command
// line, group, dash, item; Bytes is the whole record, the one a backup file has to equal.
struct TMelody {
  std::string Section;
  std::string Name;
  TBytes Bytes;
};

// Far beyond the program's own wait for a reply: only a test gone wrong holds a reply this long.
constexpr auto kLongestHold = std::chrono::seconds(30);

using clitest::BackupName;
using clitest::Extension;
using clitest::Id;
using clitest::ReadFile;
using clitest::WriteFile;

TBytes Bytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// Bare names of everything directly in the folder, links, pipes and subfolders included, so a
// comparison with an expected set also catches leftovers. The iterator throws when the folder does
// not exist.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The locale of the runs in Russian.
constexpr char kRussian[] = "ru_RU.UTF-8";

// The system's text for an error code as a program run under locale gets it: in that locale's
// language where this machine has the locale, else in the words of the C locale, which the
// program is then left in.
std::string SystemText(int code, const char* locale) {
  locale_t in = ::newlocale(LC_ALL_MASK, locale, nullptr);
  if (in == nullptr) {
    in = ::newlocale(LC_ALL_MASK, "C", nullptr);
  }
  std::string text = ::strerror_l(code, in);
  ::freelocale(in);
  return text;
}

// Counts line ends, not lines of text: a message that lacks its closing newline counts as 0, so
// expecting 1 also checks that the line is finished.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The characters a terminal shows for UTF-8 text.
std::size_t ShownWidth(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// What a terminal of this many columns shows of what was written to it, row by row from the row
// the cursor started on: a character past the last column goes on at the start of the next row.
std::vector<std::string> Screen(std::string_view written, std::size_t columns) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(columns, " "));
  std::size_t row = 0;
  std::size_t column = 0;
  auto down = [&] {
    if (++row == rows.size()) {
      rows.emplace_back(columns, " ");
    }
  };
  for (std::size_t at = 0; at < written.size();) {
    const char c = written[at];
    std::size_t length = 1;
    while (at + length < written.size() &&
           (static_cast<unsigned char>(written[at + length]) & 0xC0) == 0x80) {
      ++length;
    }
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      down();
    } else {
      if (column == columns) {
        down();
        column = 0;
      }
      rows[row][column++] = std::string(written.substr(at, length));
    }
    at += length;
  }
  std::vector<std::string> shown;
  for (const std::vector<std::string>& cells : rows) {
    std::string line;
    for (const std::string& cell : cells) {
      line += cell;
    }
    shown.push_back(line);
  }
  return shown;
}

// Each line a progress display drew over the one before it (they begin with a carriage return).
std::vector<std::string> DrawnLines(const std::string& written) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = written.find('\r'); at != std::string::npos;
       at = written.find('\r', from)) {
    if (at > from && written.find_first_not_of(' ', from) < at) {
      lines.push_back(written.substr(from, at - from));
    }
    from = at + 1;
  }
  if (from < written.size() && written.find_first_not_of(' ', from) != std::string::npos) {
    lines.push_back(written.substr(from));
  }
  return lines;
}

// The phone holds its answer to the first request for more of a section until the test has
// acted, so that the test acts while that section is being read.
class THeldReply {
 public:
  THeldReply(phonesim::TPhoneSimulator& phone, const std::string& section) : FPhone(phone) {
    phone.SetObserver([this, id = Id(section)](const phonesim::TRequest& request) {
      if (request.Kind != phonesim::TRequestKind::Continue || request.Section != id) {
        return;
      }
      std::unique_lock guard(FLock);
      if (!FHeld) {
        FHeld = true;
        FChanged.wait_for(guard, kLongestHold, [this] { return FActed; });
      }
    });
  }
  ~THeldReply() { FPhone.SetObserver(nullptr); }
  THeldReply(const THeldReply&) = delete;
  THeldReply& operator=(const THeldReply&) = delete;

  // While the answer is held and until act has succeeded: act, and let the answer go once it
  // has. Whether act has succeeded.
  bool ActWhileHeld(const std::function<bool()>& act) {
    std::lock_guard guard(FLock);
    if (FHeld && !FActed) {
      FActed = act();
      FChanged.notify_all();
    }
    return FActed;
  }

 private:
  phonesim::TPhoneSimulator& FPhone;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FHeld = false;
  bool FActed = false;
};

// A program that holds the phone's port open and flock-ed, as a terminal program does: a process
// of its own with nothing else of the test's open, not even the phone's end of the line.
class THolderProcess {
 public:
  explicit THolderProcess(const std::string& device) {
    int ready[2];
    if (::pipe(ready) != 0) {
      return;
    }
    FPid = ::fork();
    if (FPid == 0) {
      ::alarm(60);  // never outlives a test that failed to end it
      // Only calls that are safe in the child of a process with threads.
      if (::dup2(ready[1], 3) != 3 || ::close_range(4, ~0U, 0) != 0) {
        ::_exit(1);
      }
      const int port = ::open(device.c_str(), O_RDWR | O_NOCTTY);
      if (port < 0 || ::flock(port, LOCK_EX | LOCK_NB) != 0 || ::write(3, "1", 1) != 1) {
        ::_exit(1);
      }
      for (;;) {
        ::pause();
      }
    }
    ::close(ready[1]);
    char byte = 0;
    FHolding = FPid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~THolderProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  THolderProcess(const THolderProcess&) = delete;
  THolderProcess& operator=(const THolderProcess&) = delete;

  pid_t Pid() const { return FPid; }
  bool Holding() const { return FHolding; }
  // "process 1234 (cli_test)" as the program names it, in English or Russian.
  std::string Named(bool russian = false) const {
    std::ifstream comm("/proc/" + std::to_string(FPid) + "/comm");
    std::string program;
    std::getline(comm, program);
    return (russian ? "процесс " : "process ") + std::to_string(FPid) + " (" + program + ")";
  }

 private:
  pid_t FPid = -1;
  bool FHolding = false;
};

// Googletest makes a new object of this class for every test, so each has its own simulated phone,
// filled from Melodies, and its own empty folder. What a test changes on the phone or on disk
// cannot reach the next one.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phone.SetFastAtReplies(true);
    for (const TMelody& melody : Melodies) {
      Phone.SetSection(Id(melody.Section), melody.Bytes);
    }
    // mkdtemp writes the finished name over the six X characters, hence a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tonvale-cli-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    Folder = folder;
  }

  void TearDown() override {
    // The simulator records what breaks the protocol while a test runs, and whatever is left over
    // after the filter fails the test here. A test can therefore fail in TearDown although its own
    // expectations held.
    std::vector<std::string> violations = Phone.Violations();
    std::erase_if(violations, [&](const std::string& violation) {
      // The emptiness check comes first because an empty text is found in every string; without it
      // a test that allows nothing would forgive everything.
      return !AllowedViolation.empty() && violation.find(AllowedViolation) != std::string::npos;
    });
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
    fs::remove_all(Folder);
  }

  // A violation the test's scenario makes on purpose, as part of its text; empty: none.
  std::string AllowedViolation;

  // The program against the simulated phone.
  TRunResult Cli(std::vector<std::string> args, TRunRequest request = {}) {
    // Replaces the request's own Args, so what a caller puts there has no effect; the command goes
    // in args. The port is placed ahead of the command, and a second --port in args would come
    // after it.
    request.Args = {"--port", Phone.DevicePath()};
    request.Args.insert(request.Args.end(), args.begin(), args.end());
    return RunCli(request);
  }

  // The section must be one listed in Melodies, since the search result is dereferenced directly.
  // The reference points into the fixture and lasts as long as the test.
  const TMelody& Melody(const std::string& section) const {
    return *std::find_if(Melodies.begin(), Melodies.end(),
                         [&](const TMelody& melody) { return melody.Section == section; });
  }

  // What a run must leave behind whichever way it ends: the phone out of GBP mode, the port's
  // lock file gone, no temporary file in folder.
  void ExpectCleanedUp(const fs::path& folder) {
    EXPECT_FALSE(Phone.InGbpMode());
    EXPECT_FALSE(fs::exists(platform::SystemLockFolder() + "/" +
                            platform::LockFileName(Phone.DevicePath())));
    // Looks only at the folder passed in, not below it, so a test that saves into a subfolder
    // passes that one.
    for (const std::string& name : FilesIn(folder)) {
      EXPECT_FALSE(name.starts_with(".tonvale-")) << name;
    }
  }

  // A section the phone lacks and one that is empty both come back as no bytes; a test that has to
  // tell them apart cannot use this.
  TBytes PhoneHolds(const std::string& section) const {
    return Phone.Section(Id(section)).value_or(TBytes{});
  }

  // Both banks; sizes from one block to the largest a slot uploads, names that a file name
  // cannot carry as they are, an empty name, Cyrillic and quotes.
  const std::vector<TMelody> Melodies = {
      {"18-4", "Alarm", SampleMelody("Alarm", 60, 1)},
      {"18-5", "Morning song", SampleMelody("Morning song", 2500, 2)},
      {"18-6", "Longest", MelodyOfSize("Longest", 20999, 3)},
      {"18-7", "Rain: 3/4", SampleMelody("Rain: 3/4", 300, 4)},
      {"18-8", "", SampleMelody("", 100, 5)},
      {"17-2", "Beep", SampleMelody("Beep", 10, 6)},
      {"17-3", "Звук", SampleMelody("Звук", 500, 7)},
      {"17-4", "Say \"hi\"\t\\", SampleMelody("Say \"hi\"\t\\", 200, 8)},
      {"17-5", "Chirp", SampleMelody("Chirp", 1100, 9)},
      {"17-6", "Last", MelodyOfSize("Last", 20999, 10)},
  };
  phonesim::TPhoneSimulator Phone;
  fs::path Folder;
};

TEST_F(CliTest, UsageErrors_ExitTwoWithAOneLineHint_BeforeThePortIsOpened) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    bool OnThePhone;  // --port names the simulated phone, which must hear nothing
    std::map<std::string, std::optional<std::string>> Env;
    const char* Says;
  };
  const std::vector<TCase> cases = {
      {"unknown section to get", {"get", "18-9", "out.ring"}, true, {}, "\"18-9\""},
      {"unknown section to put", {"put", "17-7", "in.sound"}, true, {}, "\"17-7\""},
      {"section of another group", {"get", "16-4", "out.ring"}, true, {}, "\"16-4\""},
      {"section spelt with a space", {"rename", "18 4", "New"}, true, {}, "\"18 4\""},
      {"get without a file", {"get", "18-4"}, true, {}, "FILE"},
      {"put without anything", {"put"}, true, {}, "SECTION"},
      {"backup without a folder", {"backup"}, true, {}, "DIR"},
      {"restore without a folder", {"restore"}, true, {}, "DIR"},
      {"rename without a name", {"rename", "18-4"}, true, {}, "NAME"},
      {"name longer than 20 characters", {"rename", "18-4", std::string(21, 'x')}, true, {}, "20"},
      // Twenty characters, but the emoji takes two of the phone's places.
      {"19 letters and an emoji",
       {"rename", "18-4", std::string(19, 'x') + "\U0001F3B5"},
       true,
       {},
       "longer than the phone's 20 places: a letter takes one, an emoji or a rare sign two"},
      {"name with a tab",
       {"rename", "18-5", "Bell\tRing"},
       true,
       {},
       "the name \"Bell\\tRing\" holds a control character"},
      {"name of two lines", {"rename", "18-5", "two\nlines"}, true, {}, "\"two\\nlines\""},
      {"name with a C1 control", {"rename", "18-5", "next\u0085line"}, true, {}, "control"},
      {"name with DEL", {"rename", "18-5", "rub\x7f"}, true, {}, "control"},
      {"name that is no UTF-8",
       {"rename", "18-5", "\xff\xfe bad"},
       true,
       {},
       "the name \"\\xff\\xfe bad\" holds bytes that are not UTF-8"},
      {"name cut in the middle of a letter",
       {"rename", "18-5", "Звон\xd0"},
       true,
       {{"LC_ALL", "ru_RU.UTF-8"}},
       "в названии «Звон\\xd0» есть байты не в UTF-8"},
      {"option of the command before it",
       {"--retries", "x", "backup", "d"},
       true,
       {},
       "the option --retries goes after the command: tonvale-cli backup --retries …"},
      {"option of other commands",
       {"--force", "list"},
       true,
       {},
       "the option --force goes after a command that takes it: restore, put"},
      {"no command", {}, true, {}, "no command given"},
      {"no command: every command is named",
       {},
       true,
       {},
       "list, backup, restore, get, put, rename, ports, detect"},
      {"option without its value",
       {"list", "--port"},
       false,
       {},
       "the option --port needs a value"},
      {"option without its value in Russian",
       {"list", "--port"},
       false,
       {{"LC_ALL", "ru_RU.UTF-8"}},
       "у параметра --port нет значения"},
      {"missing argument in Russian",
       {"get", "18-4"},
       true,
       {{"LC_ALL", "ru_RU.UTF-8"}},
       "не указан аргумент ФАЙЛ"},
      {"tries again given as no number",
       {"backup", "out", "--retries", "x"},
       true,
       {},
       "--retries: \"x\" is not a number from 0 to 100"},
      {"tries again beyond the most",
       {"get", "18-4", "out", "--retries", "101"},
       true,
       {{"LC_ALL", "ru_RU.UTF-8"}},
       "--retries: «101» не число от 0 до 100"},
      {"the later of two ports, which is no port",
       {"list", "--port", "COM1", "--port", "COMx"},
       false,
       {},
       "\"COMx\""},
      {"unknown command", {"erase"}, true, {}, "erase"},
      {"unknown option", {"list", "--bogus"}, true, {}, "--bogus"},
      {"one argument too many", {"list", "more"}, true, {}, "unexpected argument \"more\""},
      {"two commands", {"list", "backup", "x"}, true, {}, "\"backup\""},
      {"port that is no port", {"--port", "COMx", "list"}, false, {}, "\"COMx\""},
      {"port number zero", {"--port", "COM0", "list"}, false, {}, "\"COM0\""},
      {"device without a path", {"--port", "ttyUSB0", "list"}, false, {}, "\"ttyUSB0\""},
      {"bad port from the environment", {"list"}, false, {{"TONVALE_PORT", "LPT1"}}, "\"LPT1\""},
      {"in Russian under ru_RU",
       {"get", "18-9", "out.ring"},
       true,
       {{"LC_ALL", "ru_RU.UTF-8"}},
       "неизвестная секция «18-9»"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunRequest request{.Args = c.Args, .Env = c.Env};
    const TRunResult result = c.OnThePhone ? Cli(c.Args, request) : RunCli(request);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(Lines(result.Err), 1u) << result.Err;
    EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("tonvale-cli --help"), std::string::npos) << result.Err;
  }
  EXPECT_TRUE(Phone.Requests().empty());
  EXPECT_TRUE(FilesIn(Folder).empty());
}

// Run through RunCli with no port given at all, so help and the version must work without a phone.
// Standard error has to stay empty, which shows that help asked for is not treated as an error.
TEST_F(CliTest, HelpAndVersion_OnStandardOutput_ExitZero) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Says;
  };
  const std::vector<TCase> cases = {
      {{"--help"}, "restore"},        {{"list", "--help"}, "--json"},
      {{"backup", "--help"}, "DIR"},  {{"restore", "--help"}, "--force"},
      {{"get", "--help"}, "SECTION"}, {{"put", "--help"}, "--force"},
      {{"rename", "--help"}, "NAME"}, {{"--version"}, "Tonvale v" TONVALE_VERSION "\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    const TRunResult result = RunCli({.Args = c.Args});
    EXPECT_EQ(result.Status, 0);
    EXPECT_NE(result.Out.find(c.Says), std::string::npos) << result.Out;
    EXPECT_EQ(result.Err, "");
  }
}

// Checks both what a help text must contain and what it must not: an option that has no effect on
// a command, or an English word left over in the Russian text. The rows with runs of spaces fix
// the column at which the descriptions start.
TEST_F(CliTest, Help_OfEachCommand_ShowsTheOptionsThatApplyToIt_InTheUsersLanguage) {
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Says;
    std::vector<std::string> SaysNot;
    // Last and with a default, so that the English rows can leave it out.
    bool Russian = false;
  };
  const std::vector<TCase> cases = {
      {{"backup", "--help"}, {"--port PORT", "--quiet", "--trace FILE", "Usage:"}, {}},
      {{"restore", "--help"}, {"--port", "--quiet", "--trace", "--verify", "--force"}, {}},
      {{"list", "--help"}, {"--port", "--quiet", "--trace", "--json"}, {}},
      {{"get", "--help"}, {"--port", "--quiet", "--trace"}, {}},
      {{"put", "--help"}, {"--port", "--quiet", "--trace", "--verify"}, {}},
      {{"rename", "--help"}, {"--port", "--quiet", "--trace", "--verify"}, {}},
      {{"detect", "--help"}, {"--port", "--trace", "--json"}, {"--quiet"}},
      {{"ports", "--help"}, {"--json"}, {"--port", "--trace"}},
      {{"--help"},
       {"Использование: tonvale-cli [ПАРАМЕТРЫ] [КОМАНДА]",
        "Параметры:", "Команды:", "показать эту справку и выйти", "detect"},
       {"Usage", "Options", "Subcommands", "Print this help"},
       true},
      {{"backup", "--help"},
       {"Аргументы:", "ПАПКА ОБЯЗАТЕЛЬНО", "--port ПОРТ", "--quiet"},
       {"Positionals", "REQUIRED", "Options", "Print this help", "DIR", "--port PORT"},
       true},
      // The columns line up by the letters shown, not by the bytes of the Cyrillic ones.
      {{"get", "--help"},
       {"tonvale-cli get [ПАРАМЕТРЫ] СЕКЦИЯ ФАЙЛ", "\n  --trace ФАЙЛ                записывать",
        "\n  СЕКЦИЯ ОБЯЗАТЕЛЬНО          секция:", "\n  -q,--quiet                  не показывать"},
       {"SECTION", "FILE"},
       true},
      {{"detect", "--help"}, {"[ПОРТ...]", "\n  ПОРТ ...                    порты"}, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front() + (c.Russian ? " in Russian" : ""));
    TRunRequest request{.Args = c.Args};
    if (c.Russian) {
      // Replaces the C.UTF-8 that the runner sets, because the request's variables are applied
      // last.
      request.Env = {{"LC_ALL", "ru_RU.UTF-8"}};
    }
    const TRunResult result = RunCli(request);
    EXPECT_EQ(result.Status, 0);
    for (const std::string& says : c.Says) {
      EXPECT_NE(result.Out.find(says), std::string::npos) << says << "\n" << result.Out;
    }
    // The trailing underscore is needed: "not" by itself is an operator token in C++ and cannot
    // name a variable.
    for (const std::string& not_ : c.SaysNot) {
      EXPECT_EQ(result.Out.find(not_), std::string::npos) << not_ << "\n" << result.Out;
    }
  }
}

// The same message is expected however the port was given: before the command, after it, or in
// TONVALE_PORT. RunCli is used directly, because Cli would add the port of the simulated phone.
TEST_F(CliTest, MissingPort_ExitOne_NamingThePortTheCodeAndTheSystemText) {
  const std::string missing = "/dev/tonvale-test-no-such-port";
  struct TCase {
    const char* Name;
    TRunRequest Request;
    std::string Port;
  };
  // For a COM name the message adds the device behind it, whose number is one lower: COM4000 is
  // /dev/ttyS3999.
  const std::vector<TCase> cases = {
      {"device path", {.Args = {"--port", missing, "list"}}, missing},
      {"device path after the command",
       {.Args = {"backup", Folder.string(), "-p", missing}},
       missing},
      {"from the environment", {.Args = {"list"}, .Env = {{"TONVALE_PORT", missing}}}, missing},
      {"COMn beyond any device, with the device it stands for",
       {.Args = {"--port", "COM4000", "list"}},
       "COM4000 (/dev/ttyS3999)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult result = RunCli(c.Request);
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Out, "");
    // Compared as a whole, so that wording, code and system text are all fixed. The system text
    // comes from strerror here too, which keeps the expectation in step with the C library in use.
    EXPECT_EQ(result.Err, "tonvale-cli: " + c.Port +
                              ": no such port: tonvale-cli ports lists the ports of this machine "
                              "(GBP_PORTOPENERROR: " +
                              std::strerror(ENOENT) + ")\n");
  }
}

TEST_F(CliTest, List_EverySectionWithSizeAndName_AsTextAndAsJson) {
  // One section is emptied and another made 21000 bytes, one more than the largest accepted size
  // of 20999, so that the two special markers appear among the ordinary rows.
  Phone.SetSection(Id("18-5"), {});
  Phone.SetSection(Id("17-3"), MelodyOfSize("Too long", 21000, 1));

  const TRunResult text = Cli({"list"});
  EXPECT_EQ(text.Status, 0) << text.Err;
  // The size is that of the whole record, not of the melody data alone. In these rows it is the
  // data plus two bytes for each character of the name plus 9: Alarm has 60 + 10 + 9 = 79, the
  // nameless 18-8 has 100 + 0 + 9 = 109. The tab in 17-4 is shown as an escape so that it cannot
  // break the columns.
  EXPECT_EQ(text.Out,
            "18-4     79  Alarm\n"
            "18-5      0  <empty>\n"
            "18-6  20999  Longest\n"
            "18-7    327  Rain: 3/4\n"
            "18-8    109  \n"
            "17-2     27  Beep\n"
            "17-3  21000  <too large>\n"
            "17-4    229  Say \"hi\"\\t\\\n"
            "17-5   1119  Chirp\n"
            "17-6  20999  Last\n");

  const TRunResult json = Cli({"list", "--json"});
  EXPECT_EQ(json.Status, 0) << json.Err;
  // The raw strings keep quotes and backslashes as they stand, so the escapes seen in the 17-4 row
  // are those of JSON. A name that is there but empty is "", as in 18-8, while a section without a
  // readable melody has null, as in 18-5 and 17-3.
  EXPECT_EQ(
      json.Out,
      "[\n"
      R"(  {"section": "18-4", "group": 18, "item": 4, "size": 79, "name": "Alarm", "status": "ok"},)"
      "\n"
      R"(  {"section": "18-5", "group": 18, "item": 5, "size": 0, "name": null, "status": "empty"},)"
      "\n"
      R"(  {"section": "18-6", "group": 18, "item": 6, "size": 20999, "name": "Longest", "status": "ok"},)"
      "\n"
      R"(  {"section": "18-7", "group": 18, "item": 7, "size": 327, "name": "Rain: 3/4", "status": "ok"},)"
      "\n"
      R"(  {"section": "18-8", "group": 18, "item": 8, "size": 109, "name": "", "status": "ok"},)"
      "\n"
      R"(  {"section": "17-2", "group": 17, "item": 2, "size": 27, "name": "Beep", "status": "ok"},)"
      "\n"
      R"(  {"section": "17-3", "group": 17, "item": 3, "size": 21000, "name": null, "status": "too-large"},)"
      "\n"
      R"(  {"section": "17-4", "group": 17, "item": 4, "size": 229, "name": "Say \"hi\"\t\\", "status": "ok"},)"
      "\n"
      R"(  {"section": "17-5", "group": 17, "item": 5, "size": 1119, "name": "Chirp", "status": "ok"},)"
      "\n"
      R"(  {"section": "17-6", "group": 17, "item": 6, "size": 20999, "name": "Last", "status": "ok"})"
      "\n]\n");
}

// Each failure a phone or a port can give, told as one line a user can act on, in both
// languages; the code and the system's text stay at its end for reports.
TEST_F(CliTest, Failure_SaysWhatHappenedAndWhatToTry_InEnglishAndRussian) {
  // Each run has a phone of its own, since a line hung up stays so; "<port>" stands for it, and
  // "<holder>" for the process that holds it.
  const std::string port = "<port>";
  const std::string holder = "<holder>";
  struct TCase {
    const char* Name;
    std::function<void(phonesim::TPhoneSimulator&)> Arrange;
    std::string English;
    std::string Russian;
  };
  // A terminal program that has the port open and locked; the phone's end of the line, which
  // holds the device open too, is never named.
  std::unique_ptr<THolderProcess> heldBy;
  const std::string noGoodReply =
      "the phone on " + port +
      " gave no good reply: a loose cable or contact cuts or delays its answers; check that the "
      "cable sits firmly, then try again, or give each section more tries with --retries "
      "(GBP_PORTREADERROR)";
  const std::string noGoodReplyRu =
      "телефон на " + port +
      " не дал верного ответа: неплотный кабель или контакт обрывает или задерживает его "
      "ответы; проверьте, плотно ли сидит кабель, и попробуйте снова или дайте каждой секции "
      "больше попыток с --retries (GBP_PORTREADERROR)";
  const std::vector<TCase> cases = {
      {"no answer",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault({.Kind = phonesim::TFaultKind::Silent,
                         .Request = phonesim::TRequestKind::AtLine,
                         .AtCommand = "ATI1"});
       },
       port + ": no answer: check the cable, that the phone is on and that this is its port; "
              "tonvale-cli detect finds the port a phone answers on (GBP_ERRORATRESPONSE)",
       port + ": нет ответа: проверьте кабель, включён ли телефон и тот ли это порт; "
              "tonvale-cli detect найдёт порт, на котором отвечает телефон "
              "(GBP_ERRORATRESPONSE)"},
      {"another maker's modem",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.SetAtReply("ATI1", "ATI1\r\r\n\r\nACME 100\r\n\r\nOK\r\n");
       },
       port + ": answers, but not as a phone Tonvale knows: ACME 100 (GBP_NOTASONYMOBILE)",
       port + ": отвечает, но не как телефон, известный Tonvale: ACME 100 "
              "(GBP_NOTASONYMOBILE)"},
      {"a refusal by the phone",
       [&](phonesim::TPhoneSimulator& phone) { phone.RemoveSection(Id("17-6")); },
       "17-6: the phone refused: it lacks this section or is busy; try again, or restart the "
       "phone (GBP_STATUSERROR)",
       "17-6: телефон отказал: такой секции у него нет, или он занят; попробуйте снова или "
       "перезапустите телефон (GBP_STATUSERROR)"},
      {"an answer that cannot be read",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault({.Kind = phonesim::TFaultKind::Garbage,
                         .Request = phonesim::TRequestKind::SizeQuery,
                         .Bytes = {'A', 0, 3, 'x', 'y', 'z'}});
       },
       "17-6: the phone's answer could not be read: a loose cable or another program on the "
       "port garbles it; try again (GBP_STATUSERROR)",
       "17-6: ответ телефона не удалось прочитать: его искажает плохой кабель или другая "
       "программа на порту; попробуйте снова (GBP_STATUSERROR)"},
      // One reply that went wrong, from a phone that answers again, is no silent phone.
      {"no reply in time",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault(
             {.Kind = phonesim::TFaultKind::Silent, .Request = phonesim::TRequestKind::SizeQuery});
       },
       "17-6: " + noGoodReply, "17-6: " + noGoodReplyRu},
      {"a reply cut short",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault({.Kind = phonesim::TFaultKind::ShortReply,
                         .Request = phonesim::TRequestKind::ReadBlock,
                         .Keep = 5});
       },
       "17-6: " + noGoodReply, "17-6: " + noGoodReplyRu},
      {"the phone falls silent",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault({.Kind = phonesim::TFaultKind::FallSilent,
                         .Request = phonesim::TRequestKind::SizeQuery});
       },
       port + ": the phone on " + port +
           " stopped answering: check the cable and that the phone is on, then try again "
           "(GBP_PORTREADERROR); not done: 17-6",
       port + ": телефон на " + port +
           " перестал отвечать: проверьте кабель и включён ли телефон, затем попробуйте снова "
           "(GBP_PORTREADERROR); не выполнено: 17-6"},
      {"the line gone",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault(
             {.Kind = phonesim::TFaultKind::HangUp, .Request = phonesim::TRequestKind::SizeQuery});
       },
       // The run stops there: the port first, and the sections not done.
       port + ": the line to the phone on " + port +
           " is gone: the cable or adapter was unplugged or the phone turned off; plug it in "
           "and try again (GBP_PORTREADERROR: " +
           std::strerror(ENODEV) + "); not done: 17-6",
       port + ": связь с телефоном на " + port +
           " пропала: кабель или адаптер отключён, либо телефон выключен; подключите его и "
           "попробуйте снова (GBP_PORTREADERROR: " +
           SystemText(ENODEV, kRussian) + "); не выполнено: 17-6"},
      {"the line gone while the phone was woken",
       [&](phonesim::TPhoneSimulator& phone) {
         phone.AddFault({.Kind = phonesim::TFaultKind::HangUp,
                         .Request = phonesim::TRequestKind::AtLine,
                         .AtCommand = "ATI1"});
       },
       port + ": the line to the phone on " + port +
           " is gone: the cable or adapter was unplugged or the phone turned off; plug it in "
           "and try again (GBP_ERRORATRESPONSE: " +
           std::strerror(ENODEV) + ")",
       port + ": связь с телефоном на " + port +
           " пропала: кабель или адаптер отключён, либо телефон выключен; подключите его и "
           "попробуйте снова (GBP_ERRORATRESPONSE: " +
           SystemText(ENODEV, kRussian) + ")"},
      {"a port in use",
       [&](phonesim::TPhoneSimulator& phone) {
         heldBy = std::make_unique<THolderProcess>(phone.DevicePath());
         ASSERT_TRUE(heldBy->Holding());
       },
       port + ": the port is in use: " + holder +
           " holds it; close that program and try again (GBP_PORTOPENERROR: " +
           std::strerror(EWOULDBLOCK) + ")",
       port + ": порт занят: его держит " + holder +
           "; закройте эту программу и попробуйте снова (GBP_PORTOPENERROR: " +
           SystemText(EWOULDBLOCK, kRussian) + ")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool russian : {false, true}) {
      SCOPED_TRACE(russian ? "Russian" : "English");
      phonesim::TPhoneSimulator phone;
      phone.SetFastAtReplies(true);
      phone.SetSection(Id("17-6"), Melody("17-6").Bytes);
      c.Arrange(phone);
      TRunRequest request;
      // Once: a second try would get past the fault.
      request.Args = {"--port", phone.DevicePath(),       "get", "--retries", "0",
                      "17-6",   (Folder / "out").string()};
      if (russian) {
        request.Env = {{"LC_ALL", kRussian}};
      }
      const TRunResult result = RunCli(request);
      std::string expected = "tonvale-cli: " + (russian ? c.Russian : c.English) + "\n";
      for (std::size_t at = expected.find(port); at != std::string::npos;
           at = expected.find(port)) {
        expected.replace(at, port.size(), phone.DevicePath());
      }
      if (const std::size_t at = expected.find(holder); at != std::string::npos && heldBy) {
        expected.replace(at, holder.size(), heldBy->Named(russian));
      }
      heldBy.reset();
      EXPECT_EQ(result.Status, 1);
      EXPECT_EQ(result.Err, expected);
      EXPECT_FALSE(fs::exists(Folder / "out"));
    }
  }
}

// A run killed in the middle of a paced transfer (a crash, a closed terminal) leaves the phone
// in GBP mode, deaf to AT lines, with the rest of a reply still on the line. The next run takes
// it out first, says so in one line, and lists every section.
TEST_F(CliTest, List_AfterABackupWasKilled_TakesThePhoneOutOfGBPModeAndListsEverySection) {
  Phone.SetPacing(115200);
  const fs::path backup = Folder / "backup";
  bool killed = false;
  const TRunResult first =
      Cli({"backup", backup.string()}, {.Watch = [&](pid_t child, const TRunResult&) {
            if (!killed && Phone.Count(phonesim::TRequestKind::Continue) > 0) {
              killed = ::kill(child, SIGKILL) == 0;
            }
          }});
  ASSERT_TRUE(killed);
  EXPECT_EQ(first.Signal, SIGKILL);
  EXPECT_TRUE(Phone.InGbpMode());
  // Its lock file stays behind, held by a process that is gone: the next run takes the port.
  const TRunResult list = Cli({"list"});
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 10) << list.Out;
  EXPECT_EQ(list.Err, "tonvale-cli: " + Phone.DevicePath() +
                          ": the phone was still in transfer mode from a run that did not end; "
                          "Tonvale took it out of it first\n");
  EXPECT_FALSE(Phone.InGbpMode());
  // One or two that took it out (it may expect either sequence bit), and the list's own.
  EXPECT_GE(Phone.Count(phonesim::TRequestKind::Leave), 2u);
  EXPECT_LE(Phone.Count(phonesim::TRequestKind::Leave), 3u);
}

// One refused section makes the status 1 but does not stop the list. In the JSON its size is null,
// not 0, which keeps it apart from a section that was read and found empty.
TEST_F(CliTest, List_SectionThePhoneRefuses_IsNamedAndMarkedNotRead) {
  Phone.RemoveSection(Id("17-6"));
  const TRunResult result = Cli({"list", "--json"});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err,
            "tonvale-cli: 17-6: the phone refused: it lacks this section or is busy; try again, "
            "or restart the phone (GBP_STATUSERROR)\n");
  EXPECT_NE(result.Out.find(R"({"section": "17-6", "group": 17, "item": 6, "size": null, )"
                            R"("name": null, "status": "not-read"})"),
            std::string::npos)
      << result.Out;
}

TEST_F(CliTest, BackupThenRestore_BothBanksRoundTripByteForByte) {
  const fs::path backup = Folder / "phone";
  fs::create_directory(backup);
  // An older backup of a section under its old name, and a file that is none of ours.
  WriteFile(backup / "18-4 Old name.ring", Bytes("older"));
  WriteFile(backup / "notes.txt", Bytes("keep me"));

  const TRunResult saved = Cli({"backup", backup.string()});
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(saved.Err, "");
  std::set<std::string> expected = {"notes.txt"};
  for (const TMelody& melody : Melodies) {
    const std::string name = BackupName(melody.Section, melody.Name);
    expected.insert(name);
    EXPECT_EQ(ReadFile(backup / name), melody.Bytes) << name;
    EXPECT_NE(saved.Out.find(melody.Section + " "), std::string::npos) << saved.Out;
  }
  EXPECT_TRUE(saved.Out.ends_with("\nbackup: 10 saved, 0 unchanged, 0 failed\n")) << saved.Out;
  // The older file is kept out of the way, in the folder of older files.
  expected.insert("older");
  EXPECT_EQ(FilesIn(backup), expected);
  EXPECT_EQ(ReadFile(backup / "notes.txt"), Bytes("keep me"));

  for (const TMelody& melody : Melodies) {
    Phone.SetSection(Id(melody.Section), SampleMelody("Changed since", 40, 99));
  }
  const TRunResult restored = Cli({"restore", backup.string()});
  EXPECT_EQ(restored.Status, 0) << restored.Err;
  EXPECT_EQ(restored.Err, "");
  // A line per section, then the summary.
  EXPECT_EQ(Lines(restored.Out), Melodies.size() + 1) << restored.Out;
  EXPECT_TRUE(restored.Out.ends_with("\nrestore: 10 written, 0 unchanged, 0 failed\n"))
      << restored.Out;
  for (const TMelody& melody : Melodies) {
    EXPECT_EQ(PhoneHolds(melody.Section), melody.Bytes) << melody.Section;
  }
}

// Sections with nothing to save are not failures: the status stays 0 and each is shown with its
// marker. Of the ten sections two are skipped, so eight files are expected, none of them for 18-5
// or 17-3.
TEST_F(CliTest, Backup_EmptyAndTooLargeSections_AreListedNotWritten) {
  Phone.SetSection(Id("18-5"), {});
  Phone.SetSection(Id("17-3"), MelodyOfSize("Too long", 21000, 1));
  const TRunResult result = Cli({"backup", Folder.string()});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_NE(result.Out.find("18-5      0  <empty>\n"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("17-3  21000  <too large>\n"), std::string::npos) << result.Out;
  const std::set<std::string> files = FilesIn(Folder);
  EXPECT_EQ(files.size(), Melodies.size() - 2);
  for (const std::string& file : files) {
    EXPECT_FALSE(file.starts_with("18-5") || file.starts_with("17-3")) << file;
  }
}

// The files for all sections go into one folder and are restored in a single run, once without
// --force and once with it. A refusal for one section must therefore not keep the others from
// being written.
TEST_F(CliTest, Restore_MakesTheChecksOfOpeningAFileIntoTheSlot) {
  const TBytes bare = Bytes(std::string(300, 'r'));  // no four-zero header
  // The first of Files is the one whose bytes the phone should hold if the section is written. An
  // empty Says together with no write means that the section is passed over without a message.
  struct TCase {
    std::string Section;
    std::vector<std::pair<std::string, TBytes>> Files;
    bool Written;           // without --force
    bool WrittenWithForce;  // with it
    std::string Says;       // on standard error when refused
  };
  // The rows sit on both sides of each limit: a ring of 50 bytes is refused and one of 51 written,
  // a sound of 5 is refused and one of 6 written, 20999 fits and 21000 does not. --force makes up
  // for a missing ring header and nothing else: size limits and two files for one section still
  // stop the write.
  const std::vector<TCase> cases = {
      {"18-4", {{"18-4 Tiny.ring", MelodyOfSize("T", 50, 1)}}, false, false, "too small (50"},
      {"18-5", {{"18-5 Bare.ring", bare}}, false, true, "--force"},
      {"18-6", {{"18-6 Huge.ring", MelodyOfSize("H", 21000, 2)}}, false, false, "too large"},
      {"18-7",
       {{"18-7 A.ring", SampleMelody("A", 90)}, {"18-7.ring", SampleMelody("B", 90)}},
       false,
       false,
       "18-7 A.ring, 18-7.ring"},
      {"18-8", {{"18-8 Small.ring", MelodyOfSize("S", 51, 3)}}, true, true, ""},
      {"17-2", {{"17-2 Full.sound", MelodyOfSize("F", 20999, 4)}}, true, true, ""},
      {"17-3", {{"17-3 Over.sound", MelodyOfSize("O", 21000, 5)}}, false, false, "too large"},
      {"17-4", {{"17-4 Bare.sound", Bytes("sound!")}}, true, true, ""},
      {"17-5", {{"17-5 Five.sound", Bytes("sound")}}, false, false, "too small (5"},
      // Not this section's files: another item, and another kind of file.
      {"17-6",
       {{"17-60 Other.sound", SampleMelody("X", 90)}, {"17-6 Notes.txt", bare}},
       false,
       false,
       ""},
  };
  for (const TCase& c : cases) {
    for (const auto& [name, bytes] : c.Files) {
      WriteFile(Folder / name, bytes);
    }
  }
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "with --force" : "without --force");
    std::vector<std::string> args = {"restore", Folder.string()};
    if (force) {
      args.push_back("--force");
    }
    const TRunResult result = Cli(args);
    // Status 1 in both rounds, since even with --force some sections are refused.
    EXPECT_EQ(result.Status, 1);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Section);
      const bool written = force ? c.WrittenWithForce : c.Written;
      // A refused section must still hold the bytes it had from the start, not be emptied or half
      // written.
      EXPECT_EQ(PhoneHolds(c.Section), written ? c.Files.front().second : Melody(c.Section).Bytes);
      const bool named = result.Err.find("tonvale-cli: " + c.Section + ": ") != std::string::npos;
      // Checked in both directions: each refused section is named, and neither a written one nor
      // 17-6, for which the folder holds no file of its own, appears on standard error.
      EXPECT_EQ(named, !written && !c.Says.empty()) << result.Err;
      if (named) {
        EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
      }
    }
    // Puts the original melodies back, because the second round again compares refused sections
    // with them.
    for (const TMelody& melody : Melodies) {
      Phone.SetSection(Id(melody.Section), melody.Bytes);
    }
  }
}

// Three folders that cannot be used, each with its full output fixed. The request list checked at
// the end shows that the program looks at the folder first and does not wake the phone for a run
// that cannot succeed.
TEST_F(CliTest, FoldersThatCannotServe_AreNamedBeforeThePortIsOpened) {
  WriteFile(Folder / "a file", Bytes("not a folder"));
  fs::create_directory(Folder / "empty");
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::string Out;
    std::string Err;
  };
  const std::string missing = (Folder / "missing").string();
  const std::string file = (Folder / "a file").string();
  const std::string empty = (Folder / "empty").string();
  const std::vector<TCase> cases = {
      {"restore from a folder that is not there",
       {"restore", missing},
       1,
       "",
       "tonvale-cli: " + missing + ": " + std::strerror(ENOENT) + "\n"},
      {"restore from a folder without backup files fails, saying what it looked for",
       {"restore", empty},
       1,
       "",
       "tonvale-cli: " + empty +
           ": nothing to restore: no file named as a backup names them (18-4 … 18-8 with .ring, "
           "17-2 … 17-6 with .sound)\n"},
      {"backup into a file",
       {"backup", file},
       1,
       "",
       "tonvale-cli: " + file + ": " + std::strerror(ENOTDIR) + "\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult result = Cli(c.Args);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.Err, c.Err);
  }
  EXPECT_TRUE(Phone.Requests().empty());
  // The backup into a file must fail without emptying or replacing that file.
  EXPECT_EQ(ReadFile(Folder / "a file"), Bytes("not a folder"));
}

// A file that cannot serve a section: the section, then the path, then what happened, in the
// user's language where the words are the program's own.
TEST_F(CliTest, FileErrors_SectionThenPathThenWhatHappened) {
  const fs::path missing = Folder / "missing.ring";
  const fs::path pipe = Folder / "pipe.ring";
  // A FIFO with no writer: a plain open for reading would block on it, so the put cases also show
  // that the program does not wait there.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path backup = Folder / "backup";
  // A folder where the backup would put the section's file.
  fs::create_directories(backup / BackupName("18-4", "Alarm"));
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    bool Russian;
    std::string Says;
  };
  // In the last row the expected text stops after the path and its colon, so the reason that
  // follows is left open. The other rows fix the reason too.
  const std::vector<TCase> cases = {
      {"get into a folder",
       {"get", "18-4", Folder.string()},
       false,
       "18-4: " + Folder.string() + ": " + std::strerror(EISDIR)},
      {"put from a file that is not there",
       {"put", "17-2", missing.string()},
       false,
       "17-2: " + missing.string() + ": " + std::strerror(ENOENT)},
      {"put from a pipe",
       {"put", "18-5", pipe.string()},
       false,
       "18-5: " + pipe.string() + ": not a regular file"},
      {"put from a pipe in Russian",
       {"put", "18-5", pipe.string()},
       true,
       "18-5: " + pipe.string() + ": не обычный файл"},
      {"backup onto a folder of the section's name",
       {"backup", backup.string()},
       false,
       "18-4: " + (backup / BackupName("18-4", "Alarm")).string() + ": "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunRequest request;
    if (c.Russian) {
      request.Env = {{"LC_ALL", "ru_RU.UTF-8"}};
    }
    const TRunResult result = Cli(c.Args, request);
    EXPECT_EQ(result.Status, 1);
    // Only the start is compared, so that what follows the reason may vary; the count of line ends
    // below still holds the message to one line.
    EXPECT_TRUE(result.Err.starts_with("tonvale-cli: " + c.Says)) << result.Err;
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
  }
}

// The file already exists with other bytes, and the comparison of the whole content shows that it
// was replaced and not added to.
TEST_F(CliTest, Get_ToAFileAndToStandardOutput) {
  const fs::path file = Folder / "morning.ring";
  WriteFile(file, Bytes("an older file"));
  const TRunResult toFile = Cli({"get", "18-5", file.string()});
  EXPECT_EQ(toFile.Status, 0) << toFile.Err;
  EXPECT_EQ(ReadFile(file), Melody("18-5").Bytes);

  // With "-" the melody goes to standard output, and since all of that output has to equal the
  // section, no result line or other text may be mixed in.
  const TRunResult toOutput = Cli({"get", "17-3", "-"});
  EXPECT_EQ(toOutput.Status, 0) << toOutput.Err;
  EXPECT_EQ(Bytes(toOutput.Out), Melody("17-3").Bytes);
}

// Neither an empty nor an oversized section may replace a file the user already has. The set of
// files at the end shows that no temporary file is left beside it.
TEST_F(CliTest, Get_SectionWithNothingToSave_FailsAndLeavesTheFileAlone) {
  struct TCase {
    const char* Name;
    TBytes Section;
    const char* Says;
  };
  const std::vector<TCase> cases = {
      {"empty", {}, "18-6: the section is empty"},
      {"too large", MelodyOfSize("Too long", 21000, 1), "18-6: the section is too large (21000"},
  };
  const fs::path file = Folder / "kept.ring";
  WriteFile(file, Bytes("kept"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Phone.SetSection(Id("18-6"), c.Section);
    const TRunResult result = Cli({"get", "18-6", file.string()});
    EXPECT_EQ(result.Status, 1);
    EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    EXPECT_EQ(ReadFile(file), Bytes("kept"));
  }
  EXPECT_EQ(FilesIn(Folder), std::set<std::string>{"kept.ring"});
}

TEST_F(CliTest, Put_FromAFileAndFromStandardInput) {
  const TBytes ring = SampleMelody("From a file", 3000, 20);
  const fs::path file = Folder / "new.ring";
  WriteFile(file, ring);
  const TRunResult fromFile = Cli({"put", "18-7", file.string()});
  EXPECT_EQ(fromFile.Status, 0) << fromFile.Err;
  EXPECT_EQ(PhoneHolds("18-7"), ring);

  const TBytes sound = SampleMelody("Piped", 700, 21);
  // The string is built from iterators, so zero bytes in the melody reach the program's standard
  // input; made from a C string it would end at the first of them.
  const TRunResult fromInput =
      Cli({"put", "17-5", "-"}, {.Input = std::string(sound.begin(), sound.end())});
  EXPECT_EQ(fromInput.Status, 0) << fromInput.Err;
  EXPECT_EQ(PhoneHolds("17-5"), sound);
  // A neighbouring section is compared as well, to show that the writes went to the section named
  // and nowhere else.
  EXPECT_EQ(PhoneHolds("18-4"), Melody("18-4").Bytes);
}

TEST_F(CliTest, Put_RefusedFile_LeavesThePhoneUnasked) {
  struct TCase {
    const char* Name;
    std::string Section;
    TBytes File;
    const char* Says;
    std::string FileName = "put.bin";
  };
  const TBytes ring = SampleMelody("Alarm", 60, 1);
  const std::vector<TCase> cases = {
      {"ring without its header", "18-4", Bytes(std::string(100, 'x')), "--force"},
      {"ring too small", "18-4", MelodyOfSize("S", 50, 1), "too small (50 bytes)"},
      {"sound too large", "17-2", MelodyOfSize("L", 21000, 1), "too large (21000 bytes)"},
      {"file that is not there", "17-2", {}, std::strerror(ENOENT)},
      {"ring tone into a sound section", "17-4", ring,
       "18-4 Alarm.ring: a .ring file does not go into 17-4, which takes .sound files; --force "
       "writes it all the same",
       "18-4 Alarm.ring"},
      {"sound into a ring section, the extension in capitals", "18-5", ring,
       "a .sound file does not go into 18-5", "BEEP.SOUND"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Folder / c.FileName;
    fs::remove(file);
    if (!c.File.empty()) {
      WriteFile(file, c.File);
    }
    const TRunResult result = Cli({"put", c.Section, file.string()});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(Lines(result.Err), 1u) << result.Err;
    EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    fs::remove(file);
  }
  EXPECT_TRUE(Phone.Requests().empty());

  const TRunResult forced = Cli({"put", "18-4", "--force", "-"}, {.Input = std::string(100, 'x')});
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(PhoneHolds("18-4"), Bytes(std::string(100, 'x')));
  const fs::path otherBank = Folder / "18-4 Alarm.ring";
  WriteFile(otherBank, ring);
  const TRunResult forcedBank = Cli({"put", "--force", "17-4", otherBank.string()});
  EXPECT_EQ(forcedBank.Status, 0) << forcedBank.Err;
  EXPECT_EQ(PhoneHolds("17-4"), ring);
}

// Each expected record is built with the data length and last argument its section has in Melodies
// and only the name changed: 18-5 was made with 2500 and 2. A rename that touched the melody data
// or kept an old length would not match.
TEST_F(CliTest, Rename_RebuildsTheRecordAroundTheNewName) {
  struct TCase {
    std::string Section;
    std::string Name;
    TBytes Expected;
  };
  // Twenty characters but 38 bytes in UTF-8, 18 Cyrillic letters of two bytes and two spaces. It
  // is accepted, while 21 letters x are refused as a usage error, so the limit counts characters
  // and not bytes.
  const std::string twenty = "Двадцать знаков ровн";
  const std::vector<TCase> cases = {
      {"18-5", "Evening", SampleMelody("Evening", 2500, 2)},
      {"17-3", twenty, SampleMelody(twenty, 500, 7)},
      {"18-4", "", SampleMelody("", 60, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Section);
    const TRunResult result = Cli({"rename", c.Section, c.Name});
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(PhoneHolds(c.Section), c.Expected);
  }
  EXPECT_EQ(PhoneHolds("18-6"), Melody("18-6").Bytes);
}

TEST_F(CliTest, Rename_SectionWithoutAMelody_FailsAndWritesNothing) {
  Phone.SetSection(Id("17-4"), Bytes("12345678"));  // 8 bytes: no name to replace
  const TRunResult result = Cli({"rename", "17-4", "New"});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, "tonvale-cli: 17-4: the section holds no melody to rename\n");
  EXPECT_EQ(PhoneHolds("17-4"), Bytes("12345678"));
  // The refusal comes before any write. Comparing the bytes alone would not show a write that
  // happened to put the same content back.
  EXPECT_EQ(Phone.Count(phonesim::TRequestKind::WriteFragment), 0u);
}

// The simulated phone acknowledges a write but stores one byte changed, so only reading back can
// reveal it. The message has to give the exact offset, and the changed bytes are expected to
// remain on the phone.
TEST_F(CliTest, Verify_PhoneKeepsAByteOtherThanItAcknowledged_NamesTheSectionAndOffset) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;  // the folder or file is added by the case's command
    std::string Section;            // where the phone keeps a changed byte
    std::size_t At;
    TBytes Expected;  // what the section should have held
  };
  const TBytes put = SampleMelody("Put", 900, 30);
  const TBytes renamed = SampleMelody("Evening", 2500, 2);
  // The offsets are chosen at the first byte, inside a later block and at the very last byte, so a
  // comparison that skips an end or restarts its count at a block boundary gives the wrong number.
  const std::vector<TCase> cases = {
      {"restore, a byte in the third block",
       {"restore", "--verify"},
       "18-6",
       5000,
       Melody("18-6").Bytes},
      {"put, the first byte", {"put", "--verify", "17-3"}, "17-3", 0, put},
      {"rename, the last byte",
       {"rename", "--verify", "18-5", "Evening"},
       "18-5",
       renamed.size() - 1,
       renamed},
  };
  const fs::path backup = Folder / "backup";
  fs::create_directory(backup);
  for (const TMelody& melody : Melodies) {
    WriteFile(backup / BackupName(melody.Section, melody.Name), melody.Bytes);
  }
  WriteFile(Folder / "put.sound", put);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const TMelody& melody : Melodies) {
      Phone.SetSection(Id(melody.Section), melody.Bytes);
    }
    // Faults and requests outlive a run, so both are cleared: an old fault could hit this case,
    // and old size queries would spoil the count below.
    Phone.ClearFaults();
    Phone.ClearRequests();
    Phone.AddFault({.Kind = phonesim::TFaultKind::KeepChanged,
                    .Request = phonesim::TRequestKind::WriteFragment,
                    .Section = Id(c.Section),
                    .At = c.At});
    std::vector<std::string> args = c.Args;
    // restore gets the folder and put the file; rename takes no path, so it gets an empty text
    // that is removed again right after.
    args.push_back(args.front() == "restore" ? backup.string()
                   : args.front() == "put"   ? (Folder / "put.sound").string()
                                             : std::string{});
    if (args.back().empty()) {
      args.pop_back();
    }
    const TRunResult result = Cli(args);
    EXPECT_EQ(result.Status, 1);
    const std::string size = std::to_string(c.Expected.size());
    EXPECT_EQ(result.Err, "tonvale-cli: " + c.Section +
                              ": verification failed: the phone keeps other bytes from offset " +
                              std::to_string(c.At) + " (" + size + " bytes written, " + size +
                              " read back)\n");
    // The failed section has no result line on standard output; a "written" there would contradict
    // the error.
    EXPECT_EQ(result.Out.find(c.Section + " "), std::string::npos) << result.Out;
    TBytes kept = c.Expected;
    // How the simulator changes the byte: all its bits flipped, so it differs from the right one
    // whatever that was.
    kept[c.At] ^= 0xff;
    EXPECT_EQ(PhoneHolds(c.Section), kept);
    if (args.front() == "restore") {
      // Every other section is written, read back and reported.
      EXPECT_EQ(Lines(result.Out), Melodies.size()) << result.Out;
      // Nine sections written and this summary make ten lines, the number of melodies, where a run
      // without a failure has eleven.
      EXPECT_TRUE(result.Out.ends_with("\nrestore: 9 written, 0 unchanged, 1 failed\n"))
          << result.Out;
      // One size query per section comes from the reading back, since writing alone makes none, as
      // the next test shows. The failed section does not keep the later ones from being verified.
      EXPECT_EQ(Phone.Count(phonesim::TRequestKind::SizeQuery), Melodies.size());
      for (const TMelody& melody : Melodies) {
        if (melody.Section != c.Section) {
          EXPECT_EQ(PhoneHolds(melody.Section), melody.Bytes) << melody.Section;
        }
      }
    }
  }
}

TEST_F(CliTest, Verify_PhoneKeepsWhatItAcknowledged_Succeeds_AndWithoutVerifyNothingIsReadBack) {
  const fs::path backup = Folder / "backup";
  fs::create_directory(backup);
  for (const TMelody& melody : Melodies) {
    WriteFile(backup / BackupName(melody.Section, melody.Name), melody.Bytes);
    Phone.SetSection(Id(melody.Section), SampleMelody("Changed since", 40, 99));
  }
  // The phone was given other melodies in the loop above, so the match afterwards comes from this
  // restore.
  const TRunResult verified = Cli({"restore", "--verify", backup.string()});
  EXPECT_EQ(verified.Status, 0) << verified.Err;
  EXPECT_EQ(verified.Err, "");
  EXPECT_EQ(Lines(verified.Out), Melodies.size() + 1) << verified.Out;
  EXPECT_EQ(Phone.Count(phonesim::TRequestKind::SizeQuery), Melodies.size());
  for (const TMelody& melody : Melodies) {
    EXPECT_EQ(PhoneHolds(melody.Section), melody.Bytes) << melody.Section;
  }

  // Without --verify a byte the phone keeps changed goes unnoticed.
  Phone.ClearRequests();
  Phone.AddFault({.Kind = phonesim::TFaultKind::KeepChanged,
                  .Request = phonesim::TRequestKind::WriteFragment,
                  .Section = Id("17-5"),
                  .At = 7});
  const TRunResult unverified = Cli({"restore", backup.string()});
  EXPECT_EQ(unverified.Status, 0) << unverified.Err;
  EXPECT_EQ(Phone.Count(phonesim::TRequestKind::SizeQuery), 0u);
  // Confirms that the fault really struck. Without this, the status 0 above could just mean that
  // the byte had been stored properly.
  EXPECT_NE(PhoneHolds("17-5"), Melody("17-5").Bytes);
}

TEST_F(CliTest, Backup_RepliesLost_NamesTheSectionsAndKeepsEveryOtherFileWhole) {
  struct TCase {
    const char* Name;
    std::vector<phonesim::TFault> Faults;
    std::set<std::string> Failed;
  };
  const std::vector<TCase> cases = {
      {"a reply lost in the middle of a section",
       {{.Kind = phonesim::TFaultKind::Silent,
         .Request = phonesim::TRequestKind::Continue,
         .Section = Id("18-6"),
         .Skip = 3}},
       {"18-6"}},
      {"no answer at two sections",
       {{.Kind = phonesim::TFaultKind::Silent,
         .Request = phonesim::TRequestKind::ReadBlock,
         .Section = Id("17-5")},
        {.Kind = phonesim::TFaultKind::Silent,
         .Request = phonesim::TRequestKind::SizeQuery,
         .Section = Id("17-6")}},
       {"17-5", "17-6"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path backup = Folder / c.Name;
    fs::create_directory(backup);
    // What an earlier backup left of the failing sections stays as it was.
    for (const std::string& section : c.Failed) {
      WriteFile(backup / BackupName(section, Melody(section).Name), Bytes("earlier backup"));
    }
    Phone.ClearFaults();
    for (const phonesim::TFault& fault : c.Faults) {
      Phone.AddFault(fault);
    }
    // Once: a second try would get past the faults.
    const TRunResult result = Cli({"backup", "--retries", "0", backup.string()});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(Lines(result.Err), c.Failed.size()) << result.Err;
    const std::string failed = std::to_string(c.Failed.size());
    EXPECT_TRUE(
        result.Out.ends_with("backup: " + std::to_string(Melodies.size() - c.Failed.size()) +
                             " saved, 0 unchanged, " + failed + " failed\n"))
        << result.Out;
    std::set<std::string> expected;
    for (const TMelody& melody : Melodies) {
      const std::string name = BackupName(melody.Section, melody.Name);
      expected.insert(name);
      if (c.Failed.contains(melody.Section)) {
        EXPECT_NE(result.Err.find("tonvale-cli: " + melody.Section + ": the phone on " +
                                  Phone.DevicePath() + " gave no good reply: "),
                  std::string::npos)
            << result.Err;
        EXPECT_NE(result.Err.find("GBP_PORTREADERROR"), std::string::npos) << result.Err;
        EXPECT_EQ(ReadFile(backup / name), Bytes("earlier backup")) << name;
      } else {
        EXPECT_EQ(ReadFile(backup / name), melody.Bytes) << name;
      }
    }
    EXPECT_EQ(FilesIn(backup), expected);
  }
}

// The bar is drawn on standard error and depends on whether that is a terminal. Standard output
// stays a pipe in all three cases and has to carry exactly the melody, so progress can never end
// up in the data.
TEST_F(CliTest, Progress_OnATerminalOnly_AndNotWhenQuiet) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    bool OnTerminal;
    bool Shown;
  };
  const std::vector<TCase> cases = {
      {"terminal", {"get", "18-6", "-"}, true, true},
      {"terminal, quiet", {"--quiet", "get", "18-6", "-"}, true, false},
      {"pipe", {"get", "18-6", "-"}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult result = Cli(c.Args, {.ErrorOnTerminal = c.OnTerminal});
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(Bytes(result.Out), Melody("18-6").Bytes);
    if (c.Shown) {
      EXPECT_NE(result.Err.find("\r18-6 [....."), std::string::npos) << result.Err;
      // The finished bar is blanked, so that nothing stays above the result line.
      const std::string bar = "18-6 [##############################] 20999/20999";
      // The end of the output is fixed byte for byte: the full bar, a return to the line start, as
      // many spaces as the bar is long, and another return. Fewer spaces would leave the tail of
      // the bar visible.
      EXPECT_TRUE(result.Err.ends_with("\r" + bar + "\r" + std::string(bar.size(), ' ') + "\r"))
          << result.Err;
    } else {
      EXPECT_EQ(result.Err, "");
    }
  }
}

TEST_F(CliTest, Progress_InANarrowTerminal_FitsItsWidthOrIsLeftOut_AndLeavesNothingBehind) {
  struct TCase {
    unsigned short Columns;
    bool Bars;  // whether a bar of five fits beside "17-2 [" and its counts
  };
  for (const TCase& c : {TCase{40, true}, TCase{16, false}}) {
    SCOPED_TRACE(c.Columns);
    const TRunResult result = Cli({"backup", (Folder / std::to_string(c.Columns)).string()},
                                  {.ErrorOnTerminal = true, .ErrorColumns = c.Columns});
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(Lines(result.Out), Melodies.size() + 1) << result.Out;
    const std::vector<std::string> drawn = DrawnLines(result.Err);
    for (const TMelody& melody : Melodies) {
      const bool shown = std::any_of(drawn.begin(), drawn.end(), [&](const std::string& line) {
        return line.starts_with(melody.Section + " [");
      });
      EXPECT_EQ(shown, c.Bars) << melody.Section;
    }
    // Never up to the last column, where the terminal would wrap.
    for (const std::string& line : drawn) {
      EXPECT_LT(ShownWidth(line), c.Columns) << line;
    }
    // Everything drawn stays on the one row it began on and is blanked at the end, so that the
    // result lines on standard output take that row, one after the other.
    EXPECT_EQ(Screen(result.Err, c.Columns), std::vector<std::string>{std::string(c.Columns, ' ')})
        << result.Err;
  }
}

TEST_F(CliTest, Progress_TerminalNarrowedDuringARun_TheBarsThatFollowFitTheNewWidth) {
  // Section 18-6 is being read when the test narrows the terminal.
  constexpr unsigned short kNarrow = 30;
  bool narrowed = false;
  THeldReply held(Phone, "18-6");
  const TRunResult result = Cli(
      {"backup", Folder.string()},
      {.ErrorOnTerminal = true, .ErrorColumns = 80, .Watch = [&](pid_t, const TRunResult& sofar) {
         narrowed = held.ActWhileHeld([&] {
           winsize size{};
           size.ws_col = kNarrow;
           size.ws_row = 24;
           return ::ioctl(sofar.ErrorTerminal, TIOCSWINSZ, &size) == 0;
         });
       }});
  ASSERT_TRUE(narrowed);
  EXPECT_EQ(result.Status, 0) << result.Err;
  const std::vector<std::string> drawn = DrawnLines(result.Err);
  bool wideBefore = false;
  bool after = false;
  for (const std::string& line : drawn) {
    if (line.starts_with("18-4 [")) {
      wideBefore = wideBefore || ShownWidth(line) > kNarrow;
    }
    // Section 18-6 finished, and every section after it, were drawn once the terminal was narrow.
    if (line.starts_with("18-6 [") && line.find("20999/20999") != std::string::npos) {
      after = true;
    }
    if (after || line.starts_with("18-7") || line.starts_with("17-")) {
      EXPECT_LT(ShownWidth(line), kNarrow) << line;
    }
  }
  EXPECT_TRUE(wideBefore) << result.Err;
  EXPECT_TRUE(after) << result.Err;
}

// Two bars are expected in one run, a plain one for the writing and one marked as verifying for
// the reading back. The line on standard output is the same as for any other put.
TEST_F(CliTest, Progress_AVerifyingReadBack_SaysSoOnItsBar) {
  const fs::path file = Folder / "in.ring";
  WriteFile(file, Melody("18-6").Bytes);
  const TRunResult result =
      Cli({"put", "--verify", "18-6", file.string()}, {.ErrorOnTerminal = true});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_NE(result.Err.find("\r18-6 [....."), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find("\r18-6 verifying [##############################] 20999/20999"),
            std::string::npos)
      << result.Err;
  EXPECT_EQ(result.Out, "18-6  20999  written from " + file.string() + "\n");
}

TEST_F(CliTest, Backup_StopSignalInTheMiddleOfASection_UnwindsAndEndsByTheSignal) {
  // The stop ends the read inside a block: the rest of that block is never asked for.
  AllowedViolation = "bytes not asked for";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const fs::path backup = Folder / std::to_string(signal);
    // The signal comes while the large section is being read.
    bool sent = false;
    TRunResult result;
    {
      THeldReply held(Phone, "18-6");
      result = Cli({"backup", backup.string()}, {.Watch = [&](pid_t child, const TRunResult&) {
                     sent = held.ActWhileHeld([&] { return ::kill(child, signal) == 0; });
                   }});
    }
    ASSERT_TRUE(sent);
    // Ended by the signal itself, so that a shell says 128 + its number (130, 143, 129).
    EXPECT_EQ(result.Signal, signal) << result.Err;
    EXPECT_EQ(result.Status, -1);
    ExpectCleanedUp(backup);
    // What was saved is whole, and the run went no further than the section it was in.
    const std::set<std::string> files = FilesIn(backup);
    EXPECT_LT(files.size(), Melodies.size());
    for (const TMelody& melody : Melodies) {
      const std::string name = BackupName(melody.Section, melody.Name);
      if (files.contains(name)) {
        EXPECT_EQ(ReadFile(backup / name), melody.Bytes) << name;
      }
    }
    EXPECT_FALSE(files.contains(BackupName("17-2", "Beep")));
    // Told as a stop, with what it left undone, and the summary of every section.
    EXPECT_NE(result.Err.find(": stopped as you asked; not done: 18-6, 18-7"), std::string::npos)
        << result.Err;
    EXPECT_EQ(result.Err.find("GBP_"), std::string::npos) << result.Err;
    EXPECT_TRUE(result.Out.ends_with(
        "backup: " + std::to_string(files.size()) + " saved, 0 unchanged, 0 failed, " +
        std::to_string(Melodies.size() - files.size()) + " not done\n"))
        << result.Out;
    Phone.ClearRequests();
  }
}

TEST_F(CliTest, ClosedPipeOnStandardOutput_ExitOneNamedOnce_AndCleansUp) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::size_t FilesLeft;
  };
  // The folder lies inside the test's own and is not created here: the backup case starts with no
  // such folder.
  const std::string backup = (Folder / "backup").string();
  const std::vector<TCase> cases = {
      {"get to standard output", {"get", "18-8", "-"}, 0},
      {"list", {"list"}, 0},
      {"list as JSON", {"list", "--json"}, 0},
      // The first line that cannot be shown ends the backup after the section it tells of.
      {"backup", {"backup", backup}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what an earlier case may have left, so the count of files belongs to this case alone.
    fs::remove_all(backup);
    const TRunResult result = Cli(c.Args, {.OutputClosed = true});
    // The runner gives the program SIGPIPE at its default, which would kill it at the failed
    // write. Signal 0 and status 1 together show that the program deals with the failure itself
    // and gets to clean up.
    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err,
              std::string("tonvale-cli: standard output: ") + std::strerror(EPIPE) + "\n");
    ExpectCleanedUp(Folder);
    if (fs::exists(backup)) {
      EXPECT_EQ(FilesIn(backup).size(), c.FilesLeft);
    }
  }
}

TEST_F(CliTest, BackupAndRestore_TouchOnlyFilesNamedAsABackupNamesThem) {
  const fs::path backup = Folder / "phone";
  fs::create_directory(backup);
  // Files of the user's that look like backup files but are none: another section, a name
  // not set apart by a space, the other bank's extension, more after the extension.
  const std::vector<std::string> foreign = {
      "18-4-mine.ring", "18-4 x.sound",        "18-4.sound", "17-2 something.ring",
      "17-2.ring",      "18-5_v2 (keep).ring", "18-40.ring", "18-4.ring.bak",
      "x18-4.ring",     "18-4 .ring",          "18-4.RING",  "17-3.sound~",
  };
  // Each file's content is built from its own name, so two that were swapped or overwritten by
  // each other would be noticed too.
  for (const std::string& name : foreign) {
    WriteFile(backup / name, SampleMelody("Foreign " + name, 90, 42));
  }
  // A link named as a backup file: the clean-up leaves it and what it points at alone.
  const fs::path outside = Folder / "outside.ring";
  WriteFile(outside, Bytes("outside"));
  fs::create_symlink(outside, backup / "18-7 Linked.ring");

  const TRunResult saved = Cli({"backup", backup.string()});
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert("18-7 Linked.ring");
  for (const TMelody& melody : Melodies) {
    expected.insert(BackupName(melody.Section, melody.Name));
  }
  // Everything foreign is still there next to the ten new files. For 18-7 the link stays beside
  // the newly saved "18-7 Rain" file, although its name has the form of an older backup.
  EXPECT_EQ(FilesIn(backup), expected);
  for (const std::string& name : foreign) {
    EXPECT_EQ(ReadFile(backup / name), SampleMelody("Foreign " + name, 90, 42)) << name;
  }
  EXPECT_TRUE(fs::is_symlink(backup / "18-7 Linked.ring"));
  EXPECT_EQ(ReadFile(outside), Bytes("outside"));

  // Removed before restoring, since it would be a second file for 18-7, and two candidates for a
  // section are refused. The foreign files stay, so an empty standard error shows that none of
  // them counts as a candidate.
  fs::remove(backup / "18-7 Linked.ring");
  for (const TMelody& melody : Melodies) {
    Phone.SetSection(Id(melody.Section), SampleMelody("Changed since", 40, 99));
  }
  const TRunResult restored = Cli({"restore", backup.string()});
  EXPECT_EQ(restored.Status, 0) << restored.Err;
  EXPECT_EQ(restored.Err, "");
  for (const TMelody& melody : Melodies) {
    EXPECT_EQ(PhoneHolds(melody.Section), melody.Bytes) << melody.Section;
  }
}

// Names taken from a phone can hold anything, so this checks two ways out of the program: what is
// printed must show control characters as escapes, and what becomes a file name must be short and
// free of them.
TEST_F(CliTest, HostileNames_GiveBoundedSafeFileNames_AndOneVisibleLineEach) {
  const std::string longName(200, 'L');
  const std::string escapes = "\x1b]0;owned\x07\x1b[31mred";
  const std::string fakeLine = "Real\r\n18-9  999  Fake";
  // U+202E reverses the direction of the text after it, and U+009B is a control character that
  // some terminals take as the start of a sequence. Neither is below 0x20, so a filter for ASCII
  // control characters alone would let both through.
  const std::string reordered = "evil\u202Egnp.exe\u009b1m";
  TBytes notAMelody(3000, 'A');  // no header, and no end to its "name"
  Phone.SetSection(Id("18-4"), SampleMelody(longName, 300, 1));
  Phone.SetSection(Id("18-5"), SampleMelody(escapes, 300, 2));
  Phone.SetSection(Id("18-6"), SampleMelody(fakeLine, 300, 3));
  Phone.SetSection(Id("18-7"), SampleMelody(reordered, 300, 4));
  Phone.SetSection(Id("17-5"), notAMelody);

  const TRunResult list = Cli({"list"});
  EXPECT_EQ(list.Status, 0) << list.Err;
  // One line per section although one name holds a line break: printed raw, that name would look
  // like a further row for 18-9.
  EXPECT_EQ(Lines(list.Out), Melodies.size()) << list.Out;
  // The list shows the long name in full; the cut to 100 applies to file names only.
  EXPECT_NE(list.Out.find("  " + longName + "\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("  \\e]0;owned\\x07\\e[31mred\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("  Real\\r\\n18-9  999  Fake\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("  evil\\u202egnp.exe\\x9b1m\n"), std::string::npos) << list.Out;
  // Searches the whole output for the raw characters, so one that slipped out in a place the rows
  // above do not cover is found too.
  for (const char raw : {'\x1b', '\x07', '\r'}) {
    EXPECT_EQ(list.Out.find(raw), std::string::npos) << static_cast<int>(raw);
  }

  const TRunResult saved = Cli({"backup", Folder.string()});
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(Lines(saved.Out), Melodies.size() + 1) << saved.Out;
  EXPECT_EQ(saved.Out.find('\x1b'), std::string::npos) << saved.Out;
  const std::set<std::string> files = FilesIn(Folder);
  EXPECT_EQ(files.size(), Melodies.size());
  for (const std::string& name : files) {
    // Section and space take 5 bytes, the name at most 100 and the longer extension 6, so no file
    // name may exceed 111 bytes.
    EXPECT_LE(name.size(), std::string("17-5 ").size() + 100 + std::string(".sound").size())
        << name;
    // The cast matters where char is signed: the bytes of non-ASCII letters would be negative
    // there and wrongly count as control characters.
    EXPECT_EQ(std::count_if(name.begin(), name.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << name;
    EXPECT_EQ(name.find("\u202E"), std::string::npos) << name;
    EXPECT_EQ(name.find("\u009b"), std::string::npos) << name;
  }
  EXPECT_TRUE(files.contains("18-4 " + std::string(100, 'L') + ".ring"));
  EXPECT_TRUE(files.contains("18-7 evil_gnp.exe_1m.ring"));
  // The name read from these bytes is not predicted, so the file is found by its section. Its
  // content still has to be the section's 3000 bytes, whatever was made of the name.
  const auto other = std::find_if(files.begin(), files.end(), [](const std::string& name) {
    return name.starts_with("17-5 ");
  });
  ASSERT_NE(other, files.end());
  EXPECT_EQ(ReadFile(Folder / *other), notAMelody);
}

// Input that never ends must be given up soon after 20999 bytes and not gathered until memory or
// time runs out. The size can be judged without the phone, so no request is expected.
TEST_F(CliTest, Put_EndlessStandardInput_StopsReadingAndIsRefused) {
  const TRunResult result = Cli({"put", "18-4", "-"}, {.Input = "y\n", .InputEndless = true});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, "tonvale-cli: 18-4: stdin: the input is larger than 20999 bytes\n");
  EXPECT_TRUE(Phone.Requests().empty());
}

TEST_F(CliTest, PipesInPlaceOfFiles_AreRefusedOrGivenUpOnInsteadOfHanging) {
  const fs::path pipe = Folder / "pipe.ring";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // Opening a FIFO for writing normally waits for a reader. Here none ever comes, and the program
  // has to say so and end.
  const TRunResult toNoReader = Cli({"get", "18-5", pipe.string()});
  EXPECT_EQ(toNoReader.Status, 1);
  EXPECT_EQ(toNoReader.Err,
            "tonvale-cli: 18-5: " + pipe.string() + ": nothing reads from the pipe\n");
  ExpectCleanedUp(Folder);

  const TRunResult fromPipe = Cli({"put", "18-5", pipe.string()});
  EXPECT_EQ(fromPipe.Status, 1);
  EXPECT_EQ(fromPipe.Err, "tonvale-cli: 18-5: " + pipe.string() + ": not a regular file\n");

  // A restore folder with a pipe under a backup file's name: the others are still written.
  const fs::path backup = Folder / "backup";
  fs::create_directory(backup);
  const fs::path pipeInBackup = backup / "18-4 Pipe.ring";
  ASSERT_EQ(::mkfifo(pipeInBackup.c_str(), 0600), 0);
  const TBytes sound = SampleMelody("Restored", 300, 30);
  WriteFile(backup / "17-3 Restored.sound", sound);
  const TRunResult restored = Cli({"restore", backup.string()});
  // The pipe makes the whole run fail although 17-3 is written: status 1 means that some section
  // failed, not that nothing was done.
  EXPECT_EQ(restored.Status, 1);
  EXPECT_EQ(restored.Err, "tonvale-cli: 18-4: " + pipeInBackup.string() + ": not a regular file\n");
  EXPECT_EQ(PhoneHolds("17-3"), sound);
  EXPECT_EQ(PhoneHolds("18-4"), Melody("18-4").Bytes);
}

TEST_F(CliTest, Get_ToAPipeWithAReader_WritesTheSection) {
  const fs::path pipe = Folder / "pipe.ring";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TBytes received;
  // The reader needs a thread of its own, since opening a FIFO waits for the other side and RunCli
  // does not return until the program has ended.
  std::thread reader([&] {
    const int handle = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the writer
    if (handle < 0) {
      return;
    }
    std::uint8_t buffer[4096];
    // Reads until the writer closes the pipe, which gives 0; a single read would return just part
    // of the 20999 bytes.
    for (ssize_t got; (got = ::read(handle, buffer, sizeof buffer)) > 0;) {
      received.insert(received.end(), buffer, buffer + got);
    }
    ::close(handle);
  });
  const TRunResult result = Cli({"get", "18-6", pipe.string()});
  // A reader still waiting for a writer that never came is let go.
  const int release = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // A non-blocking open for writing succeeds only while someone has the pipe open for reading or
  // waits to. If the reader is still stuck, this open and close let it see an end of file;
  // otherwise the open fails and nothing is left to do.
  if (release >= 0) {
    ::close(release);
  }
  // Comes before the comparison: received belongs to the reader's thread until that has ended.
  reader.join();
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(received, Melody("18-6").Bytes);
}

// A section that failed by a time-out or an unreadable reply is tried again once the phone is
// back in step, --retries more times (1 by default); a section the phone refused is not.
TEST_F(CliTest, Retries_ASectionWhoseReplyWentWrongIsTriedAgain) {
  using phonesim::TFaultKind;
  using phonesim::TRequestKind;
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;  // FILE stands for the test's file
    phonesim::TFault Fault;
    int Status;
    std::size_t Tries;  // requests for block 0 of 18-5 (read), or its fragments (write)
  };
  const TBytes ring = SampleMelody("New", 2500, 30);
  const std::vector<TCase> cases = {
      {"get, a late reply",
       {"get", "18-5", "FILE"},
       {.Kind = TFaultKind::Late, .Request = TRequestKind::ReadBlock, .Delay = 2250ms},
       0,
       2},
      {"get, no reply, --retries 0",
       {"get", "--retries", "0", "18-5", "FILE"},
       {.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock},
       1,
       1},
      {"get, no reply ever, --retries 2",
       {"get", "--retries", "2", "18-5", "FILE"},
       {.Kind = TFaultKind::Silent, .Request = TRequestKind::ReadBlock, .Repeat = true},
       1,
       3},
      {"get, refused",
       {"get", "18-5", "FILE"},
       {.Kind = TFaultKind::StatusError, .Request = TRequestKind::ReadBlock},
       1,
       1},
      {"put, a garbled reply in the middle of a block",
       {"put", "18-5", "FILE"},
       {.Kind = TFaultKind::Garbage,
        .Request = TRequestKind::WriteFragment,
        .Skip = 1,
        .Bytes = {0x7f, 0x00, 0x05, 0xde, 0xad, 0xbe, 0xef, 0x00}},
       0,
       2 + 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Folder / "18-5.ring";
    fs::remove(file);
    const bool put = c.Args.front() == "put";
    if (put) {
      WriteFile(file, ring);
    }
    Phone.ClearFaults();
    Phone.ClearRequests();
    Phone.AddFault(c.Fault);
    std::vector<std::string> args = c.Args;
    std::replace(args.begin(), args.end(), std::string("FILE"), file.string());
    const TRunResult result = Cli(args);
    EXPECT_EQ(result.Status, c.Status) << result.Err;
    std::size_t tries = 0;
    for (const phonesim::TRequest& request : Phone.Requests()) {
      tries += request.Section == Id("18-5") &&
               (put ? request.Kind == TRequestKind::WriteFragment
                    : request.Kind == TRequestKind::ReadBlock && request.Block == 0x80);
    }
    EXPECT_EQ(tries, c.Tries);
    if (c.Status == 0) {
      // The section came through after a second try: said once, at the run's end.
      EXPECT_EQ(result.Err, "tonvale-cli: " + Phone.DevicePath() +
                                ": 1 section took a second try: the cable or its contact may "
                                "be loose\n");
      EXPECT_EQ(put ? PhoneHolds("18-5") : ReadFile(file), put ? ring : Melody("18-5").Bytes);
    } else {
      EXPECT_EQ(Lines(result.Err), 1u) << result.Err;
      EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_FALSE(Phone.InGbpMode());
  }
}

// A line that is gone costs one line: the cause and the sections not done, and no wait for
// each of them.
TEST_F(CliTest, LineGone_OneLineWithTheCauseAndTheSectionsNotDone) {
  const fs::path backup = Folder / "backup";
  Phone.AddFault({.Kind = phonesim::TFaultKind::HangUp,
                  .Request = phonesim::TRequestKind::Continue,
                  .Section = Id("18-6")});
  const TRunResult result = Cli({"backup", backup.string()});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(Lines(result.Err), 1u) << result.Err;
  EXPECT_EQ(
      result.Err,
      "tonvale-cli: " + Phone.DevicePath() + ": the line to the phone on " + Phone.DevicePath() +
          " is gone: the cable or adapter was unplugged or the phone turned off; plug it "
          "in and try again (GBP_PORTREADERROR: " +
          std::strerror(ENODEV) + "); not done: 18-6, 18-7, 18-8, 17-2, 17-3, 17-4, 17-5, 17-6\n");
  EXPECT_EQ(FilesIn(backup), (std::set<std::string>{BackupName("18-4", Melody("18-4").Name),
                                                    BackupName("18-5", Melody("18-5").Name)}));
}

// A phone that falls silent (switched off, its cable pulled at its end) costs one time-out and
// one AT dialogue it does not answer: one line names what is not done, nothing more is sent to
// it, and the summary accounts for every section.
TEST_F(CliTest, Backup_PhoneFallsSilent_OneLineNamesWhatIsNotDone_AndTheSummaryCountsAll) {
  const fs::path backup = Folder / "backup";
  // 18-4 takes a size query and one block read; then nothing more comes back.
  Phone.AddFault({.Kind = phonesim::TFaultKind::FallSilent, .Skip = 2});
  const TRunResult result = Cli({"backup", backup.string()});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, "tonvale-cli: " + Phone.DevicePath() + ": the phone on " +
                            Phone.DevicePath() +
                            " stopped answering: check the cable and that the phone is on, then "
                            "try again (GBP_PORTREADERROR); not done: 18-5, 18-6, 18-7, 18-8, "
                            "17-2, 17-3, 17-4, 17-5, 17-6\n");
  EXPECT_TRUE(result.Out.ends_with("backup: 1 saved, 0 unchanged, 0 failed, 9 not done\n"))
      << result.Out;
  EXPECT_EQ(FilesIn(backup), (std::set<std::string>{BackupName("18-4", Melody("18-4").Name)}));
  // The AT dialogue of the fresh stay was the last the phone was sent: no binary frame after it.
  EXPECT_EQ(Phone.Requests().back().Kind, phonesim::TRequestKind::AtLine);
}

// A line lost while a write goes on: the write is no "not done", since the phone's section may
// now be empty or partial; the line says so, with the cause, the system's text of the failed
// write and the file that still holds the melody. Then the sections not done, and a summary of
// all ten.
TEST_F(CliTest, Restore_LineLostInAWrite_SaysTheSectionMayBePartialAndWhereTheMelodyIs) {
  const fs::path backup = Folder / "backup";
  ASSERT_EQ(Cli({"backup", backup.string()}).Status, 0);
  // The phone takes the first fragment of 18-6, then the line goes: the next write fails.
  Phone.AddFault({.Kind = phonesim::TFaultKind::HangUpAfterReply,
                  .Request = phonesim::TRequestKind::WriteFragment,
                  .Section = Id("18-6")});
  const TRunResult result = Cli({"restore", backup.string()});
  EXPECT_EQ(result.Status, 1);
  const std::string file = (backup / BackupName("18-6", Melody("18-6").Name)).string();
  EXPECT_EQ(result.Err,
            "tonvale-cli: 18-6: the line to the phone on " + Phone.DevicePath() +
                " is gone: the cable or adapter was unplugged or the phone turned off; plug it "
                "in and try again (GBP_PORTWRITEERROR: " +
                std::strerror(EIO) +
                "); the phone's section may now be empty or partial; the melody is still in " +
                file + "\n" + "tonvale-cli: " + Phone.DevicePath() +
                ": not done: 18-7, 18-8, 17-2, 17-3, 17-4, 17-5, 17-6\n");
  EXPECT_TRUE(result.Out.ends_with("restore: 2 written, 0 unchanged, 1 failed, 7 not done\n"))
      << result.Out;
}

// A write the phone acknowledged whole, whose read-back was cut, is "written, not verified": with
// its cause in its line and in the summary, never "not done", which stays for the sections the
// run did not begin.
TEST_F(CliTest, Verify_ReadBackCut_IsWrittenNotVerified) {
  const TBytes put = SampleMelody("Put", 900, 31);
  WriteFile(Folder / "put.ring", put);
  // The phone falls silent right after the last write fragment: the read-back asks in vain.
  Phone.AddFault(
      {.Kind = phonesim::TFaultKind::FallSilent, .Request = phonesim::TRequestKind::SizeQuery});
  const TRunResult silent = Cli({"put", "--verify", "18-4", (Folder / "put.ring").string()});
  EXPECT_EQ(silent.Status, 1);
  EXPECT_EQ(silent.Err, "tonvale-cli: 18-4: written, not verified: the phone on " +
                            Phone.DevicePath() +
                            " stopped answering: check the cable and that the phone is on, then "
                            "try again (GBP_PORTREADERROR)\n");
  EXPECT_EQ(silent.Out, "");
  EXPECT_EQ(PhoneHolds("18-4"), put);

  // A stop while the read-back of 18-6 waits for the phone.
  Phone.ClearFaults();
  Phone.ClearRequests();
  const fs::path backup = Folder / "backup";
  fs::create_directory(backup);
  for (const TMelody& melody : Melodies) {
    WriteFile(backup / BackupName(melody.Section, melody.Name), melody.Bytes);
  }
  bool sent = false;
  TRunResult stopped;
  {
    THeldReply held(Phone, "18-6");
    stopped = Cli({"restore", "--verify", backup.string()},
                  {.Env = {{"LC_ALL", kRussian}}, .Watch = [&](pid_t child, const TRunResult&) {
                     sent = held.ActWhileHeld([&] { return ::kill(child, SIGINT) == 0; });
                   }});
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(stopped.Signal, SIGINT) << stopped.Err;
  // The phone that fell silent came back still in GBP mode: the entry takes it out first.
  EXPECT_EQ(stopped.Err,
            "tonvale-cli: " + Phone.DevicePath() +
                ": телефон ещё оставался в режиме передачи после запуска, который не завершился; "
                "Tonvale сначала вывел его из этого режима\n"
                "tonvale-cli: 18-6: записано, не проверено: остановлено по вашей "
                "просьбе\ntonvale-cli: " +
                Phone.DevicePath() + ": не выполнено: 18-7, 18-8, 17-2, 17-3, 17-4, 17-5, 17-6\n");
  EXPECT_TRUE(
      stopped.Out.ends_with("восстановление: записано 2, без изменений 0, с ошибкой 0, "
                            "не выполнено 7, записано без проверки 1\n"))
      << stopped.Out;
  EXPECT_EQ(PhoneHolds("18-6"), Melody("18-6").Bytes);
  ExpectCleanedUp(backup);
}

// list reads each section's first block only, tries a section again as the other commands do,
// and gives all ten sections, also those that a lost line kept it from.
TEST_F(CliTest, List_TriesAgain_ReadsOnlyTheFirstBlock_AndGivesEverySection) {
  Phone.AddFault({.Kind = phonesim::TFaultKind::Late,
                  .Request = phonesim::TRequestKind::SizeQuery,
                  .Section = Id("18-5"),
                  .Delay = 2250ms});
  const TRunResult late = Cli({"list"});
  EXPECT_EQ(late.Status, 0) << late.Err;
  EXPECT_NE(
      late.Out.find("18-5   " + std::to_string(Melody("18-5").Bytes.size()) + "  Morning song\n"),
      std::string::npos)
      << late.Out;
  for (const phonesim::TRequest& request : Phone.Requests()) {
    if (request.Kind == phonesim::TRequestKind::ReadBlock) {
      EXPECT_EQ(request.Block, 0x80)
          << "block " << (request.Block & 0x7f) << " of " << int{request.Section.Item};
    }
  }

  Phone.ClearFaults();
  Phone.AddFault({.Kind = phonesim::TFaultKind::HangUp,
                  .Request = phonesim::TRequestKind::SizeQuery,
                  .Section = Id("18-7")});
  const TRunResult lost = Cli({"list", "--json"});
  EXPECT_EQ(lost.Status, 1);
  EXPECT_EQ(Lines(lost.Err), 1u) << lost.Err;
  std::size_t objects = 0;
  std::size_t notDone = 0;
  for (std::size_t at = lost.Out.find("\"section\""); at != std::string::npos;
       at = lost.Out.find("\"section\"", at + 1)) {
    ++objects;
  }
  for (std::size_t at = lost.Out.find("\"status\": \"not-done\""); at != std::string::npos;
       at = lost.Out.find("\"status\": \"not-done\"", at + 1)) {
    ++notDone;
  }
  EXPECT_EQ(objects, 10u) << lost.Out;
  EXPECT_EQ(notDone, 7u) << lost.Out;
}

// A write that fails past its first block leaves the phone with part of the melody or none:
// the message says so, and where the melody still is.
TEST_F(CliTest, Put_FailedPartWay_SaysWhatThePhoneHoldsAndWhereTheMelodyIs) {
  const TBytes ring = SampleMelody("New", 5000, 31);
  const fs::path file = Folder / "new.ring";
  WriteFile(file, ring);
  // The same failure is run with both sources, because only a file can be pointed to afterwards;
  // input from a pipe is used up.
  for (const bool fromInput : {false, true}) {
    SCOPED_TRACE(fromInput ? "standard input" : "file");
    Phone.ClearFaults();
    // The only fragment of the third block: two blocks are on the phone already.
    Phone.AddFault({.Kind = phonesim::TFaultKind::StatusError,
                    .Request = phonesim::TRequestKind::WriteFragment,
                    .Skip = 6});
    const TRunResult result =
        fromInput ? Cli({"put", "18-5", "-"}, {.Input = std::string(ring.begin(), ring.end())})
                  : Cli({"put", "18-5", file.string()});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(Lines(result.Err), 1u) << result.Err;
    const std::string said =
        "tonvale-cli: 18-5: the phone refused: it lacks this section or is busy; try again, or "
        "restart the phone (GBP_STATUSERROR); the phone's section may now be empty or partial";
    // The message ends after the warning about the section when the melody came from standard
    // input, and otherwise adds the path. Comparing the whole text keeps the one ending from
    // appearing in the other case.
    EXPECT_EQ(result.Err,
              said + (fromInput ? "" : "; the melody is still in " + file.string()) + "\n");
  }
}

}  // namespace

namespace {

using clitest::LockFolderInPlace;
using clitest::LockFolderMissing;
using privatemounts::Mount;
using privatemounts::OwnMountNamespace;
using privatemounts::WhyNoPrivateMounts;

// Whatever another user put under the name a backup gives a section, in a folder anyone may
// write into: the backup takes the name for a regular file of its own, writes nothing into a
// pipe or through a link, and only then moves the section's older file out of the way.
TEST_F(CliTest, Backup_PlantedPipeOrLinkUnderTheNewName_IsReplacedNeverWrittenThrough) {
  struct TCase {
    const char* Planted;
    std::function<int(const fs::path&, const fs::path&)> Plant;
  };
  const TCase cases[] = {
      {"a FIFO with a reader",
       [](const fs::path& name, const fs::path&) { return ::mkfifo(name.c_str(), 0666); }},
      {"a link to another file",
       [](const fs::path& name, const fs::path& outside) {
         return ::symlink(outside.c_str(), name.c_str());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Planted);
    const fs::path backup = Folder / "shared";
    fs::remove_all(backup);
    fs::create_directory(backup);
    const fs::path outside = Folder / "outside";
    WriteFile(outside, Bytes("not a melody"));
    const fs::path name = backup / BackupName("18-4", "Alarm");
    WriteFile(backup / "18-4.ring", Bytes("older"));
    ASSERT_EQ(c.Plant(name, outside), 0);
    const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);

    const TRunResult result = Cli({"backup", backup.string()});

    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular);
    EXPECT_EQ(ReadFile(name), Melody("18-4").Bytes);
    EXPECT_FALSE(fs::exists(backup / "18-4.ring"));
    EXPECT_EQ(FilesIn(backup / "older").size(), 1u);
    EXPECT_EQ(ReadFile(outside), Bytes("not a melody"));
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the melody went into the pipe";
      ::close(reader);
    }
    ExpectCleanedUp(backup);
  }
}

// On a file system that folds case, the section's older file may be the new file itself under
// the spelling it had before: it is kept.
TEST_F(CliTest, Backup_OnAFolderThatFoldsCase_KeepsTheFileItHasJustWritten) {
  const fs::path backup = Folder / "folded";
  fs::create_directory(backup);
  const std::string folder = backup.string();
  if (const std::string missing = WhyNoPrivateMounts(
          [&] { return OwnMountNamespace() && Mount("tmpfs", folder, "tmpfs", 0, "size=16k"); });
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  TRunRequest request;
  request.Args = {"--port", Phone.DevicePath(), "backup", folder};
  bool mounted = false;
  // A folder of a file system that folds case, holding the old spelling of the new name.
  request.BeforeStart = [&] {
    if (!OwnMountNamespace() || !Mount("tmpfs", folder, "tmpfs", 0, "casefold")) {
      return false;
    }
    const int older = ::open((folder + "/18-4 ALARM.ring").c_str(), O_WRONLY | O_CREAT, 0600);
    return older >= 0 && ::close(older) == 0;
  };
  // Whether this kernel folds case in a tmpfs at all, tried the same way.
  const pid_t probe = ::fork();
  if (probe == 0) {
    ::_exit(request.BeforeStart() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(probe, &status, 0);
  mounted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!mounted) {
    GTEST_SKIP() << "this kernel mounts no tmpfs that folds case (6.13 or later with Unicode)";
  }
  // The program saves into the folded folder and then lists what it holds, in one namespace.
  request.Args = {"--port", Phone.DevicePath(), "backup", folder};
  const TRunResult saved = RunCli(request);
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(saved.Out.find("removed"), std::string::npos) << saved.Out;
}

// Another user plants the private names this run would make in the lock folder: the run takes
// another name and holds the port's lock all the while, or, with every name taken, says so and
// leaves the port alone; it never talks to the phone unlocked.
TEST_F(CliTest, PrivateLockNamesTakenAhead_AnotherNameOrAClearFailure_NeverNoLock) {
  if (const std::string missing = LockFolderMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  struct TCase {
    const char* Name;
    int Planted;  // LTMP.<pid>.0 up to this, as files, links and FIFOs
    bool Runs;
  };
  const TCase cases[] = {{"the first names taken", 7, true}, {"every name taken", 100, false}};
  const std::string lockName = platform::LockFileName(Phone.DevicePath());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    char folderName[] = "/tmp/tonvale-cli-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    ::chmod(folder.c_str(), 01777);
    bool lockedWhileAsked = true;
    std::size_t asked = 0;
    Phone.SetObserver([&](const phonesim::TRequest&) {
      ++asked;
      lockedWhileAsked = lockedWhileAsked && fs::exists(folder + "/" + lockName);
    });
    TRunRequest request;
    request.Args = {"--port", Phone.DevicePath(), "get", "18-4", "-"};
    request.BeforeStart = [&] {
      const std::string mine = folder + "/LTMP." + std::to_string(::getpid()) + ".";
      for (int n = 0; n < c.Planted; ++n) {
        const std::string path = mine + std::to_string(n);
        const int kind = n % 3;
        if ((kind == 0 && ::symlink("/etc/passwd", path.c_str()) != 0) ||
            (kind == 1 && ::mkfifo(path.c_str(), 0666) != 0) ||
            (kind == 2 && ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)) != 0)) {
          return false;
        }
      }
      return LockFolderInPlace(folder);
    };
    const TRunResult result = RunCli(request);
    Phone.SetObserver({});
    if (c.Runs) {
      EXPECT_EQ(result.Status, 0) << result.Err;
      EXPECT_EQ(result.Out, std::string(Melody("18-4").Bytes.begin(), Melody("18-4").Bytes.end()));
      EXPECT_GT(asked, 0u);
      EXPECT_TRUE(lockedWhileAsked);
    } else {
      EXPECT_EQ(result.Status, 1);
      EXPECT_NE(result.Err.find("every name we tried was taken"), std::string::npos) << result.Err;
      EXPECT_EQ(asked, 0u);
    }
    EXPECT_FALSE(fs::exists(folder + "/" + lockName));
    fs::remove_all(folder);
    Phone.ClearRequests();
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define TONVALE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONVALE_TEST_SANITIZED 1
#endif
#endif

// In the child about to become the program, where a planted file could make it read without
// end: an address space far larger than it needs and far smaller than a machine's memory. The
// sanitizers reserve far more than they use, so their builds run without the limit.
bool AddressSpaceLimited() {
#ifdef TONVALE_TEST_SANITIZED
  return true;
#else
  constexpr rlim_t kAddressSpace = rlim_t{2} << 30;
  const rlimit limit{kAddressSpace, kAddressSpace};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// A lock file's content as terminal programs write it: the process number in ten characters.
std::string AsciiLock(pid_t pid) {
  char line[32];
  std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
  return line;
}

// What the program says of a port that a lock file refuses: the process it names, or none, and
// the lock file as the program sees it.
std::string HeldByLockFile(const std::string& port, const std::string& lockFile,
                           const THolderProcess* holder) {
  const std::string busy = std::strerror(EBUSY);
  if (holder == nullptr) {
    return "tonvale-cli: " + port +
           ": the port is in use by another program: close it and try again "
           "(GBP_PORTOPENERROR: " +
           busy + ", held (lock file " + lockFile + "))\n";
  }
  return "tonvale-cli: " + port + ": the port is in use: " + holder->Named() +
         " holds it; close that program and try again (GBP_PORTOPENERROR: " + busy +
         ", lock file " + lockFile + ")\n";
}

// Another user's plants under the port's own lock name, in a lock folder that anyone may write
// into: a FIFO that no one writes, a link to an endless device, a file too large to read, a
// folder, and another user's lock of a live process. A phone command and detect look at each
// as taking the lock looks and refuse the port at once as held, naming the process and the lock
// file where the lock names one: they never wait on the FIFO, read the device or the whole
// file, nor name the phone's end of the line.
TEST_F(CliTest, PlantedLockFile_APhoneCommandAndDetectRefuseThePortAtOnce) {
  if (const std::string missing = LockFolderMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string device = Phone.DevicePath();
  THolderProcess holder(device);
  ASSERT_TRUE(holder.Holding());
  struct TCase {
    const char* Planted;
    std::function<bool(const std::string&)> Plant;
    const THolderProcess* Named;
  };
  std::vector<TCase> cases = {
      {"a FIFO that no one writes",
       [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }, nullptr},
      {"a link to /dev/zero",
       [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }, nullptr},
      {"a file of 4 GiB",
       [](const std::string& path) {
         const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         const bool made = file >= 0 && ::ftruncate(file, off_t{4} << 30) == 0;
         return ::close(file) == 0 && made;
       },
       nullptr},
      {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; },
       nullptr},
  };
  const std::string noOtherUser = processes::WhyNoOtherUsersFiles();
  if (noOtherUser.empty()) {
    cases.push_back({"another user's lock of a live process",
                     [&](const std::string& path) {
                       WriteFile(path, Bytes(AsciiLock(holder.Pid())));
                       return ::chmod(path.c_str(), 0600) == 0 &&
                              ::chown(path.c_str(), processes::kOtherUser, processes::kOtherUser) ==
                                  0;
                     },
                     &holder});
  }
  const std::string lockName = platform::LockFileName(device);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Planted);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--port", device, "get", "18-4", "-"},
          std::vector<std::string>{"detect", device}}) {
      SCOPED_TRACE(command[command.size() - 2]);
      char folderName[] = "/tmp/tonvale-cli-locks-XXXXXX";
      ASSERT_NE(::mkdtemp(folderName), nullptr);
      const std::string folder = folderName;
      ::chmod(folder.c_str(), 01777);
      ASSERT_TRUE(c.Plant(folder + "/" + lockName));
      TRunRequest request;
      request.Args = command;
      request.BeforeStart = [&] { return AddressSpaceLimited() && LockFolderInPlace(folder); };
      const TRunResult result = RunCli(request);
      fs::remove_all(folder);
      EXPECT_EQ(result.Status, 1);
      EXPECT_EQ(result.Err, HeldByLockFile(device, "/run/lock/" + lockName, c.Named));
      EXPECT_TRUE(Phone.Requests().empty());
    }
  }
  if (!noOtherUser.empty()) {
    GTEST_SKIP() << "another user's lock was not tried: " << noOtherUser;
  }
}

TEST_F(CliTest, PortRefusedByALockFile_NamesItsProcessAndTheLockFile_NeverThePhonesEnd) {
  if (const std::string missing = LockFolderMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = WhyNoPrivateMounts([] {
        return OwnMountNamespace() && Mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=0755");
      });
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string device = Phone.DevicePath();
  THolderProcess holder(device);
  ASSERT_TRUE(holder.Holding());
  struct TCase {
    const char* Name;
    std::string Port;
    std::string LockName;
  };
  const TCase cases[] = {
      {"the device's own lock", device, platform::LockFileName(device)},
      {"the lock of a name under /dev", "/dev/shm/phone", "LCK..phone"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    char folderName[] = "/tmp/tonvale-cli-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    WriteFile(folder + "/" + c.LockName, Bytes(AsciiLock(holder.Pid())));
    TRunRequest request;
    request.Args = {"--port", c.Port, "get", "18-4", "-"};
    // The name under /dev in a folder of the program's own.
    request.BeforeStart = [&] {
      return LockFolderInPlace(folder) && Mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=0755") &&
             ::symlink(device.c_str(), "/dev/shm/phone") == 0;
    };
    const TRunResult result = RunCli(request);
    fs::remove_all(folder);
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, HeldByLockFile(c.Port, "/run/lock/" + c.LockName, &holder));
    EXPECT_TRUE(Phone.Requests().empty());
  }
}

// In a child: a /dev/pts of its own (as a chroot or a container has) in which it holds the
// pseudo-terminal of the given number open, whose master side a child of its own holds: ready
// on the pipe.
[[noreturn]] void HoldTheSameNumberElsewhere(unsigned number, int ready) {
  ::alarm(60);  // never outlives a test that failed to end it
  // Nothing of the test's open, not even the phone's end of the line, which would make this
  // process the line's other end.
  if (::dup2(ready, 3) != 3 || ::close_range(4, ~0U, 0) != 0 || !OwnMountNamespace() ||
      !Mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620")) {
    ::_exit(1);
  }
  std::vector<int> masters;
  int slave = -1;
  for (unsigned index = 0; index <= number && slave < 0; ++index) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    unsigned got = 0;
    if (master < 0 || ::ioctl(master, TIOCGPTN, &got) != 0 || ::unlockpt(master) != 0) {
      ::_exit(1);
    }
    masters.push_back(master);
    if (got == number) {
      slave = ::open(("/dev/pts/" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY);
    }
  }
  // The line's other end is a process of its own, as a program's on a chroot's line would be;
  // it ends with this one.
  const pid_t otherEnd = slave < 0 ? -1 : ::fork();
  if (otherEnd == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(slave);
    for (;;) {
      ::pause();
    }
  }
  for (const int master : masters) {
    ::close(master);
  }
  if (otherEnd < 0 || ::write(3, "1", 1) != 1) {
    ::_exit(1);
  }
  for (;;) {
    ::pause();
  }
}

// A port in use is told by the processes that have that very device open: one that has the
// pseudo-terminal of the same number in another /dev/pts (a chroot's, a container's) open, under
// the same name, is not among them.
TEST_F(CliTest, PortInUse_NamesItsHolder_NotAProcessWithTheSameNumberInAnotherDevPts) {
  const auto ownDevPts = [] {
    return OwnMountNamespace() && Mount("devpts", "/dev/pts", "devpts", 0, "newinstance");
  };
  if (const std::string missing = WhyNoPrivateMounts(ownDevPts); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string device = Phone.DevicePath();
  ASSERT_TRUE(device.starts_with("/dev/pts/")) << device;
  const auto number = static_cast<unsigned>(std::stoul(device.substr(std::strlen("/dev/pts/"))));
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    HoldTheSameNumberElsewhere(number, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holding = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  THolderProcess holder(device);
  TRunResult result;
  if (holding && holder.Holding()) {
    result = Cli({"get", "18-4", "-"});
  }
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  ASSERT_TRUE(holding);
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, "tonvale-cli: " + device + ": the port is in use: " + holder.Named() +
                            " holds it; close that program and try again (GBP_PORTOPENERROR: " +
                            std::strerror(EWOULDBLOCK) + ")\n");
  EXPECT_TRUE(Phone.Requests().empty());
}

// A second Tonvale saving into the same folder from another PID namespace (a container, a
// sandbox) holds its temporary file locked while it writes; its number means nothing here. A
// save here leaves that file alone, and names Tonvale never writes, and removes only what a
// killed run of its own left.
TEST_F(CliTest, TemporaryFileOfALiveRunInAnotherPidNamespace_IsLeftAlone) {
  const std::string dead = std::to_string(processes::EndedProcess());
  const fs::path live = Folder / (".tonvale-" + dead + "-0.tmp");
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    if (::unshare(CLONE_NEWPID) != 0) {
      ::_exit(1);
    }
    const pid_t inside = ::fork();  // the first process of the new namespace
    if (inside == 0) {
      const int handle = ::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (handle < 0 || ::flock(handle, LOCK_EX) != 0 || ::write(ready[1], "1", 1) != 1) {
        ::_exit(1);
      }
      char byte = 0;
      [[maybe_unused]] const ssize_t ignored = ::read(release[0], &byte, 1);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(inside, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  const bool writing = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (writing) {
    WriteFile(Folder / (".tonvale-" + dead + "-1.tmp"), Bytes("left by a killed run"));
    WriteFile(Folder / ".tonvale-04000006-0.tmp", Bytes("not a name we write"));
    const TRunResult result = Cli({"get", "18-4", (Folder / "tune.ring").string()});
    EXPECT_EQ(result.Status, 0) << result.Err;
  }
  ::close(release[1]);
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (!writing) {
    GTEST_SKIP() << "this system gives no private PID namespace (unshare needs root)";
  }
  EXPECT_EQ(FilesIn(Folder), (std::set<std::string>{live.filename().string(),
                                                    ".tonvale-04000006-0.tmp", "tune.ring"}));
}

// One Ctrl-C ends a put that waits on standard input that never comes: the wait returns at the
// signal, which is handled without SA_RESTART, and the program ends by it.
TEST_F(CliTest, Put_OneInterruptEndsAWaitOnInputThatNeverComes) {
  // Reading the file is itself a read(2), so the line names that call: in this program's own
  // numbers, unless an emulator (qemu-user, which runs a cross build's tests) shows its host's.
  std::ifstream probe("/proc/self/syscall");
  std::string own;
  if (!probe || !std::getline(probe, own)) {
    GTEST_SKIP() << "this system does not show which call a process waits in";
  }
  if (!own.starts_with(std::to_string(SYS_read) + " ")) {
    GTEST_SKIP() << "this system shows the calls of another machine than the program's (\"" << own
                 << "\" for a read, whose number here is " << SYS_read << "): an emulator's";
  }
  const fs::path fifo = Folder / "input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct TCase {
    const char* Name;
    std::function<bool(int&, int&)> Make;  // the program's end, and the writer the test keeps
  };
  const TCase cases[] = {
      {"a pipe that never writes",
       [](int& in, int& writer) {
         int ends[2];
         if (::pipe2(ends, O_CLOEXEC) != 0) {
           return false;
         }
         in = ends[0];
         writer = ends[1];
         return true;
       }},
      {"a FIFO whose writer never writes",
       [&](int& in, int& writer) {
         in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
         // The program's reads wait, as they would on a FIFO a shell opened for it.
         return in >= 0 && writer >= 0 && ::fcntl(in, F_SETFL, 0) == 0;
       }},
  };
  const std::string readingInput = std::to_string(SYS_read) + " 0x0 ";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int in = -1;
    int writer = -1;
    ASSERT_TRUE(c.Make(in, writer));
    int signals = 0;
    const TRunResult result =
        Cli({"put", "18-4", "-"},
            {.Watch =
                 [&](pid_t child, const TRunResult&) {
                   std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
                   std::string line;
                   std::getline(call, line);
                   if (signals == 0 && line.starts_with(readingInput)) {
                     signals += ::kill(child, SIGINT) == 0 ? 1 : 0;
                   }
                 },
             .InputFrom = in});
    ::close(in);
    ::close(writer);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(result.Signal, SIGINT) << result.Err;
    EXPECT_TRUE(Phone.Requests().empty());
  }
}

}  // namespace
