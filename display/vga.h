// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA display services: the mode 13h picture screen and its palette, the text screen in
// between, a copy of the picture kept in WorkBuffer, and a rectangle outline drawn through
// a line-style mask.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace mode13 {

// Mode 13h, the screen cleared to index 0, the DAC loaded from PaletteBuffer, and from now on
// PictureBuffer's pair names the screen (A000:0000), so the scalers draw straight onto it.
void ShowPictureScreen(State& s);
// All 256 DAC registers from the 768 bytes at segment:offset, in one load, unchecked.
void LoadDacPalette(State& s, int16_t& segment, int16_t& offset);
// The 80-column colour text screen, cleared.
void ShowTextScreen(State& s);
// Mode 13h again with the picture's palette; the pixels come back through RestoreScreen.
// PictureBuffer's pair is left alone.
void ResumePictureScreen(State& s);
// The 64,000 screen bytes into WorkBuffer, and back, each as one ascending block move.
void SaveScreen(State& s);
void RestoreScreen(State& s);
// A rectangle outline from (x1, y1) to (x2, y2), 0 <= x1 <= x2 <= 319, 0 <= y1 <= y2 <= 199:
// the bottom edge, the top edge, the right edge, then the left edge, each with both of its
// ends, so every corner is visited twice. At each visited position the style is rotated
// left one bit; when the bit that leaves bit 15 is 1 the pixel takes the colour, else it is
// left as it is.
void DrawStyledBox(State& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour,
                   int16_t style);

}  // namespace mode13
