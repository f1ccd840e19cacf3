// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/vga.h"

#include <cstring>

#include "doscalls/doscalls.h"
#include "machine/pc/video.h"
#include "rules/picture_pair.h"

namespace mode13 {

namespace {

// Segment of mode 13h screen memory as a 16-bit word.
constexpr int16_t kScreenSegmentWord = static_cast<int16_t>(rules::kScreenSegment);

}  // namespace

void ShowPictureScreen(State& s) {
  s.pc.video.SetMode(video_mode::kGraphics);
  std::memset(s.pc.memory.At(kGraphicsSegment, 0), 0, rules::kPictureBytes);
  // After the mode switch, which loads the default palette.
  LoadDacPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
  // Overwrites the pair's former address, so a caller that still needs that buffer must have kept
  // it elsewhere.
  s.PictureBuffer = BufferAddress{kScreenSegmentWord, rules::kScreenOffset};
  s.pc.Working();
}

void LoadDacPalette(State& s, int16_t& segment, int16_t& offset) {
  // The casts undo the signed storage of the two words: segment A000h is held as -24576 and must
  // become 40960 again.
  s.pc.video.SetDacBlock(
      0, 256, s.pc.memory.At(static_cast<uint16_t>(segment), static_cast<uint16_t>(offset)));
}

void ShowTextScreen(State& s) {
  s.pc.video.SetMode(video_mode::kColourText);
  s.pc.console.Cls();
  s.pc.Working();
}

void ResumePictureScreen(State& s) {
  s.pc.video.SetMode(video_mode::kGraphics);
  LoadDacPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
  s.pc.Working();
}

namespace {

// One ascending 64,000-byte move; the count travels as its 16-bit pattern.
void MoveScreenBytes(State& s, int16_t source_segment, int16_t source_offset,
                     int16_t destination_segment, int16_t destination_offset) {
  // FarMove takes non-const references, so the constants need variables of their own.
  int16_t count = static_cast<int16_t>(rules::kPictureBytes);
  int16_t ascending = 0;
  FarMove(s, source_segment, source_offset, destination_segment, destination_offset, count,
          ascending);
}

}  // namespace

void SaveScreen(State& s) {
  // FarMove wraps offsets at 64 KB, so WorkBuffer's offset may be at most 1536 (65536 - 64000) for
  // the copy to lie in one piece.
  MoveScreenBytes(s, kScreenSegmentWord, 0, s.WorkBuffer.segment, s.WorkBuffer.offset);
}

void RestoreScreen(State& s) {
  MoveScreenBytes(s, s.WorkBuffer.segment, s.WorkBuffer.offset, kScreenSegmentWord, 0);
  s.pc.Working();
}

// The mask runs on from edge to edge and does not restart at a corner. With x1 = 10 and x2 = 19
// the bottom edge uses ten bits, so the top edge starts with the style's bit 5.
void DrawStyledBox(State& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour,
                   int16_t style) {
  uint8_t* screen = s.pc.memory.At(kGraphicsSegment, 0);
  auto mask = static_cast<uint16_t>(style);
  auto plot = [&](int x, int y) {
    // Bit 15 is tested before the rotation brings it back in at bit 0, so the pattern repeats
    // every 16 positions: F0F0h colours four, then skips four.
    const bool set = (mask & 0x8000) != 0;
    mask = static_cast<uint16_t>(mask << 1 | mask >> 15);
    if (set) screen[kPictureWidth * y + x] = static_cast<uint8_t>(colour);
  };
  for (int x = x1; x <= x2; ++x) plot(x, y2);
  for (int x = x1; x <= x2; ++x) plot(x, y1);
  for (int y = y1; y <= y2; ++y) plot(x2, y);
  for (int y = y1; y <= y2; ++y) plot(x1, y);
  s.pc.Working();
}

}  // namespace mode13
