// What a backup does with the files a folder already holds, and what a restore tells of the
// sections it cannot make equal: the real binary against the simulated phone on a
// pseudo-terminal.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BackupFiles.h"
#include "CliRunner.h"
#include "PhoneSimulator.h"
#include "slots/MelodyFiles.h"
#include "support/PrivateMounts.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TRunRequest;
using clitest::TRunResult;
using phonesim::SampleMelody;
using phonesim::TSectionId;
using TBytes = std::vector<std::uint8_t>;

using clitest::BackupName;
using clitest::Extension;
using clitest::Id;
using clitest::ReadFile;
using clitest::WriteFile;

// Every file under folder, by its path inside it, with its bytes; a link as what it is.
std::map<std::string, TBytes> Tree(const fs::path& folder) {
  std::map<std::string, TBytes> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string inside = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      tree[inside] = TBytes{'-', '>'};
    } else if (entry.is_regular_file()) {
      tree[inside] = ReadFile(entry.path());
    }
  }
  return tree;
}

std::set<std::string> FoldersIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The folder name of a run's older files: its local date and time, as Windows also takes it.
std::string Stamp(std::time_t time) {
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", std::localtime(&time));
  return stamp;
}

class BackupFolderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phone.SetFastAtReplies(true);
    for (const auto& [section, name] : Names) {
      Phone.SetSection(Id(section), Seed(section));
    }
    char folder[] = "/tmp/tonvale-backup-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    Folder = folder;
    Backup = Folder / "phone";
    fs::create_directory(Backup);
  }

  void TearDown() override {
    EXPECT_TRUE(Phone.Violations().empty()) << ::testing::PrintToString(Phone.Violations());
    fs::permissions(Backup / "older", fs::perms::owner_all, fs::perm_options::add, IgnoredError);
    fs::remove_all(Folder);
  }

  TRunResult Cli(std::vector<std::string> args, bool russian = false,
                 std::function<bool()> beforeStart = {}) {
    TRunRequest request;
    request.BeforeStart = std::move(beforeStart);
    request.Args = {"--port", Phone.DevicePath()};
    request.Args.insert(request.Args.end(), args.begin(), args.end());
    if (russian) {
      request.Env = {{"LC_ALL", "ru_RU.UTF-8"}};
    }
    return RunCli(request);
  }

  TBytes Seed(const std::string& section) const {
    return SampleMelody(Names.at(section), 100 + Id(section).Item * 40,
                        static_cast<std::uint8_t>(Id(section).Item));
  }

  // The backup folder's own files: what a restore reads.
  std::map<std::string, TBytes> Top() const {
    std::map<std::string, TBytes> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(Backup)) {
      if (entry.is_regular_file()) {
        top[entry.path().filename().string()] = ReadFile(entry.path());
      }
    }
    return top;
  }

  // The top folder as a backup of the seeded phone leaves it.
  std::map<std::string, TBytes> SeededTop() const {
    std::map<std::string, TBytes> top;
    for (const auto& [section, name] : Names) {
      top[BackupName(section, name)] = Seed(section);
    }
    return top;
  }

  const std::map<std::string, std::string> Names = {
      {"18-4", "Alarm"}, {"18-5", "Morning"}, {"18-6", "Bells"}, {"18-7", "Rain"},
      {"18-8", "Waltz"}, {"17-2", "Beep"},    {"17-3", "Звук"},  {"17-4", "Tock"},
      {"17-5", "Chirp"}, {"17-6", "Last"},
  };
  phonesim::TPhoneSimulator Phone;
  fs::path Folder;
  fs::path Backup;
  std::error_code IgnoredError;
};

