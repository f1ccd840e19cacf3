// SPDX-License-Identifier: GPL-3.0-or-later
// The language runtime's console: cursor, colour, printing, and reading keys and lines.
#pragma once

#include <string>
#include <string_view>

#include "machine/pc/keyboard.h"

namespace mode13 {

class Memory;
class Video;

class Console {
 public:
  // What the console asks of the PC it runs on, beyond its memory, screen and keyboard.
  class Pc {
   public:
    // The program is busy: the screen may be shown.
    virtual void Working() = 0;
    // The key queue is empty and the program waits: returns once a key is in it.
    virtual void WaitingForKey(KeyWait why) = 0;
    // Puts any keys that are ready into the queue, without waiting.
    virtual void PollKeys() = 0;
    virtual void Bell() = 0;

   protected:
    ~Pc() = default;
  };

  Console(Pc& pc, Memory& memory, Video& video, Keyboard& keyboard)
      : pc_(pc), memory_(memory), video_(video), keyboard_(keyboard) {}

  // COLOR foreground: 0..15, plus 16 for blinking. Another value is error 5.
  void Color(int foreground);
  int foreground() const { return foreground_; }
  // The text attribute printing uses: background 0, blink from bit 4 of the foreground.
  uint8_t Attribute() const;

  // LOCATE row, column (from 1). A position off the 80 x 25 screen is error 5.
  void Locate(int row, int column);
  int row() const { return row_; }
  int column() const { return column_; }

  // PRINT text; : the characters at the cursor, wrapping at column 80. Character 7 rings
  // the bell and takes no cell.
  void Print(std::string_view text);
  // PRINT text : the characters, then a line end (scrolling the text viewport at its foot).
  void PrintLine(std::string_view text = {});
  // CLS: blanks the text viewport and puts the cursor at its top left.
  void Cls();
  // Blanks all 25 rows whatever the viewport, cursor to the top left (what the command
  // interpreter's screen clear leaves).
  void ClearScreen();
  // VIEW PRINT top TO bottom: the rows that printing scrolls.
  void ViewPrint(int top, int bottom);
  int view_top() const { return view_top_; }
  int view_bottom() const { return view_bottom_; }
  // Writes the bell character.
  void Beep();

  // INKEY$: "" when no key waits, one character, or character 0 and the scan code.
  std::string Inkey();
  // INPUT$(1): waits for one key press, not echoed. An extended key gives character 0.
  std::string WaitKey();
  // LINE INPUT: a line typed at the cursor, echoed in the current colour; Backspace erases
  // the last character, Esc the whole line, Return ends it. At most 255 characters.
  std::string LineInput();

  // A mode switch has cleared the screen: cursor home, full-screen viewport.
  void ModeChanged();

 private:
  void PutChar(uint8_t ch);
  void LineEnd();
  void ScrollView();
  void BlankRows(int top, int bottom);

  Pc& pc_;
  Memory& memory_;
  Video& video_;
  Keyboard& keyboard_;
  int foreground_ = 7;
  int row_ = 1;
  int column_ = 1;
  int view_top_ = 1;
  int view_bottom_ = 24;
};

}  // namespace mode13
