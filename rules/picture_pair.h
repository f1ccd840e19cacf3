// SPDX-License-Identifier: GPL-3.0-or-later
// The picture pair the converter saves: NAME.BLD with the 320 x 200 screen's 64,000 palette
// indices and NAME.PLT with its 256 colours as 768 6-bit DAC values. Each is a memory image:
// a 7-byte header (type FDh, the segment and offset the bytes were saved from and their count,
// little-endian words), then exactly that many bytes and nothing after them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rules/screen.h"

namespace mode13::rules {

inline constexpr uint8_t kMemoryImageType = 0xFD;
inline constexpr size_t kMemoryImageHeaderBytes = 7;

inline constexpr uint16_t kPictureBytes = kPictureWidth * kPictureHeight;  // 64,000
inline constexpr uint16_t kPaletteEntries = 256;
inline constexpr uint16_t kPaletteBytes = 3 * kPaletteEntries;  // red, green, blue each
inline constexpr size_t kPictureFileBytes = kMemoryImageHeaderBytes + kPictureBytes;  // 64,007
inline constexpr size_t kPaletteFileBytes = kMemoryImageHeaderBytes + kPaletteBytes;  // 775

// The extensions the writer appends to the output name.
inline constexpr std::string_view kPictureExtension = ".BLD";
inline constexpr std::string_view kPaletteExtension = ".PLT";

// Where a picture saved from the mode 13h screen says it came from.
inline constexpr uint16_t kScreenSegment = 0xA000;
inline constexpr uint16_t kScreenOffset = 0;

// Where the converter's palette buffer lies, the same on every run (its work buffers come
// from the same place in conventional memory each time): the address every .PLT records.
inline constexpr uint16_t kPaletteBufferSegment = 0x4F0C;
inline constexpr uint16_t kPaletteBufferOffset = 0x0004;

struct MemoryImageHeader {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
  friend constexpr bool operator==(const MemoryImageHeader&, const MemoryImageHeader&) = default;
};

constexpr std::array<uint8_t, kMemoryImageHeaderBytes> EncodeMemoryImageHeader(
    MemoryImageHeader header) {
  const auto low = [](uint16_t word) { return static_cast<uint8_t>(word & 0xFF); };
  const auto high = [](uint16_t word) { return static_cast<uint8_t>(word >> 8); };
  return {kMemoryImageType, low(header.segment), high(header.segment), low(header.offset),
          high(header.offset), low(header.length), high(header.length)};
}

// The header at the start of bytes, or none when there are fewer than seven bytes or the
// type byte is not FDh.
constexpr std::optional<MemoryImageHeader> DecodeMemoryImageHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMemoryImageHeaderBytes || bytes[0] != kMemoryImageType) return std::nullopt;
  const auto word = [&](size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  };
  return MemoryImageHeader{word(1), word(3), word(5)};
}

// The data of a whole memory image file of the expected length: its bytes after the header,
// or none when the file is not a memory image, says another length, or is not exactly
// 7 + length bytes long.
constexpr std::optional<std::span<const uint8_t>> MemoryImageData(std::span<const uint8_t> file,
                                                                  uint16_t expected_length) {
  const std::optional<MemoryImageHeader> header = DecodeMemoryImageHeader(file);
  if (!header || header->length != expected_length ||
      file.size() != kMemoryImageHeaderBytes + expected_length) {
    return std::nullopt;
  }
  return file.subspan(kMemoryImageHeaderBytes);
}

// The picture of a pair as the VGA shows it, four bytes a pixel in screen order: the red,
// green and blue of the pixel's palette entry widened to 8 bits (only a component's low six
// bits count, as the DAC takes them), then 255. False, rgba left as it was, unless the files
// are a whole .BLD and .PLT.
inline constexpr size_t kPictureRgbaBytes = 4 * size_t{kPictureBytes};
constexpr bool PairToRgba(std::span<const uint8_t> picture_file,
                          std::span<const uint8_t> palette_file,
                          std::span<uint8_t, kPictureRgbaBytes> rgba) {
  const auto pixels = MemoryImageData(picture_file, kPictureBytes);
  const auto palette = MemoryImageData(palette_file, kPaletteBytes);
  if (!pixels || !palette) return false;
  for (size_t i = 0; i < kPictureBytes; ++i) {
    const size_t entry = 3 * size_t{(*pixels)[i]};
    for (size_t k = 0; k < 3; ++k) rgba[4 * i + k] = WidenComponent((*palette)[entry + k]);
    rgba[4 * i + 3] = 255;
  }
  return true;
}

}  // namespace mode13::rules
