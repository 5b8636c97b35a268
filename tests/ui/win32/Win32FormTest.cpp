// The Windows face's window under Wine: its controls against the window's table, both
// languages, the edit colours, the drag strip, the handlers behind each control, the picture,
// and the system's own boxes and dialogs as the window fills them in.
#include <gtest/gtest.h>

// windows.h before the headers that build on it.
#include "ui/win32/Win32.h"

#include <commctrl.h>
#include <dbt.h>
#include <dlgs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "platform/PortList.h"
#include "slots/SlotBanks.h"
#include "support/FakeWindow.h"
#include "support/GaugeCases.h"
#include "support/MelodyRecords.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/Win32Services.h"
#include "window/Accessibility.h"
#include "window/LanguageSwitch.h"
#include "window/Pictures.h"
#include "window/UIText.h"
#include "window/WindowTable.h"

namespace {

using win32::WindowText;
using win32test::AskAccessible;
using win32test::ClassOf;
using win32test::ClickWithMouse;
using win32test::ItemText;
using win32test::PlaceOf;
using win32test::Press;
using win32test::PressKey;
using win32test::Pump;
using win32test::PumpProgram;
using win32test::TabTo;
using win32test::TAccessibleAnswer;
using win32test::TDialogWatcher;
using win32test::TWin32DispatchRecorder;
using win32test::TWinEventRecorder;

// The tooltip control finds a tool by the pair of owner window and id, and the id asked for here
// is the control's own handle. The buffer starts zeroed, so a control without a tool gives an
// empty string and the comparison with the expected hint fails.
std::string TooltipText(TForm1& form, HWND control) {
  wchar_t text[256] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = form.Handle();
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text;
  SendMessageW(form.Tooltip(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return win32::Utf8(text);
}

// The colour on screen at a point of a window, after it has painted.
COLORREF PixelAt(HWND window, int x, int y) {
  // RDW_UPDATENOW paints before the call returns, so the pixel read below is current without
  // turning the message queue. RDW_ALLCHILDREN includes the child controls, since callers also ask
  // the form for points that a button or the picture covers.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // GetDC draws in client coordinates, so x and y count from the window's client corner and not
  // from the screen.
  const HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// The role that a screen reader is told for a control of this kind.
LONG SystemRoleOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::Image:
      return ROLE_SYSTEM_GRAPHIC;
    case TControlKind::SpeedButton:
      return ROLE_SYSTEM_PUSHBUTTON;
    case TControlKind::Gauge:
      return ROLE_SYSTEM_PROGRESSBAR;
    case TControlKind::Label:
      return ROLE_SYSTEM_STATICTEXT;
    case TControlKind::ComboBox:
      return ROLE_SYSTEM_COMBOBOX;
    case TControlKind::Edit:
      return ROLE_SYSTEM_TEXT;
    // The two dialog kinds end here. They have no window, and ExpectAccessibleNames skips a row
    // without one before it asks for the role.
    default:
      return 0;
  }
}

// A control's pixels as they show, row by row.
std::vector<COLORREF> Pixels(HWND control) {
  // The same forced repaint as in PixelAt but without the children, so the result is the control's
  // own face.
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  RECT area;
  GetClientRect(control, &area);
  std::vector<COLORREF> pixels;
  const HDC dc = GetDC(control);
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) {
      // Rows follow one another without gaps, so the pixel at x, y is element y * width + x. The
      // focus test relies on this: in a control 20 wide, the point 3, 2 is element 43.
      pixels.push_back(GetPixel(dc, x, y));
    }
  }
  ReleaseDC(control, dc);
  return pixels;
}

// Alpha is dropped, so the result matches the screen only for an opaque pixel. The glyph check in
// the picture test therefore skips pixels whose alpha is not 255.
COLORREF ColourOf(TRgba pixel) {
  return RGB(pixel.R, pixel.G, pixel.B);
}

// A melody record: header, UTF-16LE name, 00 00, the body mark, then a counting body.
std::vector<std::uint8_t> Record(const std::u16string& name, std::size_t size) {
  // Four zero bytes come first, so the name starts at offset 4. The rename test reads the new name
  // back from that same offset.
  std::vector<std::uint8_t> record(4, 0);
  for (const char16_t unit : name) {
    // Low byte first: the letter З, U+0417, is stored as 17 04.
    record.push_back(static_cast<std::uint8_t>(unit & 0xff));
    record.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  // The first two zeros end the name and the other three bytes are the body mark. For "Old" the
  // record is then 4 + 6 + 5 = 15 bytes long.
  record.insert(record.end(), {0, 0, 0x00, 0xc4, 0xb0});
  // The filler depends on its position, so a shifted or cut record compares unequal: element 15 is
  // 105, and element 37 is 259 cut to a byte, 3. A size smaller than header, name and mark adds no
  // filler and cuts nothing off.
  while (record.size() < size) {
    record.push_back(static_cast<std::uint8_t>(record.size() * 7));
  }
  return record;
}

using records::PutRecord;

// A folder of its own as the current directory, for back.bmp and the file dialogs.
class TScratchFolder {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps the
  // folders of one process apart. The previous directory is stored before the change so that the
  // destructor can go back to it.
  TScratchFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    FPath =
        std::filesystem::path(temp) / ("tonvale-win32ui-" + std::to_string(GetCurrentProcessId()) +
                                       "-" + std::to_string(++FCount));
    std::filesystem::create_directories(FPath);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    FPrevious = previous;
    SetCurrentDirectoryW(FPath.c_str());
  }
  ~TScratchFolder() {
    // Leaving the folder has to come first, because Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryW(FPrevious.c_str());
    std::error_code ignored;
    // The overload with an error code does not throw for a file that cannot be removed, which
    // matters in a destructor.
    std::filesystem::remove_all(FPath, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // Binary mode keeps a byte 0x0A in a record or bitmap from being written as 0D 0A.
    std::ofstream file(FPath / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static inline int FCount = 0;
  std::filesystem::path FPath;
  std::wstring FPrevious;
};

// A Windows bitmap file of one colour, 24 bits a pixel, rows from the bottom up.
std::vector<std::uint8_t> BitmapFile(int width, int height, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b) {
  // Bitmap rows are padded to a multiple of four bytes. A width of 100 needs 300 bytes and stays
  // at 300; a width of 101 needs 303 and becomes 304.
  const int stride = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * height);
  std::vector<std::uint8_t> file;
  // Writes the lowest byte first, as the format wants its numbers: put(54, 4) gives 36 00 00 00 in
  // hexadecimal.
  const auto put = [&file](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  file.push_back('B');
  file.push_back('M');
  // The 54 bytes are the file header of 14 and the information header of 40. No palette follows at
  // 24 bits a pixel, so 54 is also the offset of the pixels written below.
  put(54 + pixelBytes, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  // A positive height means that the first row in the file is the bottom one. With a single colour
  // the order cannot be seen, but the sign still has to agree with the rows written.
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(pixelBytes, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < stride; ++x) {
      // A pixel is stored as blue, green, red. Bytes past width * 3 are the padding of the row and
      // stay zero.
      file.push_back(x < width * 3 ? (x % 3 == 0 ? b : x % 3 == 1 ? g : r) : 0);
    }
  }
  return file;
}

// Base of the window tests. The form looks for back.bmp in the current directory while it is
// built, so the scratch folder is in place before a test body runs, and a test that wants a file
// there, or other entries in Ports, has to provide them before it calls Show.
class Win32FormTest : public ::testing::Test, protected fakes::TStrictServices {
 protected:
  // A window as the program shows it, with the boxes, dialogs and query of the test.
  template <typename Form = TForm1>
  std::unique_ptr<Form> Show(bool russianInRussia, bool realServices = false) {
    // With realServices the three pointers are cleared, and the form then uses the system's own
    // message boxes, file dialogs and name query. A test that asks for this needs a
    // TDialogWatcher, or the modal call would wait for a user.
    TFormServices services = Services(russianInRussia);
    if (realServices) {
      services.Boxes = nullptr;
      services.Dialogs = nullptr;
      services.Query = nullptr;
    }
    auto form = std::make_unique<Form>(services);
    // Shown without activation, so a test about focus or keys decides for itself when the window
    // becomes active. The update and the pump let the first paint and the queued messages finish
    // before the test looks.
    ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(form->Handle());
    Pump();
    return form;
  }

  // A member of the fixture, so it outlives the form that a test body holds: the window is gone
  // before the directory is changed back and removed.
  TScratchFolder Folder;
};

// ---- the window and its controls

struct TKindClass {
  // Ties a kind of control to the window class and style it must have. A Style of 0 passes for
  // whatever style the control has, so for the picture and the gauge the class is what gets
  // checked.
  TControlKind Kind;
  const char* Class;
  LONG Style;  // bits that the control must have
};

constexpr TKindClass kKindClasses[] = {
    {TControlKind::Image, "TImage", 0},
    {TControlKind::SpeedButton, "Button", BS_OWNERDRAW},
    {TControlKind::Gauge, "TGauge", 0},
    {TControlKind::Label, "Static", SS_OWNERDRAW},
    {TControlKind::ComboBox, "ComboBox", CBS_DROPDOWNLIST},
    {TControlKind::Edit, "Edit", ES_READONLY},
};

// Sizes are compared with the design constants unscaled, so this test holds at 96 dots per inch.
// For a window without a frame the window rectangle and the client area have the same size, which
// is how a stray border would show.
TEST_F(Win32FormTest, Window_IsABorderlessPopupOfTheDesignSizeCentredAndTitled) {
  auto form = Show(false);
  const HWND window = form->Handle();
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, FormClientWidth);
  EXPECT_EQ(client.bottom, FormClientHeight);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, FormClientWidth) << "no border around the client area";
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - FormClientWidth) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - FormClientHeight) / 2);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  // The result of the mask is non-zero as soon as one of its bits is set, so a single kind of
  // frame or the maximise box is enough to fail.
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_BORDER));
  EXPECT_EQ(WindowText(window), "Tonvale v1.2");
  EXPECT_EQ(ClassOf(window), "TForm1");
}

