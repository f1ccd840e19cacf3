// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/palette_files.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mode13::tools {
namespace {

// A text file's bytes. The text is made as a string and copied once: gcc 12 at -O3 warns,
// wrongly, of an overflow when a vector of bytes is grown line by line by insert.
std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> MemoryImageFile(uint16_t segment, uint16_t offset,
                                     std::span<const uint8_t> data) {
  const auto header =
      rules::EncodeMemoryImageHeader({segment, offset, static_cast<uint16_t>(data.size())});
  std::vector<uint8_t> file(header.size() + data.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(data.begin(), data.end(), file.begin() + static_cast<ptrdiff_t>(header.size()));
  return file;
}

std::vector<uint8_t> ConverterPalette(PaletteBytes six_bit) {
  return MemoryImageFile(rules::kPaletteBufferSegment, rules::kPaletteBufferOffset, six_bit);
}

std::vector<uint8_t> GimpPalette(PaletteBytes rgb, std::string_view name) {
  std::string out = "GIMP Palette\nName: " + std::string(name) + "\nColumns: 16\n#\n";
  char line[40];
  for (size_t i = 0; i < rules::kPaletteEntries; ++i) {
    std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %zu\n", rgb[3 * i], rgb[3 * i + 1],
                  rgb[3 * i + 2], i);
    out += line;
  }
  return TextBytes(out);
}

std::vector<uint8_t> JascPalette(PaletteBytes rgb) {
  std::string out = "JASC-PAL\r\n0100\r\n256\r\n";
  char line[24];
  for (size_t i = 0; i < rules::kPaletteEntries; ++i) {
    std::snprintf(line, sizeof line, "%d %d %d\r\n", rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    out += line;
  }
  return TextBytes(out);
}

std::vector<uint8_t> AdobeColourTable(PaletteBytes rgb) {
  return std::vector<uint8_t>(rgb.begin(), rgb.end());
}

}  // namespace mode13::tools
