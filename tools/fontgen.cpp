// SPDX-License-Identifier: GPL-3.0-or-later
// fontgen: turns Linux console fonts into the program's built-in character generator
// tables. Each font (PSF1 or PSF2, uncompressed, 8 pixels wide, at most 16 rows) is arranged
// in code page 437 order through its Unicode table (a font without one is taken as already in
// that order). A character the font has no glyph for takes a close stand-in (a single-line box
// piece for a mixed single and double one, a blank for a no-break space), else the font's
// replacement glyph or "?"; 00h, 20h and FFh stay blank when nothing else fits.
//
//   fontgen NAME=FILE... > tables.cpp
//
// writes one `const BitmapFont NAME` per font. scripts/make-font-tables.sh runs it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/pc/cp437.h"
#include "rules/text.h"

namespace {

using mode13::Cp437ToUnicode;
using mode13::Cp437ToUtf8;

// Console fonts are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxFontBytes = 4 << 20;

struct Glyphs {
  int height = 0;
  uint8_t rows[256][16] = {};
};

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  if (bytes->size() > kMaxFontBytes) {
    *error = path + ": too large for a console font";
    return false;
  }
  return true;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One UTF-8 character from [*p, end); false at a malformed byte, which is skipped.
bool NextUtf8(const uint8_t*& p, const uint8_t* end, char32_t* cp) {
  const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  size_t at = 0;
  *cp = mode13::rules::NextUtf8(rest, &at);
  p += at;
  return *cp != mode13::rules::kNotUtf8;
}

// What a parsed font file holds: its glyphs as stored and, per Unicode character, the
// first glyph that the font's table gives for it.
struct PsfData {
  int height = 0;
  uint32_t count = 0;
  uint32_t glyph_bytes = 0;
  const uint8_t* glyphs = nullptr;
  bool has_table = false;
  std::unordered_map<char32_t, uint32_t> glyph_of;
};

void Map(PsfData* font, char32_t cp, uint32_t glyph) {
  font->glyph_of.try_emplace(cp, glyph);
}

bool ParsePsf1(const std::vector<uint8_t>& b, PsfData* font, std::string* error) {
  if (b.size() < 4) {
    *error = "truncated PSF1 header";
    return false;
  }
  const uint8_t mode = b[2];
  font->height = b[3];
  font->count = (mode & 0x01) ? 512 : 256;
  font->glyph_bytes = b[3];
  font->has_table = (mode & 0x06) != 0;
  const size_t table = 4 + size_t{font->count} * font->glyph_bytes;
  if (b.size() < table) {
    *error = "truncated PSF1 glyphs";
    return false;
  }
  font->glyphs = b.data() + 4;
  if (!font->has_table) return true;
  // Per glyph: 16-bit characters, then optional FFFEh-led sequences, ended by FFFFh.
  size_t at = table;
  for (uint32_t glyph = 0; glyph < font->count && at + 1 < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at + 1 < b.size()) {
      uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) {
        in_sequence = true;
      } else if (!in_sequence) {
        Map(font, v, glyph);
      }
    }
  }
  return true;
}

bool ParsePsf2(const std::vector<uint8_t>& b, PsfData* font, std::string* error) {
  if (b.size() < 32) {
    *error = "truncated PSF2 header";
    return false;
  }
  const uint32_t header_size = Le32(&b[8]);
  const uint32_t flags = Le32(&b[12]);
  font->count = Le32(&b[16]);
  font->glyph_bytes = Le32(&b[20]);
  const uint32_t height = Le32(&b[24]);
  const uint32_t width = Le32(&b[28]);
  if (width == 0 || width > 8) {
    *error = "glyphs are " + std::to_string(width) + " pixels wide, not 8";
    return false;
  }
  if (height == 0 || height > 16 || font->glyph_bytes < height) {
    *error = "glyphs of " + std::to_string(height) + " rows do not fit 16";
    return false;
  }
  font->height = static_cast<int>(height);
  font->has_table = (flags & 0x01) != 0;
  const uint64_t table = uint64_t{header_size} + uint64_t{font->count} * font->glyph_bytes;
  if (header_size < 32 || font->count == 0 || table > b.size()) {
    *error = "truncated PSF2 glyphs";
    return false;
  }
  font->glyphs = b.data() + header_size;
  if (!font->has_table) return true;
  // Per glyph: UTF-8 characters, then optional FEh-led sequences, ended by FFh.
  const uint8_t* p = b.data() + table;
  const uint8_t* end = b.data() + b.size();
  for (uint32_t glyph = 0; glyph < font->count && p < end; ++glyph) {
    bool in_sequence = false;
    while (p < end) {
      if (*p == 0xFF) {
        ++p;
        break;
      }
      if (*p == 0xFE) {
        ++p;
        in_sequence = true;
        continue;
      }
      char32_t cp;
      if (NextUtf8(p, end, &cp) && !in_sequence) Map(font, cp, glyph);
    }
  }
  return true;
}