// A melody the phone no longer holds is kept byte for byte in a folder of the run's own, told in
// one line, in the user's language, with what came from outside made visible; the new melody
// takes its place in the folder a restore reads. What is equal stays as it was.
TEST_F(BackupFolderCliTest, ReplacedMelodies_KeptWholeInTheRunsOwnFolder_RestoreTakesTheNewOnes) {
  const TBytes tick = SampleMelody("Tick", 300, 41);
  const TBytes oldAlarm = SampleMelody("Alarm", 90, 42);       // the same name, another melody
  const TBytes oldBeep = SampleMelody("Be\x1b[2Jep", 90, 43);  // a name that drives a terminal
  WriteFile(Backup / "17-4 Tick.sound", tick);
  WriteFile(Backup / "18-4 Alarm.ring", oldAlarm);
  WriteFile(Backup / "17-2 Be\x1b[2Jep.sound", oldBeep);
  // Already in the folder byte for byte: neither written again nor moved.
  WriteFile(Backup / BackupName("18-6", "Bells"), Seed("18-6"));
  struct stat bellsBefore {};
  ASSERT_EQ(::stat((Backup / BackupName("18-6", "Bells")).c_str(), &bellsBefore), 0);
  WriteFile(Backup / "notes.txt", TBytes{'n'});

  const std::time_t before = std::time(nullptr);
  const TRunResult saved = Cli({"backup", Backup.string()});
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(saved.Err, "");
  std::map<std::string, TBytes> top = SeededTop();
  top["notes.txt"] = TBytes{'n'};
  EXPECT_EQ(Top(), top);
  ASSERT_EQ(FoldersIn(Backup), std::set<std::string>{"older"});
  const std::set<std::string> runs = FoldersIn(Backup / "older");
  ASSERT_EQ(runs.size(), 1u);
  const std::string run = *runs.begin();
  std::set<std::string> stamps;
  for (std::time_t second = before; second <= after; ++second) {
    stamps.insert(Stamp(second));
  }
  EXPECT_TRUE(stamps.contains(run)) << run;
  EXPECT_EQ(Tree(Backup / "older" / run),
            (std::map<std::string, TBytes>{{"17-4 Tick.sound", tick},
                                           {"18-4 Alarm.ring", oldAlarm},
                                           {"17-2 Be\x1b[2Jep.sound", oldBeep}}));
  const std::string kept = (Backup / "older" / run).string() + "/";
  for (const std::string& line :
       {"17-4      -  the older file is kept as " + kept + "17-4 Tick.sound\n",
        "18-4      -  the older file is kept as " + kept + "18-4 Alarm.ring\n",
        "17-2      -  the older file is kept as " + kept + "17-2 Be\\e[2Jep.sound\n"}) {
    EXPECT_EQ(Count(saved.Out, line), 1u) << line << saved.Out;
  }
  EXPECT_EQ(Count(saved.Out, "older file"), 3u) << saved.Out;
  EXPECT_EQ(saved.Out.find('\x1b'), std::string::npos) << saved.Out;
  EXPECT_TRUE(saved.Out.ends_with("\nbackup: 9 saved, 1 unchanged, 0 failed\n")) << saved.Out;
  struct stat bellsAfter {};
  ASSERT_EQ(::stat((Backup / BackupName("18-6", "Bells")).c_str(), &bellsAfter), 0);
  EXPECT_EQ(bellsAfter.st_ino, bellsBefore.st_ino);

  // The phone unchanged: nothing moves, nothing is written again.
  const std::map<std::string, TBytes> tree = Tree(Backup);
  const TRunResult again = Cli({"backup", Backup.string()});
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_EQ(again.Out.find("older"), std::string::npos) << again.Out;
  EXPECT_TRUE(again.Out.ends_with("\nbackup: 0 saved, 10 unchanged, 0 failed\n")) << again.Out;
  EXPECT_EQ(Tree(Backup), tree);

  // A restore reads only the folder itself: the new melodies, each unambiguous.
  for (const auto& [section, name] : Names) {
    Phone.SetSection(Id(section), SampleMelody("Changed since", 40, 99));
  }
  const TRunResult restored = Cli({"restore", Backup.string()});
  EXPECT_EQ(restored.Status, 0) << restored.Err;
  EXPECT_EQ(restored.Err, "");
  EXPECT_TRUE(restored.Out.ends_with("\nrestore: 10 written, 0 unchanged, 0 failed\n"))
      << restored.Out;
  for (const auto& [section, name] : Names) {
    EXPECT_EQ(Phone.Section(Id(section)).value_or(TBytes{}), Seed(section)) << section;
  }

  // Another replaced melody, in Russian: a folder of its own run beside the first.
  const TBytes newBeep = SampleMelody("Beep", 500, 44);
  Phone.SetSection(Id("17-2"), newBeep);
  const TRunResult russian = Cli({"backup", Backup.string()}, true);
  EXPECT_EQ(russian.Status, 0) << russian.Err;
  std::set<std::string> both = FoldersIn(Backup / "older");
  ASSERT_EQ(both.size(), 2u);
  both.erase(run);
  const std::string second = *both.begin();
  EXPECT_EQ(Tree(Backup / "older" / second),
            (std::map<std::string, TBytes>{{BackupName("17-2", "Beep"), Seed("17-2")}}));
  EXPECT_EQ(ReadFile(Backup / BackupName("17-2", "Beep")), newBeep);
  EXPECT_EQ(Count(russian.Out,
                  "17-2      -  прежний файл сохранён как " +
                      (Backup / "older" / second / BackupName("17-2", "Beep")).string() + "\n"),
            1u)
      << russian.Out;
  EXPECT_TRUE(russian.Out.ends_with("\nкопия: сохранено 1, без изменений 9, с ошибкой 0\n"))
      << russian.Out;
}

