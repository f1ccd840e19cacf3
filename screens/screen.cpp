// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/screen.h"

#include <algorithm>

#include "rules/screen.h"

namespace mode13 {

const char* const kTitleLine = "MODE13  -  GIF to VGA Mode 13h Picture Converter";
const char* const kNoticeLines[3] = {
    "Version 1.0: turns a GIF87a image into a 320 x 200, 256-colour picture",
    "saved as <name>.BLD (the pixels) and <name>.PLT (the palette).",
    "Answer each question with the keyboard; Ctrl-C leaves at any time.",
};

namespace {

// The line images live in fixed storage of 80 characters each, the widest frame the screen
// holds; a wider frame is cut at 80 instead of running past its storage.
constexpr int kLineImageSize = 80;

struct Frame {
  uint8_t top[kLineImageSize];
  uint8_t middle[kLineImageSize];
  uint8_t bottom[kLineImageSize];
};

struct FrameStyle {
  uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};

FrameStyle StyleFor(uint8_t style) {
  switch (style) {
    case 0:
      return {' ', ' ', ' ', ' ', ' ', ' ', ' '};
    case 1:
      return {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9};
    case 2:
      return {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC};
    case 3:
      return {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xC4, 0xBD};
    default:
      return {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xCD, 0xBE};
  }
}

// Writes n characters of a line image at (row, column) with one attribute. On a colour
// adapter each character waits for the start of a retrace, so the write causes no snow.
void WriteLineImage(State& s, const uint8_t* image, int n, uint8_t row, uint8_t column,
                    uint8_t attribute) {
  Memory& memory = s.pc.memory;
  uint16_t columns = memory.Word(bios::kScreenColumns);
  bool mono = (memory.Byte(bios::kEquipmentByte) & 0x30) == 0x30;
  uint16_t segment = mono ? kMonoTextSegment : kColourTextSegment;
  uint16_t status_port = static_cast<uint16_t>(memory.Word(bios::kCrtPort) + 6);
  // A cell left of column 1 lands at the end of the row above.
  uint16_t offset = TextCellOffset(row, column, columns);
  // Each cell waits for a retrace on a colour card, so that the frame opens out at the pace
  // it had; with nobody watching, the waits would end at once and are left out.
  const bool paced = !mono && !s.pc.RetraceWaitsFree();
  for (int i = 0; i < n; ++i) {
    if (paced) {
      s.pc.DisableInterrupts();
      while (s.pc.In(status_port) & 1) {
      }
      while (!(s.pc.In(status_port) & 1)) {
      }
    }
    uint8_t* cell = memory.At(segment, offset);
    cell[0] = image[i];
    cell[1] = attribute;
    offset = static_cast<uint16_t>(offset + kTextCellBytes);
    if (paced) s.pc.EnableInterrupts();
  }
}

void DrawFrame(State& s, const Frame& frame, int length, uint8_t left, uint8_t top, uint8_t bottom,
               uint8_t attribute) {
  WriteLineImage(s, frame.top, length, static_cast<uint8_t>(top - 1),
                 static_cast<uint8_t>(left - 1), attribute);
  uint8_t row = top;
  do {
    WriteLineImage(s, frame.middle, length, row, static_cast<uint8_t>(left - 1), attribute);
    ++row;
  } while (row <= bottom && row != 0);
  WriteLineImage(s, frame.bottom, length, static_cast<uint8_t>(bottom + 1),
                 static_cast<uint8_t>(left - 1), attribute);
}

// Builds the three line images for inner width right + 1 - left and draws them.
void DrawOneFrame(State& s, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t style,
                  uint8_t attribute) {
  int inner = static_cast<uint8_t>(right + 1 - left);
  int length = std::min(inner + 2, kLineImageSize);
  FrameStyle st = StyleFor(style);
  Frame frame;
  for (int i = 0; i < length; ++i) {
    bool first = i == 0;
    bool last = i == inner + 1;
    frame.top[i] = first ? st.top_left : last ? st.top_right : st.top;
    frame.middle[i] = first || last ? st.side : ' ';
    frame.bottom[i] = first ? st.bottom_left : last ? st.bottom_right : st.bottom;
  }
  DrawFrame(s, frame, length, left, top, bottom, attribute);
}

uint8_t Low(int16_t value) {
  return static_cast<uint8_t>(value);
}

}  // namespace

int DrawBox(State& s, int16_t left_arg, int16_t top_arg, int16_t right_arg, int16_t bottom_arg,
            int16_t style_arg, int16_t animate, int16_t foreground, int16_t background) {
  uint8_t left = Low(left_arg), top = Low(top_arg), right = Low(right_arg),
          bottom = Low(bottom_arg), style = Low(style_arg);
  uint8_t fg = Low(foreground), bg = Low(background);
  const uint8_t attribute = rules::EncodeAttribute(fg, bg);
  if (Low(animate) != 1) {
    DrawOneFrame(s, left, top, right, bottom, style, attribute);
    return 1;
  }
  // Open out from the centre: three columns a step sideways, one row a step up and down.
  uint8_t h = static_cast<uint8_t>(static_cast<uint8_t>(right - left) / 2);
  uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(bottom - top) / 2);
  // All corner arithmetic is on bytes, as the frame's coordinates are.
  auto cur_left = static_cast<uint8_t>(left + h), cur_right = static_cast<uint8_t>(right - h);
  auto cur_top = static_cast<uint8_t>(top + v), cur_bottom = static_cast<uint8_t>(bottom - v);
  int frames = 0;
  do {
    if (cur_left != left)
      cur_left = cur_left >= left + 3 ? static_cast<uint8_t>(cur_left - 3) : left;
    if (cur_right != right) {
      cur_right = cur_right + 3 <= right ? static_cast<uint8_t>(cur_right + 3) : right;
    }
    if (cur_top != top) --cur_top;
    if (cur_bottom != bottom) ++cur_bottom;
    DrawOneFrame(s, cur_left, cur_top, cur_right, cur_bottom, style, attribute);
    ++frames;
  } while (cur_left != left || cur_right != right || cur_top != top || cur_bottom != bottom);
  return frames;
}

