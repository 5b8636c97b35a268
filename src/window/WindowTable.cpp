#include "window/WindowTable.h"

#include <algorithm>

#include "window/LanguageSwitch.h"

namespace {

using K = TControlKind;
using F = TFace;
using H = THandler;

constexpr TControlFont kBase = FormFont;
constexpr TControlFont kCross{"Wingdings", 21, TCharset::Symbol};
constexpr TControlFont kArrow{"Wingdings", 16, TCharset::Symbol};
constexpr TControlFont kFolder{"Wingdings", 12, TCharset::Symbol};
constexpr TControlFont kFloppy{"Wingdings", 15, TCharset::Symbol};
constexpr TControlFont kLang{"Comic Sans MS", 11, TCharset::Cyrillic};
constexpr TControlFont kHeading{"Comic Sans MS", 12, TCharset::Cyrillic};
constexpr TControlFont kMono{MonoFontName, 13, TCharset::Cyrillic};

}  // namespace

// clang-format off
const std::array<TControlRow, ControlCount> ControlTable{{
// name            kind            left top  w    h    tag face              caption      stored hint      font     handler
  {"Image1",       K::Image,       0,   0,   464, 210, 0, F::Background,    "",          "",              kBase,    H::None},
  {"Download10",   K::SpeedButton, 3,   64,  90,  20,  0, F::DownloadGlyph, "",          "",              kBase,    H::Download10Click},
  {"Upload10",     K::SpeedButton, 93,  64,  90,  20,  0, F::UploadGlyph,   "",          "",              kBase,    H::Upload10Click},
  {"SBClose",      K::SpeedButton, 446, 2,   16,  17,  0, F::CloseCross,    "\u00FB",    "",              kCross,   H::SBCloseClick},
  {"SBMinimize",   K::SpeedButton, 430, 2,   16,  17,  0, F::MinimizeArrow, "\u00F2",    "",              kArrow,   H::SBMinimizeClick},
  {"Open10_0",     K::SpeedButton, 208, 87,  17,  19,  0, F::OpenFolder,    "1",         "Загрузить",     kFolder,  H::Open10_0Click},
  {"Open10_1",     K::SpeedButton, 208, 110, 17,  19,  1, F::OpenFolder,    "1",         "Загрузить",     kFolder,  H::Open10_0Click},
  {"Open10_2",     K::SpeedButton, 208, 133, 17,  19,  2, F::OpenFolder,    "1",         "Загрузить",     kFolder,  H::Open10_0Click},
  {"Open10_3",     K::SpeedButton, 208, 156, 17,  19,  3, F::OpenFolder,    "1",         "Загрузить",     kFolder,  H::Open10_0Click},
  {"Open10_4",     K::SpeedButton, 208, 179, 17,  19,  4, F::OpenFolder,    "1",         "Загрузить",     kFolder,  H::Open10_0Click},
  {"Save10_0",     K::SpeedButton, 190, 87,  17,  19,  0, F::FloppyDisk,    "<",         "Сохранить",     kFloppy,  H::Save10_0Click},
  {"Save10_1",     K::SpeedButton, 190, 110, 17,  19,  1, F::FloppyDisk,    "<",         "Сохранить",     kFloppy,  H::Save10_0Click},
  {"Save10_2",     K::SpeedButton, 190, 133, 17,  19,  2, F::FloppyDisk,    "<",         "Сохранить",     kFloppy,  H::Save10_0Click},
  {"Save10_3",     K::SpeedButton, 190, 156, 17,  19,  3, F::FloppyDisk,    "<",         "Сохранить",     kFloppy,  H::Save10_0Click},
  {"Save10_4",     K::SpeedButton, 190, 179, 17,  19,  4, F::FloppyDisk,    "<",         "Сохранить",     kFloppy,  H::Save10_0Click},
  {"ProgressBar1", K::Gauge,       148, 24,  311, 21,  0, F::None,          "",          "",              kBase,    H::None},
  {"Download2",    K::SpeedButton, 240, 65,  90,  20,  0, F::DownloadGlyph, "",          "",              kBase,    H::Download2Click},
  {"Upload2",      K::SpeedButton, 330, 65,  90,  20,  0, F::UploadGlyph,   "",          "",              kBase,    H::Upload2Click},
  {"Save2_0",      K::SpeedButton, 425, 87,  17,  19,  0, F::FloppyDisk,    "<",         "",              kFloppy,  H::Save2_0Click},
  {"Save2_1",      K::SpeedButton, 425, 110, 17,  19,  1, F::FloppyDisk,    "<",         "",              kFloppy,  H::Save2_0Click},
  {"Save2_2",      K::SpeedButton, 425, 133, 17,  19,  2, F::FloppyDisk,    "<",         "",              kFloppy,  H::Save2_0Click},
  {"Save2_3",      K::SpeedButton, 425, 156, 17,  19,  3, F::FloppyDisk,    "<",         "",              kFloppy,  H::Save2_0Click},
  {"Save2_4",      K::SpeedButton, 425, 179, 17,  19,  4, F::FloppyDisk,    "<",         "",              kFloppy,  H::Save2_0Click},
  {"Open2_0",      K::SpeedButton, 443, 87,  17,  19,  0, F::OpenFolder,    "1",         "",              kFolder,  H::Open2_0Click},
  {"Open2_1",      K::SpeedButton, 443, 110, 17,  19,  1, F::OpenFolder,    "1",         "",              kFolder,  H::Open2_0Click},
  {"Open2_2",      K::SpeedButton, 443, 133, 17,  19,  2, F::OpenFolder,    "1",         "",              kFolder,  H::Open2_0Click},
  {"Open2_3",      K::SpeedButton, 443, 156, 17,  19,  3, F::OpenFolder,    "1",         "",              kFolder,  H::Open2_0Click},
  {"Open2_4",      K::SpeedButton, 443, 179, 17,  19,  4, F::OpenFolder,    "1",         "",              kFolder,  H::Open2_0Click},
  {"SBLangChange", K::SpeedButton, 400, 2,   29,  17,  0, F::None,          LanguageButtonCaption[0], "Язык/Language", kLang,    H::SBLangChangeClick},
  {"Label1",       K::Label,       5,   50,  54,  17,  0, F::None,          "10 секунд", "",              kHeading, H::None},
  {"Label2",       K::Label,       240, 50,  58,  17,  0, F::None,          "2 секунды", "",              kHeading, H::None},
  {"ComboBox1",    K::ComboBox,    3,   24,  68,  21,  0, F::None,          "",          "",              kBase,    H::None},
  {"Edit1",        K::Edit,        4,   87,  180, 19,  0, F::None,          "",          "",              kMono,    H::Edit1KeyPress},
  {"Edit2",        K::Edit,        4,   110, 180, 19,  1, F::None,          "",          "",              kMono,    H::Edit1KeyPress},
  {"Edit3",        K::Edit,        4,   133, 180, 19,  2, F::None,          "",          "",              kMono,    H::Edit1KeyPress},
  {"Edit4",        K::Edit,        4,   156, 180, 19,  3, F::None,          "",          "",              kMono,    H::Edit1KeyPress},
  {"Edit5",        K::Edit,        4,   179, 180, 19,  4, F::None,          "",          "",              kMono,    H::Edit1KeyPress},
  {"Edit6",        K::Edit,        241, 87,  180, 19,  0, F::None,          "",          "",              kMono,    H::Edit6KeyPress},
  {"Edit7",        K::Edit,        241, 110, 180, 19,  1, F::None,          "",          "",              kMono,    H::Edit6KeyPress},
  {"Edit8",        K::Edit,        241, 133, 180, 19,  2, F::None,          "",          "",              kMono,    H::Edit6KeyPress},
  {"Edit9",        K::Edit,        241, 156, 180, 19,  3, F::None,          "",          "",              kMono,    H::Edit6KeyPress},
  {"Edit10",       K::Edit,        241, 179, 180, 19,  4, F::None,          "",          "",              kMono,    H::Edit6KeyPress},
  {"OD",           K::OpenDialog,  0,   0,   0,   0,   0, F::None,          "",          "",              kBase,    H::None},
  {"SD",           K::SaveDialog,  0,   0,   0,   0,   0, F::None,          "",          "",              kBase,    H::None},
}};
// clang-format on

