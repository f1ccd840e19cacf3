// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "rules/text.h"
#include "tools/common/palette_files.h"

namespace bld2png {
namespace {

// Pictures widen the palette to 8 bits, as their readers expect; source files, the raw
// picture's palette and the VGA palette keep the 6 bits a program writes to the colour
// registers (port 3C9h) as they are.
constexpr FormatInfo kFormats[] = {
    {Format::kPng, "png", ".png", false, "indexed PNG (--aspect: 320 x 240)"},
    {Format::kPcx, "pcx", ".pcx", false, "PCX version 5, 8 bits, RLE, 256-colour palette"},
    {Format::kPbm, "pbm", ".lbm", false, "DeluxePaint IFF PBM (chunky), ByteRun1"},
    {Format::kIlbm, "ilbm", ".iff", false, "IFF ILBM, eight bitplanes, ByteRun1"},
    {Format::kBmp, "bmp", ".bmp", false, "BMP, 8 bits, uncompressed, bottom-up"},
    {Format::kRaw, "raw", ".raw", true, "64,000 index bytes, and NAME.pal of 768 6-bit bytes"},
    {Format::kC, "c", ".h", true, "C: NAME_pixels[64000], NAME_palette[768]"},
    {Format::kNasm, "nasm", ".asm", true, "NASM: db lines under NAME_pixels, NAME_palette"},
    {Format::kGas, "gas", ".s", true, "GNU as: .byte lines under NAME_pixels, NAME_palette"},
    {Format::kPascal, "pascal", ".pas", true, "Pascal: const NAME_pixels: array[0..63999] of Byte"},
    {Format::kGpl, "gpl", ".gpl", false, "the palette alone, GIMP palette"},
    {Format::kJasc, "jasc", ".pal", false, "the palette alone, JASC-PAL text"},
    {Format::kAct, "act", ".act", false, "the palette alone, Adobe colour table (768 bytes)"},
    {Format::kVgaPalette, "vga", ".pal", true, "the palette alone, 768 bytes of 0..63"},
};

// Extensions that name a format beyond each format's own; .pal is JASC's, the text palette
// paint programs read; the 6-bit palette is asked for with --format=vga.
constexpr std::pair<std::string_view, Format> kMoreExtensions[] = {
    {".c", Format::kC},       {".nasm", Format::kNasm}, {".S", Format::kGas},
    {".pp", Format::kPascal}, {".ilbm", Format::kIlbm}, {".bbm", Format::kPbm},
};

// Bits above the low 16 are dropped. 320 (0140h) goes out as 40h 01h; Put32Le relies on this order
// when it writes the low half first.
void Put16Le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}
void Put32Le(std::vector<uint8_t>& out, uint32_t v) {
  Put16Le(out, v & 0xFFFF);
  Put16Le(out, v >> 16);
}
// The high byte goes first, as IFF stores its numbers: 320 (0140h) goes out as 01h 40h.
void Put16Be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}
void Put32Be(std::vector<uint8_t>& out, uint32_t v) {
  Put16Be(out, v >> 16);
  Put16Be(out, v & 0xFFFF);
}
void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Works on a copy, so the pair keeps its 6-bit values. Entry i stays at 3 * i as red, green, blue;
// the BMP writer indexes it that way and the others copy it whole.
std::array<uint8_t, kPaletteBytes> WidePalette(const Pair& pair) {
  std::array<uint8_t, kPaletteBytes> wide;
  std::transform(pair.palette.begin(), pair.palette.end(), wide.begin(), Widen);
  return wide;
}

// A view into the pair, not a copy: it must not outlive the pair, and y must be 0..199. Row 2, for
// example, is the 320 bytes from 640 on.
std::span<const uint8_t> Row(const Pair& pair, int y) {
  return std::span<const uint8_t>(pair.pixels).subspan(static_cast<size_t>(y) * kWidth, kWidth);
}

