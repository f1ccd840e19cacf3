#include "gif/decoder.h"

#include <algorithm>
#include <cstring>

#include "gif/gifheader.h"
#include "machine/errors.h"

namespace mode13 {

namespace {

constexpr uint16_t kLoadSize = 0xF000;  // 61,440 bytes of WorkBuffer per DOS read
constexpr int kRowBufferSize = 2048;    // the widest screen the converter accepts
constexpr int kTableSize = 4096;        // codes are at most 12 bits
constexpr int kPrefixOffset = 4096;     // prefix words follow the 4,096 suffix bytes
constexpr int kMaxCodeWidth = 12;
constexpr int kStackSize = 4096;  // values one code may stack
// Room past a string for the decoder's 8-byte stores.
constexpr int kSlack = 8;

constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

constexpr char kBadSeparator[] = "Bad GIF separator !";

// Set-up values; they stay in force until they are set again.
struct Setup {
  uint16_t output = 0;
  BufferAddress table;
  BufferAddress input;
  uint16_t gif = 0;
};
Setup setup;

// The decoder. The table proper lives in the table area as GIF decoders have always kept
// it; beside it the decoder keeps, for each code whose string is known to be intact, the
// string's length, its first byte and its last 1..8 bytes with a link to the code of the
// string before them, so that a string is written out eight bytes per step, back to front,
// straight into the row. Codes whose string cannot be vouched for (corrupt data reaching
// stale or self-referring entries) take the slow road: the prefix walk through the table
// area itself, byte by byte, with its 4,096-value limit. Both roads give the same pixels.
class Decoder {
 public:
  void Run(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
           uint16_t height, bool interlaced);

 private:
  // Input side.
  void Load();
  uint8_t NextDataByte();
  bool TakeByte();
  void RestoreInputPosition();
  // Table side.
  void ResetCodeTable();
  void AddTableEntry(int old_code, uint8_t first);
  int SlowString(int code, int old_code, uint8_t& first);
  int FastString(int code, uint8_t* out) const;
  // Output side.
  void PutPixels(const uint8_t* pixels, int count);
  void FinishRow();

  State* s_ = nullptr;
  uint8_t* in_ = nullptr;
  uint8_t* suffix_ = nullptr;
  uint8_t* prefix_ = nullptr;  // little-endian words

  // Input state.
  uint16_t fill_ = 0;
  uint16_t pos_ = 0;
  uint16_t sub_ = 0;
  bool end_ = false;

  // Table state.
  int min_size_ = 0;
  int clear_ = 0;
  int end_code_ = 0;
  int free_ = 0;
  int code_width_ = 0;
  int limit_ = 0;

  // Output state.
  int width_ = 0;   // descriptor row length
  int height_ = 0;  // descriptor rows
  int col_ = 0;
  int row_ = 0;
  int pass_ = 0;
  bool interlaced_ = false;
  bool done_ = false;  // the last row has been finished
  uint32_t screen_width_ = 0;
  uint32_t screen_height_ = 0;
  uint32_t left_ = 0;
  uint32_t top_ = 0;
  int visible_ = 0;  // columns of a row that are written
  // The longest string that may be written straight into the row at col_ (0: none).
  int room_ = 0;

  // Beside the table: 0 in len_ marks a code whose string is not vouched for.
  uint16_t len_[kTableSize];
  uint8_t first_[kTableSize];
  uint16_t link_[kTableSize];
  alignas(8) uint8_t tail_[kTableSize][8];

