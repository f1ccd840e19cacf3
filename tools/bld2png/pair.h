// SPDX-License-Identifier: GPL-3.0-or-later
// A picture pair in memory, and its two files: NAME.BLD (a memory image of the 64,000 palette
// indices of a 320 x 200 screen) and NAME.PLT (a memory image of 256 red, green, blue values
// of 0..63). A memory image is FDh, the segment and offset the bytes were saved from, their
// count (little-endian words), then exactly that many bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rules/picture_pair.h"
#include "rules/screen.h"

namespace bld2png {

namespace rules = mode13::rules;

constexpr int kWidth = rules::kPictureWidth;
constexpr int kHeight = rules::kPictureHeight;
constexpr size_t kPictureBytes = rules::kPictureBytes;
constexpr size_t kPaletteBytes = rules::kPaletteBytes;
constexpr size_t kHeaderBytes = rules::kMemoryImageHeaderBytes;
// Where the converter saves from when it draws on the screen: the picture is the mode 13h
// screen at A000h:0000h, the palette its palette buffer, placed the same way in every run.
constexpr uint16_t kScreenSegment = rules::kScreenSegment;
constexpr uint16_t kScreenOffset = rules::kScreenOffset;
constexpr uint16_t kPaletteSegment = rules::kPaletteBufferSegment;
constexpr uint16_t kPaletteOffset = rules::kPaletteBufferOffset;

struct Pair {
  std::array<uint8_t, kPictureBytes> pixels{};   // pixel (x, y) at 320 y + x
  std::array<uint8_t, kPaletteBytes> palette{};  // entry i at 3 i: red, green, blue, 0..63
};

// The data of a memory image that must hold exactly count bytes; on a fault, false and a
// sentence saying what is wrong ("64006 bytes, expected 64007 ...").
bool ParseMemoryImage(std::span<const uint8_t> file, size_t count, std::span<uint8_t> data,
                      std::string* fault);

// What is wrong with a memory image of `size` bytes that should hold count data bytes, told
// before any of it is read; empty when the size is right.
std::string LengthFault(uint64_t size, size_t count);

// The whole file of a memory image of data saved from segment:offset.
std::vector<uint8_t> MemoryImage(uint16_t segment, uint16_t offset, std::span<const uint8_t> data);

// The 6-bit colour value v as 8 bits: 0 stays 0, 63 becomes 255, the steps are as even as
// eight bits allow, and v comes back as the top six bits (Narrow), so a pair goes out to
// 8-bit colours and back unchanged. Only the low six bits of v count, as on the VGA.
constexpr uint8_t Widen(uint8_t v) {
  return rules::WidenComponent(v);
}

// An 8-bit colour value as the 6 bits the VGA keeps: its top six bits, the inverse of Widen.
constexpr uint8_t Narrow(uint8_t v) {
  return static_cast<uint8_t>(v >> 2);
}

}  // namespace bld2png
