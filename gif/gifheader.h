// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a GIF87a file: signature, logical screen descriptor and colour tables.
//
// Everything here reads the GIF as numbered file 1 (GifFile), a field at a time, from its
// current position. A field whose bytes run out cannot be converted to a number: that is
// run-time error 5, raised before anything of the field is stored (values and palette
// entries stored before it stay stored).
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// GifFile's number in the runtime's file layer.
constexpr int kGifFile = 1;

// Skips to the first "G", takes the next two bytes unexamined and requires the version
// "87a" byte for byte. Then reads the screen width and height, the flags (bit 7: a global
// colour table follows; bits 0-2: bits per pixel - 1), the background and the reserved
// byte, and sets colour_count = 2^(bits per pixel). A global table is loaded into the
// palette buffer. Returns "" when the header was accepted; otherwise the two bytes after
// the "G" (fewer at the end of the file) followed by "Bad GIF siganture", with the
// outputs and the palette untouched. Afterwards the file stands right after the global
// table, or after the reserved byte when there is none.
std::string ReadGifHeader(State& s, uint16_t& width, uint16_t& height, uint16_t& colour_count,
                          const BufferAddress& palette);

// Reads count entries of red, green and blue and stores entry i at bytes 3i..3i+2 of the
// palette, each as value div 4 (0..255 becomes 0..63, the VGA's 6-bit range). A count of 0
// or less reads nothing.
void ReadColourTable(State& s, int count, const BufferAddress& palette);

// The next n bytes of GifFile as a little-endian number (n = 1 or 2); error 5 when the
// file ends first.
uint16_t ReadGifNumber(State& s, int bytes);

}  // namespace mode13
