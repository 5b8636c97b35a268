#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "window/UIText.h"
#include "window/WindowServices.h"

// The main window described once, as data: every face builds its controls by walking
// ControlTable and gives each the settings of its row.

enum class TControlKind {
  Image,        // the background picture
  SpeedButton,  // flat button with a picture or caption
  Gauge,        // progress bar
  Label,        // transparent caption
  ComboBox,     // drop-down list that cannot be typed into
  Edit,         // read-only name edit
  OpenDialog,   // no window of its own until shown
  SaveDialog,
};

enum class TCharset { Default, Symbol, Cyrillic };

// Height is the character height in pixels.
struct TControlFont {
  std::string_view Name;
  int Height;
  TCharset Charset;
};

// What a control shows besides its caption: the pictures are drawn by window/Pictures.h. A
// symbol button's face is the picture that stands for its caption character when the symbol
// font is missing.
enum class TFace {
  None,
  Background,
  DownloadGlyph,
  UploadGlyph,
  CloseCross,
  MinimizeArrow,
  OpenFolder,
  FloppyDisk,
};

// The handler a control's event calls; the names are the window's own.
enum class THandler {
  None,
  SBCloseClick,
  Download10Click,
  SBMinimizeClick,
  Upload10Click,
  Open10_0Click,
  Save10_0Click,
  Download2Click,
  Save2_0Click,
  Open2_0Click,
  Upload2Click,
  Edit6KeyPress,
  Edit1KeyPress,
  SBLangChangeClick,
};

// Whether the handler answers a key pressed in its control; the others answer a click.
constexpr bool IsKeyPress(THandler handler) {
  return handler == THandler::Edit1KeyPress || handler == THandler::Edit6KeyPress;
}

struct TControlRow {
  std::string_view Name;
  TControlKind Kind;
  int Left;
  int Top;
  int Width;  // dialogs: 0 x 0
  int Height;
  int Tag;  // slot index of the five-control rows, else 0
  TFace Face;
  // UTF-8. With a symbol font the characters are the font's codes (U+00FB is code 0xFB).
  std::string_view Caption;
  std::string_view Hint;  // stored with the window; the language switch replaces most
  TControlFont Font;
  THandler Handler;
};

// The window itself.
inline constexpr std::string_view FormCaption = "Tonvale v1.2";  // also the application's title
inline constexpr int FormClientWidth = 464;
inline constexpr int FormClientHeight = 210;
inline constexpr TControlFont FormFont{"MS Sans Serif", 11, TCharset::Default};
// Every text the window draws on its own fixed colours (the bank headings, the language button's
// caption, a button's focus rectangle): black, which reads on the bright fields of its picture
// whatever colours the desktop gives its own controls and dialogs.
inline constexpr TColor WindowTextColor = 0x000000;

// The monospaced font of the table.
inline constexpr std::string_view MonoFontName = "Courier New";
// The families to look for a table font in, best first: the table's own where the system has
// it, then the stand-ins that every face shows in its place, monospaced for the monospaced
// font.
std::vector<std::string_view> FontFamilies(const TControlFont& font, bool systemHasIt);
// Whether a button shows its picture: a symbol button shows its caption character in the symbol
// font, and the picture that stands for it where the system lacks that font.
bool ShowsFace(const TControlRow& row, bool systemHasItsFont);
// Whether a control of this row shows its hint while the mouse rests on it: the buttons, the
// port box and the edits.
bool ShowsHint(const TControlRow& row);
// The width of a label that shows a caption this wide (in the same pixels as the width it was
// given): a caption widens its label, never below the width it was given.
int LabelWidth(int givenWidth, int captionWidth);

// Settings that only one kind of control has.
inline constexpr std::array<std::string_view, 4> PortBoxItems{"COM 1", "COM 2", "COM 3", "COM 4"};
inline constexpr int PortBoxItemHeight = 13;
inline constexpr int PortBoxStartItem = 1;  // "COM 2", selected by FormCreate
inline constexpr int GaugeMinValue = 0;
inline constexpr int GaugeMaxValue = 5;
inline constexpr bool GaugeVisibleAtStart = false;
inline constexpr TColor EditStartColor = clSlotInSync;
inline constexpr std::string_view OpenDialogDefaultExt = "ring";
// Both dialogs hold it; the open dialog's follows the language, the save dialog keeps this one.
inline constexpr std::string_view StoredFileFilter = RussianFileFilter;
// Looked for in the current directory at start; it replaces the built-in picture.
inline constexpr std::string_view BackgroundFileName = "back.bmp";

inline constexpr int ControlCount = 44;

// In the window's order: each control lies above the ones before it (the port box and the
// edits, windows of their own, lie above all the rest). Rows of five run from slot 0 to 4.
extern const std::array<TControlRow, ControlCount> ControlTable;

// The row of the control with this name, or nullptr.
const TControlRow* FindControl(std::string_view name);

// Keyboard focus order: the port box, then Edit1 to Edit10.
extern const std::array<std::string_view, 11> FocusOrder;
