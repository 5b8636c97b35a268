// Writes the program's icons as Windows icon files, at build time on the building machine:
//   icon_writer PROGRAM_ICO WINDOW_ICO
// The program's icon (the bell filled white) in the sizes Windows asks for, and the window's
// small icon (the outlined bell), each drawn by the window's own picture code.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "window/Pictures.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

void Put16(TBytes& bytes, unsigned value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(TBytes& bytes, std::uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// One image of an icon file: a 32-bit bitmap of twice the height (colour, then the mask),
// rows from the bottom up.
TBytes IconImage(const TPixels& picture) {
  const int maskStride = ((picture.Width + 31) / 32) * 4;
  TBytes image;
  Put32(image, 40);
  Put32(image, static_cast<std::uint32_t>(picture.Width));
  Put32(image, static_cast<std::uint32_t>(picture.Height * 2));
  Put16(image, 1);
  Put16(image, 32);
  Put32(image, 0);
  Put32(image, static_cast<std::uint32_t>((picture.Width * 4 + maskStride) * picture.Height));
  for (int i = 0; i < 4; ++i) {
    Put32(image, 0);
  }
  for (int y = picture.Height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.Width; ++x) {
      const TRgba colour = picture.At(x, y);
      image.insert(image.end(), {colour.B, colour.G, colour.R, colour.A});
    }
  }
  // The mask: a set bit lets the desktop show through, for systems that ignore the alpha.
  for (int y = picture.Height - 1; y >= 0; --y) {
    TBytes row(static_cast<std::size_t>(maskStride), 0);
    for (int x = 0; x < picture.Width; ++x) {
      if (picture.At(x, y).A == 0) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    image.insert(image.end(), row.begin(), row.end());
  }
  return image;
}

bool WriteIcon(const char* path, const std::vector<TPixels>& pictures) {
  TBytes file;
  Put16(file, 0);
  Put16(file, 1);  // an icon, not a cursor
  Put16(file, static_cast<unsigned>(pictures.size()));
  std::vector<TBytes> images;
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (const TPixels& picture : pictures) {
    images.push_back(IconImage(picture));
    file.push_back(static_cast<std::uint8_t>(picture.Width >= 256 ? 0 : picture.Width));
    file.push_back(static_cast<std::uint8_t>(picture.Height >= 256 ? 0 : picture.Height));
    file.push_back(0);  // not a palette image
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<std::uint32_t>(images.back().size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(images.back().size());
  }
  for (const TBytes& image : images) {
    file.insert(file.end(), image.begin(), image.end());
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: icon_writer PROGRAM_ICO WINDOW_ICO\n";
    return 2;
  }
  std::vector<TPixels> program;
  for (int size : {16, 32, 48, 256}) {
    program.push_back(DrawProgramIcon(size));
  }
  if (!WriteIcon(argv[1], program) || !WriteIcon(argv[2], {DrawBell(false)})) {
    std::cerr << "icon_writer: cannot write the icons\n";
    return 1;
  }
  return 0;
}
