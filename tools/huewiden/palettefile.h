// SPDX-License-Identifier: GPL-3.0-or-later
// Palette files, read and written: the converter's .PLT (6-bit), GIMP's .gpl, JASC's .pal,
// Photoshop's .act, and the colour table of a GIF or of an indexed PNG (read only).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "picture.h"
#include "rules/screen.h"

namespace huewiden {

// The entries of the palette file at path, in its order, with 8-bit components. A .PLT's
// 6-bit values are widened the way the converter narrows them back (v becomes
// v * 4 + v / 16), so that a GIF with this table gives that .PLT again byte for byte. The
// format is the one the name's extension says (.plt, .gpl, .pal, .act), or else the one the
// first bytes say. Throws Refusal naming the fault.
std::vector<Rgb> ReadPaletteFile(const std::string& path);

// The same from a stream at its start, of size bytes; name gives the extension.
std::vector<Rgb> ReadPaletteFrom(std::FILE* file, uint64_t size, const std::string& name);

// The formats a palette is written in, told by the name's extension; false for none of them.
bool IsPaletteName(const std::string& name);

// The bytes of a palette file of that name's format holding the 256 entries of palette
// (black past its end). A .PLT has the converter's own header and keeps each component's
// top six bits.
std::vector<uint8_t> EncodePaletteFile(const std::string& name, const std::vector<Rgb>& palette);

// The 16 colours of the PC's text screen, as the VGA holds them by default in entries 0..15,
// widened to 8 bits.
std::vector<Rgb> VgaTextColours();

// A 6-bit component widened to 8 bits so that dropping the low two bits gives it back.
inline uint8_t Widen6(uint8_t v) {
  return mode13::rules::WidenComponent(v);
}

}  // namespace huewiden