bool EncodePng(const Pair& pair, bool aspect, std::vector<uint8_t>* bytes, std::string* fault) {
  // With --aspect, output row y shows picture row (y + 1/2) x 200 / 240, rounded down: rows
  // picked, not blended, so every pixel keeps its index; one row in five is shown twice.
  constexpr int kAspectHeight = 240;
  std::vector<uint8_t> pixels(pair.pixels.begin(), pair.pixels.end());
  int height = kHeight;
  if (aspect) {
    height = kAspectHeight;
    pixels.resize(size_t{kWidth} * kAspectHeight);
    for (int y = 0; y < kAspectHeight; ++y) {
      // The half is kept in whole numbers by doubling both sides. Rows y = 0..5 give 200/480,
      // 600/480, 1000/480, 1400/480, 1800/480 and 2200/480, so picture rows 0, 1, 2, 2, 3, 4. The
      // last, y = 239, gives 95800/480 = 199, still inside the picture.
      const int source = (2 * y + 1) * kHeight / (2 * kAspectHeight);
      std::copy_n(pair.pixels.begin() + source * kWidth, kWidth, pixels.begin() + y * kWidth);
    }
  }
  const std::array<uint8_t, kPaletteBytes> colours = WidePalette(pair);
  // The braces zero the whole struct, which libpng requires before first use: its internal pointer
  // must be null and the version set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = static_cast<png_uint_32>(height);
  // With this format each pixel byte is an index and each colour map entry is three bytes in the
  // order red, green, blue, just what WidePalette returns.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  png_alloc_size_t size = 0;
  // Without a buffer the call only works out the size needed. The second call writes the file and
  // sets size to the bytes used, to which the vector is then trimmed. Both calls must be given the
  // same picture, or the size would not fit.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), kWidth, colours.data())) {
    bytes->resize(size);
    if (png_image_write_to_memory(&image, bytes->data(), &size, 0, pixels.data(), kWidth,
                                  colours.data())) {
      bytes->resize(size);
      return true;
    }
  }
  *fault = std::string("libpng: ") + image.message;
  png_image_free(&image);
  return false;
}

