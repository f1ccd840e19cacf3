// SPDX-License-Identifier: GPL-3.0-or-later
// The raster decoder written out step by step, one byte, one code and one pixel at a time,
// with no shortcuts: the yardstick the fast decoder is held against (same machine calls,
// same file contents, same table contents afterwards).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/state.h"

namespace mode13::reference {

struct Raster {
  uint16_t output = 0;  // TEMP.RAW's handle
  BufferAddress table;  // PictureBuffer
  BufferAddress input;  // WorkBuffer
  uint16_t gif = 0;     // GifFile's handle
  int min_code_size = 0;
  uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
};

class StepDecoder {
 public:
  StepDecoder(State& s, const Raster& r) : s_(s), r_(r) {}

  void DecodeRaster() {
    col_ = row_ = pass_ = 0;
    if (r_.min_code_size < 2 || r_.min_code_size > 8) return;
    if (r_.width == 0 || r_.height == 0) return;
    bits_ = 0;
    bit_count_ = 0;
    depth_ = 0;
    sub_ = 0;
    end_ = false;
    fill_ = pos_ = 0;
    done_ = false;
    ResetCodeTable();
    // The first code of the data, and the first after a clear code, is a pixel whatever its
    // value; a clear code right after a clear only resets again, and the end code ends.
    // Once the last row is finished nothing else reaches the work file.
    bool fresh = true;
    for (;;) {
      int code = NextCode();
      if (end_ || code == end_code_) break;
      if (code == clear_) {
        ResetCodeTable();
        fresh = true;
        continue;
      }
      // Every row is finished: the codes are read on to the end code, past clear codes,
      // and any other code ends decoding without being decoded.
      if (done_) break;
      if (fresh) {
        fresh = false;
        old_code_ = code;
        first_ = static_cast<uint8_t>(code);
        PutPixel(first_);
        continue;
      }
      const int in_code = code;
      int cur = code;
      if (code >= free_) {
        Push(first_);
        cur = old_code_;
      }
      while (cur >= clear_ && depth_ < 4095) {
        Push(Suffix(cur));
        cur = Prefix(cur);
      }
      first_ = static_cast<uint8_t>(cur);
      Push(first_);
      while (depth_ > 0) PutPixel(stack_[--depth_]);
      if (free_ < 4096) AddTableEntry();
      old_code_ = in_code;
      if (free_ >= limit_ && code_width_ < 12) {
        ++code_width_;
        limit_ <<= 1;
      }
    }
    RestoreInputPosition();
  }

 private:
  uint8_t* Table() { return Far(s_, r_.table); }
  uint8_t* Input() { return Far(s_, r_.input); }
  uint8_t Suffix(int code) { return Table()[code]; }
  int Prefix(int code) { return Table()[4096 + 2 * code] | Table()[4096 + 2 * code + 1] << 8; }
  void Push(uint8_t v) { stack_[depth_++] = v; }

  void ResetCodeTable() {
    clear_ = 1 << r_.min_code_size;
    end_code_ = clear_ + 1;
    free_ = clear_ + 2;
    code_width_ = r_.min_code_size + 1;
    limit_ = 1 << code_width_;
  }

  void AddTableEntry() {
    Table()[free_] = first_;
    Table()[4096 + 2 * free_] = static_cast<uint8_t>(old_code_);
    Table()[4096 + 2 * free_ + 1] = static_cast<uint8_t>(old_code_ >> 8);
    ++free_;
  }

  int NextCode() {
    while (bit_count_ < code_width_ && !end_) {
      uint8_t b = NextDataByte();
      if (end_) break;
      bits_ |= static_cast<uint32_t>(b) << bit_count_;
      bit_count_ += 8;
    }
    int code = static_cast<int>(bits_ & ((1u << code_width_) - 1));
    bits_ >>= code_width_;
    bit_count_ -= code_width_;
    return code;
  }

  void Load() {
    uint16_t error;
    fill_ = s_.pc.dos.Read(r_.gif, Input(), 0xF000, &error);
    if (fill_ == 0) end_ = true;
  }

  // Takes the byte at the read position; false when that byte ended the data.
  bool Take() {
    ++pos_;
    if (pos_ < fill_) return true;
    if (fill_ == 0xF000) {
      pos_ = 0;
      return true;
    }
    end_ = true;
    return false;
  }

  uint8_t NextDataByte() {
    if (pos_ == 0) {
      Load();
      if (end_) return 0;
    }
    if (sub_ == 0) {
      uint8_t n = Input()[pos_];
      if (n == 0) {
        end_ = true;
        return 0;
      }
      sub_ = n;
      if (!Take()) return 0;
      if (pos_ == 0) {
        Load();
        if (end_) return 0;
      }
    }
    uint8_t b = Input()[pos_];
    --sub_;
    if (!Take()) return 0;
    return b;
  }

  void PutPixel(uint8_t v) {
    if (done_) return;
    if (col_ < 2048) row_buffer_[col_] = v;
    ++col_;
    if (col_ < r_.width) return;
    const uint32_t screen_row = uint32_t{r_.top} + static_cast<uint32_t>(row_);
    uint32_t visible = 0;
    if (r_.left < s_.ImageWidth) visible = std::min<uint32_t>(r_.width, s_.ImageWidth - r_.left);
    visible = std::min<uint32_t>(visible, 2048);
    if (screen_row < s_.ImageHeight && visible > 0) {
      uint16_t error;
      s_.pc.dos.Seek(r_.output, 0,
                     static_cast<int32_t>(screen_row * uint32_t{s_.ImageWidth} + r_.left), &error);
      s_.pc.dos.Write(r_.output, row_buffer_.data(), static_cast<uint16_t>(visible), &error);
    }
    col_ = 0;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    if (!r_.interlaced) {
      ++row_;
    } else {
      row_ += kStep[pass_];
      while (row_ >= r_.height && pass_ < 3) {
        ++pass_;
        row_ = kStart[pass_];
      }
    }
    if (row_ >= r_.height) done_ = true;
  }

  void RestoreInputPosition() {
    int unused = pos_ == 0 ? 0 : fill_ - pos_;
    uint16_t error;
    s_.pc.dos.Seek(r_.gif, 1, -unused, &error);
  }

  State& s_;
  Raster r_;
  uint32_t bits_ = 0;
  int bit_count_ = 0;
  int clear_ = 0, end_code_ = 0, free_ = 0, code_width_ = 0, limit_ = 0;
  int old_code_ = 0;
  uint8_t first_ = 0;
  std::array<uint8_t, 4096> stack_{};
  int depth_ = 0;
  uint16_t fill_ = 0, pos_ = 0, sub_ = 0;
  bool end_ = false;
  std::array<uint8_t, 2048> row_buffer_{};
  int col_ = 0, row_ = 0, pass_ = 0;
  bool done_ = false;
};

}  // namespace mode13::reference
