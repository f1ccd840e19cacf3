// SPDX-License-Identifier: GPL-3.0-or-later
// bld2png: writes the picture of a saved pair, NAME.BLD (64,000 palette indices of a
// 320 x 200 screen) with NAME.PLT (256 red, green, blue values of 0..63), as a PNG file.
//
// The PNG is indexed, with the pair's 256 colours as its palette. Each 6-bit value v is
// widened to 8 bits as (v << 2) | (v >> 4), so 0 stays 0 and 63 becomes 255; only the low
// six bits count, as on the VGA's colour registers.
//
// --aspect writes 320 x 240 instead, the 4:3 shape a VGA monitor gives the 200-line mode.
// Rows are picked, not blended: output row y shows picture row (y + 1/2) × 200 / 240
// (rounded down), so every pixel keeps its exact palette index and the PNG stays indexed;
// one row in five is shown twice.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kAspectHeight = 240;
constexpr size_t kHeaderBytes = 7;
constexpr size_t kPictureBytes = 64000;
constexpr size_t kPaletteBytes = 768;
constexpr unsigned char kMemoryImageType = 0xFD;

constexpr char kUsage[] =
    "Usage: bld2png [--aspect] [-o OUT.png] NAME\n"
    "Writes the picture saved as NAME.BLD and NAME.PLT (names matched ignoring case) as a\n"
    "PNG file, OUT.png or else NAME.png. NAME may be given with its .BLD extension.\n"
    "  --aspect   320 x 240, the 4:3 shape a VGA monitor shows, instead of 320 x 200\n"
    "  -o OUT     the PNG file to write\n"
    "  --help     this text\n";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// base + extension, or an existing file in the same directory whose name differs from it
// only in letter case.
std::optional<fs::path> FindIgnoringCase(const std::string& base, const std::string& extension) {
  fs::path wanted(base + extension);
  std::error_code ec;
  if (fs::is_regular_file(wanted, ec)) return wanted;
  fs::path directory = wanted.parent_path();
  const std::string name = Lower(wanted.filename().string());
  for (const auto& entry : fs::directory_iterator(directory.empty() ? "." : directory, ec)) {
    if (Lower(entry.path().filename().string()) == name && entry.is_regular_file(ec)) {
      return directory.empty() ? entry.path().filename() : entry.path();
    }
  }
  return std::nullopt;
}

// The data of one memory image of exactly count bytes; false with a message when the file
// is missing, has another length or another header.
bool ReadMemoryImage(const std::string& base, const std::string& extension, size_t count,
                     std::vector<unsigned char>* data, std::string* error) {
  std::optional<fs::path> path = FindIgnoringCase(base, extension);
  if (!path) {
    *error = base + extension + ": no such file";
    return false;
  }
  const std::string shown = path->string();
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    *error = shown + ": cannot be opened";
    return false;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = shown + ": read failed";
    return false;
  }
  if (bytes.size() != kHeaderBytes + count) {
    *error = shown + ": " + std::to_string(bytes.size()) + " bytes, expected " +
             std::to_string(kHeaderBytes + count) + " (a 7-byte header and " +
             std::to_string(count) + " data bytes)";
    return false;
  }
  if (bytes[0] != kMemoryImageType) {
    char found[8];
    std::snprintf(found, sizeof found, "%02Xh", bytes[0]);
    *error = shown + ": type byte " + found + ", expected FDh (not a memory image file)";
    return false;
  }
  const size_t length = bytes[5] | size_t{bytes[6]} << 8;
  if (length != count) {
    *error = shown + ": header gives " + std::to_string(length) + " data bytes, expected " +
             std::to_string(count);
    return false;
  }
  data->assign(bytes.begin() + kHeaderBytes, bytes.end());
  return true;
}

unsigned char Widen(unsigned char v) {
  v &= 0x3F;
  return static_cast<unsigned char>(v << 2 | v >> 4);
}

bool WritePng(const std::string& path, const std::vector<unsigned char>& pixels, int height,
              const std::vector<unsigned char>& palette, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  std::vector<unsigned char> colours(palette.size());
  std::transform(palette.begin(), palette.end(), colours.begin(), Widen);
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), kWidth, colours.data())) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool aspect = false;
  std::string output;
  std::string name;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--aspect") {
      aspect = true;
    } else if (arg == "-o") {
      if (++i == argc) {
        std::cerr << "bld2png: -o needs a file name\n" << kUsage;
        return 2;
      }
      output = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "bld2png: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (!name.empty()) {
      std::cerr << "bld2png: one NAME only\n" << kUsage;
      return 2;
    } else {
      name = arg;
    }
  }
  if (name.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".bld") {
    name.erase(name.size() - 4);
  }
  if (output.empty()) output = name + ".png";

  std::vector<unsigned char> picture, palette;
  std::string error;
  if (!ReadMemoryImage(name, ".BLD", kPictureBytes, &picture, &error) ||
      !ReadMemoryImage(name, ".PLT", kPaletteBytes, &palette, &error)) {
    std::cerr << "bld2png: " << error << "\n";
    return 1;
  }

  int height = kHeight;
  if (aspect) {
    height = kAspectHeight;
    std::vector<unsigned char> stretched(size_t{kWidth} * kAspectHeight);
    for (int y = 0; y < kAspectHeight; ++y) {
      const int source = (2 * y + 1) * kHeight / (2 * kAspectHeight);
      std::copy_n(picture.begin() + source * kWidth, kWidth, stretched.begin() + y * kWidth);
    }
    picture.swap(stretched);
  }
  if (!WritePng(output, picture, height, palette, &error)) {
    std::cerr << "bld2png: " << error << "\n";
    return 1;
  }
  return 0;
}