// 128-byte header, each row run-length coded on its own (a byte of C0h or more, or a run,
// as C0h + count then the byte; runs of at most 63), then 0Ch and the 8-bit palette.
void EncodePcx(const Pair& pair, std::vector<uint8_t>& out) {
  out = {0x0A, 5, 1, 8};  // ZSoft, version 5 (256 colours), RLE, 8 bits a pixel
  // The window's corners are inclusive, hence 319 and 199: ReadPcx gets the width back as 319 - 0
  // + 1. The last two values are the resolution across and down.
  for (uint32_t v : {0u, 0u, uint32_t{kWidth - 1}, uint32_t{kHeight - 1}, 72u, 72u}) {
    Put16Le(out, v);
  }
  const std::array<uint8_t, kPaletteBytes> wide = WidePalette(pair);
  // 16 colours of three bytes fill offsets 16 to 63, right after the 4 + 12 bytes already written.
  // The plane count then lands on offset 65 and the bytes a row on 66, where ReadPcx looks for
  // them.
  out.insert(out.end(), wide.begin(), wide.begin() + 48);  // the EGA palette: the first 16
  out.push_back(0);                                        // reserved
  out.push_back(1);                                        // one plane
  Put16Le(out, kWidth);                                    // bytes a row (even)
  Put16Le(out, 1);                                         // colour palette
  Put16Le(out, kWidth);                                    // screen size
  Put16Le(out, kHeight);
  // The fields end at 74 bytes; zeros fill the rest, because the rows must begin at offset 128.
  out.resize(128, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::span<const uint8_t> row = Row(pair, y);
    // The count has six bits, so 63 is the longest run. Five pixels of 07h become C5h 07h and a
    // lone 07h stays as it is, but a lone C8h needs C1h before it, or a reader would take it for a
    // count of 8.
    for (size_t x = 0; x < row.size();) {
      size_t run = 1;
      while (x + run < row.size() && run < 63 && row[x + run] == row[x]) ++run;
      if (run > 1 || row[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(row[x]);
      x += run;
    }
  }
  // Readers find the palette by counting 768 bytes back from the end of the file and checking for
  // 0Ch before them, so nothing may be written after it.
  out.push_back(0x0C);
  out.insert(out.end(), wide.begin(), wide.end());
}

// The size counts the data alone, not the pad byte: 5 bytes of data give a size of 5 and 14 bytes
// in all. Data must not be a view into out, since appending may move out's storage.
void PutChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> data) {
  PutText(out, id);
  Put32Be(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
}

// FORM PBM or ILBM: BMHD, CMAP, BODY. The pixels are 5:6 (wide:high), which is how a 4:3
// monitor shows 320 x 200.
void EncodeIff(const Pair& pair, bool planar, std::vector<uint8_t>& out) {
  // The fields below add up to 20 bytes, the length of a BMHD; ReadIff refuses a shorter one.
  std::vector<uint8_t> header;
  Put16Be(header, kWidth);
  Put16Be(header, kHeight);
  Put32Be(header, 0);                         // x, y
  header.insert(header.end(), {8, 0, 1, 0});  // planes, no mask, ByteRun1, pad
  Put16Be(header, 0);                         // transparent colour
  header.insert(header.end(), {5, 6});        // pixel aspect
  Put16Be(header, kWidth);                    // page size
  Put16Be(header, kHeight);
  std::vector<uint8_t> body;
  // 320 pixels take 40 bytes a plane, already a whole number of 16-bit words, so the rows need no
  // padding.
  std::array<uint8_t, kWidth / 8> plane_row;
  for (int y = 0; y < kHeight; ++y) {
    std::span<const uint8_t> row = Row(pair, y);
    if (!planar) {
      // Each row is packed by itself, so no run crosses into the next one; a reader may unpack row
      // by row, as ReadIff does.
      PackRow(row, &body);
      continue;
    }
    // Plane p holds bit p of each index, the leftmost pixel in the top bit of a byte.
    for (int plane = 0; plane < 8; ++plane) {
      // The loop below only sets bits, so those of the plane before must be cleared first.
      plane_row.fill(0);
      for (size_t x = 0; x < row.size(); ++x) {
        // A pixel at x = 10 with index 5 has bits 0 and 2 set, so it puts 20h into byte 1 of
        // planes 0 and 2 and leaves the other six planes alone.
        if (row[x] >> plane & 1) plane_row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      PackRow(plane_row, &body);
    }
  }
  const std::array<uint8_t, kPaletteBytes> wide = WidePalette(pair);
  // The chunks are gathered apart first because FORM's size stands ahead of them. That size takes
  // in the four letters of the type and each inner chunk's pad byte, so it comes out even.
  std::vector<uint8_t> form;
  PutText(form, planar ? "ILBM" : "PBM ");
  PutChunk(form, "BMHD", header);
  PutChunk(form, "CMAP", wide);
  PutChunk(form, "BODY", body);
  out.clear();
  PutChunk(out, "FORM", form);
}

// File header, BITMAPINFOHEADER, 256 colours as blue, green, red, 0, then the rows from the
// bottom one up (320 bytes, a multiple of four, so no padding).
void EncodeBmp(const Pair& pair, std::vector<uint8_t>& out) {
  // 14 + 40 + 1024 puts the rows at offset 1078, and the whole file is 1078 + 64,000 = 65,078
  // bytes. A change to the header or the colour table must be carried into this sum.
  constexpr uint32_t kDataOffset = 14 + 40 + 256 * 4;
  out = {'B', 'M'};
  Put32Le(out, kDataOffset + kPictureBytes);
  Put32Le(out, 0);
  Put32Le(out, kDataOffset);
  Put32Le(out, 40);
  Put32Le(out, kWidth);
  Put32Le(out, kHeight);  // positive: bottom-up
  Put16Le(out, 1);        // planes
  Put16Le(out, 8);        // bits a pixel
  Put32Le(out, 0);        // uncompressed
  Put32Le(out, kPictureBytes);
  Put32Le(out, 2835);  // 72 dots an inch, as pixels a metre
  Put32Le(out, 2835);
  Put32Le(out, 256);  // colours used
  Put32Le(out, 0);    // all of them important
  const std::array<uint8_t, kPaletteBytes> wide = WidePalette(pair);
  for (size_t i = 0; i < 256; ++i) {
    out.insert(out.end(), {wide[3 * i + 2], wide[3 * i + 1], wide[3 * i], 0});
  }
  for (int y = kHeight - 1; y >= 0; --y) {
    std::span<const uint8_t> row = Row(pair, y);
    out.insert(out.end(), row.begin(), row.end());
  }
}

// The bytes as lines of `lead` and 16 values, each `prefix` and two hex digits, separated by
// `separator`; with join_lines the separator ends every line but the last too, as C and
// Pascal lists need (assembly starts each line afresh).
void PutValues(std::vector<uint8_t>& out, std::span<const uint8_t> bytes, std::string_view lead,
               std::string_view prefix, std::string_view separator, bool join_lines) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // This only sets room aside, so it need not be exact. The pixels of a C file take 64,000 x 5
  // bytes of values and 4,000 x 3 of line starts and ends.
  out.reserve(out.size() + bytes.size() * (prefix.size() + 2 + separator.size()) +
              bytes.size() / 16 * (lead.size() + 1));
  for (size_t i = 0; i < bytes.size(); i += 16) {
    PutText(out, lead);
    const size_t end = std::min(bytes.size(), i + 16);
    for (size_t k = i; k < end; ++k) {
      PutText(out, prefix);
      out.push_back(static_cast<uint8_t>(kDigits[bytes[k] >> 4]));
      out.push_back(static_cast<uint8_t>(kDigits[bytes[k] & 0xF]));
      // For 20 bytes the first line holds 16 values and the second 4. The 16th gets a separator
      // only with join_lines; the 20th gets none either way.
      if (k + 1 < end || (join_lines && end < bytes.size())) PutText(out, separator);
    }
    out.push_back('\n');
  }
}

// The numbers the source files give their readers, as text.
const std::string kWidthText = std::to_string(kWidth);
// These strings are made when the program starts, so a global object in another source file must
// not call Encode from its initialiser: they might not exist yet.
const std::string kHeightText = std::to_string(kHeight);
const std::string kPixelsText = std::to_string(kPictureBytes);
const std::string kPaletteText = std::to_string(kPaletteBytes);
// Pascal array bounds are inclusive, so the last index is needed there, 63999 and 767, where C
// takes the size.
const std::string kLastPixelText = std::to_string(kPictureBytes - 1);
const std::string kLastPaletteText = std::to_string(kPaletteBytes - 1);

// Four lines without comment marks and without a final line end; each writer adds its own. C, GNU
// as and Pascal put the text in one block comment, so it must hold neither an asterisk and slash
// nor a closing brace.
std::string SourceComment(const std::string& symbol, std::string_view pixels_name,
                          std::string_view palette_name) {
  return symbol + ": a " + kWidthText + " x " + kHeightText +
         " picture of 256 colours for VGA mode 13h.\n" + std::string(pixels_name) +
         ": one palette index per pixel, row by row; pixel (x, y) at " + kWidthText +
         " * y + x.\n" + std::string(palette_name) +
         ": 256 entries of red, green, blue, each 0..63,\nas the VGA's colour registers "
         "(port 3C9h, after the index at 3C8h) take them.";
}

// Gives assemblers whose comments end with the line a mark on each one: two lines a and b with ";
// " become "; a" and "; b", each ended. Text that already ends in a line end would leave a bare
// prefix at the bottom.
std::string Prefixed(const std::string& text, std::string_view prefix) {
  std::string out(prefix);
  for (char c : text) {
    out += c;
    if (c == '\n') out += prefix;
  }
  return out + "\n";
}

// The arrays carry the symbol as it is, the macros and the include guard its upper-case form. The
// arrays are static, so several sources may include the header without clashing at link time, each
// with its own copy.
void EncodeC(const Pair& pair, const std::string& symbol, std::vector<uint8_t>& out) {
  const std::string macro = rules::AsciiUpper(symbol);
  out.clear();
  PutText(out, "/* " + SourceComment(symbol, symbol + "_pixels", symbol + "_palette") + " */\n");
  PutText(out, "#ifndef " + macro + "_PICTURE_H\n#define " + macro + "_PICTURE_H\n\n");
  PutText(out, "#define " + macro + "_WIDTH " + kWidthText + "\n#define " + macro + "_HEIGHT " +
                   kHeightText + "\n");
  PutText(out, "#define " + macro + "_PIXELS_SIZE " + kPixelsText + "\n#define " + macro +
                   "_PALETTE_SIZE " + kPaletteText + "\n\n");
  PutText(out, "static const unsigned char " + symbol + "_pixels[" + kPixelsText + "] = {\n");
  PutValues(out, pair.pixels, "  ", "0x", ",", true);
  PutText(out,
          "};\n\nstatic const unsigned char " + symbol + "_palette[" + kPaletteText + "] = {\n");
  PutValues(out, pair.palette, "  ", "0x", ",", true);
  PutText(out, "};\n\n#endif\n");
}

// The equ lines define numbers and take up no space, so the pixels start right at their label.
// Each db line is a statement of its own, hence no separator at its end.
void EncodeNasm(const Pair& pair, const std::string& symbol, std::vector<uint8_t>& out) {
  const std::string macro = rules::AsciiUpper(symbol);
  out.clear();
  PutText(out, Prefixed(SourceComment(symbol, symbol + "_pixels", symbol + "_palette"), "; "));
  PutText(out, "\n" + macro + "_WIDTH equ " + kWidthText + "\n" + macro + "_HEIGHT equ " +
                   kHeightText + "\n" + macro + "_PIXELS_SIZE equ " + kPixelsText + "\n" + macro +
                   "_PALETTE_SIZE equ " + kPaletteText + "\n\n");
  PutText(out, symbol + "_pixels:\n");
  PutValues(out, pair.pixels, "        db ", "0x", ",", false);
  PutText(out, symbol + "_palette:\n");
  PutValues(out, pair.palette, "        db ", "0x", ",", false);
}

void EncodeGas(const Pair& pair, const std::string& symbol, std::vector<uint8_t>& out) {
  const std::string macro = rules::AsciiUpper(symbol);
  out.clear();
  PutText(out, "/* " + SourceComment(symbol, symbol + "_pixels", symbol + "_palette") + " */\n");
  PutText(out, "        .equ " + macro + "_WIDTH, " + kWidthText + "\n        .equ " + macro +
                   "_HEIGHT, " + kHeightText + "\n        .equ " + macro + "_PIXELS_SIZE, " +
                   kPixelsText + "\n        .equ " + macro + "_PALETTE_SIZE, " + kPaletteText +
                   "\n");
  // Makes both labels visible to the linker, so code in other modules can refer to them; the .equ
  // sizes stay local to this source.
  PutText(out, "        .globl " + symbol + "_pixels\n        .globl " + symbol + "_palette\n");
  PutText(out, symbol + "_pixels:\n");
  PutValues(out, pair.pixels, "        .byte ", "0x", ",", false);
  PutText(out, symbol + "_palette:\n");
  PutValues(out, pair.palette, "        .byte ", "0x", ",", false);
}

// Pascal ignores case, so the names must differ by more than that: the size is called _PixelsSize,
// as an upper-case twin of _pixels would be the same name. Each array is one bracketed list, so
// its lines are joined by commas.
void EncodePascal(const Pair& pair, const std::string& symbol, std::vector<uint8_t>& out) {
  out.clear();
  PutText(out, "{ " + SourceComment(symbol, symbol + "_pixels", symbol + "_palette") + " }\n");
  PutText(out, "const\n  " + symbol + "_Width = " + kWidthText + ";\n  " + symbol +
                   "_Height = " + kHeightText + ";\n  " + symbol + "_PixelsSize = " + kPixelsText +
                   ";\n  " + symbol + "_PaletteSize = " + kPaletteText + ";\n");
  PutText(out, "  " + symbol + "_pixels: array[0.." + kLastPixelText + "] of Byte = (\n");
  PutValues(out, pair.pixels, "    ", "$", ",", true);
  PutText(out, "  );\n  " + symbol + "_palette: array[0.." + kLastPaletteText + "] of Byte = (\n");
  PutValues(out, pair.palette, "    ", "$", ",", true);
  PutText(out, "  );\n");
}

}  // namespace

std::span<const FormatInfo> AllFormats() {
  return kFormats;
}

const FormatInfo& Info(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  // A value that is not in the table gets the PNG row, so the reference returned is valid whatever
  // is passed.
  return kFormats[0];
}

// Only the name asked for is lowered, so names in the table must be written in lower case to be
// found.
std::optional<Format> FormatNamed(std::string_view name) {
  const std::string lower = rules::AsciiLower(name);
  for (const FormatInfo& info : kFormats) {
    if (info.name == lower) return info.format;
  }
  return std::nullopt;
}

std::optional<Format> FormatOfPath(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot ahead of the last slash belongs to a directory: out.d/picture has no extension, while
  // out.d/picture.png has .png.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  const std::string_view extension = path.substr(dot);
  // The spelling as given is tried first, so an entry that differed from another only in case
  // would be found by its own spelling. A name such as .C matches nothing here and is found in the
  // lowered round below.
  for (const auto& [more, format] : kMoreExtensions) {
    if (extension == more) return format;
  }
  const std::string lower = rules::AsciiLower(extension);
  for (const auto& [more, format] : kMoreExtensions) {
    if (rules::AsciiLower(more) == lower) return format;
  }
  for (const FormatInfo& info : kFormats) {
    // Two rows share .pal. Leaving out the VGA one makes the answer JASC whatever the order of the
    // table.
    if (info.extension == lower && info.format != Format::kVgaPalette) return info.format;
  }
  return std::nullopt;
}

// Turns my-pic 2 into my_pic_2, 3d into picture_3d and an empty name into picture_. Different
// names can end up alike: a-b and a_b both give a_b.
std::string SymbolFor(std::string_view base_name) {
  std::string symbol;
  for (char c : base_name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold. The limit of 80h keeps out letters a locale might add, so each byte of a UTF-8 letter
    // becomes an underscore.
    const bool word =
        std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80;
    symbol += word ? c : '_';
  }
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) {
    symbol.insert(0, "picture_");
  }
  return symbol;
}