TEST_F(Win32FormTest, Controls_LieWhereTheWindowTableSays) {
  auto form = Show(false);
  for (const TControlRow& row : ControlTable) {
    SCOPED_TRACE(std::string(row.Name));
    const HWND control = form->Control(row.Name);
    if (row.Kind == TControlKind::OpenDialog || row.Kind == TControlKind::SaveDialog) {
      EXPECT_EQ(control, nullptr) << "a dialog has no window until shown";
      continue;
    }
    // An assertion that ends the test, since the calls below would otherwise ask a null handle for
    // its place, class and style.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), form->Handle());
    const RECT place = PlaceOf(control);
    EXPECT_EQ(place.left, row.Left);
    EXPECT_EQ(place.top, row.Top);
    EXPECT_EQ(place.bottom - place.top, row.Height);
    if (row.Kind == TControlKind::Label) {
      // A label widens to its caption, never below its width.
      EXPECT_GE(place.right - place.left, row.Width);
    } else {
      EXPECT_EQ(place.right - place.left, row.Width);
    }
    EXPECT_EQ(TagOf(control), row.Tag);
    for (const TKindClass& kind : kKindClasses) {
      if (kind.Kind == row.Kind) {
        EXPECT_EQ(ClassOf(control), kind.Class);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        EXPECT_EQ(style & kind.Style, kind.Style);
        // For a kind other than the gauge the right side is true, so the control must be visible.
        // For the gauge it comes down to GaugeVisibleAtStart.
        EXPECT_EQ(IsWindowVisible(control) != FALSE,
                  row.Kind != TControlKind::Gauge || GaugeVisibleAtStart);
      }
    }
    if (row.Kind == TControlKind::Edit) {
      EXPECT_FALSE(GetWindowLongW(control, GWL_STYLE) & WS_BORDER);
      EXPECT_FALSE(GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
      EXPECT_EQ(WindowText(control), "");
    }
  }
  // The port box's items, and "COM 2" selected at start.
  const HWND portBox = form->Control("ComboBox1");
  // This test gives no port list, so the box holds just the four fixed entries.
  ASSERT_EQ(SendMessageW(portBox, CB_GETCOUNT, 0, 0), 4);
  for (int i = 0; i < 4; ++i) {
    wchar_t item[16] = {};
    // CB_GETLBTEXT is told no buffer size and writes the whole item, so the buffer must be large
    // enough beforehand: "COM 4" takes six characters with its ending zero.
    SendMessageW(portBox, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(win32::Utf8(item), "COM " + std::to_string(i + 1));
  }
  EXPECT_EQ(form->ComboBox1().ItemIndex(), 1);
}

TEST_F(Win32FormTest, PortBox_OffersThePortsBeyondCom4BelowTheFour_KeepingItsSize) {
  const auto port = [](const char* device, std::uint32_t comNumber) {
    platform::TPortInfo info;
    info.Device = device;
    info.ComNumber = comNumber;
    return info;
  };
  // A form without further ports gives the sizes to compare with. They are measured rather than
  // written down, since they depend on the font and on the system's combo box.
  auto plain = Show(false);
  RECT plainDropped;
  SendMessageW(plain->Control("ComboBox1"), CB_GETDROPPEDCONTROLRECT, 0,
               reinterpret_cast<LPARAM>(&plainDropped));
  const RECT plainPlace = PlaceOf(plain->Control("ComboBox1"));
  const LRESULT plainItemHeight = SendMessageW(plain->Control("ComboBox1"), CB_GETITEMHEIGHT, 0, 0);
  plain.reset();

  // Set before Show, because the box is expected to hold the ports as soon as the window is up.
  // COM1 is among the fixed four and must not appear twice: three ports in the list give six
  // items, not seven.
  Ports = {port("COM1", 1), port("COM7", 7), port("COM12", 12)};
  auto form = Show(false);
  const HWND portBox = form->Control("ComboBox1");
  const std::vector<std::string> expected{"COM 1", "COM 2", "COM 3", "COM 4", "COM 7", "COM 12"};
  ASSERT_EQ(SendMessageW(portBox, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    wchar_t item[16] = {};
    SendMessageW(portBox, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(win32::Utf8(item), expected[i]);
  }
  EXPECT_EQ(form->ComboBox1().ItemIndex(), 1) << "COM 2 stays the start item";
  // The box, its items and its dropped-down list keep their sizes: a scroll bar reaches the rest.
  const RECT place = PlaceOf(portBox);
  EXPECT_EQ(place.bottom - place.top, plainPlace.bottom - plainPlace.top);
  EXPECT_EQ(place.right - place.left, plainPlace.right - plainPlace.left);
  EXPECT_EQ(SendMessageW(portBox, CB_GETITEMHEIGHT, 0, 0), plainItemHeight);
  RECT dropped;
  SendMessageW(portBox, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, plainDropped.bottom - plainDropped.top);
}

TEST_F(Win32FormTest, PortBox_NamesAPortByWhatItIs_CutToTheBoxsWidth_WholeForAScreenReader) {
  // Declared before the form, so the form is destroyed first and COM is still available to it and
  // to the accessibility calls until then.
  TComApartment com;
  platform::TPortInfo adapter;
  adapter.Device = "COM7";
  adapter.ComNumber = 7;
  adapter.Product = "USB Serial Port";
  adapter.Alias = "USB Serial Port (COM7)";
  Ports = {adapter};
  auto form = Show(false);
  const HWND box = form->Control("ComboBox1");
  // The four fixed entries and the adapter, which is therefore item 4 in the calls below.
  ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 5);
  wchar_t item[64] = {};
  // The length is checked first because the next call copies without a limit. A length below 64
  // leaves room for the ending zero.
  ASSERT_LT(SendMessageW(box, CB_GETLBTEXTLEN, 4, 0), 64);
  SendMessageW(box, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(item));
  const std::string shown = win32::Utf8(item);
  EXPECT_TRUE(shown.starts_with("COM 7")) << shown;
  // Drawn in the box's font, it fits the box's own text.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(box, &info));
  const HDC dc = GetDC(box);
  // A device context starts with the system's default font, in which the width would be wrong. The
  // old font goes back in before the context is released.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, item, static_cast<int>(wcslen(item)), &size);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  EXPECT_LE(size.cx, info.rcItem.right - info.rcItem.left) << shown;

  SendMessageW(box, CB_SETCURSEL, 4, 0);
  // The item in the list may be cut to fit, yet the accessible value must hold the full name. Item
  // 1, which has no product name, is read out just as it is shown.
  EXPECT_EQ(AskAccessible(box).Value, "COM 7 \u2014 USB Serial Port");
  SendMessageW(box, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(AskAccessible(box).Value, "COM 2");
}

// A port in the system's serial list, as a port's driver puts it there, for as long as it lives.
class TSerialListEntry {
 public:
  // In the SERIALCOMM key the value's name is the driver's device and its data the port. A
  // constructor cannot return a result, so the first failure stays in Error and the tests assert
  // on it before they rely on the entry.
  TSerialListEntry(const wchar_t* driver, const wchar_t* port) : FDriver(driver) {
    HKEY key = nullptr;
    Error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (Error == ERROR_SUCCESS) {
      // The size is in bytes and includes the ending zero: "COM203" is 7 characters of 2 bytes, 14
      // in all.
      Error = RegSetValueExW(key, driver, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                             static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  ~TSerialListEntry() {
    HKEY key = nullptr;
    // Opened and not created, so a missing key is simply left alone. The value is deleted by the
    // driver's name, which means two entries alive together must have different driver names.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, FDriver.c_str());
      RegCloseKey(key);
    }
  }
  TSerialListEntry(const TSerialListEntry&) = delete;
  TSerialListEntry& operator=(const TSerialListEntry&) = delete;
  // ERROR_SUCCESS once the port is in the list.
  LONG Error = ERROR_SUCCESS;

 private:
  std::wstring FDriver;
};

// Windows tells every top-level window of a port that came or went, naming it.
void TellOfPort(HWND window, WPARAM event, const wchar_t* port) {
  // The structure ends in a name of one character, so 16 more are allocated behind it. The vector
  // is zeroed and at most 15 characters are copied, which leaves the name ended even when it is
  // cut.
  std::vector<BYTE> notice(sizeof(DEV_BROADCAST_PORT_W) + 16 * sizeof(wchar_t));
  auto* header = reinterpret_cast<DEV_BROADCAST_PORT_W*>(notice.data());
  header->dbcp_size = static_cast<DWORD>(notice.size());
  header->dbcp_devicetype = DBT_DEVTYP_PORT;
  wcsncpy(header->dbcp_name, port, 15);
  // Sent and not posted, so the window has dealt with the notice when the call returns and the
  // tests can look at the box at once.
  SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(header));
}

// Gives the items in box order. One too long for the buffer becomes an empty string instead of
// being left out, so an index in the result is also the index in the box.
std::vector<std::string> BoxItems(HWND box) {
  std::vector<std::string> items;
  for (LRESULT i = 0; i < SendMessageW(box, CB_GETCOUNT, 0, 0); ++i) {
    wchar_t item[64] = {};
    if (SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 64) {
      SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    }
    items.push_back(win32::Utf8(item));
  }
  return items;
}

TEST_F(Win32FormTest, PortBox_FollowsTheSystemsSerialListAsWindowsTellsOfPorts_TheChosenStays) {
  TFormServices services = Services(false);
  // The system's real list takes the place of the fixture's, so the entries written to the
  // registry below are what the form finds.
  services.ListPorts = [] { return platform::ListSerialPorts(); };
  const auto form = std::make_unique<TForm1>(services);
  ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
  Pump();
  const HWND box = form->Control("ComboBox1");
  // The item's index, or -1.
  const auto offered = [&box](const std::string& item) {
    const std::vector<std::string> items = BoxItems(box);
    const auto at = std::find(items.begin(), items.end(), item);
    return at == items.end() ? -1 : static_cast<int>(at - items.begin());
  };
  const std::vector<std::string> atStart = BoxItems(box);
  // Both names must be free, or finding them later would prove nothing about the notices.
  ASSERT_EQ(offered("COM 203"), -1) << "the prefix has a COM203 already";
  ASSERT_EQ(offered("COM 204"), -1);

  // Optional, so that the entry can be taken out in the middle of the test, as a pulled adapter
  // would be.
  std::optional<TSerialListEntry> plugged;
  plugged.emplace(L"\\Device\\TonvaleTest0", L"COM203");
  ASSERT_EQ(plugged->Error, ERROR_SUCCESS);
  TellOfPort(form->Handle(), DBT_DEVICEARRIVAL, L"COM203");
  const int chosen = offered("COM 203");
  ASSERT_NE(chosen, -1) << "offered at once";
  EXPECT_EQ(form->ComboBox1().ItemIndex(), 1) << "COM 2 stays chosen";
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);

  // Pulled while chosen, another plugged: the chosen one stays, chosen.
  plugged.reset();
  const TSerialListEntry other(L"\\Device\\TonvaleTest1", L"COM204");
  ASSERT_EQ(other.Error, ERROR_SUCCESS);
  TellOfPort(form->Handle(), DBT_DEVICEREMOVECOMPLETE, L"COM203");
  // The registry no longer names COM203 here. It is kept because it is selected, and at the same
  // index although COM 204 has joined the list.
  EXPECT_EQ(offered("COM 203"), chosen);
  EXPECT_NE(offered("COM 204"), -1);
  EXPECT_EQ(form->ComboBox1().ItemIndex(), chosen);

  // Another port chosen: the one that went is taken out at the next notice.
  SendMessageW(box, CB_SETCURSEL, 1, 0);
  TellOfPort(form->Handle(), DBT_DEVICEARRIVAL, L"COM204");
  std::vector<std::string> expected = atStart;
  // The start list with COM 204 added where the box has put it. The comparison shows that COM 203
  // is gone and that the other items kept their order; it does not prescribe the position of COM
  // 204.
  expected.insert(expected.begin() + offered("COM 204"), "COM 204");
  EXPECT_EQ(BoxItems(box), expected);
  EXPECT_EQ(form->ComboBox1().ItemIndex(), 1);
}

TEST_F(Win32FormTest, Controls_StackAndTakeTheFocusInTheWindowsOrder) {
  auto form = Show(false);
  // The picture lies lowest; the port box and the edits lie above all the rest, in focus order.
  EXPECT_EQ(GetWindow(form->Control("Image1"), GW_HWNDNEXT), nullptr);
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so this loop walks down
  // from the top of the stack and also proves that nothing lies above the first name of
  // FocusOrder.
  HWND above = GetWindow(form->Handle(), GW_CHILD);
  for (std::string_view name : FocusOrder) {
    EXPECT_EQ(above, form->Control(name)) << name;
    above = GetWindow(above, GW_HWNDNEXT);
  }
  // Later rows of the table lie above earlier ones where they overlap: the bank captions over
  // the top edge of the download buttons. Below them the bank and slot buttons lie in tab order.
  EXPECT_EQ(GetWindow(form->Control("Label2"), GW_HWNDNEXT), form->Control("Label1"));
  EXPECT_EQ(GetWindow(form->Control("Label1"), GW_HWNDNEXT), form->Control("Download10"));
  // Starts after the entries of FocusOrder, which were checked above, and stops one short of the
  // end because it compares neighbours.
  for (std::size_t i = FocusOrder.size(); i + 1 < TabOrder.size(); ++i) {
    EXPECT_EQ(GetWindow(form->Control(TabOrder[i]), GW_HWNDNEXT), form->Control(TabOrder[i + 1]))
        << TabOrder[i];
  }
  // Only the controls of the tab order are tab stops.
  for (const TControlRow& row : ControlTable) {
    if (const HWND control = form->Control(row.Name)) {
      EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0, IsTabStop(row.Name))
          << row.Name;
    }
  }

  // Activated, the window gives the keyboard to the first of them, then to the one that had it.
  SetActiveWindow(form->Handle());
  EXPECT_EQ(GetFocus(), form->Control("ComboBox1"));
  SetFocus(form->Control("Edit3"));
  SetActiveWindow(nullptr);
  // The messages go straight to the window, so losing and regaining the activation does not depend
  // on another window. Edit3 is not the first tab stop, so getting the focus back there shows that
  // it was remembered.
  SendMessageW(form->Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), form->Control("Edit3"));

  HWND focus = form->Control(TabOrder.front());
  // One step more than there are neighbours: at i equal to the size the remainder is 0, which
  // checks that the last control leads back to the first.
  for (std::size_t i = 1; i <= TabOrder.size(); ++i) {
    focus = GetNextDlgTabItem(form->Handle(), focus, FALSE);
    EXPECT_EQ(focus, form->Control(TabOrder[i % TabOrder.size()])) << "after " << i - 1;
  }
}

// Run at 96 dots per inch with the other tests, and once more on a screen of 144.
TEST_F(Win32FormTest, Window_ScalesWithTheScreensResolution) {
  // The run on the other screen sets this variable to the resolution it expects. Without it the
  // test takes 96, where scaling changes nothing.
  const char* expected = std::getenv("TONVALE_EXPECT_DPI");
  const int dpi = expected != nullptr ? std::atoi(expected) : 96;
  auto form = Show(false);
  // The later expectations are computed from dpi, so a form at another resolution would fail in a
  // long row of places; the test ends here instead.
  ASSERT_EQ(form->Dpi(), dpi);
  // The same where the system lacks the later calls: Windows 7 and 8 tell only the system's
  // resolution, 8.1 the monitor's.
  EXPECT_EQ(win32::WindowDpi(form->Handle(), {}), dpi) << "the system's";
  win32::TDpiCalls monitorOnly = win32::TDpiCalls::OfThisSystem();
  monitorOnly.ForWindow = nullptr;
  // Without the monitor's call the second lookup would have nothing left but the system's answer,
  // which was just checked.
  if (monitorOnly.ForMonitor != nullptr) {
    EXPECT_EQ(win32::WindowDpi(form->Handle(), monitorOnly), dpi) << "the monitor's";
  }
  // MulDiv rounds to the nearest whole pixel, halves upwards: at 144 dots per inch 400 becomes
  // 600, and 13 becomes 19.5 and so 20. The form has to round in the same way, as the comparisons
  // leave no tolerance outside the port box's height and the labels' width.
  const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(client.right, scaled(FormClientWidth));
  EXPECT_EQ(client.bottom, scaled(FormClientHeight));
  for (const TControlRow& row : ControlTable) {
    const HWND control = form->Control(row.Name);
    if (control == nullptr) {
      continue;
    }
    SCOPED_TRACE(std::string(row.Name));
    const RECT place = PlaceOf(control);
    EXPECT_EQ(place.left, scaled(row.Left));
    EXPECT_EQ(place.top, scaled(row.Top));
    if (row.Kind == TControlKind::ComboBox) {
      // The closed port box is never lower than its font needs, which a bitmap font's
      // larger sizes can make more than the scaled height.
      EXPECT_GE(place.bottom - place.top, scaled(row.Height));
      EXPECT_LE(place.bottom - place.top, scaled(row.Height) + scaled(3));
    } else {
      EXPECT_EQ(place.bottom - place.top, scaled(row.Height));
    }
    // A label is as wide as its caption needs in the scaled font, which is not an exact multiple
    // of the design width.
    if (row.Kind != TControlKind::Label) {
      EXPECT_EQ(place.right - place.left, scaled(row.Width));
    }
  }
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form->Control("Edit1"), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  // A negative height asks for the height of the characters without the leading: -13 at 96 dots
  // per inch and -20 at 144.
  EXPECT_EQ(font.lfHeight, -scaled(13));
  // The picture is drawn larger as a whole.
  const TPixels background = DrawBackground();
  for (const POINT design : {POINT{200, 5}, POINT{100, 60}, POINT{300, 30}}) {
    // The window is read at the scaled point and the background at the design point. At 144 dots
    // per inch the point 200, 5 is looked up at 300, 8.
    EXPECT_EQ(PixelAt(form->Handle(), scaled(design.x), scaled(design.y)),
              ColourOf(background.At(design.x, design.y)))
        << design.x << ", " << design.y;
  }
  // The drag strip ends where the language button now begins; its other bounds stay.
  RECT frame;
  GetWindowRect(form->Handle(), &frame);
  // WM_NCHITTEST takes screen coordinates, so the offsets are added to the window's corner.
  const auto hit = [&](int dx, int dy) {
    return SendMessageW(form->Handle(), WM_NCHITTEST, 0,
                        MAKELPARAM(frame.left + dx, frame.top + dy));
  };
  // At 96 dots per inch these are 396 and 397, the same edge as in the drag strip test; at 144
  // they are 596 and 597. The 19, 2 and 18 below are deliberately left unscaled.
  EXPECT_EQ(hit(scaled(400) - 4, 10), HTCAPTION);
  EXPECT_EQ(hit(scaled(400) - 3, 10), HTCLIENT);
  EXPECT_EQ(hit(19, 2), HTCAPTION);
  EXPECT_EQ(hit(19, 18), HTCLIENT);
}

// ---- language

struct TLanguageCase {
  // Start is the language expected for the given locale. The three texts are written out by hand,
  // so they catch a wrong entry in the text table that a comparison with the table itself would
  // miss.
  const char* Name;
  bool RussianInRussia;
  TLanguage Start;
  const char* Button;
  const char* Heading;
  const char* DownloadHint;
};

class Win32LanguageTest : public Win32FormTest,
                          public ::testing::WithParamInterface<TLanguageCase> {
 protected:
  // What a screen reader hears of every control with a window: its name in this language and
  // its role.
  static void ExpectAccessibleNames(TForm1& form) {
    for (const TControlRow& row : ControlTable) {
      const HWND control = form.Control(row.Name);
      if (control == nullptr) {
        continue;
      }
      SCOPED_TRACE(std::string(row.Name));
      const TAccessibleAnswer answer = AskAccessible(control);
      // Ends this helper alone; the test that called it goes on.
      ASSERT_TRUE(answer.Found);
      EXPECT_FALSE(answer.Name.empty());
      EXPECT_EQ(answer.Name, AccessibleName(form.State().Language, row));
      EXPECT_EQ(answer.Role, SystemRoleOf(row.Kind));
      EXPECT_EQ(answer.Window, control);
    }
    // Written out here, whereas the names in the loop are compared with AccessibleName, the
    // program's own source. A mistake in that function would pass there and fail here.
    EXPECT_EQ(AskAccessible(form.Control(LanguageButtonName)).Name,
              form.State().Language == lRussian ? "Язык: русский" : "Language: English");
  }

  // Held by the fixture, so it is there before a test body makes its form and is left after that
  // form has gone.
  TComApartment Com;
  // Every text of the language switch as the live window shows it.
  void ExpectLanguage(TForm1& form, TLanguage language) {
    SCOPED_TRACE(language == lRussian ? "Russian" : "English");
    EXPECT_EQ(form.State().Language, language);
    EXPECT_EQ(WindowText(form.Control(LanguageButtonName)), LanguageButtonCaption[language]);
    EXPECT_EQ(TooltipText(form, form.Control(LanguageButtonName)), "Язык/Language");
    // Every other button is known by its accessible name as window text.
    for (const TControlRow& row : ControlTable) {
      if (row.Kind == TControlKind::SpeedButton && row.Name != LanguageButtonName) {
        EXPECT_EQ(WindowText(form.Control(row.Name)), AccessibleName(language, row)) << row.Name;
        EXPECT_FALSE(AccessibleName(language, row).empty()) << row.Name;
      }
    }
    ExpectAccessibleNames(form);
    // A step puts one text on one property of several controls, so the table that drives the
    // switch is walked again and the result read from the live windows.
    for (const TLanguageStep& step : LanguageSteps) {
      const std::string expected = UIText[language][step.Key];
      for (std::string_view name : step.Controls) {
        SCOPED_TRACE(std::string(name));
        switch (step.Property) {
          case TTextProperty::Hint:
            EXPECT_EQ(TooltipText(form, form.Control(name)), expected);
            break;
          case TTextProperty::Caption:
            EXPECT_EQ(WindowText(form.Control(name)), expected);
            break;
          case TTextProperty::Filter:
            // The filter belongs to the open dialog, which has no window to ask, so the form is
            // asked.
            EXPECT_EQ(form.OpenFilter(), expected);
            break;
          case TTextProperty::AccessibleName:
            // Already covered for the whole control table by ExpectAccessibleNames above.
            break;
        }
      }
    }
  }
};

TEST_P(Win32LanguageTest, StartsInTheSystemsLanguage_AndTwoClicksRestoreIt) {
  const TLanguageCase& c = GetParam();
  auto form = Show(c.RussianInRussia);
  EXPECT_EQ(WindowText(form->Control("SBLangChange")), c.Button);
  EXPECT_EQ(WindowText(form->Control("Label1")), c.Heading);
  EXPECT_EQ(TooltipText(*form, form->Control("Download10")), c.DownloadHint);
  ExpectLanguage(*form, c.Start);

  // The first click must change the texts to the other language and the second bring them back, so
  // a text that is set at start but left out of the switch shows up in one of the two checks.
  SendMessageW(form->Control("SBLangChange"), BM_CLICK, 0, 0);
  ExpectLanguage(*form, OtherLanguage(c.Start));
  SendMessageW(form->Control("SBLangChange"), BM_CLICK, 0, 0);
  ExpectLanguage(*form, c.Start);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, Win32LanguageTest,
    ::testing::Values(TLanguageCase{"Russia", true, lRussian, "Рус", "10 секунд", "Скачать"},
                      TLanguageCase{"Elsewhere", false, lEnglish, "Eng", "10 seconds", "Download"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- the name edits

TEST_F(Win32FormTest, NameEdits_ShowTheSlotColourAsBackground) {
  auto form = Show(false);
  struct TCase {
    int Edit;  // 0 is Edit1
    // Without a value the colour is left as the form started with it, which is how the first case
    // tests the initial state. The last two cases use the same edit, to show that it also changes
    // back.
    std::optional<TColor> Set;
    TColor Shown;
  };
  const TCase cases[] = {
      {0, std::nullopt, clSlotInSync},
      {2, clSlotPending, clSlotPending},
      {6, clSlotPending, clSlotPending},
      {6, clSlotInSync, clSlotInSync},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("Edit" + std::to_string(c.Edit + 1));
    TWin32Edit& edit = form->Edits(c.Edit);
    if (c.Set) {
      edit.SetColor(*c.Set);
    }
    EXPECT_EQ(edit.Color(), c.Shown);
    // What the window answers the edit's colour message with.
    const HDC dc = CreateCompatibleDC(nullptr);
    // A read-only edit asks its parent for colours with WM_CTLCOLORSTATIC, not WM_CTLCOLOREDIT.
    // The answer has two parts that must agree: the background colour set in the device context
    // for the text, and the returned brush for the rest of the area.
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(form->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(edit.Handle())));
    EXPECT_EQ(GetBkColor(dc), c.Shown);
    LOGBRUSH paint{};
    ASSERT_NE(GetObjectW(brush, sizeof paint, &paint), 0);
    EXPECT_EQ(paint.lbColor, c.Shown);
    DeleteDC(dc);
    // And what shows: the empty edit's far end is background.
    RECT area;
    GetClientRect(edit.Handle(), &area);
    // Three pixels in from the right and halfway down. The edit has no text yet, so no letter can
    // lie on that point.
    EXPECT_EQ(PixelAt(edit.Handle(), area.right - 3, area.bottom / 2), c.Shown);
  }
}

// Slot counts within the edit's own bank: Edit8 is the third edit of the sounds and so slot 2. An
// empty Answer stands for a cancelled query.
struct TRenameCase {
  const char* Edit;
  const TBankDescriptor* Bank;
  const TBankDescriptor* Other;
  int Slot;
  wchar_t Key;
  std::optional<std::string> Answer;
};

class Win32RenameTest : public Win32FormTest, public ::testing::WithParamInterface<TRenameCase> {};

TEST_P(Win32RenameTest, ACharacterInANameEdit_AsksForTheNewName) {
  const TRenameCase& c = GetParam();
  auto form = Show(true);
  PutRecord(form->State().Bank(*c.Bank), c.Slot, Record(u"Old", 40));
  // Both pictures are taken after the record is in place, so they differ later only by what the
  // key press caused.
  const auto before = fakes::Picture(form->State().Bank(*c.Bank));
  const auto other = fakes::Picture(form->State().Bank(*c.Other));
  // Queued before the key, because the query runs inside the SendMessage call below.
  Query.Answers.push_back(c.Answer);

  const HWND edit = form->Control(c.Edit);
  SendMessageW(edit, WM_CHAR, c.Key, 0);

  ASSERT_EQ(Query.Calls.size(), 1u);
  EXPECT_EQ(Query.Calls[0].Caption, "Смена названия");
  EXPECT_EQ(Query.Calls[0].Prompt,
            std::string(UIText[lRussian][sEnterNewName]) + '\r' + UIText[lRussian][sNameLimit]);
  EXPECT_EQ(Query.Calls[0].Initial, "Old");
  if (!c.Answer) {
    EXPECT_EQ(fakes::Picture(form->State().Bank(*c.Bank)), before)
        << "a cancelled query changes nothing";
  } else {
    EXPECT_EQ(WindowText(edit), *c.Answer);
    EXPECT_EQ(form->State().Bank(*c.Bank).Edits[c.Slot]->Color(), clSlotPending);
    EXPECT_TRUE(form->State().Bank(*c.Bank).Changed(c.Slot));
    const std::wstring name = win32::Wide(*c.Answer);
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Puts a UTF-16 unit together from its two bytes, starting behind the four header bytes. For
      // "Beep" bytes 4 and 5 are 42 00 and give 0x42, the letter B.
      EXPECT_EQ(form->State().Bank(*c.Bank).Data(c.Slot)[4 + 2 * i] |
                    (form->State().Bank(*c.Bank).Data(c.Slot)[5 + 2 * i] << 8),
                static_cast<int>(name[i]));
    }
  }
  // Checked after a cancelled query as well as after an accepted one: the bank that the edit does
  // not belong to stays as it was.
  EXPECT_EQ(fakes::Picture(form->State().Bank(*c.Other)), other);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, Win32RenameTest,
    ::testing::Values(TRenameCase{"Edit2", &RingBank, &SoundBank, 1, L'a', "Новый звонок"},
                      TRenameCase{"Edit8", &SoundBank, &RingBank, 2, L'\r', "Beep"},
                      TRenameCase{"Edit10", &SoundBank, &RingBank, 4, L'ж', std::nullopt}),
    [](const auto& info) { return std::string(info.param.Edit); });

TEST_F(Win32FormTest, TabInANameEdit_MovesOnWithoutAsking) {
  auto form = Show(false);
  PutRecord(form->State().Ring, 0, Record(u"Old", 40));
  // The character is sent straight to the edit, past the message loop that would move the focus,
  // so it is the edit that has to ignore it. The slot is filled first, so that an ordinary
  // character here would have asked.
  SendMessageW(form->Control("Edit1"), WM_CHAR, VK_TAB, 0);
  EXPECT_TRUE(Query.Calls.empty());
}

// ---- the handlers behind the controls

// Records which handler each control calls, in place of the handler.
class TRecordingForm : public TForm1 {
 public:
  using TForm1::TForm1;

  // Must stay declared before Calls, which refers into it: members are built in the order of their
  // declaration.
  TWin32DispatchRecorder Recorder{*this, fakes::THandlers::Skipped};
  // Each call as "Handler(Control)".
  std::vector<std::string>& Calls = Recorder.Calls;
};

// What the recorder writes for a handler that a control called.
std::string Call(std::string_view handler, std::string_view control) {
  return std::string(handler) + "(" + std::string(control) + ")";
}

// Goes through the rows of the control table that have a handler. Since the whole list of calls is
// compared, a control that calls its handler twice, or a second one besides, fails as well as one
// that calls the wrong handler.
TEST_F(Win32FormTest, EachControl_CallsItsHandlerWithItselfAsSender) {
  auto form = Show<TRecordingForm>(false);
  for (const TControlRow& row : ControlTable) {
    if (row.Handler == THandler::None) {
      continue;
    }
    SCOPED_TRACE(std::string(row.Name));
    form->Calls.clear();
    const HWND control = form->Control(row.Name);
    // A name edit is driven by a character and the buttons by a click.
    if (row.Kind == TControlKind::Edit) {
      SendMessageW(control, WM_CHAR, L'x', 0);
    } else {
      SendMessageW(control, BM_CLICK, 0, 0);
    }
    const std::vector<std::string> expected{Call(fakes::HandlerName(row.Handler), row.Name)};
    EXPECT_EQ(form->Calls, expected);
  }
}

// ---- the keyboard

TEST_F(Win32FormTest, TabAndShiftTab_WalkTheTabOrderRoundWithoutPressingOrAsking) {
  auto form = Show<TRecordingForm>(false);
  SetActiveWindow(form->Handle());
  ASSERT_EQ(GetFocus(), form->Control(TabOrder.front()));
  for (std::size_t i = 1; i <= TabOrder.size(); ++i) {
    PressKey(*form, VK_TAB);
    EXPECT_EQ(GetFocus(), form->Control(TabOrder[i % TabOrder.size()])) << "Tab " << i;
  }
  for (std::size_t i = 1; i <= TabOrder.size(); ++i) {
    PressKey(*form, VK_TAB, true);
    // Backwards from the first control: i = 1 gives the last entry, and i equal to the size gives
    // index 0 again, a full round.
    EXPECT_EQ(GetFocus(), form->Control(TabOrder[TabOrder.size() - i])) << "Shift+Tab " << i;
  }
  // Tab in the edits asked for no name; no button was pressed.
  EXPECT_TRUE(form->Calls.empty());
}

TEST_F(Win32FormTest, AltL_TakesTheFocusToTheLanguageButtonAndPressesIt) {
  auto form = Show<TRecordingForm>(false);
  SetActiveWindow(form->Handle());
  SetFocus(form->Control("Edit4"));
  // The scan code goes into bits 16 to 23 of lParam, and bit 29 says that Alt is held. The low
  // word, 1, is the repeat count.
  const auto scan = static_cast<LPARAM>(MapVirtualKeyW('L', MAPVK_VK_TO_VSC)) << 16;
  const LPARAM altDown = 1 << 29;
  PostMessageW(GetFocus(), WM_SYSKEYDOWN, 'L', 1 | scan | altDown);
  // The top two bits, 0xC0000000, mark a key that was down and is now released. Both messages are
  // posted rather than sent, because a sent one would go to the edit's window procedure without
  // passing through the message loop.
  PostMessageW(GetFocus(), WM_SYSKEYUP, 'L', 1 | scan | altDown | static_cast<LPARAM>(0xC0000000u));
  PumpProgram(*form);
  EXPECT_EQ(GetFocus(), form->Control(LanguageButtonName));
  const std::vector<std::string> expected{Call("SBLangChangeClick", LanguageButtonName)};
  EXPECT_EQ(form->Calls, expected);
}

TEST_F(Win32FormTest, SpaceAndEnter_PressTheFocusedButton_ACharacterInAnEditStillAsks) {
  auto form = Show<TRecordingForm>(false);
  SetActiveWindow(form->Handle());
  struct TCase {
    const char* Control;
    WORD Key;
    const char* Handler;
  };
  // The slot buttons of a bank share a handler, as do its name edits, so Save10_2 is expected to
  // call Save10_0Click. The sender in the recorded call tells which of them it was.
  const TCase cases[] = {
      {"Download10", VK_SPACE, "Download10Click"},
      {"Save10_2", VK_RETURN, "Save10_0Click"},
      {"Open2_4", VK_SPACE, "Open2_0Click"},
      {"Upload2", VK_RETURN, "Upload2Click"},
      {"Edit4", 'N', "Edit1KeyPress"},
      {"Edit10", 'N', "Edit6KeyPress"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Control);
    form->Calls.clear();
    // The calls were cleared before this, so a button pressed on the way to the control would also
    // show up in the comparison.
    ASSERT_TRUE(TabTo(*form, c.Control));
    PressKey(*form, c.Key);
    const std::vector<std::string> expected{Call(c.Handler, c.Control)};
    EXPECT_EQ(form->Calls, expected);
    EXPECT_EQ(GetFocus(), form->Control(c.Control)) << "the focus stays";
  }
  // Enter held down presses once: its repeats press nothing.
  ASSERT_TRUE(TabTo(*form, "Upload10"));
  form->Calls.clear();
  // Bit 30 says that the key was already down before the message, which is how Windows marks the
  // repeats of a held key.
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1 | (1 << 30));
  PumpProgram(*form);
  EXPECT_TRUE(form->Calls.empty());
}

TEST_F(Win32FormTest, Focus_IsDrawnOnceTheKeyboardMovedIt_NeverAfterAClick) {
  auto form = Show<TRecordingForm>(false);
  SetActiveWindow(form->Handle());
  const HWND save = form->Control("Save10_0");
  const HWND open = form->Control("Open10_0");
  // Taken before a click or key has reached the window, so these are the faces without focus that
  // the later pictures are compared with.
  const std::vector<COLORREF> saveAsShown = Pixels(save);
  const std::vector<COLORREF> openAsShown = Pixels(open);

  // A click takes the focus, as a button does, and shows nothing of it.
  ClickWithMouse(*form, save);
  ASSERT_EQ(form->Calls.size(), 1u);
  EXPECT_EQ(GetFocus(), save);
  EXPECT_FALSE(form->ShowsFocus());
  EXPECT_EQ(Pixels(save), saveAsShown);

  // Tab away and back: the focus is drawn inside the button's edge, and only there.
  PressKey(*form, VK_TAB);
  // The way back has to use the keyboard too. The focus is then on the same button as after the
  // click, and only the way it got there differs.
  PressKey(*form, VK_TAB, true);
  ASSERT_EQ(GetFocus(), save);
  EXPECT_TRUE(form->ShowsFocus());
  const std::vector<COLORREF> focused = Pixels(save);
  RECT area;
  GetClientRect(save, &area);
  int changed = 0;
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * area.right + x);
      if (focused[at] != saveAsShown[at]) {
        ++changed;
        // The rectangle lies two pixels inside the edge: columns 2 and width - 3, rows 2 and
        // height - 3. Its pixels need not all change, so a changed one must lie on it and, below,
        // there must be at least one.
        const bool onFocusRectangle =
            ((x == 2 || x == area.right - 3) && y >= 2 && y <= area.bottom - 3) ||
            ((y == 2 || y == area.bottom - 3) && x >= 2 && x <= area.right - 3);
        EXPECT_TRUE(onFocusRectangle) << x << "," << y;
      }
    }
  }
  EXPECT_GT(changed, 0) << "the focus is drawn";

  // A click elsewhere hides it again, on both buttons.
  ClickWithMouse(*form, open);
  EXPECT_EQ(GetFocus(), open);
  EXPECT_FALSE(form->ShowsFocus());
  EXPECT_EQ(Pixels(open), openAsShown);
  EXPECT_EQ(Pixels(save), saveAsShown);
}

