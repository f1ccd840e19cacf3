// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's character generator: its fonts, carried in the program as a PC carries them in ROM.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

// 256 glyphs in code page 437 order, 8 pixels wide; row byte bit 7 is the leftmost pixel.
struct BitmapFont {
  int height = 0;  // rows per glyph, 1..16; an 8-row font fills rows 0..7
  std::array<std::array<uint8_t, 16>, 256> rows{};
};

// The VGA's text-mode font, 8 x 16.
extern const BitmapFont kFont8x16;
// The font the BIOS draws text with on the graphics screen, 8 x 8.
extern const BitmapFont kFont8x8;

}  // namespace mode13