// Runs of the same second, and names already there: a run's folder is always a new one, and
// nothing already kept is replaced.
TEST_F(BackupFolderCliTest, RunsOfTheSameSecond_EachKeepTheirOwnFolder_ReplacingNothing) {
  const TBytes tick = SampleMelody("Tick", 300, 41);
  WriteFile(Backup / "17-4 Tick.sound", tick);
  // Every name this run could take for its folder, for minutes ahead, with a file of the same
  // name as the one it moves.
  const std::time_t now = std::time(nullptr);
  std::map<std::string, TBytes> planted;
  for (std::time_t second = now; second < now + 300; ++second) {
    const std::string inside = "older/" + Stamp(second) + "/17-4 Tick.sound";
    fs::create_directories((Backup / inside).parent_path());
    WriteFile(Backup / inside, TBytes{'p'});
    planted[inside] = TBytes{'p'};
  }
  const TRunResult saved = Cli({"backup", Backup.string()});
  EXPECT_EQ(saved.Status, 0) << saved.Err;
  std::map<std::string, TBytes> tree = Tree(Backup);
  std::string moved;
  for (auto it = tree.begin(); it != tree.end();) {
    if (it->first.starts_with("older/") && !planted.contains(it->first)) {
      moved = it->first;
      EXPECT_EQ(it->second, tick);
    }
    it = it->first.starts_with("older/") ? tree.erase(it) : std::next(it);
  }
  EXPECT_TRUE(std::regex_match(
      moved, std::regex(R"(older/\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d \(2\)/17-4 Tick\.sound)")))
      << moved;
  for (const auto& [inside, bytes] : planted) {
    EXPECT_EQ(ReadFile(Backup / inside), bytes) << inside;
  }
  EXPECT_EQ(tree, SeededTop());
}

