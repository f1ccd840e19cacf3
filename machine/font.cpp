/*
 * Loads a PSF console font and lays its glyphs out by code page 437 byte. LoadPsfFont inflates the
 * whole file into one buffer, picks a parser by the leading bytes, and looks up a glyph for each
 * of the 256 codes through the font's Unicode table. The parsers copy no glyphs but point into
 * that buffer, so it must live unchanged until the lookup is done. ConsoleFontPath works apart
 * from this, finding an installed font file for a given height.
 */
#include "machine/font.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "machine/cp437.h"

namespace mode13 {

namespace {

// The closing slash is needed, because ConsoleFontPath appends the file name directly.
constexpr char kFontDirectory[] = "/usr/share/consolefonts/";
// Console fonts are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxFontBytes = 4 << 20;

// The whole file, inflated when it is gzip-compressed (gzread passes plain files through).
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open";
    return false;
  }
  bytes->clear();
  uint8_t chunk[16384];
  bool ok = true;
  for (;;) {
    int n = gzread(file, chunk, sizeof chunk);
    if (n < 0) {
      // The message text belongs to the gzip handle, so it is copied into the error before
      // gzclose.
      int code = 0;
      *error = path + ": " + gzerror(file, &code);
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
    // The limit applies to the inflated bytes and is tested after each chunk, so the buffer passes
    // it by at most one chunk of 16,384 bytes.
    if (bytes->size() > kMaxFontBytes) {
      *error = path + ": too large for a console font";
      ok = false;
      break;
    }
  }
  gzclose(file);
  return ok;
}

// Low byte first, whatever the host's own order or the pointer's alignment: 72 B5 4A 86 gives
// 0x864AB572. Each byte is widened before its shift, so the top one cannot overflow a signed int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One UTF-8 character from [*p, end); false at a malformed byte, which is skipped.
bool NextUtf8(const uint8_t*& p, const uint8_t* end, char32_t* cp) {
  // The caller must ensure p is before end, since the lead byte is read unchecked. Stepping past
  // it before judging it means every call consumes something, so ParsePsf2's loop ends even on
  // malformed text.
  uint8_t lead = *p++;
  int more;
  char32_t value;
  if (lead < 0x80) {
    *cp = lead;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    more = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    value = lead & 0x07;
  } else {
    return false;
  }
  for (int i = 0; i < more; ++i) {
    // Stops in front of a byte that is no continuation, so an FFh or FEh marker there is still
    // seen by ParsePsf2.
    if (p == end || (*p & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 94 80 starts as 2, becomes 94h, then 2500h.
    value = value << 6 | (*p++ & 0x3F);
  }
  *cp = value;
  return true;
}

// What a parsed font file holds: its glyphs as stored and, per Unicode character, the
// first glyph that the font's table gives for it.
struct PsfData {
  int height = 0;
  uint32_t count = 0;
  // The distance from one glyph to the next, which in PSF2 may exceed the height.
  uint32_t glyph_bytes = 0;
  // Points into the byte vector given to the parser and is valid only as long as that is neither
  // changed nor destroyed.
  const uint8_t* glyphs = nullptr;
  bool has_table = false;
  std::unordered_map<char32_t, uint32_t> glyph_of;
};

void Map(PsfData* font, char32_t cp, uint32_t glyph) {
  // try_emplace leaves an existing entry alone, which is what makes the first glyph win.
  font->glyph_of.try_emplace(cp, glyph);
}

bool ParsePsf1(const std::vector<uint8_t>& b, PsfData* font, std::string* error) {
  if (b.size() < 4) {
    *error = "truncated PSF1 header";
    return false;
  }
  const uint8_t mode = b[2];
  // Taken as it stands here; LoadPsfFont turns down 0 and anything above 16 after parsing.
  font->height = b[3];
  font->count = (mode & 0x01) ? 512 : 256;
  font->glyph_bytes = b[3];
  font->has_table = (mode & 0x06) != 0;
  // With 256 glyphs of 16 bytes the table begins at 4 + 4096 = 4100.
  const size_t table = 4 + size_t{font->count} * font->glyph_bytes;
  if (b.size() < table) {
    *error = "truncated PSF1 glyphs";
    return false;
  }
  font->glyphs = b.data() + 4;
  if (!font->has_table) return true;
  // Per glyph: 16-bit characters, then optional FFFEh-led sequences, ended by FFFFh.
  size_t at = table;
  // A table that ends early is no error: the remaining glyphs simply get no characters.
  for (uint32_t glyph = 0; glyph < font->count && at + 1 < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at + 1 < b.size()) {
      uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) {
        // Stays set until the glyph's FFFFh, so the parts of a combined character are not mapped
        // as characters of their own.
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
  // At most 8 pixels means one byte for each row, which the copying in LoadPsfFont relies on.
  if (width == 0 || width > 8) {
    *error = "glyphs are " + std::to_string(width) + " pixels wide, not 8";
    return false;
  }
  // A glyph must store at least as many bytes as it has rows, or copying its rows would run into
  // the next glyph.
  if (height == 0 || height > 16 || font->glyph_bytes < height) {
    *error = "glyphs of " + std::to_string(height) + " rows do not fit 16";
    return false;
  }
  font->height = static_cast<int>(height);
  font->has_table = (flags & 0x01) != 0;
  // Worked out in 64 bits: 10000000h glyphs of 16 bytes would wrap to 0 in 32 bits and pass the
  // size check below.
  const uint64_t table = uint64_t{header_size} + uint64_t{font->count} * font->glyph_bytes;
  if (header_size < 32 || font->count == 0 || table > b.size()) {
    *error = "truncated PSF2 glyphs";
    return false;
  }
  // The header's own size field is used rather than 32, so a longer header is skipped whole.
  font->glyphs = b.data() + header_size;
  if (!font->has_table) return true;
  // Per glyph: UTF-8 characters, then optional FEh-led sequences, ended by FFh.
  const uint8_t* p = b.data() + table;
  const uint8_t* end = b.data() + b.size();
  for (uint32_t glyph = 0; glyph < font->count && p < end; ++glyph) {
    bool in_sequence = false;
    while (p < end) {
      // FFh and FEh never occur in UTF-8, so testing for them before decoding cannot mistake part
      // of a character for a marker.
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
      // Decoding comes first in the condition because it also moves p on, which has to happen
      // inside a sequence too.
      if (NextUtf8(p, end, &cp) && !in_sequence) Map(font, cp, glyph);
    }
  }
  return true;
}

// Stand-ins for characters many console fonts lack: the mixed single and double box pieces
// become their single-line form, so that frames stay joined.
char32_t StandIn(char32_t cp) {
  // A result of 0 means there is no substitute, and LoadPsfFont tests for it. A substitute is
  // looked up once and not replaced in turn.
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

}  // namespace

// On failure *font is left as it was, and the reason is stored only if error is not null.
bool LoadPsfFont(const std::string& path, BitmapFont* font, std::string* error) {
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
    // Needed for PSF1, whose parser does not check the height; it keeps the row copy below to 16
    // bytes.
    if (ok && (data.height == 0 || data.height > 16)) {
      reason = "glyphs of " + std::to_string(data.height) + " rows do not fit 16";
      ok = false;
    }
    // ReadWhole's messages already begin with the path and the parsers' do not, so it is added
    // only where absent.
    if (!ok && reason.rfind(path, 0) != 0) reason = path + ": " + reason;
  }
  if (!ok) {
    if (error != nullptr) *error = reason;
    return false;
  }

  BitmapFont result;
  result.height = data.height;
  auto copy = [&](int ch, uint32_t glyph) {
    // Steps by the stored glyph size but copies only the rows, leaving out any padding after them.
    std::memcpy(result.rows[ch].data(), data.glyphs + size_t{glyph} * data.glyph_bytes,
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
      // Without a table the glyph's index is taken as the character code itself.
      if (static_cast<uint32_t>(ch) < data.count) copy(ch, static_cast<uint32_t>(ch));
      continue;
    }
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    // These codes show nothing, so when the font lacks them they stay empty rather than turn into
    // a visible question mark.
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

// Gives the first candidate that exists, so list order is preference; the result is empty for
// heights other than 8 and 16 or when none is installed.
std::string ConsoleFontPath(int height) {
  std::vector<const char*> candidates;
  if (height == 16) {
    candidates = {"default8x16.psf.gz", "default8x16.psf", "lat9w-16.psf.gz"};
  } else if (height == 8) {
    // The Latin ones have ASCII, the accented letters, every single and double box line and
    // the shade blocks; the Cyrillic one lacks the accents but has the mixed box pieces.
    candidates = {"lat9w-08.psf.gz", "lat1-08.psf.gz", "lat9u-08.psf.gz",
                  "lat9v-08.psf.gz", "lat0-08.psf.gz", "Cyr_a8x8.psf.gz"};
  }
  for (const char* name : candidates) {
    std::string path = std::string(kFontDirectory) + name;
    std::error_code ec;
    // With the error code passed in, a missing or unreachable path counts as no match instead of
    // throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return "";
}

}  // namespace mode13
