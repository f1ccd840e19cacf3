// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/runtime/console.h"

#include <cstring>

#include "machine/pc/keyboard.h"
#include "machine/pc/memory.h"
#include "machine/pc/video.h"
#include "machine/runtime/errors.h"
#include "rules/screen.h"

namespace mode13 {

namespace {
// LineInput drops further characters once the line holds this many, but Backspace, Escape and
// Return still work.
constexpr size_t kLongestLine = 255;
// The bell character rings the bell and takes no cell.
constexpr uint8_t kBellCharacter = 7;
}  // namespace

// Takes 0 to 31 and throws on anything else, leaving the old colour in force. On the graphics
// screen PutChar keeps only the low four bits, so 17 draws in colour 1.
void Console::Color(int foreground) {
  if (foreground < 0 || foreground > 31) throw RuntimeError(error_code::kIllegalFunctionCall);
  foreground_ = foreground;
}

uint8_t Console::Attribute() const {
  return rules::EncodeAttribute(foreground_, 0);
}

// The column limit follows the mode, 80 or 40, but the row is checked against the whole screen and
// not the view, so the cursor may be put below the view.
void Console::Locate(int row, int column) {
  int columns = video_.TextColumnsNow();
  if (row < 1 || row > kTextRows || column < 1 || column > columns)
    throw RuntimeError(error_code::kIllegalFunctionCall);
  row_ = row;
  column_ = column;
}

void Console::Print(std::string_view text) {
  if (video_.graphics() || text.find(static_cast<char>(kBellCharacter)) != text.npos) {
    for (char c : text) PutChar(static_cast<uint8_t>(c));
  } else {
    // Text mode without a bell: PutChar's steps with what they ask of the video and the
    // colour taken once for the whole text, which nothing here changes.
    const int columns = video_.TextColumnsNow();
    const uint8_t attribute = Attribute();
    uint8_t* cells = memory_.At(video_.TextSegment(), 0);
    // The cursor in locals: the cells' stores could otherwise be taken to change it.
    int row = row_, column = column_;
    for (char c : text) {
      // The wrap waits for the next character: 80 characters from column 1 leave the cursor at
      // column 81, and a PrintLine of them then moves down one row, not two.
      if (column > columns) {
        column_ = column;
        LineEnd();
        // LineEnd moves the member cursor, so the locals are read again; after a scroll the row is
        // unchanged.
        row = row_;
        column = column_;
      }
      uint8_t* cell = cells + TextCellOffset(row, column);
      cell[0] = static_cast<uint8_t>(c);
      cell[1] = attribute;
      ++column;
    }
    column_ = column;
  }
  pc_.Working();
}

void Console::PrintLine(std::string_view text) {
  Print(text);
  LineEnd();
}

// Clears the view's rows only; on the graphics screen just the cursor moves, since BlankRows does
// nothing there.
void Console::Cls() {
  BlankRows(view_top_, view_bottom_);
  row_ = view_top_;
  column_ = 1;
  pc_.Working();
}

void Console::ClearScreen() {
  BlankRows(1, kTextRows);
  row_ = 1;
  column_ = 1;
  pc_.Working();
}

void Console::ViewPrint(int top, int bottom) {
  if (top < 1 || bottom > kTextRows || top > bottom)
    throw RuntimeError(error_code::kIllegalFunctionCall);
  view_top_ = top;
  view_bottom_ = bottom;
  row_ = top;
  column_ = 1;
}

void Console::Beep() {
  PutChar(kBellCharacter);
}

std::string Console::Inkey() {
  if (keyboard_.Empty()) pc_.PollKeys();
  if (keyboard_.Empty()) return {};
  Key key = keyboard_.Pop();
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  // The braces build a two-character string, zero byte included: the Up key gives 0 followed by
  // 72.
  return std::string{'\0', static_cast<char>(key.scan)};
}

std::string Console::WaitKey() {
  while (keyboard_.Empty()) pc_.WaitingForKey(KeyWait::kOneKey);
  // One key press answers one wait: an extended key gives its character 0 and takes its
  // scan code with it, so that the next question does not find a stray letter waiting.
  Key key = keyboard_.Pop();
  return std::string(1, static_cast<char>(key.ch));
}

std::string Console::LineInput() {
  std::string line;
  KeyWait why = KeyWait::kLineStart;
  for (;;) {
    while (keyboard_.Empty()) {
      pc_.WaitingForKey(why);
      why = KeyWait::kLineMore;
    }
    why = KeyWait::kLineMore;
    Key pressed = keyboard_.Pop();
    if (pressed.ch == key::kReturn) break;
    if (pressed.ch == key::kBackspace || pressed.ch == key::kEscape) {
      // Backspace on "ABC" keeps 2 characters and Escape keeps 0; on an empty line nothing is
      // erased.
      size_t keep = pressed.ch == key::kBackspace && !line.empty() ? line.size() - 1 : 0;
      while (line.size() > keep) {
        line.pop_back();
        // Steps back over a wrap too: from column 1 the previous character is in the last column
        // of the row above.
        if (column_ > 1) {
          --column_;
        } else if (row_ > 1) {
          --row_;
          column_ = kTextColumns;
        }
        uint8_t* cell = memory_.At(video_.TextSegment(), TextCellOffset(row_, column_));
        cell[0] = ' ';
        cell[1] = Attribute();
      }
      pc_.Working();
      continue;
    }
    // Extended keys arrive with character 0, so this drops them along with the control characters.
    if (pressed.ch < 32 || line.size() >= kLongestLine) continue;
    line.push_back(static_cast<char>(pressed.ch));
    PutChar(pressed.ch);
    pc_.Working();
  }
  LineEnd();
  return line;
}

void Console::ModeChanged() {
  row_ = 1;
  column_ = 1;
  // The view starts as rows 1 to 24, so row 25 does not scroll.
  view_top_ = 1;
  view_bottom_ = 24;
}

void Console::PutChar(uint8_t ch) {
  if (ch == kBellCharacter) {
    pc_.Bell();
    return;
  }
  if (column_ > video_.TextColumnsNow()) LineEnd();
  if (video_.graphics()) {
    video_.DrawGraphicsChar(row_, column_, ch, static_cast<uint8_t>(foreground_ & 15));
  } else {
    uint8_t* cell = memory_.At(video_.TextSegment(), TextCellOffset(row_, column_));
    cell[0] = ch;
    cell[1] = Attribute();
  }
  ++column_;
}

// At the view's bottom the text scrolls and the row stays. Below it, as on row 25 with a view of 1
// to 24, the cursor only returns to column 1.
void Console::LineEnd() {
  column_ = 1;
  if (row_ == view_bottom_) {
    ScrollView();
  } else if (row_ < view_bottom_) {
    ++row_;
  }
}

void Console::ScrollView() {
  if (video_.graphics()) return;
  uint8_t* base = memory_.At(video_.TextSegment(), 0);
  // Source and target overlap, hence memmove. A view of 1 to 24 moves 23 rows, 3680 bytes; a
  // one-row view moves none and is just blanked.
  std::memmove(base + TextCellOffset(view_top_, 1), base + TextCellOffset(view_top_ + 1, 1),
               static_cast<size_t>(view_bottom_ - view_top_) * kTextRowBytes);
  BlankRows(view_bottom_, view_bottom_);
}

void Console::BlankRows(int top, int bottom) {
  if (video_.graphics()) return;
  uint8_t* base = memory_.At(video_.TextSegment(), 0);
  for (int r = top; r <= bottom; ++r) {
    for (int c = 1; c <= kTextColumns; ++c) {
      uint8_t* cell = base + TextCellOffset(r, c);
      cell[0] = ' ';
      // Blank cells take the fixed attribute, not the colour set by Color.
      cell[1] = kBlankAttribute;
    }
  }
}

}  // namespace mode13
