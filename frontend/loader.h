// Choosing the front-end. The window's and the terminal's code, and the libraries under them
// (SDL2; curses and libchafa), are modules the program loads only when it chooses them, so
// that a piped run loads neither.
#pragma once

#include <memory>

#include "machine/frontend.h"

namespace mode13 {

// The front-end for this run: the piped one when `piped`, else the window when its module
// loads and a display can be opened, else the terminal. A window module that cannot be loaded
// (not installed, or a library of its own missing) is said on standard error, before the
// terminal takes over. Null, with every reason said on standard error, when neither the window
// nor the terminal can be had.
std::unique_ptr<Frontend> OpenFrontend(bool piped);

}  // namespace mode13
