#pragma once

#include <exception>
#include <functional>

#include "platform/Language.h"

// FormCreate's order, told once; each face supplies the steps that touch its controls.
struct TFormCreateSteps {
  std::function<void()> BuildEditLists;  // RingEdits and SoundEdits
  // Loads back.bmp over the built-in picture. A file that cannot be opened is no error; one
  // that opens but is no bitmap throws.
  std::function<void()> LoadBackground;
  // The general error report of the face.
  std::function<void(const std::exception&)> ReportError;
  // Adds the ports present that "COM 1" to "COM 4" do not reach below them.
  std::function<void()> AddExtraPorts;
  std::function<void(int itemIndex)> SelectPort;
  // Whether the system's default locale is 1049, Russian in Russia.
  std::function<bool()> RussianInRussia;
  // Clicks the language button from the program: SBLangChangeClick runs.
  std::function<void()> ClickLanguageButton;
  // The form's language, which the click flips.
  TLanguage& Language;
};

// Builds the edit lists, loads the background, adds the extra ports, selects "COM 2", sets the
// language to the opposite of the start language and clicks the language button. An unreadable
// background is reported and start-up goes on, so that the window never starts without a port or a
// language.
void RunFormCreate(const TFormCreateSteps& steps);
