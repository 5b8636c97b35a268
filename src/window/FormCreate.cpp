#include "window/FormCreate.h"

#include "window/WindowTable.h"

void RunFormCreate(const TFormCreateSteps& steps) {
  steps.BuildEditLists();
  try {
    steps.LoadBackground();
  } catch (const std::exception& error) {
    steps.ReportError(error);
  }
  steps.AddExtraPorts();
  steps.SelectPort(PortBoxStartItem);
  // The opposite of the start language: the click flips it.
  steps.Language = OtherLanguage(steps.RussianInRussia() ? lRussian : lEnglish);
  steps.ClickLanguageButton();
}
