// SPDX-License-Identifier: GPL-3.0-or-later
#include "zoom/zoom.h"

#include <cmath>
#include <string>

#include "display/vga.h"
#include "doscalls/doscalls.h"
#include "machine/pc/keyboard.h"
#include "machine/runtime/console.h"
#include "machine/runtime/errors.h"
#include "picturefile/picturefile.h"
#include "rules/screen.h"
#include "rules/text.h"
#include "scale/columnmap.h"
#include "screens/numbers.h"
#include "screens/screen.h"
#include "screens/traps.h"
#include "state/state.h"

namespace mode13 {

namespace {

// A whole number stored into a 16-bit integer: one that does not fit is an overflow, as for
// any integer of the program (only images taller than about 32,000 rows get there).
int16_t Word(double whole) {
  if (whole < -32768.0 || whole > 32767.0) throw RuntimeError(error_code::kOverflow);
  return static_cast<int16_t>(whole);
}

// The integer nearest to v, a half going to the even neighbour.
int16_t Nearest(double v) {
  return Word(NearestEven(v));
}

int16_t Truncated(double v) {
  return Word(std::trunc(v));
}

void ShowInstructions(State& s) {
  ShowTextScreen(s);
  TitleBox(s);
  CenterText(s, "ZIZI 'R UZIV", 10, colour::kQuestion);
  CenterText(s, "Use <ARROW> keys to move capture box.", 12, colour::kInformation);
  CenterText(s, "Use <Shift-ARROW> keys for quicker movement.", 13, colour::kInformation);
  CenterText(s, "The <+> key increases the capture box, <-> decreases.", 14, colour::kInformation);
  CenterText(s, "After viewing, press <return> to save or <Esc> to reselect.", 15,
             colour::kInformation);
  CenterText(s, "Press any key to continue or e[X]it.", 18, colour::kQuestion);
}

// The box moves by step pixels and stops at the edges of the screen: its right edge at
// column 319, its bottom edge at row 199.
void MoveDown(ZoomState& z, int step) {
  z.BoxY = Word(z.BoxY + step);
  if (z.BoxY + z.BoxHeight >= rules::kLastPictureRow)
    z.BoxY = Word(rules::kLastPictureRow - z.BoxHeight);
}

void MoveUp(ZoomState& z, int step) {
  z.BoxY = Word(z.BoxY - step);
  if (z.BoxY <= 0) z.BoxY = 0;
}

void MoveRight(ZoomState& z, int step) {
  z.BoxX = Word(z.BoxX + step);
  if (z.BoxX + z.BoxWidth >= rules::kLastPictureColumn) {
    z.BoxX = Word(rules::kLastPictureColumn - z.BoxWidth);
  }
}

void MoveLeft(ZoomState& z, int step) {
  z.BoxX = Word(z.BoxX - step);
  if (z.BoxX <= 0) z.BoxX = 0;
}

}  // namespace

void PickNZoom(State& s, int16_t work_file_handle) {
  ZoomState& z = s.zoom;
  z.WorkFileHandle = work_file_handle;
  for (;;) {
    ShowInstructions(s);
    // TEMP.RAW is left open: the program's end closes it.
    if (rules::AsciiUpper(s.pc.console.WaitKey()) == "X") ExitProgram(s);
    ResumePictureScreen(s);

    for (;;) {
      z.ZoomFactor = zoom::kStartFactor;
      MoveCaptureBox(s);
      if (z.ReselectFlag == 1) break;
      RenderZoom(s);
      s.pc.host().Asking(s.pc, Question::kZoomView);
      if (s.pc.console.WaitKey() == std::string(1, key::kReturn)) {
        // The zoom on the screen and the unchanged palette, under the fixed name; an
        // earlier zoom pair is replaced.
        s.OutputName = "zoom";
        SavePicturePair(s, Placing::kReplace);
        CloseHandle(s, z.WorkFileHandle);
        ExitProgram(s);
      }
      // The converted picture, not the zoom, comes back under a fresh default box.
      RestoreScreen(s);
    }
  }
}

void MoveCaptureBox(State& s) {
  ZoomState& z = s.zoom;
  z.BoxX = 0;
  z.BoxY = 0;
  SizeCaptureBox(s);
  z.LastBoxX = 0;
  z.LastBoxY = 0;
  z.ReselectFlag = 0;
  s.pc.host().Asking(s.pc, Question::kCaptureBox);

  for (;;) {
    // The last character: the key itself, or an extended key's scan code, so that the
    // arrows arrive as "H", "P", "K", "M" and a key whose character is one of those
    // letters acts as that arrow.
    const std::string polled = s.pc.console.Inkey();
    if (polled.empty()) {
      s.pc.Working();
      continue;
    }
    switch (static_cast<uint8_t>(polled.back())) {
      case key::kEscape:
        z.ReselectFlag = 1;
        return;
      case key::kReturn:
        return;
      case '+':
        z.ZoomFactor += zoom::kFactorStep;
        if (z.ZoomFactor > zoom::kLargestFactor) z.ZoomFactor = zoom::kLargestFactor;
        SizeCaptureBox(s);
        break;
      case '-':
        z.ZoomFactor -= zoom::kFactorStep;
        if (z.ZoomFactor < zoom::kSmallestFactor) z.ZoomFactor = zoom::kSmallestFactor;
        SizeCaptureBox(s);
        break;
      case scan::kDown:
        MoveDown(z, 1);
        break;
      case scan::kUp:
        MoveUp(z, 1);
        break;
      case scan::kRight:
        MoveRight(z, 1);
        break;
      case scan::kLeft:
        MoveLeft(z, 1);
        break;
      // Shift with the keypad's arrows gives its digits; the main keyboard's digits act
      // the same.
      case '2':
        MoveDown(z, 16);
        break;
      case '8':
        MoveUp(z, 16);
        break;
      case '6':
        MoveRight(z, 16);
        break;
      case '4':
        MoveLeft(z, 16);
        break;
      default:
        continue;
    }
    // The old box goes with one restore of the whole picture; nothing is redrawn when the
    // box did not move.
    if (z.BoxX != z.LastBoxX || z.BoxY != z.LastBoxY) {
      RestoreScreen(s);
      DrawCaptureBox(s);
    }
    z.LastBoxX = z.BoxX;
    z.LastBoxY = z.BoxY;
  }
}

void SizeCaptureBox(State& s) {
  ZoomState& z = s.zoom;
  RestoreScreen(s);
  // The region is sized from the factor as the key left it, before the edge tests below,
  // and keeps that size until the next sizing.
  z.RegionWidth = Truncated(s.ImageWidth * z.ZoomFactor);
  z.RegionHeight = Truncated(s.ImageHeight * z.ZoomFactor);
  z.PreviousBoxWidth = z.BoxWidth;
  z.BoxWidth = Nearest(z.ZoomFactor * rules::kPictureWidth - 1);
  z.PreviousBoxHeight = z.BoxHeight;
  z.BoxHeight = Nearest(z.ZoomFactor * rules::kPictureHeight - 1);
  // The two edges refuse a growth independently: the width can grow while the height
  // stays, or the reverse. The factor is not brought back into range here; the next + or
  // - does that.
  if (z.BoxX + z.BoxWidth >= rules::kLastPictureColumn) {
    z.BoxWidth = z.PreviousBoxWidth;
    z.ZoomFactor -= zoom::kFactorStep;
  }
  // The bottom edge raises the factor by one step where the right edge lowers it: when both
  // refuse, the two cancel; a box held at the bottom edge gains two steps of factor with
  // each + (its width grows where there is room) and cannot shrink until it is moved up far
  // enough for the height of one step less to fit.
  if (z.BoxY + z.BoxHeight >= rules::kLastPictureRow) {
    z.BoxHeight = z.PreviousBoxHeight;
    z.ZoomFactor += zoom::kFactorStep;
  }
  DrawCaptureBox(s);
}

void DrawCaptureBox(State& s) {
  const ZoomState& z = s.zoom;
  const auto right = static_cast<int16_t>(z.BoxX + z.BoxWidth);
  const auto bottom = static_cast<int16_t>(z.BoxY + z.BoxHeight);
  DrawStyledBox(s, z.BoxX, z.BoxY, right, bottom, zoom::kFirstColour,
                static_cast<int16_t>(zoom::kFirstStyle));
  DrawStyledBox(s, z.BoxX, z.BoxY, right, bottom, zoom::kSecondColour,
                static_cast<int16_t>(zoom::kSecondStyle));
}

int16_t ZoomRecord(const ZoomState& z, int16_t r) {
  int16_t record =
      Nearest(z.RegionTop + z.RegionHeight * static_cast<double>(r) / rules::kPictureHeight);
  // Two less, not one less: the last row repeats the one two records up.
  if (record >= z.RegionBottom) record = Word(z.RegionBottom - 2);
  return record;
}

void RenderZoom(State& s) {
  ZoomState& z = s.zoom;
  const double width = s.ImageWidth;
  const double height = s.ImageHeight;
  z.RegionLeft = Nearest(z.BoxX * width / rules::kPictureWidth);
  z.RegionTop = Nearest(z.BoxY * height / rules::kPictureHeight);
  z.RegionBottom = Word(z.RegionTop + z.RegionHeight);

  s.pc.Tone(zoom::kToneHertz, zoom::kToneTicks);

  // The region's own column map, built once: 320 words, low byte first.
  uint8_t* map = Far(s, s.ColumnMap);
  for (int x = 0; x < rules::kPictureWidth; ++x) {
    const auto entry = static_cast<uint16_t>(
        Word(z.RegionLeft + std::trunc(z.RegionWidth * double(x) / rules::kPictureWidth)));
    map[2 * x] = static_cast<uint8_t>(entry);
    map[2 * x + 1] = static_cast<uint8_t>(entry >> 8);
  }
  int16_t map_segment = s.ColumnMap.segment;
  int16_t map_offset = s.ColumnMap.offset;
  LoadColumnMap(s, map_segment, map_offset);

  // Three image rows per output row, the same amount the full pass reads; the nearest
  // scaler takes only the columns the map names. A record past the end of TEMP.RAW reads
  // nothing, and the row is made from what SourceRow held before.
  int16_t record_length = static_cast<int16_t>(s.ImageWidth);
  int16_t count = static_cast<int16_t>(3 * s.ImageWidth);
  int16_t source_segment = s.SourceRow.segment;
  int16_t source_offset = s.SourceRow.offset;
  int16_t picture_segment = s.PictureBuffer.segment;
  int16_t picture_offset = s.PictureBuffer.offset;
  for (int16_t r = 1; r <= rules::kPictureHeight; ++r) {
    int16_t record = ZoomRecord(z, r);
    SeekRecord(s, z.WorkFileHandle, record_length, record);
    ReadFar(s, z.WorkFileHandle, count, source_segment, source_offset);
    int16_t row = static_cast<int16_t>(r - 1);
    ScaleRowNearest(s, source_segment, source_offset, picture_segment, picture_offset, row);
    s.pc.Working();
  }
}

}  // namespace mode13
