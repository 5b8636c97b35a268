/*
 * Checks the words a user gets when the link to the phone fails. A TLinkFault carries the result
 * code, the system's error, whether the port was being opened and what else is known. From it
 * FailureWords picks a sentence for a language, a face (command line or window) and a port label,
 * and FailureCode gives the code behind it. The tests fill in faults by hand, so no port or phone
 * is needed, and compare whole sentences. Helpers for counts and port labels are tested last.
 */
#include "words/FailureWords.h"

#include "phonelink/GBPResultName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The words with the code, as the command line prints them after the section or port.
std::string Said(TLanguage language, TWordsFor face, const TLinkFault& fault,
                 const std::string& label) {
  return FailureWords(language, face, fault, label) + " (" + FailureCode(fault) + ")";
}

// A text missing from one language shifts every later one into the wrong place, for both faces.
TEST(FailureWords, EveryKey_HasWordsInBothLanguagesForBothFaces_WithTheSamePlaceholders) {
  for (const TWordsFor face : {TWordsFor::CommandLine, TWordsFor::Window}) {
    // Runs over the keys by number up to WordCount, so a key added before it is covered without a
    // change here.
    for (int key = 0; key < WordCount; ++key) {
      SCOPED_TRACE(key);
      // Passes A and B as the values and looks for them in the result. Cyrillic letters take bytes
      // above 0x7F in UTF-8, so none of them can be mistaken for a Latin A or B. The check is
      // whether a value appears in both languages, not where, as word order may differ.
      const std::string russian = Word(lRussian, face, static_cast<TWordKey>(key), {"A", "B"});
      const std::string english = Word(lEnglish, face, static_cast<TWordKey>(key), {"A", "B"});
      EXPECT_FALSE(russian.empty());
      // Equal texts would mean that one of the two was left untranslated.
      EXPECT_NE(russian, english);
      EXPECT_EQ(russian.find('A') != std::string::npos, english.find('A') != std::string::npos)
          << russian << " / " << english;
      EXPECT_EQ(russian.find('B') != std::string::npos, english.find('B') != std::string::npos)
          << russian << " / " << english;
    }
  }
}

// What a test run as root on a machine without ModemManager cannot bring about: a port the user
// may not open, and one that ModemManager holds.
TEST(FailureWords, NameTheGroupToJoinAndHowToSendModemManagerAway) {
  struct TCase {
    const char* Name;
    std::uint32_t SystemError;
    std::string Label;
    std::vector<platform::TPortHolder> Holders;
    std::string Group;
    std::string English;
    std::string Russian;
  };
  // Takes the system's own wording, so the test does not depend on the text of one C library. It
  // is copied into a string at once, as a later strerror call may overwrite its buffer.
  const std::string eacces = std::string(" (GBP_PORTOPENERROR: ") + std::strerror(EACCES) + ")";
  const std::string ebusy = std::string(" (GBP_PORTOPENERROR: ") + std::strerror(EBUSY) + ")";
  // EACCES looks at the group: with one named, the advice is to join it, without one to ask the
  // administrator. EBUSY lists the holders: one takes the singular, two the plural, and a holder
  // without a name is told by its number alone. If ModemManager is among them, even beside cu, the
  // advice is to keep it off the port instead of closing the programs.
  const TCase cases[] = {
      {"no permission, a group may",
       EACCES,
       "COM1 (/dev/ttyUSB0)",
       {},
       "dialout",
       "no permission to open the port: join the group dialout (sudo usermod -aG dialout "
       "$USER) and log in again" +
           eacces,
       "нет прав на порт: вступите в группу dialout (sudo usermod -aG dialout $USER) и войдите "
       "в систему заново" +
           eacces},
      {"no permission, no group",
       EACCES,
       "/dev/ttyUSB0",
       {},
       "",
       "no permission to open the port: ask the administrator for access to it" + eacces,
       "нет прав на порт: попросите администратора дать к нему доступ" + eacces},
      {"ModemManager holds it",
       EBUSY,
       "/dev/ttyACM0",
       {{812, "ModemManager"}},
       "",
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
       "/dev/ttyS0",
       {{4242, ""}},
       "",
       "the port is in use: process 4242 holds it; close that program and try again" + ebusy,
       "порт занят: его держит процесс 4242; закройте эту программу и попробуйте снова" + ebusy},
      {"two processes hold it",
       EBUSY,
       "/dev/ttyS0",
       {{17, "flock"}, {18, "sleep"}},
       "",
       "the port is in use: process 17 (flock), process 18 (sleep) hold it; close those "
       "programs and try again" +
           ebusy,
       "порт занят: его держат процесс 17 (flock), процесс 18 (sleep); закройте эти программы "
       "и попробуйте снова" +
           ebusy},
      {"ModemManager among others",
       EBUSY,
       "/dev/ttyACM0",
       {{812, "ModemManager"}, {900, "cu"}},
       "",
       "the port is in use: process 812 (ModemManager), process 900 (cu) hold it, and "
       "ModemManager takes the phone for a modem; make it leave the port alone with a udev rule "
       "that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for this device, or stop it (sudo systemctl "
       "stop ModemManager)" +
           ebusy,
       "порт занят: его держат процесс 812 (ModemManager), процесс 900 (cu), и ModemManager "
       "принимает телефон за модем; пусть он оставит порт в покое: правило udev с "
       "ENV{ID_MM_DEVICE_IGNORE}=\"1\" для этого устройства, или остановите его (sudo "
       "systemctl stop ModemManager)" +
           ebusy},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLinkFault fault;
    fault.Code = GBP_PORTOPENERROR;
    fault.SystemError = c.SystemError;
    fault.Opening = true;
    fault.Holders = c.Holders;
    fault.Group = c.Group;
    // These sentences are the same for both faces, unlike those that name a command or the port
    // box.
    for (const TWordsFor face : {TWordsFor::CommandLine, TWordsFor::Window}) {
      EXPECT_EQ(Said(lEnglish, face, fault, c.Label), c.English);
      EXPECT_EQ(Said(lRussian, face, fault, c.Label), c.Russian);
    }
  }
}