  alignas(8) uint8_t row_buffer_[kRowBufferSize + kSlack];
  uint8_t stack_[kStackSize];
  alignas(8) uint8_t string_[kStackSize + kSlack];
};

Decoder decoder;

void Decoder::Load() {
  uint16_t error = 0;
  fill_ = s_->pc.dos.Read(setup.gif, in_, kLoadSize, &error);
  if (fill_ == 0) end_ = true;
}

// The byte at pos_ has been taken. False when that ended the data.
bool Decoder::TakeByte() {
  if (++pos_ != fill_) return true;
  if (fill_ == kLoadSize) {
    pos_ = 0;  // the next byte comes from a fresh load
    return true;
  }
  // A short load: the file has ended; its last byte is not raster data.
  end_ = true;
  return false;
}

uint8_t Decoder::NextDataByte() {
  if (pos_ == 0) {
    Load();
    if (end_) return 0;
  }
  if (sub_ == 0) {
    const uint8_t length = in_[pos_];
    if (length == 0) {
      end_ = true;  // the terminator stays unread
      return 0;
    }
    sub_ = length;
    if (!TakeByte()) return 0;
    if (pos_ == 0) {
      Load();
      if (end_) return 0;
    }
  }
  const uint8_t byte = in_[pos_];
  --sub_;
  if (!TakeByte()) return 0;
  return byte;
}

void Decoder::RestoreInputPosition() {
  const int unused = pos_ == 0 ? 0 : fill_ - pos_;
  uint16_t error = 0;
  s_->pc.dos.Seek(setup.gif, 1, -unused, &error);
}

void Decoder::ResetCodeTable() {
  // Strings built since the last reset are no longer vouched for.
  if (free_ > clear_ + 2) {
    std::memset(len_ + clear_ + 2, 0, sizeof(len_[0]) * (free_ - clear_ - 2));
  }
  clear_ = 1 << min_size_;
  end_code_ = clear_ + 1;
  free_ = clear_ + 2;
  code_width_ = min_size_ + 1;
  limit_ = 1 << code_width_;
}

void Decoder::AddTableEntry(int old_code, uint8_t first) {
  const int code = free_;
  suffix_[code] = first;
  prefix_[2 * code] = static_cast<uint8_t>(old_code);
  prefix_[2 * code + 1] = static_cast<uint8_t>(old_code >> 8);
  if (old_code < clear_) {
    len_[code] = 2;
    first_[code] = static_cast<uint8_t>(old_code);
    tail_[code][0] = static_cast<uint8_t>(old_code);
    tail_[code][1] = first;
  } else if (const int len = len_[old_code]; len != 0) {
    // Entries made since the last reset are never changed before the next, so a string
    // built on a vouched-for one is vouched for too.
    const int tail = ((len - 1) & 7) + 1;
    if (tail < 8) {
      std::memcpy(tail_[code], tail_[old_code], 8);
      tail_[code][tail] = first;
      link_[code] = link_[old_code];
    } else {
      tail_[code][0] = first;
      link_[code] = static_cast<uint16_t>(old_code);
    }
    len_[code] = static_cast<uint16_t>(len + 1);
    first_[code] = first_[old_code];
  } else {
    len_[code] = 0;
  }
  ++free_;
}

// Writes the string of a vouched-for code to out[0..len), storing up to 7 bytes past it.
int Decoder::FastString(int code, uint8_t* out) const {
  const int len = len_[code];
  uint8_t* p = out + len - (((len - 1) & 7) + 1);
  std::memcpy(p, tail_[code], 8);
  code = link_[code];
  while (p != out) {
    p -= 8;
    std::memcpy(p, tail_[code], 8);
    code = link_[code];
  }
  return len;
}

// The prefix walk through the table area: the string of code (or, for a code not yet in
// the table, of the old code followed by the first byte) into string_, first byte first.
int Decoder::SlowString(int code, int old_code, uint8_t& first) {
  int depth = 0;
  int cur = code;
  if (code >= free_) {
    stack_[depth++] = first;
    cur = old_code;
  }
  while (cur >= clear_ && depth < kStackSize - 1) {
    stack_[depth++] = suffix_[cur];
    cur = prefix_[2 * cur] | prefix_[2 * cur + 1] << 8;
  }
  first = static_cast<uint8_t>(cur);
  stack_[depth++] = first;
  for (int i = 0; i < depth; ++i) string_[i] = stack_[depth - 1 - i];
  return depth;
}

void Decoder::PutPixels(const uint8_t* pixels, int count) {
  while (count > 0 && !done_) {
    const int n = std::min(count, width_ - col_);
    if (col_ < kRowBufferSize) {
      std::memcpy(row_buffer_ + col_, pixels, std::min(n, kRowBufferSize - col_));
    }
    col_ += n;
    pixels += n;
    count -= n;
    if (col_ == width_) FinishRow();
  }
  room_ = done_ || width_ > kRowBufferSize ? 0 : width_ - col_;
}

void Decoder::FinishRow() {
  const uint32_t screen_row = top_ + static_cast<uint32_t>(row_);
  if (screen_row < screen_height_ && visible_ > 0) {
    uint16_t error = 0;
    const uint32_t offset = screen_row * screen_width_ + left_;
    s_->pc.dos.Seek(setup.output, 0, static_cast<int32_t>(offset), &error);
    s_->pc.dos.Write(setup.output, row_buffer_, static_cast<uint16_t>(visible_), &error);
  }
  col_ = 0;
  if (!interlaced_) {
    ++row_;
  } else {
    row_ += kPassStep[pass_];
    while (row_ >= height_ && pass_ < 3) {
      ++pass_;
      row_ = kPassStart[pass_];
    }
  }
  if (row_ >= height_) done_ = true;
  room_ = done_ || width_ > kRowBufferSize ? 0 : width_;
  s_->pc.Working();
}

void Decoder::Run(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                  uint16_t height, bool interlaced) {
  s_ = &s;
  col_ = row_ = pass_ = 0;
  if (min_code_size < 2 || min_code_size > 8) return;
  if (width == 0 || height == 0) return;

  in_ = Far(s, setup.input);
  suffix_ = Far(s, setup.table);
  prefix_ = suffix_ + kPrefixOffset;
  width_ = width;
  height_ = height;
  interlaced_ = interlaced;
  done_ = false;
  screen_width_ = s.ImageWidth;
  screen_height_ = s.ImageHeight;
  left_ = left;
  top_ = top;
  visible_ = left_ < screen_width_
                 ? static_cast<int>(std::min<uint32_t>(width, screen_width_ - left_))
                 : 0;
  visible_ = std::min(visible_, kRowBufferSize);
  room_ = width_ > kRowBufferSize ? 0 : width_;

  // The input buffer starts empty.
  fill_ = pos_ = 0;
  sub_ = 0;
  end_ = false;
  std::memset(len_, 0, sizeof(len_));
  min_size_ = min_code_size;
  free_ = 0;
  ResetCodeTable();

  uint32_t bits = 0;
  int bit_count = 0;
  int old_code = 0;
  uint8_t first = 0;

  // The hot input path: a data byte inside the current sub-block that is not the last of
  // its load. Everything else goes through NextDataByte.
  auto next_code = [&]() -> int {
    while (bit_count < code_width_) {
      uint8_t byte;
      if (sub_ != 0 && pos_ != 0 && pos_ + 1 < fill_) {
        byte = in_[pos_++];
        --sub_;
      } else {
        byte = NextDataByte();
        if (end_) return 0;
      }
      bits |= static_cast<uint32_t>(byte) << bit_count;
      bit_count += 8;
    }
    const int code = static_cast<int>(bits & ((1u << code_width_) - 1));
    bits >>= code_width_;
    bit_count -= code_width_;
    return code;
  };

  for (;;) {
    int code = next_code();
    if (end_ || code == end_code_) break;

    if (code == clear_) {
      ResetCodeTable();
      code = next_code();
      if (end_) break;
      // The code after a clear is a pixel, whatever its value; no entry is made for it.
      old_code = code;
      first = static_cast<uint8_t>(code);
      if (room_ >= 1) {
        row_buffer_[col_] = first;
        if (++col_ == width_)
          FinishRow();
        else
          --room_;
      } else {
        PutPixels(&first, 1);
      }
      continue;
    }

    const int in_code = code;
    if (code < clear_) {
      first = static_cast<uint8_t>(code);
      if (room_ >= 1) {
        row_buffer_[col_] = first;
        if (++col_ == width_)
          FinishRow();
        else
          --room_;
      } else {
        PutPixels(&first, 1);
      }
    } else if (code < free_ && len_[code] != 0) {
      first = first_[code];
      const int len = len_[code];
      if (len <= room_) {
        FastString(code, row_buffer_ + col_);
        col_ += len;
        room_ -= len;
        if (col_ == width_) FinishRow();
      } else if (!done_) {
        PutPixels(string_, FastString(code, string_));
      }
    } else if (code >= free_ && (old_code < clear_ || len_[old_code] != 0)) {
      // Not yet in the table: the old code's string and then its own first byte.
      const uint8_t last = first;
      int len;
      if (old_code < clear_) {
        first = static_cast<uint8_t>(old_code);
        len = 2;
        if (len <= room_) {
          row_buffer_[col_] = first;
          row_buffer_[col_ + 1] = last;
        }
      } else {
        first = first_[old_code];
        len = len_[old_code] + 1;
        if (len <= room_) {
          FastString(old_code, row_buffer_ + col_);
          row_buffer_[col_ + len - 1] = last;
        }
      }
      if (len <= room_) {
        col_ += len;
        room_ -= len;
        if (col_ == width_) FinishRow();
      } else if (!done_) {
        if (old_code < clear_) {
          string_[0] = first;
        } else {
          FastString(old_code, string_);
        }
        string_[len - 1] = last;
        PutPixels(string_, len);
      }
    } else {
      PutPixels(string_, SlowString(code, old_code, first));
    }

    if (free_ < kTableSize) AddTableEntry(old_code, first);
    old_code = in_code;
    if (free_ >= limit_ && code_width_ < kMaxCodeWidth) {
      ++code_width_;
      limit_ <<= 1;
    }
  }
  RestoreInputPosition();
}

// Skips to the image separator; false when the file ends first.
bool FindImageSeparator(State& s) {
  for (;;) {
    if (s.pc.files.Eof(kGifFile)) return false;
    if (s.pc.files.Read(kGifFile, 1) == ",") return true;
  }
}

struct Descriptor {
  uint16_t left, top, width, height;
  uint8_t flags;
};

// The descriptor fields and, when the flags announce one, the local colour table.
Descriptor ReadDescriptor(State& s) {
  Descriptor d;
  d.left = ReadGifNumber(s, 2);
  d.top = ReadGifNumber(s, 2);
  d.width = ReadGifNumber(s, 2);
  d.height = ReadGifNumber(s, 2);
  d.flags = static_cast<uint8_t>(ReadGifNumber(s, 1));
  if (d.flags & 0x80) ReadColourTable(s, 1 << ((d.flags & 7) + 1), s.PaletteBuffer);
  return d;
}

}  // namespace

void SetDecoderOutput(State&, int16_t& handle) {
  setup.output = static_cast<uint16_t>(handle);
}

void SetDecoderInput(State&, const BufferAddress& table, const BufferAddress& input,
                     int16_t& gif_handle) {
  setup.table = table;
  setup.input = input;
  setup.gif = static_cast<uint16_t>(gif_handle);
}

void ReadImageAndDecode(State& s, std::string& message) {
  if (!FindImageSeparator(s)) {
    message = kBadSeparator;
    return;
  }
  const Descriptor d = ReadDescriptor(s);
  const int min_code_size = ReadGifNumber(s, 1);
  DecodeRaster(s, min_code_size, d.left, d.top, d.width, d.height, (d.flags & 0x40) != 0);
}

void LoadImagePalette(State& s) {
  try {
    if (FindImageSeparator(s)) ReadDescriptor(s);
  } catch (const RuntimeError& e) {
    constexpr int kIllegalFunctionCall = 5;  // the file ended inside the descriptor
    if (e.code() != kIllegalFunctionCall) throw;
  }
}

void DecodeRaster(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                  uint16_t height, bool interlaced) {
  decoder.Run(s, min_code_size, left, top, width, height, interlaced);
}

}  // namespace mode13
