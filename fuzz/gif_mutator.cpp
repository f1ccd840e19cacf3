// SPDX-License-Identifier: GPL-3.0-or-later
// A mutator for the GIF targets that knows a GIF's shape: the signature, the screen, the
// colour tables, the first frame's descriptor and its raster in sub-blocks. Byte mutations
// of a whole file mostly break the header or the block lengths, and the decoder then stops
// before its LZW paths (the string table filling, code sizes growing, clear codes, codes not
// yet in the table) see anything new. Here most mutations keep the shape and change one
// part: the raster's bytes (re-blocked afterwards), a fresh raster that giflib encodes from
// pixels made to fill the string table in different ways, or the header's fields kept
// consistent with the tables that follow. A share of plain mutations of the whole input
// (with the dictionary) stays, so nothing the plain fuzzer reaches is lost.
//
// MODE13_GIF_MUTATOR=plain in the environment leaves every input to the plain mutations,
// for measuring the mutator against the dictionary alone.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using Bytes = std::vector<uint8_t>;

struct Random {
  std::mt19937 engine;
  uint32_t operator()() { return static_cast<uint32_t>(engine()); }
};

// Frames larger than this are skipped by the targets; fresh ones stay well within it.
constexpr uint32_t kMostFreshArea = 1u << 14;

