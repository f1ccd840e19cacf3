// SPDX-License-Identifier: GPL-3.0-or-later
// The palette files the companion tools write: the converter's own .PLT, and those of paint
// programs (GIMP's .gpl, JASC's .pal, Adobe's .act), each from a full table of 256 colours.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/picture_pair.h"

namespace mode13::tools {

// 256 colours, red, green and blue each, in table order.
using PaletteBytes = std::span<const uint8_t, rules::kPaletteBytes>;

// A memory image file: the header saying where the data was saved from, then the data.
std::vector<uint8_t> MemoryImageFile(uint16_t segment, uint16_t offset,
                                     std::span<const uint8_t> data);

// The converter's .PLT of 6-bit values, saved from its palette buffer as every run saves it.
std::vector<uint8_t> ConverterPalette(PaletteBytes six_bit);

// The paint programs' files, from 8-bit values. name is the GIMP palette's Name: line.
std::vector<uint8_t> GimpPalette(PaletteBytes rgb, std::string_view name);
std::vector<uint8_t> JascPalette(PaletteBytes rgb);
std::vector<uint8_t> AdobeColourTable(PaletteBytes rgb);

}  // namespace mode13::tools
