// SPDX-License-Identifier: GPL-3.0-or-later
// The whole PC screen in a window, through SDL2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/screen_render.h"
#include "machine/frontend.h"
#include "machine/pc/font.h"
#include "machine/pc/keyboard.h"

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

}  // namespace mode13
