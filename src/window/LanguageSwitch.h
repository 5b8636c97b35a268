#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/Language.h"
#include "window/UIText.h"

// The language button's work as data: which control takes which text in which property.

// AccessibleName: what a screen reader calls the control, where the face keeps it.
enum class TTextProperty { Hint, Caption, Filter, AccessibleName };

struct TLanguageStep {
  std::span<const std::string_view> Controls;  // names as in ControlTable
  TTextProperty Property;
  TTextKey Key;
};

// The language button names the language in effect: index is the language.
inline constexpr std::array<std::string_view, LanguageCount> LanguageButtonCaption{"Рус", "Eng"};
// The language's code, for the words that a face's toolkit puts in its own dialogs (their
// buttons and labels): they speak the window's language too.
inline constexpr std::array<std::string_view, LanguageCount> LanguageCode{"ru", "en"};
inline constexpr std::string_view LanguageButtonName = "SBLangChange";

// In the order the switch applies them.
extern const std::array<TLanguageStep, 13> LanguageSteps;

// A face that shows texts: sets one property of one control.
class TTextTarget {
 public:
  virtual ~TTextTarget() = default;
  virtual void SetText(std::string_view control, TTextProperty property, std::string_view text) = 0;
  // The toolkit's own words in the language of this code; a face whose dialogs follow the
  // system's language, as its users expect there, leaves them.
  virtual void SetToolkitLanguage(std::string_view /*code*/) {}
};

// SBLangChangeClick: flips language, puts the toolkit's words in it, labels the language button
// with the language now in effect, then applies every step and every accessible name in the new
// language.
void SwitchLanguage(TTextTarget& window, TLanguage& language);