// Stand-ins for characters many console fonts lack: the mixed single and double box pieces
// become their single-line form, so that frames stay joined.
char32_t StandIn(char32_t cp) {
  switch (cp) {
    case 0x00A0:  // no-break space
      return 0x0020;
    case 0x2561:  // ╡
    case 0x2562:  // ╢
      return 0x2524;
    case 0x2556:  // ╖
    case 0x2555:  // ╕
      return 0x2510;
    case 0x255C:  // ╜
    case 0x255B:  // ╛
      return 0x2518;
    case 0x255E:  // ╞
    case 0x255F:  // ╟
      return 0x251C;
    case 0x2567:  // ╧
    case 0x2568:  // ╨
      return 0x2534;
    case 0x2564:  // ╤
    case 0x2565:  // ╥
      return 0x252C;
    case 0x2559:  // ╙
    case 0x2558:  // ╘
      return 0x2514;
    case 0x2552:  // ╒
    case 0x2553:  // ╓
      return 0x250C;
    case 0x256B:  // ╫
    case 0x256A:  // ╪
      return 0x253C;
    case 0x2219:  // ∙
      return 0x00B7;
    case 0x25A0:  // ■
      return 0x25AA;
    default:
      return 0;
  }
}

bool LoadPsfFont(const std::string& path, Glyphs* font, std::string* error) {
  std::string reason;
  std::vector<uint8_t> bytes;
  PsfData data;
  bool ok = ReadWhole(path, &bytes, &reason);
  if (ok) {
    if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) {
      ok = ParsePsf1(bytes, &data, &reason);
    } else if (bytes.size() >= 4 && Le32(bytes.data()) == 0x864AB572) {
      ok = ParsePsf2(bytes, &data, &reason);
    } else {
      reason = "not a PSF1 or PSF2 font";
      ok = false;
    }
    if (ok && (data.height == 0 || data.height > 16)) {
      reason = "glyphs of " + std::to_string(data.height) + " rows do not fit 16";
      ok = false;
    }
    if (!ok && reason.rfind(path, 0) != 0) reason = path + ": " + reason;
  }
  if (!ok) {
    if (error != nullptr) *error = reason;
    return false;
  }

  Glyphs result;
  result.height = data.height;
  auto copy = [&](int ch, uint32_t glyph) {
    std::memcpy(result.rows[ch], data.glyphs + size_t{glyph} * data.glyph_bytes,
                static_cast<size_t>(data.height));
  };
  auto find = [&](char32_t cp, uint32_t* glyph) {
    auto it = data.glyph_of.find(cp);
    if (it == data.glyph_of.end() || it->second >= data.count) return false;
    *glyph = it->second;
    return true;
  };
  for (int ch = 0; ch < 256; ++ch) {
    if (!data.has_table) {
      if (static_cast<uint32_t>(ch) < data.count) copy(ch, static_cast<uint32_t>(ch));
      continue;
    }
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    const bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    uint32_t glyph;
    if (find(cp, &glyph) || (StandIn(cp) != 0 && find(StandIn(cp), &glyph)) ||
        (!blank && (find(0xFFFD, &glyph) || find(U'?', &glyph)))) {
      copy(ch, glyph);
    }
    // Otherwise the glyph stays blank.
  }
  *font = result;
  return true;
}

// One font as a C++ definition, a glyph per line.
void Write(const std::string& name, const Glyphs& font) {
  std::printf("const BitmapFont %s = {\n    %d,\n    {{\n", name.c_str(), font.height);
  for (int ch = 0; ch < 256; ++ch) {
    std::printf("        {");
    for (int r = 0; r < font.height; ++r) {
      std::printf("%s0x%02X", r ? "," : "", font.rows[ch][r]);
    }
    // The character itself after its number; a backslash at a line's end would carry the
    // comment on into the next glyph.
    const bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    const std::string shown = blank        ? ""
                              : ch == '\\' ? " backslash"
                                           : " " + Cp437ToUtf8(static_cast<uint8_t>(ch));
    std::printf("},  // %02Xh%s\n", ch, shown.c_str());
  }
  std::printf("    }},\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fontgen NAME=FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "fontgen: %s: expected NAME=FILE\n", argv[i]);
      return 2;
    }
    Glyphs font;
    std::string error;
    if (!LoadPsfFont(arg.substr(equals + 1), &font, &error)) {
      std::fprintf(stderr, "fontgen: %s\n", error.c_str());
      return 1;
    }
    if (i > 1) std::printf("\n");
    Write(arg.substr(0, equals), font);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
