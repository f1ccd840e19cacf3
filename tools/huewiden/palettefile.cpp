// SPDX-License-Identifier: GPL-3.0-or-later
#include "palettefile.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <sstream>

#include "rules/picture_pair.h"
#include "rules/screen.h"
#include "rules/text.h"
#include "tools/common/palette_files.h"

namespace huewiden {
namespace {

namespace rules = mode13::rules;

// The converter's palette file: a memory image of the DAC values of its palette buffer.
constexpr size_t kPltSize = rules::kPaletteFileBytes;
// Adobe's colour table: the 256 colours, or those and a count (a big-endian word) and the
// transparent entry's word.
constexpr size_t kActSize = rules::kPaletteBytes;
// The two words after the colours take 2 bytes each, so the longer form is 768 + 4 = 772 bytes;
// ReadAct uses the count and leaves the transparent entry unread.
constexpr size_t kActWithCountSize = kActSize + 4;
// No palette file is larger than a GIMP one of 256 long-named lines.
constexpr uint64_t kMostBytes = 1 << 20;

std::string Lower(std::string text) {
  return mode13::rules::AsciiLower(std::move(text));
}

// The last extension in lower case with its dot, or an empty string: "out/Table.GPL" gives ".gpl".
// The comparisons in the callers rely on both the lower case and the dot.
std::string Extension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "a.gpl/table" the dot is at 1 and the
  // slash at 5, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(name.substr(dot));
}

// The size is tested before the header, so a truncated or padded file is refused with its length.
// Components are then checked one by one, because a byte above 63 cannot be a DAC value and would
// not survive widening and narrowing.
std::vector<Rgb> ReadPlt(const std::string& bytes) {
  const std::string palette_bytes = std::to_string(rules::kPaletteBytes);
  if (bytes.size() != kPltSize) {
    throw Refusal("a .PLT of " + std::to_string(bytes.size()) + " bytes; the converter's are " +
                  std::to_string(kPltSize) + " (a " +
                  std::to_string(rules::kMemoryImageHeaderBytes) + "-byte header and " +
                  palette_bytes + " palette bytes)");
  }
  const auto data = rules::MemoryImageData(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, rules::kPaletteBytes);
  if (!data) {
    throw Refusal("not a .PLT: no memory-image header (FD, address, length " + palette_bytes +
                  ") at its start");
  }
  std::vector<Rgb> palette(rules::kPaletteEntries);
  for (size_t i = 0; i < rules::kPaletteBytes; ++i) {
    const uint8_t v = (*data)[i];
    if (v > rules::kLargestComponent) {
      static constexpr const char* kNames[] = {"red", "green", "blue"};
      throw Refusal("entry " + std::to_string(i / 3) + " has " + kNames[i % 3] + " " +
                    std::to_string(v) + ", beyond the VGA's 63");
    }
    // The bytes run red, green, blue for each entry, so byte 100 is the green (100 % 3 = 1) of
    // entry 33 (100 / 3). Widening turns 32 into 130 and 63 into 255; shifting right by two gives
    // 32 and 63 again.
    uint8_t* component = i % 3 == 0   ? &palette[i / 3].r
                         : i % 3 == 1 ? &palette[i / 3].g
                                      : &palette[i / 3].b;
    *component = Widen6(v);
  }
  return palette;
}

// An .act has no signature, so its length is the one sign of its form: the short form holds the
// full 256 colours, and the long form says how many of them count.
std::vector<Rgb> ReadAct(const std::string& bytes) {
  if (bytes.size() != kActSize && bytes.size() != kActWithCountSize) {
    throw Refusal("an .act of " + std::to_string(bytes.size()) + " bytes; they hold " +
                  std::to_string(kActSize) + " (or " + std::to_string(kActWithCountSize) +
                  " with a count)");
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t count = rules::kPaletteEntries;
  if (bytes.size() == kActWithCountSize) {
    // High byte first: the bytes 1, 0 make 256 and 0, 16 make 16. The bound below keeps the loop
    // within the colour bytes, which are present in full whatever the count says.
    count = size_t{data[kActSize]} << 8 | data[kActSize + 1];
    if (count == 0 || count > rules::kPaletteEntries) {
      throw Refusal("an .act that says it holds " + std::to_string(count) +
                    " colours; it holds 1 to 256");
    }
  }
  std::vector<Rgb> palette;
  for (size_t i = 0; i < count; ++i)
    palette.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
  return palette;
}

// A line of three numbers 0..255, the rest of the line (a colour's name) left alone.
Rgb ParseColourLine(const std::string& line, int number) {
  std::istringstream in(line);
  // Read as long, since a stream would take a uint8_t as a single character, and so that -1 or 300
  // arrives whole for the range check. A number too big for long fails the extraction and is
  // refused as not a number.
  long values[3];
  for (long& value : values) {
    if (!(in >> value)) {
      throw Refusal("line " + std::to_string(number) + " is not three numbers: '" + line + "'");
    }
    if (value < 0 || value > 255) {
      throw Refusal("line " + std::to_string(number) + " has " + std::to_string(value) +
                    ", beyond 0 to 255");
    }
  }
  return {static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
          static_cast<uint8_t>(values[2])};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline removes only the newline; dropping the carriage return lets files with CRLF endings
    // pass the exact comparisons made on header lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void CheckCount(size_t count) {
  if (count == 0) throw Refusal("holds no colours");
  if (count > rules::kPaletteEntries)
    throw Refusal("holds " + std::to_string(count) + " colours, more than 256");
}

// Lines are taken until the end of the text, as the format gives no count. "Name:" and "Columns:"
// lines are skipped wherever they stand, but only when they start at the first column.
std::vector<Rgb> ReadGpl(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty() || lines[0].rfind("GIMP Palette", 0) != 0) {
    throw Refusal("not a GIMP palette: it does not begin 'GIMP Palette'");
  }
  std::vector<Rgb> palette;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
    // Messages count lines from 1, so index i is line i + 1.
    palette.push_back(ParseColourLine(line, static_cast<int>(i + 1)));
    // Checked after each colour, so a long file is refused at its 257th colour instead of being
    // read to the end; the check after the loop is the one that catches a file with no colours.
    CheckCount(palette.size());
  }
  CheckCount(palette.size());
  return palette;
}

