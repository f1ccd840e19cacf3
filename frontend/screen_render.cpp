// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the PC's screen as pixels.
#include "frontend/screen_render.h"

#include <algorithm>

#include "machine/machine.h"
#include "machine/pc/memory.h"
#include "machine/pc/video.h"
#include "rules/screen.h"

namespace mode13 {

// Turns the machine's video state into a buffer of 0xAARRGGBB pixels, by one of two paths. In
// graphics mode the DAC's entries are widened into a table, which the bytes of the graphics
// segment then index. In text mode each cell's character picks a glyph and its attribute two
// colours. The cursor is painted over the finished cells, so it has to come last.
uint32_t Widen(const std::array<uint8_t, 3>& rgb) {
  const auto w = [](uint8_t v) { return uint32_t{rules::WidenComponent(v)}; };
  return 0xFF000000u | w(rgb[0]) << 16 | w(rgb[1]) << 8 | w(rgb[2]);
}

void RenderScreen(const Machine& machine, const BitmapFont& font, bool blink_on, bool cursor_on,
                  std::vector<uint32_t>* argb, int* width, int* height) {
  if (machine.video.graphics()) {
    *width = kPictureWidth;
    *height = kPictureHeight;
    std::array<uint32_t, 256> colours;
    const Video::Dac& dac = machine.video.dac();
    // Widening the 256 entries first leaves a single table lookup for each of the 64,000 pixels.
    for (int i = 0; i < 256; ++i) colours[i] = Widen(dac[i]);
    const uint8_t* pixels = machine.memory.At(kGraphicsSegment, 0);
    argb->resize(kPictureWidth * kPictureHeight);
    for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) (*argb)[i] = colours[pixels[i]];
    return;
  }

  *width = kTextPixelWidth;
  *height = kTextPixelHeight;
  argb->resize(kTextPixelWidth * kTextPixelHeight);
  // Scan lines below a shorter font show background; a taller font is cut at the cell's height.
  const int glyph_rows = std::min(font.height, kCellHeight);
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      const uint8_t ch = machine.video.CharAt(row, column);
      const rules::TextAttribute look =
          rules::DecodeAttribute(machine.video.AttributeAt(row, column));
      const uint32_t fg = kTextColours[look.foreground];
      const uint32_t bg = kTextColours[look.background];
      // A blinking character comes and goes; its background stays.
      const bool hidden = look.blink && !blink_on;
      // Rows and columns count from 1: row 2, column 3 starts at pixel 1 * 16 * 640 + 2 * 8 =
      // 10256.
      uint32_t* cell =
          argb->data() + (row - 1) * kCellHeight * kTextPixelWidth + (column - 1) * kCellWidth;
      for (int y = 0; y < kCellHeight; ++y) {
        const uint8_t bits = !hidden && y < glyph_rows ? font.rows[ch][y] : 0;
        uint32_t* out = cell + y * kTextPixelWidth;
        // Bit 7 is the leftmost pixel, so 0x81 lights x = 0 and x = 7.
        for (int x = 0; x < kCellWidth; ++x) out[x] = bits & (0x80 >> x) ? fg : bg;
      }
    }
  }

  const int row = machine.console.row();
  const int column = machine.console.column();
  // A cursor outside the 80 x 25 cells is not drawn, as its pixels could fall outside the buffer.
  if (cursor_on && row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns) {
    // The cursor takes the colour of its cell's character; in a cell that shows nothing (a
    // blanked band is black on black) it takes the colour that typing there will write.
    const rules::TextAttribute look =
        rules::DecodeAttribute(machine.video.AttributeAt(row, column));
    // The mask keeps the index within the sixteen colours.
    const int colour =
        look.foreground != look.background ? look.foreground : machine.console.foreground() & 0x0F;
    const uint32_t fg = kTextColours[colour];
    uint32_t* cell =
        argb->data() + (row - 1) * kCellHeight * kTextPixelWidth + (column - 1) * kCellWidth;
    for (int y = kCursorTop; y <= kCursorBottom; ++y) {
      std::fill_n(cell + y * kTextPixelWidth, kCellWidth, fg);
    }
  }
}

}  // namespace mode13
