// The whole PC screen in a window, through SDL2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/font.h"
#include "machine/frontend.h"
#include "machine/keyboard.h"

namespace mode13 {

class Machine;

// Opens the window on a real display (not SDL's dummy or offscreen driver unless allowed, for
// tests). Returns null, with the reason in *why_not, when there is no display.
// Closing the window ends the program with Interrupted{SIGTERM} at its next wait, poll or
// frame; Ctrl+C in the window (or SIGINT, SIGTERM, SIGHUP) with that signal.
std::unique_ptr<Frontend> OpenWindowFrontend(std::string* why_not, bool allow_offscreen = false);

// The key the PC's keyboard gives for a key press that SDL reports without text (Return, Esc,
// Backspace, Tab, the cursor and editing keys, F1 to F10, the keypad's own keys, Ctrl with
// a letter). True with *key set; false when the press gives nothing or arrives as text.
bool TranslateKey(int sdl_keycode, uint16_t sdl_mod, Key* key);

// Sizes of the frames RenderScreen makes, before the window's 4:3 stretch.
constexpr int kTextPixelWidth = 640;
constexpr int kTextPixelHeight = 400;

// One frame of the screen as the machine holds it, 0xAARRGGBB pixels row by row: the 80 x 25
// text screen in 8 x 16 cells (640 x 400), or the 320 x 200 graphics screen through the DAC.
// blink_on is the phase of blinking characters (off: they show their background only);
// cursor_on draws the console's cursor, an underline in the cell's colour, on the text screen.
void RenderScreen(const Machine& machine, const BitmapFont& font, bool blink_on, bool cursor_on,
                  std::vector<uint32_t>* argb, int* width, int* height);

}  // namespace mode13