void CenterText(State& s, const std::string& text, int16_t row, int16_t colour) {
  s.pc.console.Color(colour);
  int column = 39 - static_cast<int>(text.size()) / 2;
  s.pc.console.Locate(row, column);
  s.pc.console.PrintLine(text);
}

void MessageBox(State& s, const std::string& text, int16_t row, int16_t colour) {
  s.pc.console.Color(colour);
  std::string padded = " " + text + " ";
  int length = static_cast<int>(padded.size());
  int start = 40 - length / 2;
  DrawBox(s, static_cast<int16_t>(start), row, static_cast<int16_t>(start + length - 1), row,
          frame_style::kSingle, 1, colour::kFrame, colour::kBlack);
  s.pc.console.Locate(row, start);
  s.pc.console.PrintLine(padded);
}

void ClearArea(State& s, int16_t top, int16_t bottom) {
  // Black on black: every cell of the band shows blank, frame characters included.
  DrawBox(s, 2, top, 79, bottom, frame_style::kDouble, 0, colour::kBlack, colour::kBlack);
}

void TitleBox(State& s) {
  DrawBox(s, 2, 2, 78, 6, frame_style::kDouble, 1, colour::kQuestion, colour::kBlack);
  CenterText(s, kTitleLine, 2, colour::kTitle);
  CenterText(s, std::string(70, '\xCD'), 3, colour::kFrame);
  for (int i = 0; i < 3; ++i) {
    CenterText(s, kNoticeLines[i], static_cast<int16_t>(4 + i), colour::kNotice);
  }
}

}  // namespace mode13