// The three header lines are signature, version and count, and the size test comes first so that
// they can be indexed. The colours that follow must match the count exactly, neither fewer nor
// more.
std::vector<Rgb> ReadJasc(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  if (lines.size() < 3 || lines[0] != "JASC-PAL") {
    throw Refusal("not a JASC palette: it does not begin 'JASC-PAL'");
  }
  if (lines[1] != "0100") throw Refusal("a JASC palette of version '" + lines[1] + "', not 0100");
  char* end = nullptr;
  const long count = std::strtol(lines[2].c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so *end must be the terminator: "16x" is
  // refused, not read as 16.
  if (lines[2].empty() || *end != '\0' || count <= 0 || count > rules::kPaletteEntries) {
    throw Refusal("a JASC palette whose count '" + lines[2] + "' is not 1 to 256");
  }
  std::vector<Rgb> palette;
  for (size_t i = 3; i < lines.size(); ++i) {
    // Blank lines are passed over before the count is compared, so empty lines at the end of the
    // file are not taken for extra colours.
    if (lines[i].find_first_not_of(" \t") == std::string::npos) continue;
    if (palette.size() == size_t(count)) {
      throw Refusal("says " + std::to_string(count) + " colours but holds more");
    }
    palette.push_back(ParseColourLine(lines[i], static_cast<int>(i + 1)));
  }
  if (palette.size() < size_t(count)) {
    throw Refusal("says " + std::to_string(count) + " colours but holds " +
                  std::to_string(palette.size()));
  }
  return palette;
}

// giflib's read callback. UserData is a pair of the file's bytes and the offset of the next one;
// the offset never passes the size, so the subtraction cannot wrap. At the end it returns fewer
// bytes than asked, which giflib takes as a read error.
int ReadFromString(GifFileType* gif, GifByteType* into, int count) {
  auto* source = static_cast<std::pair<const std::string*, size_t>*>(gif->UserData);
  const size_t n = std::min(size_t(count), source->first->size() - source->second);
  std::memcpy(into, source->first->data() + source->second, n);
  source->second += n;
  return static_cast<int>(n);
}

// The GIF's global table, or the first frame's own when it has none.
std::vector<Rgb> ReadGifTable(const std::string& bytes) {
  std::pair<const std::string*, size_t> source{&bytes, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&source, ReadFromString, &code);
  if (!gif) throw Refusal(std::string("damaged GIF: ") + GifErrorString(code));
  // Closes the GIF on every way out, including a throw. It is declared after source, so it is
  // destroyed first, while the pair behind UserData still exists.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> owner(
      gif, [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  const ColorMapObject* map = gif->SColorMap;
  GifRecordType record;
  // DGifOpen has already read the screen descriptor, so this loop runs only when there is no
  // global table. It walks the records up to the first image; if that has no table of its own, or
  // a read fails, map stays null and the file is refused.
  while (!map && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      map = gif->Image.ColorMap;
      break;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* data = nullptr;
      if (DGifGetExtension(gif, &function, &data) != GIF_OK) break;
      // An extension is a chain of sub-blocks that must be read to its end before the next record
      // can be. data becomes null at the end of the chain, so a data still set afterwards means
      // that a read failed.
      while (data && DGifGetExtensionNext(gif, &data) == GIF_OK) {
      }
      if (data) break;
    }
  }
  if (!map) throw Refusal("a GIF with no colour table");
  std::vector<Rgb> palette;
  // The table belongs to gif, so its colours are copied out here before owner closes it.
  for (int i = 0; i < map->ColorCount && i < rules::kPaletteEntries; ++i) {
    palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return palette;
}

// The state libpng's callbacks share, handed over both as the error pointer and as the read
// pointer: the bytes with the position in them, and where PngFail leaves its message and jumps to.
struct PngSource {
  const std::string* bytes = nullptr;
  size_t at = 0;
  std::jmp_buf jump;
  char message[200] = "";
};

void PngRead(png_structp png, png_bytep into, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // at never exceeds the size, so the difference is the number of bytes left. libpng expects all
  // the bytes it asks for, and png_error does not return, so the copy is not reached when they are
  // too few.
  if (source->bytes->size() - source->at < count) png_error(png, "the file ends early");
  std::memcpy(into, source->bytes->data() + source->at, count);
  source->at += count;
}

// libpng requires that an error handler never return. The message is copied, cut to 199 characters
// if longer, because it is needed after the jump, when ReadPngTable builds its Refusal.
void PngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  std::longjmp(source->jump, 1);
}

// Kept apart from ReadPngTable so that the frames a longjmp crosses hold no C++ object with a
// destructor; the vector lives in the caller. Returns false when libpng reported an error, with
// the reason in source->message.
bool ReadPngTableInto(png_structp png, png_infop info, PngSource* source, std::vector<Rgb>* palette,
                      bool* indexed) {
  // Set before the first call that can fail: PngFail jumps back here, and setjmp then returns 1.
  // The jump is valid only while this function is running.
  if (setjmp(source->jump)) return false;
  png_set_read_fn(png, source, PngRead);
  // Reads the chunks up to the image data, which is far enough for the PLTE chunk; no pixel is
  // decoded.
  png_read_info(png, info);
  *indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  png_colorp entries = nullptr;
  int count = 0;
  if (*indexed && png_get_PLTE(png, info, &entries, &count)) {
    for (int i = 0; i < count && i < rules::kPaletteEntries; ++i) {
      palette->push_back({entries[i].red, entries[i].green, entries[i].blue});
    }
  }
  return true;
}

std::vector<Rgb> ReadPngTable(const std::string& bytes) {
  PngSource source;
  source.bytes = &bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngFail,
                                           [](png_structp, png_const_charp) {});
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    // Either creation may have failed; libpng accepts a null png here, and frees a png that was
    // made without its info.
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw Refusal("out of memory");
  }
  std::vector<Rgb> palette;
  bool indexed = false;
  const bool read = ReadPngTableInto(png, info, &source, &palette, &indexed);
  // Freed before the results are looked at, so that none of the refusals below leaves the
  // structures behind. The colours were copied into palette and do not depend on them.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) throw Refusal(std::string("damaged PNG: ") + source.message);
  if (!indexed) throw Refusal("a PNG that is not indexed: it has no colour table");
  CheckCount(palette.size());
  return palette;
}