// ---- what a screen reader hears

TEST_F(Win32FormTest, ScreenReader_HearsEachSlotsStateTheGaugesValueAndTheButtonsHints) {
  TComApartment com;
  auto form = Show(true);
  // Listening starts before the changes below, since a notice given earlier could not be heard
  // afterwards.
  TWinEventRecorder events;
  for (int i = 0; i < 10; ++i) {
    const TAccessibleAnswer edit = AskAccessible(form->Edits(i).Handle());
    // Edits 0 to 4 belong to the ring tones and 5 to 9 to the sounds. A slot that holds nothing is
    // announced as not read.
    EXPECT_EQ(edit.Description,
              i < 5 ? "не прочитан, Звонки, десять секунд" : "не прочитан, Звуки, две секунды")
        << "Edit" << i + 1;
    EXPECT_EQ(edit.Value, "");
  }
  // A bank's buttons say the bank; the others their hint.
  EXPECT_EQ(AskAccessible(form->Control("Save10_2")).Description, "Звонки, десять секунд");
  EXPECT_EQ(AskAccessible(form->Control("Upload2")).Description, "Звуки, две секунды");
  EXPECT_EQ(AskAccessible(form->Control("ComboBox1")).Description, UIText[lRussian][sSelectPort]);
  EXPECT_EQ(AskAccessible(form->Control("ProgressBar1")).Value, "0%");

  // As a download leaves a slot, then a file opened into another.
  PutRecord(form->State().Ring, 1, Record(u"Звонок 2", 300));
  const std::vector<std::uint8_t> ring = Record(u"Звонок", 300);
  const std::filesystem::path file = Folder.Path() / "ring.ring";
  Folder.Write("ring.ring", ring);
  // The file that the recording dialog will give back when the click below asks for one.
  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  SendMessageW(form->Control("Open2_3"), BM_CLICK, 0, 0);
  ASSERT_TRUE(Boxes.Shown.empty());
  const TAccessibleAnswer inSync = AskAccessible(form->Edits(1).Handle());
  EXPECT_EQ(inSync.Description, "как в телефоне, Звонки, десять секунд");
  EXPECT_EQ(inSync.Value, "Звонок 2");
  // Open2_3 fills slot 3 of the sounds, which is shown in edit 5 + 3 = 8.
  const TAccessibleAnswer opened = AskAccessible(form->Edits(8).Handle());
  EXPECT_EQ(opened.Description, "изменён, не закачан, Звуки, две секунды");
  EXPECT_EQ(opened.Value, "Звонок");
  // In English too.
  SendMessageW(form->Control(LanguageButtonName), BM_CLICK, 0, 0);
  EXPECT_EQ(AskAccessible(form->Edits(8).Handle()).Description,
            "changed, not uploaded, Sounds, two seconds");
  EXPECT_EQ(AskAccessible(form->Edits(1).Handle()).Description,
            "as on the phone, Ring tones, ten seconds");
  EXPECT_EQ(AskAccessible(form->Edits(0).Handle()).Description,
            "not read, Ring tones, ten seconds");
  EXPECT_EQ(AskAccessible(form->Control("Download10")).Description, "Ring tones, ten seconds");

  // The gauge's value as it moves.
  form->ProgressBar1().SetProgress(GaugeMaxValue);
  EXPECT_EQ(AskAccessible(form->Control("ProgressBar1")).Value,
            GaugeValueText(form->ProgressBar1().PercentDone()));
  EXPECT_EQ(AskAccessible(form->Control("ProgressBar1")).Value, "100%");

  // Each change was told as it happened.
  Pump();
  ASSERT_TRUE(events.Hooked());
  {
    EXPECT_TRUE(events.Heard(EVENT_OBJECT_DESCRIPTIONCHANGE, form->Edits(1).Handle()));
    EXPECT_TRUE(events.Heard(EVENT_OBJECT_DESCRIPTIONCHANGE, form->Edits(8).Handle()));
    EXPECT_TRUE(events.Heard(EVENT_OBJECT_VALUECHANGE, form->Edits(8).Handle()));
    // This change of name comes from the language switch above; nothing else in the test alters
    // the button.
    EXPECT_TRUE(events.Heard(EVENT_OBJECT_NAMECHANGE, form->Control("Download10")));
    EXPECT_TRUE(events.Heard(EVENT_OBJECT_VALUECHANGE, form->Control("ProgressBar1")));
  }
}

