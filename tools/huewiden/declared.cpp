// SPDX-License-Identifier: GPL-3.0-or-later
#include "declared.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace huewiden {
namespace {

// Tells a picture's kind from its leading bytes, takes its size from fixed places in the header
// or, for a JPEG, by walking its segments, and checks a PNG's chunks for length and checksum.
// ReadDeclared and PngChunkFault are separate ways in, and neither needs the other to have run.
// The integer readers check no bounds, so their callers test the length of the span first.
bool At(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (bytes[at + i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

uint32_t Be16(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 8 | b[at + 1];
}
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return Be16(b, at) << 16 | Be16(b, at + 2);
}
uint32_t Le16(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at + 1]} << 8 | b[at];
}
uint64_t LeMagnitude32(std::span<const uint8_t> b, size_t at) {
  // The sum is made in 32 bits so that its top bit becomes the sign, then widened before llabs, as
  // the magnitude of -2147483648 does not fit in 32 bits. Bytes 38 FF FF FF are -200 and give 200.
  const auto value = static_cast<int32_t>(Le16(b, at + 2) << 16 | Le16(b, at));
  return static_cast<uint64_t>(std::llabs(int64_t{value}));
}

std::string Kind(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 1 && bytes[0] == 0x89 && At(bytes, 1, "PNG")) return "PNG";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "JPEG";
  if (At(bytes, 0, "GIF8")) return "GIF";
  if (At(bytes, 0, "BM")) return "BMP";
  if (At(bytes, 0, "RIFF") && At(bytes, 8, "WEBP")) return "WebP";
  if (At(bytes, 4, "ftyp")) return "AVIF";
  return "";
}

// A JPEG's size, from its first start-of-frame segment (any SOFn; C4h, C8h and CCh are other
// markers), walking the segments from the start while they are whole enough to read.
bool JpegSize(std::span<const uint8_t> bytes, Declared* declared) {
  size_t at = 2;
  // Nine bytes reach the end of the width: marker 2, length 2, precision 1, height 2, width 2.
  while (at + 9 <= bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      declared->width = Be16(bytes, at + 7);
      declared->height = Be16(bytes, at + 5);
      return true;
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // is followed by one at 20. Even a length of 0 moves on by 2, so the walk ends.
    at += 2 + Be16(bytes, at + 2);
  }
  return false;
}

// The PNG chunk's CRC-32 (ISO 3309, as zlib's crc32), over its type and data.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A chunk type as the message shows it: each byte one character (Latin-1), in UTF-8.
std::string TypeText(std::span<const uint8_t> type) {
  std::string text;
  for (uint8_t byte : type) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // Two bytes hold the character's eight bits, the top two and then the low six: E9h becomes
      // C3h A9h.
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

Declared ReadDeclared(std::span<const uint8_t> bytes) {
  Declared declared;
  declared.kind = Kind(bytes);
  if (declared.kind == "PNG" && bytes.size() >= 24) {
    declared.width = Be32(bytes, 16);
    declared.height = Be32(bytes, 20);
    declared.sized = true;
  } else if (declared.kind == "GIF" && bytes.size() >= 10) {
    declared.width = Le16(bytes, 6);
    declared.height = Le16(bytes, 8);
    declared.sized = true;
  } else if (declared.kind == "BMP" && bytes.size() >= 26) {
    // A negative height is a top-down picture.
    declared.width = LeMagnitude32(bytes, 18);
    declared.height = LeMagnitude32(bytes, 22);
    declared.sized = true;
  } else if (declared.kind == "JPEG") {
    declared.sized = JpegSize(bytes, &declared);
  }
  return declared;
}

std::string PngChunkFault(std::span<const uint8_t> bytes) {
  uint64_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint64_t length = Be32(bytes, at);
    const std::string type = TypeText(bytes.subspan(at + 4, 4));
    // The 12 are the length, type and CRC fields around the data. This test must come before the
    // CRC is taken, which reads all of them. The sums are 64-bit, so a length near 4 GiB cannot
    // wrap round. An IHDR at 8 with 13 data bytes puts the next chunk at 33.
    if (at + 12 + length > bytes.size()) return "cut short in its " + type + " chunk";
    if (Crc32(bytes.subspan(at + 4, 4 + length)) != Be32(bytes, at + 8 + length)) {
      return "its " + type + " chunk fails its CRC check";
    }
    if (type == "IEND") return "";
    at += 12 + length;
  }
  return "cut short: no IEND chunk";
}

}  // namespace huewiden