// The file's first bytes, at most kMostBytes: a GIF's or a PNG's table lies near its start,
// and any other palette file is whole within them.
std::string ReadStart(std::FILE* file, uint64_t size) {
  std::string bytes(std::min<uint64_t>(size, kMostBytes), '\0');
  // Cut to what was really read, since the file may have become shorter than size says. An error
  // is told from a plain end of file by ferror.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  if (std::ferror(file)) throw Refusal(std::strerror(errno));
  return bytes;
}

bool Starts(const std::string& bytes, const char* magic) {
  return bytes.rfind(magic, 0) == 0;
}

}  // namespace

// A known palette extension decides the reader, and a mismatch is then that reader's refusal;
// other names are judged by content. A bare colour table without the .act extension is refused, as
// it has no signature to know it by.
std::vector<Rgb> ReadPaletteFrom(std::FILE* file, uint64_t size, const std::string& name) {
  const std::string bytes = ReadStart(file, size);
  const std::string extension = Extension(name);
  const bool picture = Starts(bytes, "GIF8") || Starts(bytes, "\x89PNG\r\n\x1a\n");
  // Only a GIF or PNG that will be read as a picture may exceed the limit, because its table comes
  // early. With a palette extension the whole file would be parsed, and ReadStart has cut it at
  // 1,048,576 bytes.
  if (size > kMostBytes && !(picture && extension != ".plt" && extension != ".gpl" &&
                             extension != ".act" && extension != ".pal")) {
    throw Refusal(std::to_string(size) + " bytes, more than any palette file holds");
  }
  if (extension == ".plt") return ReadPlt(bytes);
  if (extension == ".gpl") return ReadGpl(bytes);
  if (extension == ".act") return ReadAct(bytes);
  // A .pal that begins "RIFF" is another format under the same extension; it goes on to the tests
  // by content instead of being reported as a faulty JASC file.
  if (extension == ".pal" && !Starts(bytes, "RIFF")) return ReadJasc(bytes);
  if (bytes.empty()) throw Refusal("empty file");
  if (Starts(bytes, "GIMP Palette")) return ReadGpl(bytes);
  if (Starts(bytes, "JASC-PAL")) return ReadJasc(bytes);
  if (Starts(bytes, "GIF8")) return ReadGifTable(bytes);
  if (Starts(bytes, "\x89PNG\r\n\x1a\n")) return ReadPngTable(bytes);
  // One byte alone would be a weak sign, so the exact size is asked for as well; ReadPlt then
  // checks the rest of the header.
  if (bytes.size() == kPltSize && static_cast<uint8_t>(bytes[0]) == rules::kMemoryImageType) {
    return ReadPlt(bytes);
  }
  throw Refusal(
      "not a palette file: neither a .PLT, a GIMP .gpl, a JASC .pal, an .act, a GIF nor an "
      "indexed PNG");
}

