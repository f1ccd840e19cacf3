// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder's output: decoded pixels gathered into rows, the rows placed on the logical
// screen in interlace order, and each finished row written to the work file with one seek
// and one write, followed by one chance for the front-end to show the screen.
//
// Strings are written straight into a buffer of several rows, so that the decoding loop
// never asks whether a string fits in the row it starts in; the rows are handed over in
// batches, each one written as if the moment it was finished. A row cut short by the end
// of the data is not written; later rows keep what the file held. Pixels after the last
// row (of the last interlace pass) are dropped.
//
// The buffer also keeps the pixels decoded last, at least the last kWindow bytes, where
// the string table finds long strings to copy: each byte has a position, its place in the
// order of decoding, and the window tells where a position's byte lies and which of them
// are still held. When the buffer runs out, what is still wanted moves to its front.
//
// TEMP.RAW holds the logical screen (ImageWidth × ImageHeight). Pixel (r, c) of an image
// placed at (left, top) goes to screen position (top + r, left + c); rows and columns
// outside the screen are dropped, so nothing is ever written outside the screen's bytes. A
// row's visible part is written with one seek and one write at (top + r) × ImageWidth +
// left; for an image that fills the screen that is width bytes at row × width. A row keeps
// at most 2,048 columns (the widest screen the converter accepts): a descriptor wider than
// that has its columns past 2,048 dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/machine.h"

namespace mode13 {

class RasterRows {
 public:
  // Where the decoding loop writes: out is where the next pixel goes, and once out reaches
  // limit the rows before it are complete and go to Flush. Up to kSlack bytes may be
  // stored at and past limit.
  struct Span {
    uint8_t* out;
    uint8_t* limit;
    // The byte of position n lies at origin + n, for positions from lowest on.
    uintptr_t origin;
    uint32_t lowest;
  };
  static constexpr int kSlack = 4096 + 32;
  static constexpr uint32_t kWindow = 1 << 16;

  RasterRows();

  struct Placement {
    uint16_t width, height;  // the descriptor's rows
    uint32_t left, top;
    uint32_t screen_width, screen_height;
    bool interlaced;
  };
  // The output handle, open on the pre-sized work file.
  Span Start(Machine& pc, uint16_t output, const Placement& placement);

  // Writes every complete row in [buffer, out) and moves the rest of a row to the front.
  [[gnu::noinline]] Span Flush(uint8_t* out);
  // Every row of the image has been finished: any later pixel is dropped.
  bool finished() const { return rows_left_ == 0; }

 private:
  void FinishRow(const uint8_t* row);
  Span NextBatch(uint8_t* out);
  uint8_t* end() const;

  Machine* pc_ = nullptr;
  uint16_t output_ = 0;
  Placement at_{};
  int visible_ = 0;  // columns of a row that are written
  int row_ = 0;      // the image row the next finished row is
  int pass_ = 0;
  int rows_left_ = 0;  // rows not yet finished
  int batch_rows_ = 0;
  uint8_t* row_start_ = nullptr;  // the row being decoded
  uint32_t dropped_ = 0;           // positions moved out of the buffer (from its front)
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace mode13
