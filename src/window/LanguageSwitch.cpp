#include "window/LanguageSwitch.h"

#include "window/Accessibility.h"

namespace {

constexpr std::string_view kDownloadButtons[] = {"Download10", "Download2"};
constexpr std::string_view kUploadButtons[] = {"Upload10", "Upload2"};
constexpr std::string_view kRingSaveButtons[] = {"Save10_0", "Save10_1", "Save10_2", "Save10_3",
                                                 "Save10_4"};
constexpr std::string_view kRingOpenButtons[] = {"Open10_0", "Open10_1", "Open10_2", "Open10_3",
                                                 "Open10_4"};
constexpr std::string_view kSoundSaveButtons[] = {"Save2_0", "Save2_1", "Save2_2", "Save2_3",
                                                  "Save2_4"};
constexpr std::string_view kSoundOpenButtons[] = {"Open2_0", "Open2_1", "Open2_2", "Open2_3",
                                                  "Open2_4"};
constexpr std::string_view kNameEdits[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5",
                                           "Edit6", "Edit7", "Edit8", "Edit9", "Edit10"};
constexpr std::string_view kCloseButton[] = {"SBClose"};
constexpr std::string_view kMinimizeButton[] = {"SBMinimize"};
constexpr std::string_view kPortBox[] = {"ComboBox1"};
constexpr std::string_view kRingHeading[] = {"Label1"};
constexpr std::string_view kSoundHeading[] = {"Label2"};
constexpr std::string_view kOpenDialog[] = {"OD"};

}  // namespace

// clang-format off
const std::array<TLanguageStep, 13> LanguageSteps{{
    {kDownloadButtons,  TTextProperty::Hint,    sDownload},
    {kUploadButtons,    TTextProperty::Hint,    sUpload},
    {kRingSaveButtons,  TTextProperty::Hint,    sSave},
    {kRingOpenButtons,  TTextProperty::Hint,    sOpen},
    {kSoundSaveButtons, TTextProperty::Hint,    sSave},
    {kSoundOpenButtons, TTextProperty::Hint,    sOpen},
    {kNameEdits,        TTextProperty::Hint,    sEnterNewName},
    {kCloseButton,      TTextProperty::Hint,    sClose},
    {kMinimizeButton,   TTextProperty::Hint,    sMinimize},
    {kPortBox,          TTextProperty::Hint,    sSelectPort},
    {kRingHeading,      TTextProperty::Caption, sTenSeconds},
    {kSoundHeading,     TTextProperty::Caption, sTwoSeconds},
    // The save dialog keeps the filter stored with the window.
    {kOpenDialog,       TTextProperty::Filter,  sFileFilter},
}};
// clang-format on

void SwitchLanguage(TTextTarget& window, TLanguage& language) {
  language = OtherLanguage(language);
  window.SetToolkitLanguage(LanguageCode[language]);
  window.SetText(LanguageButtonName, TTextProperty::Caption, LanguageButtonCaption[language]);
  for (const TLanguageStep& step : LanguageSteps) {
    for (std::string_view control : step.Controls) {
      window.SetText(control, step.Property, Text(language, step.Key));
    }
  }
  ApplyAccessibleNames(window, language);
}
