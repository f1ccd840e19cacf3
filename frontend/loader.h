// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the front-end. The window's and the terminal's code, and the libraries under them
// (SDL2; curses and libchafa), are modules the program loads only when it chooses them, so
// that a piped run loads neither.
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "machine/frontend.h"

namespace mode13 {

// The front-end asked for, or the one standard input and the display allow: piped when
// standard input is not a terminal, else the terminal when MODE13_GRAPHICS is set (it says how
// the terminal draws pictures), else the window when its module loads and a display can be
// opened, else the terminal. Null, with the reason in *why_not (the reasons of the window
// and of the terminal on two lines), when the front-end cannot be had. Choosing for itself,
// the program says on standard error, before the terminal takes over, when the window's
// module cannot be loaded (not installed, or a library of its own missing).
std::unique_ptr<Frontend> OpenFrontend(host::FrontendChoice choice, std::string* why_not);

}  // namespace mode13
