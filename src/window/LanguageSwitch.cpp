#include "window/LanguageSwitch.h"

#include "window/Accessibility.h"

namespace {

constexpr std::string_view DownloadButtons[] = {"Download10", "Download2"};
constexpr std::string_view UploadButtons[] = {"Upload10", "Upload2"};
constexpr std::string_view RingSaveButtons[] = {"Save10_0", "Save10_1", "Save10_2", "Save10_3",
                                                "Save10_4"};
constexpr std::string_view RingOpenButtons[] = {"Open10_0", "Open10_1", "Open10_2", "Open10_3",
                                                "Open10_4"};
constexpr std::string_view SoundSaveButtons[] = {"Save2_0", "Save2_1", "Save2_2", "Save2_3",
                                                 "Save2_4"};
constexpr std::string_view SoundOpenButtons[] = {"Open2_0", "Open2_1", "Open2_2", "Open2_3",
                                                 "Open2_4"};
constexpr std::string_view NameEdits[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5",
                                          "Edit6", "Edit7", "Edit8", "Edit9", "Edit10"};
constexpr std::string_view CloseButton[] = {"SBClose"};
constexpr std::string_view MinimizeButton[] = {"SBMinimize"};
constexpr std::string_view PortBox[] = {"ComboBox1"};
constexpr std::string_view RingHeading[] = {"Label1"};
constexpr std::string_view SoundHeading[] = {"Label2"};
constexpr std::string_view OpenDialog[] = {"OD"};

}  // namespace

// clang-format off
const std::array<TLanguageStep, 13> LanguageSteps{{
    {DownloadButtons,  TTextProperty::Hint,    sDownload},
    {UploadButtons,    TTextProperty::Hint,    sUpload},
    {RingSaveButtons,  TTextProperty::Hint,    sSave},
    {RingOpenButtons,  TTextProperty::Hint,    sOpen},
    {SoundSaveButtons, TTextProperty::Hint,    sSave},
    {SoundOpenButtons, TTextProperty::Hint,    sOpen},
    {NameEdits,        TTextProperty::Hint,    sEnterNewName},
    {CloseButton,      TTextProperty::Hint,    sClose},
    {MinimizeButton,   TTextProperty::Hint,    sMinimize},
    {PortBox,          TTextProperty::Hint,    sSelectPort},
    {RingHeading,      TTextProperty::Caption, sTenSeconds},
    {SoundHeading,     TTextProperty::Caption, sTwoSeconds},
    // The save dialog keeps the filter stored with the window.
    {OpenDialog,       TTextProperty::Filter,  sFileFilter},
}};
// clang-format on

void SwitchLanguage(TTextTarget& window, std::uint8_t& language) {
  language = language == 0 ? 1 : 0;
  window.SetToolkitLanguage(LanguageCode[language]);
  window.SetText(LanguageButtonName, TTextProperty::Caption, LanguageButtonCaption[language]);
  for (const TLanguageStep& step : LanguageSteps) {
    for (std::string_view control : step.Controls) {
      window.SetText(control, step.Property, Text(language, step.Key));
    }
  }
  ApplyAccessibleNames(window, language);
}