// ENXIO and ENODEV say that no device is there: before the port is open, a name that leads
// nowhere; once it is open, a line that went away (the adapter pulled) while it was used.
TEST(FailureWords, NoDeviceErrors_AreNoSuchPortBeforeOpeningAndALostLineAfter) {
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
  // Opening alone does not decide. In the second row it is still true, but GBP_ERRORATRESPONSE
  // comes from waking the phone on a port that did open, so the line is lost; the words for no
  // such port need GBP_PORTOPENERROR.
  const TCase cases[] = {
      {"opening the port", GBP_PORTOPENERROR, true, noSuchPort},
      {"waking the phone on the open port", GBP_ERRORATRESPONSE, true, lineGone},
      {"reading a section", GBP_PORTREADERROR, false, lineGone},
      {"writing a section", GBP_PORTWRITEERROR, false, lineGone},
  };
  // Unsigned like the fault's field, and cast back for strerror, which takes an int.
  for (const std::uint32_t code : {ENXIO, ENODEV}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", " + std::strerror(static_cast<int>(code)));
      TLinkFault fault;
      fault.Code = c.Result;
      fault.SystemError = code;
      fault.Opening = c.Opening;
      // The three line failures share one sentence, and the result name in brackets still tells
      // them apart.
      EXPECT_EQ(Said(lEnglish, TWordsFor::CommandLine, fault, "/dev/ttyUSB0"),
                c.Words + " (" + GBPResultName(c.Result) + ": " +
                    std::strerror(static_cast<int>(code)) + ")");
    }
  }
}

