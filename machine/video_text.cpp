// Text on the mode 13h screen: the BIOS writes each character as an 8 x 8 glyph into
// graphics memory, on a grid of 40 columns and 25 rows.
#include <string>

#include "machine/font.h"
#include "machine/machine.h"
#include "machine/video.h"

namespace mode13 {

namespace {

constexpr int kGridColumns = 40;
constexpr int kGridRows = 25;
constexpr int kCell = 8;

// The 8 x 8 font, read from the system's console fonts the first time text is drawn on the
// graphics screen; null when there is none to be had.
const BitmapFont* GraphicsFont() {
  static const BitmapFont font = [] {
    BitmapFont loaded;
    std::string path = ConsoleFontPath(8);
    std::string error;
    if (path.empty() || !LoadPsfFont(path, &loaded, &error)) loaded.height = 0;
    return loaded;
  }();
  return font.height > 0 ? &font : nullptr;
}

// Row r (0..7) of a character's cell. Without a font a character that is not blank is a solid
// block, so that text on the picture is still seen.
uint8_t GlyphRow(const BitmapFont* font, uint8_t ch, int r) {
  if (font == nullptr) return ch == 0x00 || ch == 0x20 || ch == 0xFF ? 0x00 : 0xFF;
  // A font of another height is sampled at eight evenly spaced rows.
  int source = r * font->height / kCell;
  return font->rows[ch][static_cast<size_t>(source)];
}

}  // namespace

void Video::DrawGraphicsChar(int row, int column, uint8_t ch, uint8_t colour) {
  if (row < 1 || row > kGridRows || column < 1 || column > kGridColumns) return;
  const BitmapFont* font = GraphicsFont();
  uint8_t* screen = machine_.memory.At(kGraphicsSegment, 0);
  const int x0 = (column - 1) * kCell;
  const int y0 = (row - 1) * kCell;
  for (int r = 0; r < kCell; ++r) {
    const uint8_t bits = GlyphRow(font, ch, r);
    uint8_t* line = screen + (y0 + r) * kGraphicsWidth + x0;
    for (int c = 0; c < kCell; ++c) line[c] = (bits & (0x80 >> c)) ? colour : 0;
  }
}

}  // namespace mode13
