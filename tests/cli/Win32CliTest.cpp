// tonvale-cli.exe as a Windows user runs it: started with a Unicode command line, its output
// taken from pipes or from a console, against the simulated phones that run-link-tests.sh links
// as COM ports of the Wine prefix. Wine's consoles need a display: the console case runs apart,
// under run-window-tests.sh.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Win32Text.h"
#include "slots/MelodyFiles.h"
#include "support/MelodyRecords.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// Generous: a run that hangs fails instead of stopping the suite; no run is timed.
constexpr DWORD kRunLimitMs = 120'000;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

using platform::Utf8;
using platform::Wide;

// Files through the wide calls, so that a Cyrillic name is what the system sees.
TBytes ReadBytes(const fs::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << Utf8(path.wstring());
    return {};
  }
  TBytes bytes(GetFileSize(file, nullptr));
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

void WriteBytes(const fs::path& path, const TBytes& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << Utf8(path.wstring());
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
  ASSERT_EQ(put, bytes.size());
}

// File name (UTF-8) to contents.
std::map<std::string, TBytes> FilesIn(const fs::path& folder) {
  std::map<std::string, TBytes> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[Utf8(entry.path().filename().wstring())] = ReadBytes(entry.path());
  }
  return files;
}

struct TSection {
  int Group;
  int Item;
  std::string Name() const { return std::to_string(Group) + "-" + std::to_string(Item); }
  std::string File() const {
    return "section_" + std::to_string(Group) + "_" + std::to_string(Item) + ".bin";
  }
  std::string Extension() const { return Group == 18 ? ".ring" : ".sound"; }
};

std::vector<TSection> AllSections() {
  std::vector<TSection> sections;
  for (int item = 4; item <= 8; ++item) {
    sections.push_back({18, item});
  }
  for (int item = 2; item <= 6; ++item) {
    sections.push_back({17, item});
  }
  return sections;
}

// The melody name a record carries (ASCII and Cyrillic are enough here), as UTF-8.
std::string NameOf(const TBytes& record) {
  std::wstring name;
  for (std::size_t i = 4; i + 1 < record.size(); i += 2) {
    const auto unit = static_cast<wchar_t>(record[i] | (record[i + 1] << 8));
    if (unit == 0) {
      break;
    }
    name.push_back(unit);
  }
  return Utf8(name);
}

std::string BackupName(const TSection& section, const TBytes& record) {
  const std::string safe = SafeFileName(NameOf(record));
  return section.Name() + (safe.empty() ? "" : " " + safe) + section.Extension();
}

struct TRunResult {
  DWORD Status = 0;
  std::string Out;
  std::string Err;
};

// Quotes an argument as the C runtime takes it apart (none here ends in a backslash or holds
// a quote).
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t") == std::wstring::npos) {
    return argument;
  }
  return L"\"" + argument + L"\"";
}

void Drain(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into.append(buffer, got);
  }
}