uint16_t Word(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void PutWord(Bytes& b, size_t at, uint32_t value) {
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The parts of a GIF: everything up to the first frame's descriptor (signature, screen,
// global table and whatever lies between), the descriptor (10 bytes from ","), its own
// table, the LZW minimum code size, the raster's bytes without their block lengths, and
// what follows the raster's end block.
struct Parts {
  Bytes head;
  Bytes descriptor;
  Bytes local_table;
  uint8_t min_code_size = 8;
  Bytes raster;
  Bytes tail;

  size_t signature = 0;  // where "G" is in head

  Bytes Join(Random& random) const {
    Bytes out = head;
    out.insert(out.end(), descriptor.begin(), descriptor.end());
    out.insert(out.end(), local_table.begin(), local_table.end());
    out.push_back(min_code_size);
    // Full blocks as encoders write them, now and then blocks of other lengths.
    const bool odd_blocks = random() % 8 == 0;
    for (size_t at = 0; at < raster.size();) {
      size_t length = std::min<size_t>(raster.size() - at, 255);
      if (odd_blocks) length = std::min<size_t>(length, 1 + random() % 255);
      out.push_back(static_cast<uint8_t>(length));
      out.insert(out.end(), raster.begin() + static_cast<ptrdiff_t>(at),
                 raster.begin() + static_cast<ptrdiff_t>(at + length));
      at += length;
    }
    out.push_back(0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
};

size_t TableBytes(uint8_t flags) {
  return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
}

// The parts, found the way the converter finds them: the screen from the first "G" on, the
// frame at the first "," after the global table.
std::optional<Parts> Split(const uint8_t* data, size_t size) {
  const Bytes in(data, data + size);
  Parts parts;
  size_t at = 0;
  while (at < size && in[at] != 'G') ++at;
  if (size < at + 13) return std::nullopt;
  parts.signature = at;
  at += 13 + TableBytes(in[at + 10]);
  while (at < size && in[at] != ',') ++at;
  if (size < at + 11) return std::nullopt;
  parts.head.assign(in.begin(), in.begin() + static_cast<ptrdiff_t>(at));
  parts.descriptor.assign(in.begin() + static_cast<ptrdiff_t>(at),
                          in.begin() + static_cast<ptrdiff_t>(at + 10));
  at += 10;
  const size_t local = TableBytes(parts.descriptor[9]);
  if (size < at + local + 1) return std::nullopt;
  parts.local_table.assign(in.begin() + static_cast<ptrdiff_t>(at),
                           in.begin() + static_cast<ptrdiff_t>(at + local));
  at += local;
  parts.min_code_size = in[at++];
  while (at < size) {
    const size_t length = in[at++];
    if (length == 0) break;
    const size_t end = std::min(size, at + length);
    parts.raster.insert(parts.raster.end(), in.begin() + static_cast<ptrdiff_t>(at),
                        in.begin() + static_cast<ptrdiff_t>(end));
    at = end;
  }
  parts.tail.assign(in.begin() + static_cast<ptrdiff_t>(at), in.end());
  return parts;
}

// A frame's pixels made to drive the string table differently: one colour (long strings,
// few codes), noise (the table full quickly, codes growing to 12 bits and the clear that
// follows), short repeats (strings extended one pixel at a time, the code that is not in
// the table yet), stripes of runs, or the input's own bytes.
std::vector<GifPixelType> Pixels(uint32_t count, int colours, const Bytes& source, Random& random) {
  std::vector<GifPixelType> pixels(count);
  const auto colour = [colours](uint32_t v) { return static_cast<GifPixelType>(v % colours); };
  switch (random() % 5) {
    case 0:
      std::fill(pixels.begin(), pixels.end(), colour(random()));
      break;
    case 1:
      for (auto& p : pixels) p = colour(random());
      break;
    case 2: {
      const uint32_t period = 1 + random() % 7;
      for (uint32_t i = 0; i < count; ++i) pixels[i] = colour(i % period);
      break;
    }
    case 3: {
      uint32_t run = 0, value = 0;
      for (auto& p : pixels) {
        if (run == 0) run = 1 + random() % 64, value = random();
        p = colour(value);
        --run;
      }
      break;
    }
    default:
      for (uint32_t i = 0; i < count; ++i) {
        pixels[i] = colour(source.empty() ? i : source[i % source.size()]);
      }
      break;
  }
  return pixels;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A new raster for the frame the descriptor declares (or for a smaller one when it declares
// more than kMostFreshArea), encoded by giflib, with its minimum code size.
bool FreshRaster(Parts& parts, Random& random) {
  uint32_t width = Word(parts.descriptor, 5), height = Word(parts.descriptor, 7);
  if (width == 0 || height == 0 || width * height > kMostFreshArea) {
    width = 1 + random() % 128;
    height = 1 + random() % (kMostFreshArea / width);
    PutWord(parts.descriptor, 5, width);
    PutWord(parts.descriptor, 7, height);
  }
  const int bits = 1 + static_cast<int>(random() % 8);
  const int colours = 1 << bits;
  int error = 0;
  Bytes encoded;
  GifFileType* gif = EGifOpen(&encoded, WriteToBytes, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(colours, nullptr);
  bool made = map &&
              EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), bits, 0,
                                map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false,
                               nullptr) == GIF_OK;
  const std::vector<GifPixelType> pixels = Pixels(width * height, colours, parts.raster, random);
  for (uint32_t y = 0; made && y < height; ++y) {
    made = EGifPutLine(gif, const_cast<GifPixelType*>(&pixels[size_t(y) * width]),
                       static_cast<int>(width)) == GIF_OK;
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  if (!made) return false;
  const std::optional<Parts> fresh = Split(encoded.data(), encoded.size());
  if (!fresh) return false;
  parts.min_code_size = fresh->min_code_size;
  parts.raster = fresh->raster;
  // The tables should have the colours the codes name, now and then they do not.
  if (random() % 4 != 0) {
    const uint8_t size_bits = static_cast<uint8_t>(std::max(bits, 1) - 1);
    if (parts.descriptor[9] & 0x80 || random() % 2) {
      parts.descriptor[9] = static_cast<uint8_t>((parts.descriptor[9] & 0x78) | 0x80 | size_bits);
      parts.local_table.assign(TableBytes(parts.descriptor[9]), 0);
      for (size_t i = 0; i < parts.local_table.size(); ++i) {
        parts.local_table[i] = static_cast<uint8_t>(i * 37);
      }
    }
  }
  return true;
}

// One of the header's fields changed, the tables kept as long as their flags say.
void ChangeHeader(Parts& parts, Random& random) {
  Bytes& head = parts.head;
  const size_t screen = parts.signature;
  auto small = [&random]() -> uint32_t {
    static constexpr uint32_t kSizes[] = {0, 1, 2, 3, 7, 8, 16, 255, 256, 320, 640, 2048, 65535};
    return random() % 2 ? kSizes[random() % std::size(kSizes)] : 1 + random() % 400;
  };
  switch (random() % 7) {
    case 0:  // the screen's size
      PutWord(head, screen + 6 + 2 * (random() % 2), small());
      break;
    case 1: {  // the screen made the frame's size and place, or the frame the screen's
      const uint32_t w = Word(head, screen + 6), h = Word(head, screen + 8);
      if (random() % 2 && w * h <= kMostFreshArea) {
        PutWord(parts.descriptor, 1, 0), PutWord(parts.descriptor, 3, 0);
        PutWord(parts.descriptor, 5, w), PutWord(parts.descriptor, 7, h);
      } else {
        PutWord(head, screen + 6, Word(parts.descriptor, 1) + Word(parts.descriptor, 5));
        PutWord(head, screen + 8, Word(parts.descriptor, 3) + Word(parts.descriptor, 7));
      }
      break;
    }
    case 2:  // the frame's place
      PutWord(parts.descriptor, 1 + 2 * (random() % 2), small());
      break;
    case 3:  // interlaced or not
      parts.descriptor[9] ^= 0x40;
      break;
    case 4: {  // the global table's size, its bytes following
      const uint8_t old_flags = head[screen + 10];
      const uint8_t flags = static_cast<uint8_t>(
          random() % 3 == 0 ? old_flags & 0x7F : (old_flags & 0x78) | 0x80 | (random() % 8));
      const size_t table_at = screen + 13;
      const size_t old_bytes = std::min(TableBytes(old_flags), head.size() - table_at);
      head.erase(head.begin() + static_cast<ptrdiff_t>(table_at),
                 head.begin() + static_cast<ptrdiff_t>(table_at + old_bytes));
      Bytes table(TableBytes(flags));
      for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 11);
      head.insert(head.begin() + static_cast<ptrdiff_t>(table_at), table.begin(), table.end());
      head[screen + 10] = flags;
      break;
    }
    case 5:  // the minimum code size, one either way or any
      parts.min_code_size = static_cast<uint8_t>(
          random() % 4 == 0 ? random() % 13 : parts.min_code_size + (random() % 2 ? 1 : -1));
      break;
    default:  // the signature's version
      if (head.size() >= screen + 6) {
        const char* version = random() % 4 ? "87a" : "89a";
        std::memcpy(&head[screen + 3], version, 3);
      }
      break;
  }
}

bool PlainOnly() {
  static const bool plain = [] {
    const char* mode = std::getenv("MODE13_GIF_MUTATOR");
    return mode && std::strcmp(mode, "plain") == 0;
  }();
  return plain;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  Random random{std::mt19937(seed)};
  const unsigned choice = random() % 10;
  std::optional<Parts> parts;
  if (!PlainOnly() && choice < 8) parts = Split(data, size);
  if (!parts) return LLVMFuzzerMutate(data, size, max_size);
  if (choice < 4) {
    // The raster's bytes: a few codes changed, cut short or made longer.
    Bytes& raster = parts->raster;
    if (raster.empty()) raster.push_back(static_cast<uint8_t>(random()));
    const size_t original = raster.size();
    raster.resize(std::max<size_t>(original * 2, 64));
    raster.resize(LLVMFuzzerMutate(raster.data(), original, raster.size()));
  } else if (choice < 6) {
    if (!FreshRaster(*parts, random)) return LLVMFuzzerMutate(data, size, max_size);
  } else {
    ChangeHeader(*parts, random);
  }
  const Bytes out = parts->Join(random);
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
