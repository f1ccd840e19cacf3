// SPDX-License-Identifier: GPL-3.0-or-later
// The files a picture pair can be written as: pictures for paint programs and image tools,
// the picture as source for a C, assembly or Pascal program, and the palette alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pair.h"

namespace bld2png {

enum class Format {
  kPng,         // indexed PNG, 8-bit palette
  kPcx,         // ZSoft PCX version 5, 8 bits, RLE, 256-colour palette after 0Ch
  kPbm,         // DeluxePaint's chunky IFF (FORM PBM), ByteRun1
  kIlbm,        // IFF interleaved bitplanes (FORM ILBM), eight planes, ByteRun1
  kBmp,         // Windows BMP, 8 bits, uncompressed, bottom-up, 256-entry table
  kRaw,         // 64,000 index bytes, with the 6-bit palette beside it as NAME.pal
  kC,           // C source: NAME_pixels[64000], NAME_palette[768]
  kNasm,        // NASM source, db lines
  kGas,         // GNU as source, .byte lines
  kPascal,      // Free Pascal / Turbo Pascal typed constants
  kGpl,         // GIMP palette
  kJasc,        // JASC (Paint Shop Pro) palette
  kAct,         // Adobe colour table: 768 bytes of 8-bit values
  kVgaPalette,  // 768 bytes of 6-bit values, as the VGA's colour registers take them
};

struct FormatInfo {
  Format format;
  std::string_view name;       // as --format takes it
  std::string_view extension;  // the output's default extension, with its dot
  bool six_bit;                // whether the palette is kept at 6 bits
  std::string_view what;       // for --help
};

// Every format, in the order --help lists them.
std::span<const FormatInfo> AllFormats();
const FormatInfo& Info(Format format);
std::optional<Format> FormatNamed(std::string_view name);
// The format an output file name asks for by its extension (any letter case), if any.
std::optional<Format> FormatOfPath(std::string_view path);

struct EncodeOptions {
  bool aspect = false;  // PNG only: 320 x 240, rows picked as a 4:3 monitor shows them
  std::string symbol;   // the name in source files: NAME_pixels, NAME_palette
};

// The file's bytes; false with a message when a library refuses.
bool Encode(Format format, const Pair& pair, const EncodeOptions& options,
            std::vector<uint8_t>* bytes, std::string* fault);

// A name a C, assembly or Pascal program can use, made from a file's base name: letters,
// digits and underscores, not starting with a digit.
std::string SymbolFor(std::string_view base_name);

// ByteRun1 (PackBits) of one row, as IFF pictures store it.
void PackRow(std::span<const uint8_t> row, std::vector<uint8_t>* out);

}  // namespace bld2png
