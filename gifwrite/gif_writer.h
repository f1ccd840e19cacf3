// SPDX-License-Identifier: GPL-3.0-or-later
// A small GIF87a writer: the file's blocks built byte by byte, a code packer for hand-made
// rasters and a plain LZW encoder. The sample picture, the tests and the benchmarks make
// their GIF files with it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace mode13::gifwrite {

using Bytes = std::string;

inline Bytes Word(unsigned v) {
  return Bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// "GIF87a", the screen descriptor and, when flags bit 7 is set, a table of
// 2^((flags & 7) + 1) entries with entry i = (i, 2i, 255 - i).
inline Bytes Header(unsigned width, unsigned height, unsigned flags = 0x87) {
  Bytes b = "GIF87a" + Word(width) + Word(height);
  b += static_cast<char>(flags);
  b += '\0';
  b += '\0';
  if (flags & 0x80) {
    for (int i = 0; i < (2 << (flags & 7)); ++i) {
      b += static_cast<char>(i);
      b += static_cast<char>(2 * i);
      b += static_cast<char>(255 - i);
    }
  }
  return b;
}

inline Bytes Descriptor(unsigned left, unsigned top, unsigned width, unsigned height,
                        unsigned flags = 0) {
  return "," + Word(left) + Word(top) + Word(width) + Word(height) + static_cast<char>(flags);
}

// Cut into sub-blocks of at most `block` bytes, with the terminating 0 length byte.
inline Bytes Subblocks(const Bytes& data, size_t block = 255) {
  Bytes b;
  for (size_t i = 0; i < data.size(); i += block) {
    size_t n = std::min(block, data.size() - i);
    b += static_cast<char>(n);
    b += data.substr(i, n);
  }
  return b + '\0';
}

// Codes of given widths packed least significant bit first, as GIF packs them.
inline Bytes PackCodes(const std::vector<std::pair<int, int>>& width_and_code) {
  Bytes b;
  uint32_t bits = 0;
  int count = 0;
  for (auto [width, code] : width_and_code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      b += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) b += static_cast<char>(bits & 0xFF);
  return b;
}

// Codes with the widths a decoder reads them at: min + 1 bits after a clear, one more each
// time the table reaches the next power of two. Packed as they come.
class CodeWriter {
 public:
  explicit CodeWriter(int min_code_size) : min_(min_code_size) { Reset(); }
  int clear() const { return 1 << min_; }
  int end() const { return clear() + 1; }
  int free() const { return free_; }
  int width() const { return width_; }
  void Put(int code) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width_;
    while (count_ >= 8) {
      data_ += static_cast<char>(bits_ & 0xFF);
      bits_ >>= 8;
      count_ -= 8;
    }
    if (code == clear()) {
      Reset();
      return;
    }
    if (after_clear_) {
      after_clear_ = false;
      return;
    }
    if (free_ < 4096) ++free_;
    if (free_ >= (1 << width_) && width_ < 12) ++width_;
  }
  Bytes Data() const {
    Bytes b = data_;
    if (count_ > 0) b += static_cast<char>(bits_ & 0xFF);
    return b;
  }

 private:
  void Reset() {
    free_ = clear() + 2;
    width_ = min_ + 1;
    after_clear_ = true;
  }
  int min_;
  int free_ = 0;
  int width_ = 0;
  bool after_clear_ = true;
  uint64_t bits_ = 0;
  int count_ = 0;
  Bytes data_;
};

// A plain LZW encoder: clear first, a clear again whenever the table is full, end code
// last. pixel(i) gives pixel i of count.
template <typename Pixel>
Bytes LzwEncode(size_t count, int min_code_size, Pixel pixel) {
  CodeWriter out(min_code_size);
  const int clear = out.clear();
  // next[code * 256 + byte]: the code for that string followed by the byte, 0 for none.
  std::vector<uint16_t> next(4096 * 256, 0);
  std::vector<uint32_t> made;
  int free = clear + 2;
  out.Put(clear);
  if (count > 0) {
    int w = pixel(0);
    for (size_t i = 1; i < count; ++i) {
      const int c = pixel(i);
      const uint32_t slot = static_cast<uint32_t>(w) * 256 + c;
      if (next[slot] != 0) {
        w = next[slot];
        continue;
      }
      out.Put(w);
      next[slot] = static_cast<uint16_t>(free++);
      made.push_back(slot);
      if (free == 4096) {
        out.Put(clear);
        for (uint32_t m : made) next[m] = 0;
        made.clear();
        free = clear + 2;
      }
      w = c;
    }
    out.Put(w);
  }
  out.Put(out.end());
  return out.Data();
}

inline Bytes LzwEncode(const std::vector<uint8_t>& pixels, int min_code_size) {
  return LzwEncode(pixels.size(), min_code_size, [&](size_t i) { return pixels[i]; });
}

// A whole single-image GIF87a file.
inline Bytes MakeGif(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                     int min_code_size = 8, unsigned descriptor_flags = 0) {
  return Header(width, height, 0x80 | (min_code_size - 1)) +
         Descriptor(0, 0, width, height, descriptor_flags) + static_cast<char>(min_code_size) +
         Subblocks(LzwEncode(pixels, min_code_size)) + ";";
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mode13::gifwrite
