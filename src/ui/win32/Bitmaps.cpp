#include "ui/win32/Bitmaps.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

std::optional<TBitmap32> ReadBitmapFile(std::string_view fileName, COLORREF fill) {
  const std::wstring name = win32::Wide(fileName);
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  CloseHandle(file);
  const auto bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (bitmap == nullptr) {
    throw std::runtime_error(std::string(fileName) + " is not a valid bitmap image.");
  }
  BITMAP shape{};
  GetObjectW(bitmap, sizeof shape, &shape);
  TBitmap32 picture(shape.bmWidth, std::abs(shape.bmHeight), fill);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.Width;
  info.bmiHeader.biHeight = -picture.Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(picture.Height),
                             picture.Pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (rows != picture.Height) {
    throw std::runtime_error(std::string(fileName) + " is not a valid bitmap image.");
  }
  for (std::uint32_t& pixel : picture.Pixels) {
    pixel &= 0x00FFFFFF;
  }
  return picture;
}