std::vector<Rgb> ReadPaletteFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. The type is then checked on the open descriptor, so the
  // file examined is the file read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Refusal(std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    throw Refusal("not a regular file");
  }
  // Once fdopen succeeds the stream owns fd and fclose closes it; until then each failure has to
  // close fd itself.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fdopen(fd, "rb"), std::fclose);
  if (!file) {
    close(fd);
    throw Refusal(std::strerror(errno));
  }
  return ReadPaletteFrom(file.get(), static_cast<uint64_t>(status.st_size), path);
}

// Only names that EncodePaletteFile has a format for; .gif and .png give false, although
// ReadPaletteFrom takes tables from such files.
bool IsPaletteName(const std::string& name) {
  const std::string extension = Extension(name);
  return extension == ".plt" || extension == ".gpl" || extension == ".pal" || extension == ".act";
}

std::vector<uint8_t> EncodePaletteFile(const std::string& name, const std::vector<Rgb>& palette) {
  // Starts as zeros, which makes the entries past the end of a short palette black; entries past
  // 256 are dropped.
  std::array<uint8_t, rules::kPaletteBytes> rgb{};
  for (size_t i = 0; i < palette.size() && i < rules::kPaletteEntries; ++i) {
    rgb[3 * i] = palette[i].r;
    rgb[3 * i + 1] = palette[i].g;
    rgb[3 * i + 2] = palette[i].b;
  }
  const std::string extension = Extension(name);
  if (extension == ".plt") {
    // The DAC keeps each component's top six bits.
    for (uint8_t& v : rgb) v = static_cast<uint8_t>(v >> 2);
    return mode13::tools::ConverterPalette(rgb);
  }
  if (extension == ".act") return mode13::tools::AdobeColourTable(rgb);
  if (extension == ".gpl") return mode13::tools::GimpPalette(rgb, "mode13");
  // Reached by .pal and by any name with no known extension, so a caller that wants those refused
  // must ask IsPaletteName first.
  return mode13::tools::JascPalette(rgb);
}

std::vector<Rgb> VgaTextColours() {
  std::vector<Rgb> colours;
  // The order of kTextColours6 is kept, so a colour's position in the result is its entry number.
  for (const rules::Rgb6& c : rules::kTextColours6) {
    colours.push_back({Widen6(c.red), Widen6(c.green), Widen6(c.blue)});
  }
  return colours;
}

}  // namespace huewiden
