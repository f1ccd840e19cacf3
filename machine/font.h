// Bitmap fonts for the PC's character generator, read from the system's console fonts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mode13 {

// 256 glyphs in code page 437 order, 8 pixels wide; row byte bit 7 is the leftmost pixel.
struct BitmapFont {
  int height = 0;  // rows per glyph, 1..16 (0 = not loaded); an 8-row font fills rows 0..7
  std::array<std::array<uint8_t, 16>, 256> rows{};
};

// Loads a PSF1 or PSF2 console font, gzip-compressed or not, 8 pixels wide and at most 16
// rows high, and arranges its glyphs in code page 437 order through the font's Unicode
// table (a font without one is taken as already in that order). A character the font has
// no glyph for takes a close stand-in (a single-line box piece for a mixed single and
// double one, a blank for a no-break space), else the font's replacement glyph or "?";
// 00h, 20h and FFh stay blank when nothing else fits. False, with the reason in *error,
// when the file cannot be used.
bool LoadPsfFont(const std::string& path, BitmapFont* font, std::string* error);

// The path of this system's console font of the given height (16: default8x16.psf.gz;
// 8: the 8 x 8 font with a Unicode table that covers the most of code page 437: all of
// ASCII, accents, single and double box lines and the shade blocks), or "" when none is
// installed.
std::string ConsoleFontPath(int height);

}  // namespace mode13
