// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/raster_input.h"

#include <algorithm>

namespace mode13 {

namespace {

constexpr uint16_t kLoadSize = 0xF000;  // 61,440 bytes per DOS read

}  // namespace

void RasterInput::Start(Dos& dos, uint16_t gif_handle, uint8_t* buffer) {
  dos_ = &dos;
  gif_ = gif_handle;
  buffer_ = buffer;
  fill_ = pos_ = sub_ = 0;
  end_ = false;
  run_start_ = buffer;
}

void RasterInput::Load() {
  uint16_t error = 0;
  fill_ = dos_->Read(gif_, buffer_, kLoadSize, &error);
  if (fill_ == 0) end_ = true;
}

// The byte at pos_ has been taken. False when that ended the data.
bool RasterInput::TakeByte() {
  if (++pos_ != fill_) return true;
  if (fill_ == kLoadSize) {
    pos_ = 0;  // the next byte comes from a fresh load
    return true;
  }
  // A short load: the file has ended; its last byte is not raster data.
  end_ = true;
  return false;
}

uint8_t RasterInput::NextDataByte() {
  if (pos_ == 0) {
    Load();
    if (end_) return 0;
  }
  if (sub_ == 0) {
    const uint8_t length = buffer_[pos_];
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
  const uint8_t byte = buffer_[pos_];
  --sub_;
  if (!TakeByte()) return 0;
  return byte;
}

void RasterInput::Sync(const BitBuffer& b) {
  sub_ = static_cast<uint16_t>(sub_ - (b.p - run_start_));
  pos_ = static_cast<uint16_t>(b.p - buffer_);
}

RasterInput::Refilled RasterInput::RefillBytes(const uint8_t* p, uint64_t bits, int count,
                                               int width) {
  // Bits above the count were looked at ahead, not taken.
  BitBuffer b{p, p, bits & ((uint64_t{1} << count) - 1), count};
  Sync(b);
  while (b.count < width) {
    uint8_t byte;
    if (sub_ != 0 && pos_ != 0 && pos_ + 1 < fill_) {
      byte = buffer_[pos_++];
      --sub_;
    } else {
      byte = NextDataByte();
      if (end_) break;
    }
    b.bits |= uint64_t{byte} << b.count;
    b.count += 8;
  }
  b.p = run_start_ = buffer_ + pos_;
  fast_end_ = FastEnd(b.p, pos_ == 0 ? 0 : std::min<int>(sub_, fill_ - 1 - pos_));
  count_ = b.count;
  return {b.p, b.bits};
}

void RasterInput::GiveBack(BitBuffer b) {
  b.p -= b.count >> 3;
  Sync(b);
}

void RasterInput::RestorePosition() {
  const int unused = pos_ == 0 ? 0 : fill_ - pos_;
  uint16_t error = 0;
  dos_->Seek(gif_, 1, -unused, &error);
}

}  // namespace mode13