class Win32CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sony = std::atoi(Environment("TONVALE_PORT_SONY").c_str());
    HighSony = std::atoi(Environment("TONVALE_PORT_SONY_ABOVE_9").c_str());
    Absent = std::atoi(Environment("TONVALE_PORT_ABSENT").c_str());
    SeedDir = Environment("TONVALE_SEED_DIR");
    ExpectDir = Environment("TONVALE_EXPECT_DIR");
    ASSERT_TRUE(Sony > 0 && HighSony > 9 && Absent > 0 && !SeedDir.empty() && !ExpectDir.empty())
        << "run through run-link-tests.sh, which starts the phones and names their ports";
    // A folder of its own in the current one, the build tree; the cases that need them give
    // their folders Cyrillic names (which Wine makes only under a UTF-8 locale of the host).
    Folder = fs::current_path() /
             (L"tonvale-cli-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              Wide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directory(Folder);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  // The program with the arguments given, as a shell starts it: a Unicode command line, with
  // standard output and error on pipes and standard input on NUL.
  TRunResult Cli(const std::vector<std::wstring>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    TRunResult result;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
      ADD_FAILURE() << "no pipes";
      return result;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    const bool started = Start(arguments, CREATE_NO_WINDOW, {input, outWrite, errWrite}, process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(input);
    if (!started) {
      CloseHandle(outRead);
      CloseHandle(errRead);
      return result;
    }
    std::thread outReader(Drain, outRead, std::ref(result.Out));
    std::thread errReader(Drain, errRead, std::ref(result.Err));
    result.Status = Finish(process);
    outReader.join();
    errReader.join();
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
  }

  // The program on a console of the test's own, with standard output and error on it; the
  // exit status and the console's text afterwards, line by line.
  std::pair<DWORD, std::vector<std::wstring>> OnConsole(
      const std::vector<std::wstring>& arguments) {
    const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                            GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    if (!AllocConsole()) {
      ADD_FAILURE() << "no console: error " << GetLastError();
      return {};
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE keyboard =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    std::pair<DWORD, std::vector<std::wstring>> result;
    if (Start(arguments, 0, {keyboard, screen, screen}, process)) {
      result.first = Finish(process);
      CONSOLE_SCREEN_BUFFER_INFO info{};
      EXPECT_TRUE(GetConsoleScreenBufferInfo(screen, &info)) << "error " << GetLastError();
      for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                    &got);
        row.resize(got);
        row.erase(row.find_last_not_of(L' ') + 1);
        result.second.push_back(row);
      }
    }
    CloseHandle(screen);
    CloseHandle(keyboard);
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    return result;
  }

  struct TStandardHandles {
    HANDLE Input;
    HANDLE Output;
    HANDLE Error;
  };

  // Starts the program with the arguments and the standard handles given. Wine now and then loses a
  // new process before it has run a line of it (the process ends during Wine's own start-up, and
  // CreateProcess says ERROR_INTERNAL_ERROR); the program never ran, so it is started again, a few
  // times at most. Any other failure, and one that lasts, fails the test.
  static bool Start(const std::vector<std::wstring>& arguments, DWORD flags,
                    const TStandardHandles& handles, PROCESS_INFORMATION& process) {
    const std::wstring program = Program();
    const std::wstring line = CommandLine(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.Input;
    startup.hStdOutput = handles.Output;
    startup.hStdError = handles.Error;
    constexpr int kStarts = 3;
    DWORD error = ERROR_SUCCESS;
    for (int start = 1; start <= kStarts; ++start) {
      std::wstring writable = line;  // CreateProcessW may write into the line it is given
      if (CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE, flags, nullptr,
                         nullptr, &startup, &process)) {
        return true;
      }
      error = GetLastError();
      if (error != ERROR_INTERNAL_ERROR) {
        break;
      }
      std::fprintf(stderr, "Wine lost tonvale-cli.exe while starting it (start %d of %d)\n", start,
                   kStarts);
    }
    ADD_FAILURE() << "cannot start " << TONVALE_CLI_PATH << ": error " << error;
    return false;
  }

  static std::wstring Program() {
    std::wstring program = Wide(TONVALE_CLI_PATH);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    return program;
  }

  static std::wstring CommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line = Quoted(Program());
    for (const std::wstring& argument : arguments) {
      line += L" " + Quoted(argument);
    }
    return line;
  }

  // The exit status, once the program has ended.
  static DWORD Finish(PROCESS_INFORMATION& process) {
    if (WaitForSingleObject(process.hProcess, kRunLimitMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "tonvale-cli.exe did not finish; ended";
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
  }

  std::wstring Port(int number) const { return L"COM" + std::to_wstring(number); }

  TBytes Seed(const TSection& section) const {
    return ReadBytes(fs::path(SeedDir) / section.File());
  }

  // What the phone must hold when it is stopped.
  void Expect(const TSection& section, const TBytes& bytes) const {
    WriteBytes(fs::path(ExpectDir) / section.File(), bytes);
  }

  int Sony = 0;
  int HighSony = 0;
  int Absent = 0;
  std::string SeedDir;
  std::string ExpectDir;
  fs::path Folder;
};

TEST_F(Win32CliTest, List_EverySectionWithItsSizeAndName_InUtf8WhenRedirected) {
  for (const std::wstring& port : {Port(Sony), L"\\\\.\\COM" + std::to_wstring(HighSony)}) {
    SCOPED_TRACE(Utf8(port));
    const TRunResult result = Cli({L"--port", port, L"list"});
    EXPECT_EQ(result.Status, 0u) << result.Err;
    // Redirected: no progress, and every line as on Linux.
    EXPECT_EQ(result.Err, "");
    std::string expected;
    for (const TSection& section : AllSections()) {
      const TBytes seed = Seed(section);
      char head[32];
      std::snprintf(head, sizeof head, "%-4s %6zu  ", section.Name().c_str(), seed.size());
      expected += head + NameOf(seed) + "\n";
    }
    EXPECT_EQ(result.Out, expected);
    EXPECT_NE(result.Out.find(" Звонок 2\n"), std::string::npos) << result.Out;
  }
}

TEST_F(Win32CliTest, BackupAndRestore_RoundTripBothBanksByteForByte_WithCyrillicNames) {
  const fs::path backup = Folder / L"Копия телефона";
  const TRunResult saved = Cli({L"--port", Port(Sony), L"backup", backup.wstring()});
  ASSERT_EQ(saved.Status, 0u) << saved.Err;
  EXPECT_EQ(saved.Err, "");
  std::map<std::string, TBytes> expected;
  for (const TSection& section : AllSections()) {
    const TBytes seed = Seed(section);
    expected[BackupName(section, seed)] = seed;
  }
  ASSERT_TRUE(expected.contains("18-5 Звонок 2.ring"));
  EXPECT_EQ(FilesIn(backup), expected);

  // Other melodies into every section, from files with Cyrillic names, read back as written.
  const fs::path other = Folder / L"Другие мелодии";
  fs::create_directory(other);
  std::vector<TBytes> written;
  for (const TSection& section : AllSections()) {
    const std::u16string name = u"Мелодия " + std::u16string(1, u'0' + section.Item);
    written.push_back(records::RecordOfEveryByte(name, 400 + section.Item * 1000,
                                                 static_cast<std::uint8_t>(section.Item)));
    WriteBytes(other / Wide(BackupName(section, written.back())), written.back());
  }
  const TRunResult changed = Cli({L"--port", Port(Sony), L"restore", L"--verify", other.wstring()});
  ASSERT_EQ(changed.Status, 0u) << changed.Err;
  EXPECT_EQ(changed.Err, "");
  const fs::path changedBackup = Folder / L"После записи";
  ASSERT_EQ(Cli({L"--port", Port(Sony), L"backup", changedBackup.wstring()}).Status, 0u);
  EXPECT_EQ(FilesIn(changedBackup), FilesIn(other));

  // The first backup brings the phone back to what it held.
  const TRunResult restored = Cli({L"--port", Port(Sony), L"restore", backup.wstring()});
  EXPECT_EQ(restored.Status, 0u) << restored.Err;
  EXPECT_EQ(restored.Err, "");
  EXPECT_NE(restored.Out.find("  written from 18-5 Звонок 2.ring\n"), std::string::npos)
      << restored.Out;
  const fs::path again = Folder / L"Снова";
  ASSERT_EQ(Cli({L"--port", Port(Sony), L"backup", again.wstring()}).Status, 0u);
  EXPECT_EQ(FilesIn(again), expected);
  for (const TSection& section : AllSections()) {
    Expect(section, Seed(section));
  }

  // A backup into the folder of the other melodies keeps each one it replaces, byte for byte
  // and under its Cyrillic name, in a folder of its own run inside older\.
  const TRunResult replacing = Cli({L"--port", Port(Sony), L"backup", changedBackup.wstring()});
  ASSERT_EQ(replacing.Status, 0u) << replacing.Err;
  EXPECT_EQ(replacing.Err, "");
  std::map<std::string, TBytes> top;
  for (const fs::directory_entry& entry : fs::directory_iterator(changedBackup)) {
    if (entry.is_regular_file()) {
      top[Utf8(entry.path().filename().wstring())] = ReadBytes(entry.path());
    }
  }
  EXPECT_EQ(top, expected);
  const std::vector<fs::path> runs(fs::directory_iterator(changedBackup / L"older"),
                                   fs::directory_iterator{});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(FilesIn(runs.front()), FilesIn(other));
  EXPECT_NE(replacing.Out.find("  the older file is kept as " +
                               Utf8((runs.front() / L"18-5 Мелодия 5.ring").wstring()) + "\n"),
            std::string::npos)
      << replacing.Out;
}

TEST_F(Win32CliTest, List_OnAConsole_ShowsNamesInUnicode_EachBarGivingWayToItsSectionsLine) {
  const auto [status, screen] = OnConsole({L"--port", Port(Sony), L"list"});
  EXPECT_EQ(status, 0u);
  std::wstring all;
  for (const std::wstring& row : screen) {
    all += row + L"\n";
  }
  for (const TSection& section : AllSections()) {
    const TBytes seed = Seed(section);
    const std::wstring size = std::to_wstring(seed.size());
    // The bar, redrawn in place, is wiped when the section is done: its line stands there.
    EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [&](const std::wstring& row) {
      return row.starts_with(Wide(section.Name()) + L" ") &&
             row.find(L" " + size + L"  " + Wide(NameOf(seed))) != std::wstring::npos;
    })) << Utf8(all);
  }
  EXPECT_EQ(all.find(L" [#"), std::wstring::npos) << Utf8(all);
  EXPECT_NE(all.find(L" Звонок 2\n"), std::wstring::npos) << Utf8(all);
}