// Appends to out, so a caller can pack row after row into one body. The bytes 5 5 5 5 1 2 become
// FDh 05h, a run of 257 - 4 = 253, then 01h 01h 02h, two literals. UnpackRun1 reads this back.
void PackRow(std::span<const uint8_t> row, std::vector<uint8_t>* out) {
  // A run of three or more equal bytes (at most 128) is 257 - count and the byte; bytes
  // between such runs go as literals, count - 1 and the bytes (at most 128).
  size_t i = 0;
  const size_t n = row.size();
  // Counts the equal bytes from at, which must lie inside the row, and stops at limit. The literal
  // loop only asks whether three are equal, so a limit of 3 spares it from scanning a long run
  // again.
  auto run_at = [&](size_t at, size_t limit) {
    size_t run = 1;
    while (at + run < n && run < limit && row[at + run] == row[at]) ++run;
    return run;
  };
  while (i < n) {
    const size_t run = run_at(i, 128);
    // A pair stays among the literals, where it costs no more: 1 2 2 3 goes out as 03h and the
    // four bytes, while breaking off for the pair would need more count bytes.
    if (run >= 3) {
      out->push_back(static_cast<uint8_t>(257 - run));
      out->push_back(row[i]);
      i += run;
      continue;
    }
    // No run of three starts here, so the loop takes at least one byte and the count below cannot
    // drop under 0. At most 128 are taken, giving 127; 80h, which readers skip as nothing, is not
    // written.
    const size_t start = i;
    while (i < n && i - start < 128 && run_at(i, 3) < 3) ++i;
    out->push_back(static_cast<uint8_t>(i - start - 1));
    out->insert(out->end(), row.begin() + static_cast<ptrdiff_t>(start),
                row.begin() + static_cast<ptrdiff_t>(i));
  }
}