// A form whose open handler of the ring bank fails.
class TFailingForm : public TForm1 {
 public:
  // Dispatching is asked before a handler runs. Throwing there stands in for a handler that fails,
  // and returning true lets the other handlers run, which the language click at the end of the
  // test relies on.
  explicit TFailingForm(const TFormServices& services) : TForm1(services) {
    Dispatching = [](THandler handler, HWND sender, wchar_t /*key*/) {
      if (handler == THandler::Open10_0Click) {
        throw std::runtime_error("slot " + std::to_string(TagOf(sender)) + " failed");
      }
      return true;
    };
  }
};

TEST_F(Win32FormTest, AnErrorLeavingAHandler_GoesToTheGeneralErrorReport) {
  auto form = Show<TFailingForm>(false);
  // The click has to return normally: the form catches the error before it can pass through the
  // system's message code and turns it into a box. The 2 in the text is the tag of Open10_2.
  SendMessageW(form->Control("Open10_2"), BM_CLICK, 0, 0);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "slot 2 failed");
  EXPECT_EQ(Boxes.Shown[0].Caption, std::optional<std::string>("Tonvale v1.2"));
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Error);
  EXPECT_EQ(Boxes.Shown[0].Buttons, TMsgButtons::Ok);
  EXPECT_TRUE(Boxes.Shown[0].OwnedByMainWindow);
  // The window carries on.
  SendMessageW(form->Control("SBLangChange"), BM_CLICK, 0, 0);
  // The form started in English, so Russian here shows that the click after the failure was
  // handled.
  EXPECT_EQ(form->State().Language, lRussian);
}

