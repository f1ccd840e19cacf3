#include "gif/decoder.h"

#include <algorithm>
#include <bit>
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

inline void StoreLittleEndian64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  } else {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
  }
}

// The decoder. The table proper lives in the table area as GIF decoders have always kept
// it; beside it the decoder keeps, for each code whose string is known to be intact, the
// string's length, its first byte and its last 1..8 bytes with a link to the code of the
// string before them, so that a string is written out eight bytes per step, back to front,
// straight into the row. Codes whose string cannot be vouched for (corrupt data reaching
// stale or self-referring entries) take the slow road: the prefix walk through the table
// area itself, byte by byte, with its 4,096-value limit. Both roads give the same pixels.
//
// Input bytes are taken into a 64-bit buffer up to seven at a time where no sub-block or
// load boundary is near, which is ahead of what the codes so far have used; the bytes still
// whole in the buffer when the end code arrives are handed back, so the input position,
// and every load, come out exactly as when bytes are taken one by one as codes need them.
class Decoder {
 public:
  void Run(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
           uint16_t height, bool interlaced);

 private:
  // Codes below the free code have their entry made since the last reset (or are roots,
  // or the clear and end codes, which are never vouched for); an entry at or above the
  // free code is left from before and means nothing.
  // For each code two words, kept apart so that the one every code needs stays in the
  // processor's nearest cache:
  // meta: bits 0-11 the length (0: not vouched for; a vouched-for string is at most 4,091
  //   bytes), 12-23 the code whose string is all but the tail, 24-31 the first byte;
  // tail: the last ((len - 1) mod 8) + 1 bytes of the string, in order from the lowest
  //   byte, the bytes above them 0.
  static int Len(uint32_t meta) { return static_cast<int>(meta & 0xFFF); }
  static int Link(uint32_t meta) { return static_cast<int>(meta >> 12 & 0xFFF); }
  static uint8_t First(uint32_t meta) { return static_cast<uint8_t>(meta >> 24); }

  // Input side.
  void Load();
  uint8_t NextDataByte();
  bool TakeByte();
  [[gnu::noinline]] void SlowFill();
  void RestoreInputPosition();
  // Table side.
  void ResetCodeTable();
  [[gnu::noinline]] int SlowString(int code, int old_code, int first);
  static int FastString(const uint32_t* meta_of, const uint64_t* tail_of, int code, uint8_t* out);
  // Output side.
  [[gnu::noinline]] void PutPixels(const uint8_t* pixels, int count);
  [[gnu::noinline]] void FinishRow();

  State* s_ = nullptr;
  uint8_t* in_ = nullptr;
  uint8_t* suffix_ = nullptr;
  uint8_t* prefix_ = nullptr;  // little-endian words

  // Input state, as NextDataByte sees it.
  uint16_t fill_ = 0;
  uint16_t pos_ = 0;
  uint16_t sub_ = 0;
  bool end_ = false;
  int code_width_ = 0;
  // The bit buffer and where the next input byte lies, as the decoding loop keeps them.
  // Bytes in [p_, safe_end_) are data bytes of the current sub-block, none of them the
  // last of its load: they may be taken several at a time. Any other byte goes through
  // NextDataByte. run_start_ is p_ when pos_ and sub_ were last brought up to date.
  const uint8_t* p_ = nullptr;
  const uint8_t* run_start_ = nullptr;
  const uint8_t* safe_end_ = nullptr;
  uint64_t bits_ = 0;
  int count_ = 0;

  // Table state.
  int min_size_ = 0;
  int clear_ = 0;
  int end_code_ = 0;
  int free_ = 0;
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

