// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's two screens: the 80 x 25 text screen with its sixteen colours and attribute bytes,
// and the 320 x 200 picture of mode 13h.
#pragma once

#include <array>
#include <cstdint>

namespace mode13::rules {

// The picture: 320 x 200 palette indices, row-major, pixel (x, y) at 320 * y + x.
inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr int kLastPictureColumn = kPictureWidth - 1;  // 319
inline constexpr int kLastPictureRow = kPictureHeight - 1;    // 199

// The text screen, rows and columns counted from 1.
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// A DAC component: 6 bits, 0..63.
inline constexpr uint8_t kLargestComponent = 63;

// A 6-bit DAC component widened to 8 bits so that 0 stays 0 and 63 becomes 255: the top six
// bits are the value, the low two repeat its top two. Bits above the sixth are ignored, as
// the DAC ignores them.
constexpr uint8_t WidenComponent(uint8_t six_bits) {
  const unsigned v = six_bits & kLargestComponent;
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

// The sixteen text colours as the VGA's DAC holds them, 6 bits a component: black, blue,
// green, cyan, red, magenta, brown, light grey, then the same eight bright.
struct Rgb6 {
  uint8_t red, green, blue;
};
inline constexpr std::array<Rgb6, 16> kTextColours6 = {{{0, 0, 0},
                                                        {0, 0, 42},
                                                        {0, 42, 0},
                                                        {0, 42, 42},
                                                        {42, 0, 0},
                                                        {42, 0, 42},
                                                        {42, 21, 0},
                                                        {42, 42, 42},
                                                        {21, 21, 21},
                                                        {21, 21, 63},
                                                        {21, 63, 21},
                                                        {21, 63, 63},
                                                        {63, 21, 21},
                                                        {63, 21, 63},
                                                        {63, 63, 21},
                                                        {63, 63, 63}}};

// The same colours widened to 8 bits a component, as 0xAARRGGBB (opaque).
constexpr uint32_t TextColourArgb(int colour) {
  const Rgb6 c = kTextColours6[static_cast<unsigned>(colour) & 15];
  return 0xFF000000u | uint32_t{WidenComponent(c.red)} << 16 |
         uint32_t{WidenComponent(c.green)} << 8 | WidenComponent(c.blue);
}

// ANSI (and curses) colour numbers of the PC's eight base colours: the PC counts blue as 1
// and red as 4, ANSI the other way round.
inline constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// A text cell's attribute byte: foreground in bits 0-3 (bit 3 bright), background in bits
// 4-6, blink in bit 7.
struct TextAttribute {
  int foreground;  // 0..15
  int background;  // 0..7
  bool blink;
  bool bright;  // the foreground is one of the bright eight
};

constexpr TextAttribute DecodeAttribute(uint8_t attribute) {
  return {attribute & 0x0F, (attribute >> 4) & 0x07, (attribute & 0x80) != 0,
          (attribute & 0x08) != 0};
}

// The attribute byte for a console colour number (0..15, plus 16 for blinking) on a
// background: background * 16 + the colour's low four bits, bit 7 set for blinking.
constexpr uint8_t EncodeAttribute(int foreground, int background) {
  return static_cast<uint8_t>(background * 16 + (foreground & 15) + ((foreground & 16) ? 0x80 : 0));
}

}  // namespace mode13::rules