// Where the older files would go cannot take them: the older file stays where it is (never are
// both copies lost), the new one is saved, and one line says why. Nothing is followed out of the
// folder.
TEST_F(BackupFolderCliTest, FolderOfOlderFilesThatCannotServe_LeavesTheOlderFileWhereItIs) {
  const fs::path outside = Folder / "outside";
  struct TCase {
    const char* Name;
    std::function<bool()> Plant;  // false: this machine cannot make the case
    std::string Says;
  };
  const fs::path older = Backup / "older";
  bool readOnly = false;
  const auto mountReadOnly = [&] {
    return privatemounts::OwnMountNamespace() &&
           privatemounts::Mount(older.c_str(), older.string(), nullptr, MS_BIND) &&
           privatemounts::Mount(nullptr, older.string(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY);
  };
  const std::vector<TCase> cases = {
      {"a file named so",
       [&] {
         WriteFile(older, TBytes{'f'});
         return true;
       },
       std::strerror(ENOTDIR)},
      {"a link to a folder elsewhere",
       [&] {
         fs::create_directory(outside);
         fs::create_symlink(outside, older);
         return true;
       },
       "a symbolic link"},
      {"a link that leads nowhere",
       [&] {
         fs::create_symlink(Folder / "nowhere", older);
         return true;
       },
       "a symbolic link"},
      {"a folder of another user's",
       [&] {
         fs::create_directory(older);
         return ::geteuid() == 0 && ::chown(older.c_str(), 65534, 65534) == 0;
       },
       "the folder belongs to another user"},
      {"a folder that may not be written",
       [&] {
         fs::create_directory(older);
         return ::geteuid() != 0 && ::chmod(older.c_str(), 0555) == 0;
       },
       std::strerror(EACCES)},
      // Root writes into any folder that is not on a read-only mount: one of the run's own.
      {"a folder on a read-only mount",
       [&] {
         fs::create_directory(older);
         readOnly = ::geteuid() == 0 && privatemounts::WhyNoPrivateMounts(mountReadOnly).empty();
         return readOnly;
       },
       std::strerror(EROFS)},
  };
  const TBytes tick = SampleMelody("Tick", 300, 41);
  const TBytes oldAlarm = SampleMelody("Alarm", 90, 42);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Backup);
    fs::remove_all(outside);
    fs::create_directory(Backup);
    WriteFile(Backup / "17-4 Tick.sound", tick);
    WriteFile(Backup / "18-4 Alarm.ring", oldAlarm);  // under the new one's name
    readOnly = false;
    if (!c.Plant()) {
      continue;
    }
    const TRunResult saved =
        Cli({"backup", Backup.string()}, false, readOnly ? mountReadOnly : std::function<bool()>{});
    EXPECT_EQ(saved.Status, 1);
    const std::string cannot = older.string() + ": " + c.Says + "; the older file ";
    EXPECT_EQ(saved.Err, "tonvale-cli: 18-4: " + cannot + (Backup / "18-4 Alarm.ring").string() +
                             " stays where it is, and the new melody is not saved over it\n" +
                             "tonvale-cli: 17-4: " + cannot +
                             (Backup / "17-4 Tick.sound").string() + " stays where it is\n");
    std::map<std::string, TBytes> top = SeededTop();
    top["17-4 Tick.sound"] = tick;
    top["18-4 Alarm.ring"] = oldAlarm;
    if (fs::is_regular_file(fs::symlink_status(older))) {
      top["older"] = TBytes{'f'};
    }
    EXPECT_EQ(Top(), top);
    EXPECT_TRUE(!fs::exists(outside) || fs::is_empty(outside));
    EXPECT_TRUE(saved.Out.ends_with("\nbackup: 9 saved, 0 unchanged, 1 failed\n")) << saved.Out;
    fs::permissions(older, fs::perms::owner_all, fs::perm_options::add, IgnoredError);
  }
}

// A section the backup has none of (it was empty) cannot be emptied in the phone: told in its
// own line and counted apart, in both languages; a section empty in both is unchanged.
TEST_F(BackupFolderCliTest, Restore_SectionTheBackupHasNoneOf_ToldAndCountedApart) {
  Phone.SetSection(Id("18-6"), {});
  Phone.SetSection(Id("17-5"), {});
  const TRunResult saved = Cli({"backup", Backup.string()});
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  ASSERT_FALSE(Top().contains(BackupName("18-6", "Bells")));

  const TBytes now = SampleMelody("Since", 2500, 7);
  Phone.SetSection(Id("18-6"), now);
  char head[32];
  std::snprintf(head, sizeof head, "18-6 %6zu  ", now.size());
  struct TCase {
    bool Russian;
    std::string Line;
    std::string Summary;
  };
  const TCase cases[] = {
      {false,
       head + std::string("stays as the phone holds it: the backup has none, and a section "
                          "cannot be emptied\n"),
       "\nrestore: 8 written, 1 unchanged, 0 failed, 1 not emptied\n"},
      {true,
       head + std::string("остаётся как в телефоне: в копии её нет, а очистить секцию нельзя\n"),
       "\nвосстановление: записано 8, без изменений 1, с ошибкой 0, не очищено 1\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Russian ? "Russian" : "English");
    const TRunResult restored = Cli({"restore", Backup.string()}, c.Russian);
    EXPECT_EQ(restored.Status, 0) << restored.Err;
    EXPECT_EQ(restored.Err, "");
    EXPECT_EQ(Count(restored.Out, c.Line), 1u) << restored.Out;
    EXPECT_EQ(Count(restored.Out, "18-6"), 1u) << restored.Out;
    EXPECT_TRUE(restored.Out.ends_with(c.Summary)) << restored.Out;
    EXPECT_EQ(Phone.Section(Id("18-6")).value_or(TBytes{}), now);
    EXPECT_EQ(Phone.Section(Id("17-5")).value_or(TBytes{}), TBytes{});
  }
}

}  // namespace