  // Beside the table; roots are strings of length 1.
  uint32_t meta_[kTableSize];
  uint64_t tail_[kTableSize];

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

// Bytes one at a time, as the codes need them, across a sub-block or load boundary.
void Decoder::SlowFill() {
  // Bits above the count were looked at ahead, not taken.
  bits_ &= (uint64_t{1} << count_) - 1;
  sub_ = static_cast<uint16_t>(sub_ - (p_ - run_start_));
  pos_ = static_cast<uint16_t>(p_ - in_);
  while (count_ < code_width_) {
    uint8_t byte;
    if (sub_ != 0 && pos_ != 0 && pos_ + 1 < fill_) {
      byte = in_[pos_++];
      --sub_;
    } else {
      byte = NextDataByte();
      if (end_) break;
    }
    bits_ |= uint64_t{byte} << count_;
    count_ += 8;
  }
  p_ = run_start_ = in_ + pos_;
  safe_end_ = p_;
  if (pos_ != 0) safe_end_ += std::min<int>(sub_, fill_ - 1 - pos_);
}

void Decoder::RestoreInputPosition() {
  const int unused = pos_ == 0 ? 0 : fill_ - pos_;
  uint16_t error = 0;
  s_->pc.dos.Seek(setup.gif, 1, -unused, &error);
}

void Decoder::ResetCodeTable() {
  clear_ = 1 << min_size_;
  end_code_ = clear_ + 1;
  free_ = clear_ + 2;
  code_width_ = min_size_ + 1;
  limit_ = 1 << code_width_;
}

// Writes the string of a vouched-for code to out[0..len), storing up to 7 bytes past it.
inline int Decoder::FastString(const uint32_t* meta_of, const uint64_t* tail_of, int code,
                               uint8_t* out) {
  uint32_t meta = meta_of[code];
  const int len = Len(meta);
  uint8_t* p = out + len - (((len - 1) & 7) + 1);
  StoreLittleEndian64(p, tail_of[code]);
  while (p != out) {
    code = Link(meta);
    meta = meta_of[code];
    p -= 8;
    StoreLittleEndian64(p, tail_of[code]);
  }
  return len;
}

// The prefix walk through the table area: the string of code (or, for a code not yet in
// the table, of the old code followed by the first byte) into string_, first byte first.
// Its first byte is string_[0].
int Decoder::SlowString(int code, int old_code, int first) {
  int depth = 0;
  int cur = code;
  if (code >= free_) {
    stack_[depth++] = static_cast<uint8_t>(first);
    cur = old_code;
  }
  while (cur >= clear_ && depth < kStackSize - 1) {
    stack_[depth++] = suffix_[cur];
    cur = prefix_[2 * cur] | prefix_[2 * cur + 1] << 8;
  }
  stack_[depth++] = static_cast<uint8_t>(cur);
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
  min_size_ = min_code_size;
  clear_ = 1 << min_size_;
  // A root is its own first byte; the clear and end codes are not vouched for. Entries
  // above them are only ever looked at below the free code, once they have been made.
  for (int code = 0; code < clear_ + 2; ++code) {
    const uint32_t root = static_cast<uint8_t>(code);
    tail_[code] = root;
    meta_[code] = code < clear_ ? 1 | root << 24 : 0;
  }
  free_ = 0;
  ResetCodeTable();

  p_ = run_start_ = safe_end_ = in_;
  bits_ = 0;
  count_ = 0;

  // The loop keeps everything it uses in locals; the members are brought up to date around
  // the calls that use them. out is where the next pixel goes while strings are written
  // straight into the row; room is how many pixels still fit there (0 when none may).
  const uint8_t* p = p_;
  const uint8_t* safe_end = safe_end_;
  uint64_t bits = 0;
  int count = 0;
  int code_width = code_width_;
  uint32_t code_mask = static_cast<uint32_t>(limit_ - 1);
  int free = free_;
  const int clear = clear_;
  uint8_t* out = row_buffer_;
  int room = room_;
  int old_code = 0;
  uint8_t first = 0;
  // The data starts as if after a clear code, whether or not it begins with one: a raster
  // that leaves out its first clear code, or repeats one, decodes as GIF decoders take it.
  bool fresh = true;

  // The code is complete (false when the data ran out first).
  auto fill = [&]() __attribute__((always_inline)) {
    if (count >= code_width) return true;
    if (safe_end - p >= 8) {
      bits |= LoadLittleEndian64(p) << count;
      p += (63 - count) >> 3;
      count |= 56;
      return true;
    }
    p_ = p;
    bits_ = bits;
    count_ = count;
    code_width_ = code_width;
    SlowFill();
    p = p_;
    safe_end = safe_end_;
    bits = bits_;
    count = count_;
    return !end_;
  };
  auto take = [&]() __attribute__((always_inline)) {
    const int code = static_cast<int>(bits & code_mask);
    bits >>= code_width;
    count -= code_width;
    return code;
  };
  // After the row buffer was handed on: where the loop goes on writing.
  auto resume = [&]() {
    room = room_;
    out = room > 0 ? row_buffer_ + col_ : row_buffer_;
  };
  auto put_pixels = [&](const uint8_t* pixels, int n) {
    if (room_ > 0) col_ = static_cast<int>(out - row_buffer_);
    PutPixels(pixels, n);
    resume();
  };
  // A string of len pixels has gone straight into the row.
  auto wrote = [&](int len) __attribute__((always_inline)) {
    out += len;
    room -= len;
    if (room == 0) {
      FinishRow();
      resume();
    }
  };

  for (;;) {
    if (!fill()) break;
    int code = take();
    if (static_cast<unsigned>(code - clear) < 2) {
      if (code != clear) {
        // The end code. Bytes still whole in the bit buffer were taken ahead of need:
        // give them back.
        p -= count >> 3;
        sub_ = static_cast<uint16_t>(sub_ - (p - run_start_));
        pos_ = static_cast<uint16_t>(p - in_);
        break;
      }
      free_ = free;
      ResetCodeTable();
      free = free_;
      code_width = code_width_;
      code_mask = static_cast<uint32_t>(limit_ - 1);
      fresh = true;
      continue;
    }
    if (fresh) {
      // The first code of the data, or the first after a clear, is a pixel whatever its
      // value; no entry is made for it.
      fresh = false;
      old_code = code;
      first = static_cast<uint8_t>(code);
      if (room >= 1) {
        *out = first;
        wrote(1);
      } else {
        const uint8_t pixel = first;
        put_pixels(&pixel, 1);
      }
      continue;
    }

    const int in_code = code;
    if (code < free && Len(meta_[code]) != 0) {
      const uint32_t meta = meta_[code];
      const int len = Len(meta);
      first = First(meta);
      if (len <= room) {
        FastString(meta_, tail_, code, out);
        wrote(len);
      } else if (!done_) {
        put_pixels(string_, FastString(meta_, tail_, code, string_));
      }
    } else if (code >= free && old_code < free && Len(meta_[old_code]) != 0) {
      // Not yet in the table: the old code's string, then the first byte it came after.
      const uint32_t meta = meta_[old_code];
      const uint8_t last = first;
      const int len = Len(meta) + 1;
      first = First(meta);
      if (len <= room) {
        FastString(meta_, tail_, old_code, out);
        out[len - 1] = last;
        wrote(len);
      } else if (!done_) {
        FastString(meta_, tail_, old_code, string_);
        string_[len - 1] = last;
        put_pixels(string_, len);
      }
    } else {
      free_ = free;
      const int len = SlowString(code, old_code, first);
      first = string_[0];
      put_pixels(string_, len);
    }

    if (free < kTableSize) {
      // The new entry: the old code's string followed by this string's first byte.
      suffix_[free] = first;
      const uint8_t prefix_word[2] = {static_cast<uint8_t>(old_code),
                                      static_cast<uint8_t>(old_code >> 8)};
      std::memcpy(prefix_ + 2 * free, prefix_word, 2);
      const uint32_t meta = old_code < free ? meta_[old_code] : 0;
      const int len = Len(meta);
      if (len == 0) {
        meta_[free] = 0;
      } else {
        // Entries made since the last reset are not changed before the next, so a string
        // built on a vouched-for one is vouched for too.
        // The old string's tail has len mod 8 bytes, or is full.
        if (const int tail = len & 7; tail != 0) {
          tail_[free] = tail_[old_code] | uint64_t{first} << (8 * tail);
          meta_[free] = meta + 1;
        } else {
          tail_[free] = first;
          meta_[free] = ((meta + 1) & ~uint32_t{0xFFF000}) | static_cast<uint32_t>(old_code) << 12;
        }
      }
      ++free;
      if (static_cast<uint32_t>(free) > code_mask && code_width < kMaxCodeWidth) {
        ++code_width;
        code_mask = code_mask << 1 | 1;
      }
    }
    old_code = in_code;
  }
  code_width_ = code_width;
  free_ = free;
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
    // The file ended inside the descriptor.
    if (e.code() != error_code::kIllegalFunctionCall) throw;
  }
}

void DecodeRaster(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                  uint16_t height, bool interlaced) {
  decoder.Run(s, min_code_size, left, top, width, height, interlaced);
}

}  // namespace mode13
