// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/raster_rows.h"

#include <algorithm>
#include <cstring>

namespace mode13 {

namespace {

constexpr int kRowLimit = 2048;  // the widest screen the converter accepts
// Rows are gathered up to about this many bytes (at least one row) before they are
// handed over: few enough to stay in the processor's nearest cache beside the table.
constexpr int kBatchBytes = 8192;
// The widest row a descriptor can give.
constexpr int kMaxRow = 0xFFFF;
// Room for a batch of rows (or one row), after the window and the row being decoded.
constexpr int kRun = std::max(kBatchBytes, kMaxRow);
// The buffer: several windows' worth beyond the least it needs, so that the window moves
// to the front seldom.
constexpr size_t kBufferBytes = size_t{4} * RasterRows::kWindow + kRun + RasterRows::kSlack;

constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

RasterRows::RasterRows() : buffer_(new uint8_t[kBufferBytes]) {}

uint8_t* RasterRows::end() const { return buffer_.get() + kBufferBytes; }

RasterRows::Span RasterRows::Start(Machine& pc, uint16_t output, const Placement& placement) {
  pc_ = &pc;
  output_ = output;
  at_ = placement;
  visible_ = at_.left < at_.screen_width
                 ? static_cast<int>(std::min<uint32_t>(at_.width, at_.screen_width - at_.left))
                 : 0;
  visible_ = std::min(visible_, kRowLimit);
  row_ = pass_ = 0;
  rows_left_ = at_.height;
  row_start_ = buffer_.get();
  dropped_ = 0;
  return NextBatch(buffer_.get());
}

RasterRows::Span RasterRows::NextBatch(uint8_t* out) {
  uint8_t* const start = buffer_.get();
  // Once every row is done, everything from here on is dropped, and no position is held.
  if (rows_left_ == 0) return {start, start, reinterpret_cast<uintptr_t>(start), UINT32_MAX};
  batch_rows_ = std::min(rows_left_, std::max(1, kBatchBytes / at_.width));
  uint8_t* limit = row_start_ + batch_rows_ * at_.width;
  if (end() - limit < kSlack) {
    // The window (or the row being decoded, if it reaches further back) moves to the front.
    uint8_t* const keep =
        std::min(row_start_, out - start > kWindow ? out - kWindow : start);
    const auto moved = static_cast<uint32_t>(keep - start);
    std::memmove(start, keep, static_cast<size_t>(out - keep));
    dropped_ += moved;
    row_start_ -= moved;
    out -= moved;
    limit -= moved;
  }
  return {out, limit, reinterpret_cast<uintptr_t>(start) - dropped_, dropped_};
}

RasterRows::Span RasterRows::Flush(uint8_t* out) {
  while (rows_left_ > 0 && out - row_start_ >= at_.width) {
    FinishRow(row_start_);
    row_start_ += at_.width;
  }
  return NextBatch(out);
}

void RasterRows::FinishRow(const uint8_t* row) {
  const uint32_t screen_row = at_.top + static_cast<uint32_t>(row_);
  if (screen_row < at_.screen_height && visible_ > 0) {
    uint16_t error = 0;
    const uint32_t offset = screen_row * at_.screen_width + at_.left;
    pc_->dos.Seek(output_, 0, static_cast<int32_t>(offset), &error);
    pc_->dos.Write(output_, row, static_cast<uint16_t>(visible_), &error);
  }
  if (!at_.interlaced) {
    ++row_;
  } else {
    row_ += kPassStep[pass_];
    while (row_ >= at_.height && pass_ < 3) {
      ++pass_;
      row_ = kPassStart[pass_];
    }
  }
  --rows_left_;
  pc_->Working();
}

}  // namespace mode13
