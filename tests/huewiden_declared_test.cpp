// SPDX-License-Identifier: GPL-3.0-or-later
// What the web page learns of a picture from its first bytes, before the browser decodes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/huewiden/declared.h"

namespace huewiden {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(HuewidenDeclared, KindAndSizeFromTheHeader) {
  using std::string;
  const string png_ihdr = string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                          string("\0\0\x0a\0\0\0\x07\x80", 8);  // 2560 x 1920
  // A JPEG's size is in its first start-of-frame segment, after any others (an APP0, a
  // Huffman table, which has a marker of the SOF range but is none).
  const string jpeg = string("\xff\xd8\xff\xe0\0\x04\0\0\xff\xc4\0\x04\0\0", 14) +
                      string("\xff\xc2\0\x11\x08\x02\x58\x03\x20\x03", 10);  // 800 x 600
  struct Case {
    string bytes;
    const char* kind;
    bool sized;
    uint64_t width, height;
  };
  const Case kCases[] = {
      {png_ihdr, "PNG", true, 2560, 1920},
      {png_ihdr.substr(0, 23), "PNG", false, 0, 0},  // cut before the height ends
      {string("GIF89a\x40\x01\xc8\x00", 10), "GIF", true, 320, 200},
      {"GIF87a", "GIF", false, 0, 0},
      // A bottom-up and a top-down BMP (negative height), and one of the most negative.
      {string("BM") + string(16, '\0') + string("\x40\x01\0\0\xc8\0\0\0", 8), "BMP", true, 320,
       200},
      {string("BM") + string(16, '\0') + string("\x40\x01\0\0\x38\xff\xff\xff", 8), "BMP", true,
       320, 200},
      {string("BM") + string(16, '\0') + string("\x01\0\0\0\0\0\0\x80", 8), "BMP", true, 1,
       uint64_t{1} << 31},
      {jpeg, "JPEG", true, 800, 600},
      {jpeg.substr(0, 22), "JPEG", false, 0, 0},
      {string("RIFF\0\0\0\0WEBPVP8 ", 16), "WebP", false, 0, 0},
      {string("\0\0\0\x1c"
              "ftypavif",
              12),
       "AVIF", false, 0, 0},
      {"BA", "", false, 0, 0},
      {"", "", false, 0, 0},
  };
  for (const Case& c : kCases) {
    const Declared declared = ReadDeclared(Bytes(c.bytes));
    SCOPED_TRACE(c.kind + std::string(" of ") + std::to_string(c.bytes.size()) + " bytes");
    EXPECT_EQ(declared.kind, c.kind);
    EXPECT_EQ(declared.sized, c.sized);
    EXPECT_EQ(declared.width, c.width);
    EXPECT_EQ(declared.height, c.height);
  }
}

}  // namespace
}  // namespace huewiden