// The window points at its own port box where the command line names its commands, and a phone
// that fell silent or a stop are told as such whatever code came with them.
TEST(FailureWords, WhatOnlyAFaceOffers_AndTheRunsEnds) {
  struct TCase {
    const char* Name;
    TLinkFault Fault;
    // Matters where the advice names something that one face has: the ports command and --retries
    // on the command line, the port box in the window.
    TWordsFor Face;
    std::string English;
  };
  // A field not named in a row keeps its default. Rows without Failure test the sentence drawn
  // from the other fields; rows with it test that it rules: Silent and NoGoodReply both come with
  // GBP_PORTREADERROR, yet read differently. AnsweredLate turns the no answer sentence into one
  // about a slow phone, with the same Code and Opening.
  const TCase cases[] = {
      {"no such port, command line",
       {.Code = GBP_PORTOPENERROR, .SystemError = ENOENT, .Opening = true},
       TWordsFor::CommandLine,
       "no such port: tonvale-cli ports lists the ports of this machine"},
      {"no such port, window",
       {.Code = GBP_PORTOPENERROR, .SystemError = ENOENT, .Opening = true},
       TWordsFor::Window,
       "no such port: choose the port of the phone's cable in the port box"},
      {"no answer, window",
       {.Code = GBP_ERRORATRESPONSE, .Opening = true},
       TWordsFor::Window,
       "no answer: check the cable, that the phone is on and that the port chosen is its port"},
      {"fell silent after a time-out",
       {.Failure = TLinkFailure::Silent, .Code = GBP_PORTREADERROR},
       TWordsFor::Window,
       "the phone on COM 2 (/dev/ttyUSB1) stopped answering: check the cable and that the phone "
       "is on, then try again"},
      {"line gone in a write",
       {.Failure = TLinkFailure::LineLost, .Code = GBP_PORTWRITEERROR, .SystemError = EIO},
       TWordsFor::CommandLine,
       "the line to the phone on COM 2 (/dev/ttyUSB1) is gone: the cable or adapter was "
       "unplugged or the phone turned off; plug it in and try again"},
      {"a phone that answers only too late, window",
       {.Code = GBP_ERRORATRESPONSE, .Opening = true, .AnsweredLate = true},
       TWordsFor::Window,
       "the phone answers, but too slowly, later than 1.5 s for each line: wait until it has "
       "started fully, connect it by cable rather than by radio, and try again"},
      {"a phone that answers only too late, command line",
       {.Code = GBP_ERRORATRESPONSE, .Opening = true, .AnsweredLate = true},
       TWordsFor::CommandLine,
       "the phone answers, but too slowly, later than 1.5 s for each line: wait until it has "
       "started fully, connect it by cable rather than by radio, and try again"},
      {"a stop",
       {.Failure = TLinkFailure::Interrupted, .Code = GBP_INTERRUPTED},
       TWordsFor::CommandLine,
       "stopped as you asked"},
      // One reply that went wrong, from a phone that then answered again, is no silent phone.
      {"no good reply, command line",
       {.Failure = TLinkFailure::NoGoodReply, .Code = GBP_PORTREADERROR},
       TWordsFor::CommandLine,
       "the phone on COM 2 (/dev/ttyUSB1) gave no good reply: a loose cable or contact cuts or "
       "delays its answers; check that the cable sits firmly, then try again, or give each "
       "section more tries with --retries"},
      {"no good reply, window",
       {.Failure = TLinkFailure::NoGoodReply, .Code = GBP_PORTREADERROR},
       TWordsFor::Window,
       "the phone on COM 2 (/dev/ttyUSB1) gave no good reply: a loose cable or contact cuts or "
       "delays its answers; check that the cable sits firmly, then try again"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Calls FailureWords directly, so no code follows in brackets. The label shows in some
    // sentences, such as the lost line, and not in others, such as no such port.
    EXPECT_EQ(FailureWords(lEnglish, c.Face, c.Fault, "COM 2 (/dev/ttyUSB1)"), c.English);
  }
}

// The sections that took a second try, in the plural form of their count: Russian has three,
// where 11 to 14 take the many form whatever their last digit.
TEST(FailureWords, TriedAgain_InThePluralFormOfTheCount) {
  // The ending does not change with the count, so it is kept out of the table.
  const std::string loose = ": the cable or its contact may be loose";
  const std::string looseRu = ": возможно, неплотен кабель или его контакт";
  struct TCase {
    int Sections;
    std::string English;
    std::string Russian;
  };
  // The last digit chooses the Russian form unless the last two are 11 to 14: 21 goes with 1 and
  // 22 with 2, but 111 ends in 11 and takes секций. The verb follows, singular for 1 and 21,
  // plural for the other rows. English has the singular for 1 alone, so 21 reads sections.
  const TCase cases[] = {
      {1, "1 section took a second try", "1 секция прошла лишь со второй попытки"},
      {2, "2 sections took a second try", "2 секции прошли лишь со второй попытки"},
      {4, "4 sections took a second try", "4 секции прошли лишь со второй попытки"},
      {5, "5 sections took a second try", "5 секций прошли лишь со второй попытки"},
      {10, "10 sections took a second try", "10 секций прошли лишь со второй попытки"},
      {11, "11 sections took a second try", "11 секций прошли лишь со второй попытки"},
      {12, "12 sections took a second try", "12 секций прошли лишь со второй попытки"},
      {21, "21 sections took a second try", "21 секция прошла лишь со второй попытки"},
      {22, "22 sections took a second try", "22 секции прошли лишь со второй попытки"},
      {111, "111 sections took a second try", "111 секций прошли лишь со второй попытки"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sections);
    for (const TWordsFor face : {TWordsFor::CommandLine, TWordsFor::Window}) {
      EXPECT_EQ(TriedAgainWords(lEnglish, face, c.Sections), c.English + loose);
      EXPECT_EQ(TriedAgainWords(lRussian, face, c.Sections), c.Russian + looseRu);
    }
  }
}

TEST(FailureWords, PortLabel_TheNameTheUserGaveAndTheDeviceWhereThatSaysMore) {
  // The device follows in brackets when it tells something new, as /dev/ttyS2 does for COM3. The
  // Windows device form of COM3 names the same port and is left out, and so is a device path equal
  // to the name given.
  EXPECT_EQ(PortLabel("COM3", {.ComNumber = 3, .Device = "/dev/ttyS2"}), "COM3 (/dev/ttyS2)");
  EXPECT_EQ(PortLabel("COM3", {.ComNumber = 3, .Device = "\\\\.\\COM3"}), "COM3");
  EXPECT_EQ(PortLabel("/dev/ttyUSB0", {.ComNumber = 0, .Device = "/dev/ttyUSB0"}), "/dev/ttyUSB0");
}

}  // namespace
