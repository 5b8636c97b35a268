#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/FailureText.h"
#include "phonelink/GBPResultName.h"
#include "phonelink/GBPUnit.h"

namespace {

int Placeholders(std::string_view text) {
  int count = 0;
  for (std::size_t at = text.find("{}"); at != std::string_view::npos;
       at = text.find("{}", at + 2)) {
    ++count;
  }
  return count;
}

// A text missing from one row shifts every later one into the wrong place.
TEST(CliTextTest, EveryKey_HasATextInBothLanguages_WithTheSamePlaceholders) {
  for (int key = 0; key < CliTextCount; ++key) {
    SCOPED_TRACE(key);
    ASSERT_NE(CliText[0][key], nullptr);
    ASSERT_NE(CliText[1][key], nullptr);
    EXPECT_NE(std::string_view(CliText[0][key]), "");
    EXPECT_EQ(Placeholders(CliText[0][key]), Placeholders(CliText[1][key]))
        << CliText[0][key] << " / " << CliText[1][key];
  }
}

TEST(CliTextTest, Visible_EscapesWhatWouldDriveTheTerminalOrBreakALine) {
  struct TCase {
    std::string_view Text;
    std::string_view Shown;
  };
  const TCase cases[] = {
      {"Alarm", "Alarm"},
      {"Звук 🎵 \u00A0\u2010", "Звук 🎵 \u00A0\u2010"},
      {"\x1b]0;owned\x07", "\\e]0;owned\\x07"},
      {"one\r\ntwo\tthree", "one\\r\\ntwo\\tthree"},
      {"\x1b[31mred\x7f", "\\e[31mred\\x7f"},
      {"c1 \u009b31m \u0085", "c1 \\x9b31m \\x85"},
      {"bidi \u202Eexe.txt\u2066\u200F\u061C", "bidi \\u202eexe.txt\\u2066\\u200f\\u061c"},
      // Bytes that are no UTF-8: a lone C1 byte, a cut sequence.
      {"\x9b"
       "1m \xe2\x80",
       "\\x9b1m \\xe2\\x80"},
      // Forms that only look like UTF-8: overlong, a surrogate, past U+10FFFF.
      {"\xe0\x80\x9b[2J \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "\\xe0\\x80\\x9b[2J \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Visible(c.Text), c.Shown) << c.Text;
  }
}

// What a test run as root on a machine without ModemManager cannot bring about: a port the user
// may not open, and one that ModemManager holds.
TEST(CliTextTest, FailureText_NamesTheGroupToJoinAndHowToSendModemManagerAway) {
  struct TCase {
    const char* Name;
    std::uint32_t SystemError;
    TPortFacts Port;
    std::string English;
    std::string Russian;
  };
  const std::string eacces = std::string(" (GBP_PORTOPENERROR: ") + std::strerror(EACCES) + ")";
  const std::string ebusy = std::string(" (GBP_PORTOPENERROR: ") + std::strerror(EBUSY) + ")";
  const TCase cases[] = {
      {"no permission, a group may",
       EACCES,
       {.Label = "COM1 (/dev/ttyUSB0)", .Holders = {}, .Group = "dialout"},
       "no permission to open the port: join the group dialout (sudo usermod -aG dialout "
       "$USER) and log in again" +
           eacces,
       "нет прав на порт: вступите в группу dialout (sudo usermod -aG dialout $USER) и войдите "
       "в систему заново" +
           eacces},
      {"no permission, no group",
       EACCES,
       {.Label = "/dev/ttyUSB0", .Holders = {}, .Group = ""},
       "no permission to open the port: ask the administrator for access to it" + eacces,
       "нет прав на порт: попросите администратора дать к нему доступ" + eacces},
      {"ModemManager holds it",
       EBUSY,
       {.Label = "/dev/ttyACM0", .Holders = {{812, "ModemManager"}}, .Group = ""},
       "the port is in use: process 812 (ModemManager) holds it, taking the phone for a modem; "
       "make it leave the port alone with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" "
       "for this device, or stop it (sudo systemctl stop ModemManager)" +
           ebusy,
       "порт занят: его держит процесс 812 (ModemManager), который принимает телефон за модем; "
       "пусть он оставит порт в покое: правило udev с ENV{ID_MM_DEVICE_IGNORE}=\"1\" для этого "
       "устройства, или остановите его (sudo systemctl stop ModemManager)" +
           ebusy},
      {"a lock file names a process gone nameless",
       EBUSY,
       {.Label = "/dev/ttyS0", .Holders = {{4242, ""}}, .Group = ""},
       "the port is in use: process 4242 holds it; close that program and try again" + ebusy,
       "порт занят: его держит процесс 4242; закройте эту программу и попробуйте снова" + ebusy},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFailureReport failure;
    failure.Result = GBP_PORTOPENERROR;
    failure.SystemError = c.SystemError;
    failure.Opening = true;
    EXPECT_EQ(FailureText(1, failure, c.Port), c.English);
    EXPECT_EQ(FailureText(0, failure, c.Port), c.Russian);
  }
}

// ENXIO and ENODEV say that no device is there: before the port is open, a name that leads
// nowhere; once it is open, a line that went away (the adapter pulled) while it was used.
TEST(CliTextTest, FailureText_NoDeviceErrors_AreNoSuchPortBeforeOpeningAndALostLineAfter) {
  const std::string noSuchPort = "no such port: tonvale-cli ports lists the ports of this machine";
  const std::string lineGone =
      "the line to the phone on /dev/ttyUSB0 is gone: the cable or adapter was unplugged or the "
      "phone turned off; plug it in and try again";
  struct TCase {
    const char* Name;
    std::int32_t Result;
    bool Opening;
    std::string Words;
  };
  const TCase cases[] = {
      {"opening the port", GBP_PORTOPENERROR, true, noSuchPort},
      {"waking the phone on the open port", GBP_ERRORATRESPONSE, true, lineGone},
      {"reading a section", GBP_PORTREADERROR, false, lineGone},
      {"writing a section", GBP_PORTWRITEERROR, false, lineGone},
  };
  for (const std::uint32_t code : {ENXIO, ENODEV}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", " + std::strerror(static_cast<int>(code)));
      TFailureReport failure;
      failure.Result = c.Result;
      failure.SystemError = code;
      failure.Opening = c.Opening;
      const TPortFacts port{.Label = "/dev/ttyUSB0", .Holders = {}, .Group = ""};
      EXPECT_EQ(FailureText(1, failure, port), c.Words + " (" + GBPResultName(c.Result) + ": " +
                                                   std::strerror(static_cast<int>(code)) + ")");
    }
  }
}

}  // namespace