TEST_F(Win32CliTest, UsageErrors_ExitTwoWithOneLine_AndMissingPortExitOne) {
  struct TCase {
    std::vector<std::wstring> Arguments;
    DWORD Status;
    std::string Err;  // the start of the one line
  };
  const std::vector<TCase> cases = {
      {{L"--port", Port(Sony), L"erase"}, 2, "tonvale-cli: unknown command \"erase\""},
      {{L"--port", Port(Sony), L"get", L"18-9", L"x.ring"},
       2,
       "tonvale-cli: unknown section \"18-9\""},
      {{L"--port", L"COM", L"list"},
       2,
       "tonvale-cli: bad port \"COM\": use COM1, COM2, … or a "
       "device path such as \\\\.\\COM3"},
      {{L"--port", Port(Absent), L"list"},
       1,
       "tonvale-cli: COM" + std::to_string(Absent) +
           ": no such port: tonvale-cli ports lists the ports of this machine "
           "(GBP_PORTOPENERROR: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Err);
    const TRunResult result = Cli(c.Arguments);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(result.Err.starts_with(c.Err)) << result.Err;
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
  }
}

// Run once in each language: the messages follow the system's locale, as the window's do.
TEST_F(Win32CliTest, Messages_InTheLanguageOfTheSystemsLocale) {
  const bool russian = Environment("TONVALE_EXPECT_RUSSIAN") == "1";
  const TRunResult result = Cli({L"--port", Port(Sony), L"erase"});
  EXPECT_EQ(result.Status, 2u);
  EXPECT_TRUE(result.Err.starts_with(russian ? "tonvale-cli: неизвестная команда «erase»"
                                             : "tonvale-cli: unknown command \"erase\""))
      << result.Err;
}

}  // namespace
