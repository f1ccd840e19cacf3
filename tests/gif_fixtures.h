// Small GIF87a files made on the spot (a plain LZW encoder and a code packer for hand-made
// rasters), and a stand-in PC in a fresh directory with the GIF open as GifFile.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "app/state.h"
#include "frontend/scripted.h"
#include "gif/gifheader.h"
#include "machine/machine.h"

namespace mode13::giftest {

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

// A fresh directory to work in, current while the object lives.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string templ = (std::filesystem::temp_directory_path() / "mode13-gif-XXXXXX").string();
    path_ = mkdtemp(templ.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A stand-in PC with its work buffers, working in a scratch directory. A new machine's
// memory is all zeros, as start-up leaves the buffers.
struct GifPc {
  GifPc() : machine(fe, std::make_unique<VirtualClock>()), s(machine) {
    ObtainBuffers(s);
    PublishBufferAddresses(s);
  }

  // Writes the file as "in.gif" and opens it as GifFile.
  void Open(const Bytes& gif) {
    WriteFile("in.gif", gif);
    s.pc.files.OpenRead(kGifFile, "in.gif");
  }
  // The header as the run reads it; its message.
  std::string Header() {
    return ReadGifHeader(s, s.ImageWidth, s.ImageHeight, s.ColourCount, s.PaletteBuffer);
  }
  // Ready for another file, as if new: files closed, buffers and directory emptied.
  void Reuse() {
    s.pc.files.CloseAll();
    s.pc.dos.CloseAll();
    std::memset(Far(s, s.WorkBuffer), 0, kWorkBufferBytes);
    std::memset(Table(), 0, kPictureBufferBytes);
    std::memset(Palette(), 0, kPaletteBufferBytes);
    s.ImageWidth = s.ImageHeight = s.ColourCount = 0;
    s.MessageText.clear();
    std::filesystem::current_path(dir.path());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }
  uint8_t* Palette() { return Far(s, s.PaletteBuffer); }
  uint8_t* Table() { return Far(s, s.PictureBuffer); }
  Bytes TempRaw() { return ReadFile(dir.path() / "temp.raw"); }

  ScratchDir dir;
  ScriptedFrontend fe;
  Machine machine;
  State s;
};

}  // namespace mode13::giftest