TEST_F(Win32FormTest, CloseAndMinimise_ActOnTheWindow) {
  auto form = Show(false);
  SendMessageW(form->Control("SBMinimize"), BM_CLICK, 0, 0);
  Pump();
  EXPECT_TRUE(IsIconic(form->Handle()));
  ShowWindow(form->Handle(), SW_RESTORE);

  // Makes sure that there were edits to begin with, or the empty lists after the close would prove
  // nothing.
  ASSERT_EQ(form->State().RingEdits().size(), 5u);
  SendMessageW(form->Control("SBClose"), BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form->Handle(), nullptr) << "the window is gone";
  EXPECT_TRUE(form->State().RingEdits().empty());
  EXPECT_TRUE(form->State().SoundEdits().empty());
}

TEST_F(Win32FormTest, SaveAndOpenButtons_KeepACyrillicNameInTheFileAndTheSlot) {
  auto form = Show(true);
  const std::vector<std::uint8_t> ring = Record(u"Звонок", 300);
  PutRecord(form->State().Ring, 0, ring);
  const std::filesystem::path file = Folder.Path() / L"Звонок.ring";
  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  SendMessageW(form->Control("Save10_0"), BM_CLICK, 0, 0);
  ASSERT_EQ(Dialogs.Calls.size(), 1u);
  // The proposed name is made from the name inside the record and the ring bank's extension, not
  // from the queued path.
  EXPECT_EQ(Dialogs.Calls[0].Request.ProposedName, "Звонок.ring");
  EXPECT_EQ(Dialogs.Calls[0].Request.Title, "Сохранить");
  std::ifstream saved(file, std::ios::binary);
  // The file holds the record byte for byte, with its header and nothing added.
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(saved), {}), ring);

  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  // A ring tone opened into slot 3 of the sounds is taken as it is. The slot is shown in Edit9,
  // and its colour is pending because the phone does not have it yet.
  SendMessageW(form->Control("Open2_3"), BM_CLICK, 0, 0);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(std::vector<std::uint8_t>(form->State().Sound.Record(3).begin(),
                                      form->State().Sound.Record(3).end()),
            ring);
  EXPECT_EQ(WindowText(form->Control("Edit9")), "Звонок");
  EXPECT_EQ(form->Edits(8).Color(), clSlotPending);
}