// The contents of bytes are replaced, not added to. Only PNG can fail and set fault; the other
// writers build their bytes in memory and have no error to report.
bool Encode(Format format, const Pair& pair, const EncodeOptions& options,
            std::vector<uint8_t>* bytes, std::string* fault) {
  std::vector<uint8_t>& out = *bytes;
  switch (format) {
    case Format::kPng:
      return EncodePng(pair, options.aspect, bytes, fault);
    case Format::kPcx:
      EncodePcx(pair, out);
      break;
    case Format::kPbm:
      EncodeIff(pair, false, out);
      break;
    case Format::kIlbm:
      EncodeIff(pair, true, out);
      break;
    case Format::kBmp:
      EncodeBmp(pair, out);
      break;
    case Format::kRaw:
      // The indices alone; the 768 palette bytes that go with them are what kVgaPalette gives.
      out.assign(pair.pixels.begin(), pair.pixels.end());
      break;
    case Format::kC:
      EncodeC(pair, options.symbol, out);
      break;
    case Format::kNasm:
      EncodeNasm(pair, options.symbol, out);
      break;
    case Format::kGas:
      EncodeGas(pair, options.symbol, out);
      break;
    case Format::kPascal:
      EncodePascal(pair, options.symbol, out);
      break;
    case Format::kGpl:
      // The symbol is handed over along with the colours here; the other two palette files are
      // made from the colours alone.
      out = mode13::tools::GimpPalette(WidePalette(pair), options.symbol);
      break;
    case Format::kJasc:
      out = mode13::tools::JascPalette(WidePalette(pair));
      break;
    case Format::kAct:
      out = mode13::tools::AdobeColourTable(WidePalette(pair));
      break;
    case Format::kVgaPalette:
      out.assign(pair.palette.begin(), pair.palette.end());
      break;
  }
  return true;
}

}  // namespace bld2png