const std::array<std::string_view, 11> FocusOrder{
    "ComboBox1", "Edit1", "Edit2", "Edit3", "Edit4",  "Edit5",
    "Edit6",     "Edit7", "Edit8", "Edit9", "Edit10",
};

const TControlRow* FindControl(std::string_view name) {
  const auto row = std::find_if(ControlTable.begin(), ControlTable.end(),
                                [name](const TControlRow& r) { return r.Name == name; });
  return row == ControlTable.end() ? nullptr : &*row;
}

std::vector<std::string_view> FontFamilies(const TControlFont& font, bool systemHasIt) {
  std::vector<std::string_view> families;
  if (systemHasIt) {
    families.push_back(font.Name);
  }
  if (font.Name == MonoFontName) {
    families.insert(families.end(), {"DejaVu Sans Mono", "Courier New"});
  } else {
    families.insert(families.end(), {"DejaVu Sans", "Arial", "Tahoma"});
  }
  return families;
}

bool ShowsFace(const TControlRow& row, bool systemHasItsFont) {
  return row.Face != TFace::None && (row.Font.Charset != TCharset::Symbol || !systemHasItsFont);
}

bool ShowsHint(const TControlRow& row) {
  return row.Kind == TControlKind::SpeedButton || row.Kind == TControlKind::ComboBox ||
         row.Kind == TControlKind::Edit;
}

int LabelWidth(int givenWidth, int captionWidth) {
  return std::max(givenWidth, captionWidth + 1);
}