// ---- the drag strip

TEST_F(Win32FormTest, DragStrip_AnswersAsTitleBar_EverywhereElseAsClient) {
  auto form = Show(false);
  struct TPoint {
    int Dx;
    int Dy;
    LRESULT Expected;
  };
  // Together the points mark the strip's edges: x from 19 to 396 and y from 2 to 17 count as the
  // title bar, and one pixel outside on each side does not.
  const TPoint points[] = {
      {19, 2, HTCAPTION},  {396, 17, HTCAPTION}, {200, 10, HTCAPTION}, {18, 2, HTCLIENT},
      {397, 10, HTCLIENT}, {100, 1, HTCLIENT},   {100, 18, HTCLIENT},  {410, 10, HTCLIENT},
      {437, 10, HTCLIENT}, {453, 10, HTCLIENT},  {10, 10, HTCLIENT},   {200, 100, HTCLIENT},
  };
  // Centred, and partly left of the primary screen, where screen x is negative.
  for (int left : {(GetSystemMetrics(SM_CXSCREEN) - FormClientWidth) / 2, -150}) {
    SetWindowPos(form->Handle(), nullptr, left, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT frame;
    GetWindowRect(form->Handle(), &frame);
    // If the window had been moved back onto the screen, the negative case would not be tested, so
    // this stops the test.
    ASSERT_EQ(frame.left, left);
    for (const TPoint& p : points) {
      // The position travels as two 16-bit halves. With the window at -150 the point 19 lies at
      // -131, stored as 0xFF7D; read without its sign it would be 65405 and miss the strip.
      const LPARAM at = MAKELPARAM(static_cast<std::int16_t>(frame.left + p.Dx),
                                   static_cast<std::int16_t>(frame.top + p.Dy));
      EXPECT_EQ(SendMessageW(form->Handle(), WM_NCHITTEST, 0, at), p.Expected)
          << "at " << p.Dx << ", " << p.Dy << " with the window at " << left;
    }
  }
  // The picture lets the window answer for the strip that it covers.
  EXPECT_EQ(SendMessageW(form->Control("Image1"), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

// ---- the picture

TEST_F(Win32FormTest, Picture_ShowsTheBuiltInBackground_ThroughTheFlatButtons) {
  auto form = Show(false);
  const TPixels background = DrawBackground();
  struct TPoint {
    const char* Where;
    int X;
    int Y;
  };
  // Points that no control covers, and corners of buttons that their faces leave clear.
  const TPoint points[] = {
      {"frame", 0, 0},          {"title strip", 200, 5}, {"port field", 100, 30},
      {"gauge field", 300, 30}, {"ring panel", 100, 60}, {"sound panel", 440, 60},
      {"rule", 233, 150},       {"Download10", 4, 65},   {"Upload2", 418, 83},
      {"Save10_0", 191, 88},    {"Open2_4", 459, 197},
  };
  for (const TPoint& p : points) {
    EXPECT_EQ(PixelAt(form->Handle(), p.X, p.Y), ColourOf(background.At(p.X, p.Y))) << p.Where;
  }
  // Under the mouse a flat button shows its frame, and loses it when the mouse leaves.
  const HWND button = form->Control("Download10");
  // The messages are sent by hand, so the place of the real mouse pointer plays no part. 89, 19 is
  // the last pixel of the 90 by 20 button.
  SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(40, 10));
  EXPECT_EQ(PixelAt(button, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, 89, 19), GetSysColor(COLOR_BTNSHADOW));
  SendMessageW(button, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(PixelAt(button, 0, 0), ColourOf(background.At(3, 64)));
  // A glyph's pixel shows where it lies: the middle of the download button.
  const TPixels glyph = DrawDownloadGlyph();
  // The button begins at 3, 64 and is 90 by 20, and the glyph is centred in it with whole-number
  // division: one 16 wide would begin at 3 + 37 = 40.
  const int gx = 3 + (90 - glyph.Width) / 2;
  const int gy = 64 + (20 - glyph.Height) / 2;
  for (int x = 0; x < glyph.Width; ++x) {
    const TRgba pixel = glyph.At(x, glyph.Height / 2);
    // A clear or half-clear pixel is mixed with what lies behind it, so it has no single colour to
    // expect.
    if (pixel.A == 255) {
      EXPECT_EQ(PixelAt(form->Handle(), gx + x, gy + glyph.Height / 2), ColourOf(pixel)) << x;
    }
  }
}

// File is what back.bmp contains, or nothing when there is to be no such file. Reported says
// whether the start must show an error box for it.
struct TBackgroundCase {
  const char* Name;
  std::optional<std::vector<std::uint8_t>> File;
  bool Reported;
};

class Win32BackgroundTest : public Win32FormTest,
                            public ::testing::WithParamInterface<TBackgroundCase> {};

TEST_P(Win32BackgroundTest, BackBmp_ReplacesThePicture_OrIsReportedAndStartUpGoesOn) {
  const TBackgroundCase& c = GetParam();
  // Has to come before Show, because the form reads the file while it is built.
  if (c.File) {
    Folder.Write("back.bmp", *c.File);
  }
  auto form = Show(false);
  if (c.Reported) {
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_NE(Boxes.Shown[0].Text.find("back.bmp"), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_EQ(Boxes.Shown[0].Caption, std::optional<std::string>("Tonvale v1.2"));
    EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Error);
  } else {
    EXPECT_TRUE(Boxes.Shown.empty());
  }
  // Start-up went on to its end all the same.
  EXPECT_EQ(form->ComboBox1().ItemIndex(), 1);
  EXPECT_EQ(WindowText(form->Control("SBLangChange")), "Eng");

  const TPixels builtIn = DrawBackground();
  // The picture is exchanged only for a file that exists and could be read; in the other two cases
  // the built-in one stays.
  const bool replaced = c.File && !c.Reported;
  EXPECT_EQ(form->Picture().Width, replaced ? 100 : FormClientWidth);
  // Right of the port box, inside the smaller picture and outside it.
  EXPECT_EQ(PixelAt(form->Handle(), 80, 30),
            replaced ? RGB(0, 0, 255) : ColourOf(builtIn.At(80, 30)));
  // A smaller picture leaves the rest of the window in the button face colour.
  EXPECT_EQ(PixelAt(form->Handle(), 120, 30),
            replaced ? GetSysColor(COLOR_BTNFACE) : ColourOf(builtIn.At(120, 30)));
}

// The bitmap is 100 by 40, so x = 80 lies inside it and x = 120 to its right. Pure blue is also a
// colour that would come out red if the order of the bytes in a pixel were mistaken.
INSTANTIATE_TEST_SUITE_P(
    Files, Win32BackgroundTest,
    ::testing::Values(TBackgroundCase{"None", std::nullopt, false},
                      TBackgroundCase{"Bitmap", BitmapFile(100, 40, 0, 0, 255), false},
                      TBackgroundCase{"NotABitmap",
                                      std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'B', 'M'},
                                      true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- the gauge

TEST_F(Win32FormTest, Gauge_DrawsItsBarInTheForeColourWithThePercentage) {
  auto form = Show(false);
  TWin32Gauge& gauge = form->ProgressBar1();
  gauge.SetForeColor(clYellow);
  gauge.SetProgress(2);
  gauge.SetVisible(true);
  gauge.Update();
  const HWND bar = gauge.Handle();
  EXPECT_TRUE(IsWindowVisible(bar));
  // Two of five steps.
  EXPECT_EQ(gauge.PercentDone(), 40);
  RECT area;
  GetClientRect(bar, &area);
  // The points avoid the percentage in the middle: the corner is the frame, three pixels in from
  // the lower left is the filled part, and three in from the lower right is still empty.
  EXPECT_EQ(PixelAt(bar, 0, 0), RGB(0, 0, 0)) << "frame";
  EXPECT_EQ(PixelAt(bar, 3, area.bottom - 3), clYellow) << "done";
  EXPECT_EQ(PixelAt(bar, area.right - 3, area.bottom - 3), RGB(255, 255, 255)) << "to do";
  gauge.SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(PixelAt(form->Handle(), 300, 30), ColourOf(DrawBackground().At(300, 30)))
      << "the picture shows again where the gauge was";
}

TEST_F(Win32FormTest, Gauge_ShowsThePartOfItsNextStep_NeverBeyondItsEnd) {
  auto form = Show(false);
  TWin32Gauge& gauge = form->ProgressBar1();
  gauge.SetForeColor(clLime);
  gauge.SetVisible(true);
  const HWND bar = gauge.Handle();
  // A case gives the whole steps done, the part of the next one, and the percentage and last
  // filled column that they must give.
  for (const gaugecases::TGaugeCase& c : gaugecases::kGaugeCases) {
    SCOPED_TRACE(std::to_string(c.Progress) + " and " + std::to_string(c.Part));
    gauge.SetProgress(c.Progress);
    gauge.SetStepPart(c.Part);
    EXPECT_EQ(gauge.Progress(), c.Progress);
    EXPECT_EQ(gauge.PercentDone(), c.Percent);
    EXPECT_EQ(PixelAt(bar, c.FilledToX, 3), clLime);
    // In a full bar the last column is filled too, and the pixel after it would no longer be bar.
    if (c.FilledToX < gaugecases::kLastColumn) {
      EXPECT_EQ(PixelAt(bar, c.FilledToX + 1, 3), RGB(255, 255, 255));
    }
  }
  // A new step starts without a part.
  gauge.SetProgress(1);
  gauge.SetStepPart(0.5);
  gauge.SetProgress(2);
  EXPECT_EQ(gauge.PercentDone(), 40);
  EXPECT_EQ(PixelAt(bar, 124, 3), RGB(255, 255, 255));
}

// ---- the system's boxes and dialogs

struct TBoxCase {
  // Press is the button that the test pushes and DefaultButton the one that Enter would push. They
  // differ in two of the cases, which shows that the default does not decide the result.
  const char* Name;
  std::optional<std::string> Caption;
  bool Owned;
  TMsgButtons Buttons;
  TMsgIcon Icon;
  const wchar_t* SystemIcon;
  int Press;
  TMsgResult Result;
  const char* Title;
  int DefaultButton;  // the button Enter presses
};

class Win32BoxTest : public Win32FormTest, public ::testing::WithParamInterface<TBoxCase> {};

TEST_P(Win32BoxTest, MessageBox_ShowsTheCaptionButtonsAndLines) {
  const TBoxCase& c = GetParam();
  auto form = Show(false, true);
  std::string title;
  std::string text;
  HWND owner = nullptr;
  HICON icon = nullptr;
  int defaultButton = 0;
  int focused = 0;
  // Runs while the MessageBox call below waits. What it reads is copied out, because the box and
  // its controls are gone once the button is pressed, and it has to press one for the call to
  // return.
  TDialogWatcher watcher([&](HWND box) {
    title = WindowText(box);
    // The default push button, which Enter presses, and the one the focus starts on.
    for (int button : {IDOK, IDYES, IDNO}) {
      const HWND control = GetDlgItem(box, button);
      // A box has no control for a button it does not show. The type of a button is a number in
      // the low bits of its style and not a flag, so it is masked out before the comparison.
      if (control != nullptr &&
          (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        defaultButton = button;
      }
    }
    focused = GetDlgCtrlID(GetFocus());
    text = ItemText(box, 0xFFFF);
    owner = GetWindow(box, GW_OWNER);
    // The icon's control: its number differs between Windows (20) and Wine (0x440).
    for (int item : {20, 0x440}) {
      if (const HWND control = GetDlgItem(box, item)) {
        icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
      }
    }
    Press(box, c.Press);
  });
  const TMsgResult result =
      form->Boxes().MessageBox(c.Owned, "First line\rSecond line", c.Caption, c.Buttons, c.Icon);
  // Checked first: had the watcher not met the box, the values captured above would still be the
  // empty ones they started with.
  ASSERT_TRUE(watcher.Acted());
  EXPECT_FALSE(watcher.GaveUp());
  EXPECT_EQ(result, c.Result);
  // A box without a caption gets the system's own title, "Error".
  EXPECT_EQ(title, c.Title);
  // The single carriage return given between the lines arrives in the box as a carriage return and
  // a line feed.
  EXPECT_EQ(text, "First line\r\nSecond line");
  EXPECT_EQ(owner, c.Owned ? form->Handle() : nullptr);
  // LoadIconW gives the shared handle of a system icon, so the same icon can be told by comparing
  // handles.
  EXPECT_EQ(icon, LoadIconW(nullptr, c.SystemIcon));
  EXPECT_EQ(defaultButton, c.DefaultButton);
  EXPECT_EQ(focused, c.DefaultButton);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Win32BoxTest,
    ::testing::Values(TBoxCase{"NoCaption", std::nullopt, true, TMsgButtons::Ok, TMsgIcon::Warning,
                               IDI_WARNING, IDOK, TMsgResult::Ok, "Error", IDOK},
                      TBoxCase{"Unowned", std::string("GetLastError"), false, TMsgButtons::Ok,
                               TMsgIcon::Information, IDI_INFORMATION, IDOK, TMsgResult::Ok,
                               "GetLastError", IDOK},
                      TBoxCase{"Yes", std::nullopt, true, TMsgButtons::YesNo, TMsgIcon::Question,
                               IDI_QUESTION, IDYES, TMsgResult::Yes, "Error", IDYES},
                      TBoxCase{"No", std::nullopt, true, TMsgButtons::YesNo, TMsgIcon::Question,
                               IDI_QUESTION, IDNO, TMsgResult::No, "Error", IDYES},
                      // The question before taking a file that may hang the phone.
                      TBoxCase{"NoByDefault", std::nullopt, true, TMsgButtons::YesNoDefaultNo,
                               TMsgIcon::Question, IDI_QUESTION, IDNO, TMsgResult::No, "Error",
                               IDNO},
                      TBoxCase{"YesOnPurpose", std::nullopt, true, TMsgButtons::YesNoDefaultNo,
                               TMsgIcon::Question, IDI_QUESTION, IDYES, TMsgResult::Yes, "Error",
                               IDNO}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Win32FormTest, NameQuery_ShowsCaptionPromptAndName_AndGivesWhatWasTyped) {
  auto form = Show(true, true);
  struct TCase {
    int Press;
    std::optional<std::string> Result;
  };
  // The new name is typed in both rounds. With Cancel the query must give nothing back, not the
  // typed text and not the old name.
  for (const TCase& c : {TCase{IDOK, "Новое имя"}, TCase{IDCANCEL, std::nullopt}}) {
    std::string caption;
    std::string prompt;
    std::string initial;
    HWND owner = nullptr;
    TDialogWatcher watcher([&](HWND dialog) {
      caption = WindowText(dialog);
      // In the query's dialog control 100 is the prompt and 101 the edit with the name.
      prompt = ItemText(dialog, 100);
      initial = ItemText(dialog, 101);
      owner = GetWindow(dialog, GW_OWNER);
      SetDlgItemTextW(dialog, 101, L"Новое имя");
      Press(dialog, c.Press);
    });
    const auto answer =
        form->Query().InputQuery("Смена названия", "Введите новое название", "Звонок 2");
    ASSERT_TRUE(watcher.Acted());
    EXPECT_FALSE(watcher.GaveUp());
    EXPECT_EQ(answer, c.Result);
    EXPECT_EQ(caption, "Смена названия");
    EXPECT_EQ(prompt, "Введите новое название");
    EXPECT_EQ(initial, "Звонок 2");
    EXPECT_EQ(owner, form->Handle());
  }
}

// Typed and Chosen differ where the dialog has to add the extension: "Будильник" typed for a ring
// tone comes back as "Будильник.ring".
struct TFileDialogCase {
  const char* Name;
  bool Save;
  bool English;  // the language in effect
  TFileDialogRequest Request;
  std::vector<std::string> Filters;
  std::string Proposed;  // what the name field shows
  std::string Typed;     // what is typed into it
  std::string Chosen;    // the file name given back
};

class Win32FileDialogTest : public Win32FormTest,
                            public ::testing::WithParamInterface<TFileDialogCase> {};

TEST_P(Win32FileDialogTest, FileDialog_ShowsTitleFiltersAndName_AndGivesThePath) {
  const TFileDialogCase& c = GetParam();
  // The open cases choose this file, so it has to exist; for the save cases it is simply there.
  Folder.Write("melody.ring", Record(u"Melody", 60));
  auto form = Show(!c.English, true);
  const std::string folder = Folder.Path().string();

  std::string title;
  std::vector<std::string> filters;
  LRESULT selected = -1;
  std::string proposed;
  HWND owner = nullptr;
  TDialogWatcher watcher([&](HWND dialog) {
    title = WindowText(dialog);
    owner = GetWindow(dialog, GW_OWNER);
    const HWND types = GetDlgItem(dialog, cmb1);
    for (LRESULT i = 0; i < SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
      wchar_t name[128] = {};
      SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
      filters.push_back(win32::Utf8(name));
    }
    selected = SendMessageW(types, CB_GETCURSEL, 0, 0);
    // Depending on the dialog the name field is a combo box or a plain edit, so the second is
    // looked for when the first is missing.
    HWND name = GetDlgItem(dialog, cmb13);
    if (name == nullptr) {
      name = GetDlgItem(dialog, edt1);
    }
    proposed = WindowText(name);
    // The full path is typed, so the result does not depend on the folder in which the dialog
    // happens to open.
    SetWindowTextW(name, win32::Wide(folder + "\\" + c.Typed).c_str());
    Press(dialog, IDOK);
  });
  const std::optional<std::string> path =
      c.Save ? form->Dialogs().SaveFile(c.Request) : form->Dialogs().OpenFile(c.Request);
  ASSERT_TRUE(watcher.Acted());
  EXPECT_FALSE(watcher.GaveUp());
  EXPECT_EQ(title, c.Request.Title);
  EXPECT_EQ(owner, form->Handle());
  EXPECT_EQ(filters, c.Filters);
  // The request counts filters from 1 and the combo box from 0: filter 3 is item 2.
  EXPECT_EQ(selected, c.Request.FilterIndex - 1);
  EXPECT_EQ(proposed, c.Proposed);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(win32::Wide(*path)), Folder.Path() / win32::Wide(c.Chosen));
}

const std::vector<std::string> kRussianFilters{"Звонки", "Звуки", "Звонки и звуки", "Все файлы"};
const std::vector<std::string> kEnglishFilters{"Ringers", "Sounds", "Ringers and sounds",
                                               "All files"};

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Win32FileDialogTest,
    ::testing::Values(TFileDialogCase{"OpenInEnglish",
                                      false,
                                      true,
                                      {3, "Open", "", ""},
                                      kEnglishFilters,
                                      "",
                                      "melody.ring",
                                      "melody.ring"},
                      TFileDialogCase{"OpenInRussian",
                                      false,
                                      false,
                                      {3, "Открыть", "", ""},
                                      kRussianFilters,
                                      "",
                                      "melody.ring",
                                      "melody.ring"},
                      // The save dialog keeps the stored filter in both languages.
                      TFileDialogCase{"SaveRing",
                                      true,
                                      true,
                                      {1, "Save", ".ring", "Alarm.ring"},
                                      kRussianFilters,
                                      "Alarm.ring",
                                      "Будильник",
                                      "Будильник.ring"},
                      TFileDialogCase{"SaveSound",
                                      true,
                                      false,
                                      {2, "Сохранить", ".sound", "Beep.sound"},
                                      kRussianFilters,
                                      "Beep.sound",
                                      "Beep",
                                      "Beep.sound"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Win32DialogFilter, EndsEachPartAndTheListWithAZero) {
  // Each bar becomes a zero and two zeros end the list, as the file dialogs need it: 8 + 7 + 10 +
  // 4 characters with their zeros, and one more, make 30. The length is given because a string
  // built from the literal alone would stop at the first zero.
  EXPECT_EQ(DialogFilter("Ringers|*.ring|All files|*.*"),
            std::wstring(L"Ringers\0*.ring\0All files\0*.*\0\0", 30));
}

}  // namespace
