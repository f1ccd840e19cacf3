// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the PC's screen as pixels, the same for every front-end that draws pixels:
// the 80 x 25 text screen in the VGA's 8 x 16 cells with its sixteen colours, or the
// 320 x 200 graphics screen through the DAC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/pc/font.h"
#include "rules/screen.h"

namespace mode13 {

class Machine;

// The sixteen text colours of the VGA, as 0xAARRGGBB.
inline constexpr std::array<uint32_t, 16> kTextColours = [] {
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = rules::TextColourArgb(i);
  return colours;
}();

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
// The cursor is an underline on scan lines 13 and 14 of the 16, as the BIOS sets it.
inline constexpr int kCursorTop = 13;
inline constexpr int kCursorBottom = 14;

// A 6-bit DAC colour widened to 8 bits per component, as 0xFFRRGGBB.
uint32_t Widen(const std::array<uint8_t, 3>& rgb);

// Sizes of the frames RenderScreen makes, before a front-end's 4:3 stretch.
inline constexpr int kTextPixelWidth = 640;
inline constexpr int kTextPixelHeight = 400;

// One frame of the screen as the machine holds it, 0xAARRGGBB pixels row by row: the 80 x 25
// text screen in 8 x 16 cells (640 x 400), or the 320 x 200 graphics screen through the DAC.
// blink_on is the phase of blinking characters (off: they show their background only);
// cursor_on draws the console's cursor, an underline in the cell's colour, on the text screen.
void RenderScreen(const Machine& machine, const BitmapFont& font, bool blink_on, bool cursor_on,
                  std::vector<uint32_t>* argb, int* width, int* height);

}  // namespace mode13
