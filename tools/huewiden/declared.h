// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture file's first bytes say before any decoder reads it, for the web page, where
// the browser decodes most pictures: the kind of file, the size its header declares where
// that is simple to read (so that a picture too large is refused before it is decoded), and
// where a PNG's chunks go wrong (so that a damaged one is told apart from one the browser
// cannot show).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace huewiden {

struct Declared {
  // "PNG", "JPEG", "GIF", "BMP", "WebP", "AVIF", or "" for none of them.
  std::string kind;
  // The width and height the header gives, when it could be read (PNG, GIF, BMP, JPEG).
  bool sized = false;
  uint64_t width = 0, height = 0;
};

Declared ReadDeclared(std::span<const uint8_t> bytes);

// The first fault of a PNG's chunks after its signature, in a few words ("cut short in its
// IDAT chunk", "its IHDR chunk fails its CRC check", "cut short: no IEND chunk"); "" when
// they run whole up to IEND.
std::string PngChunkFault(std::span<const uint8_t> bytes);

}  // namespace huewiden
