// The whole PC screen in a window, through SDL2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/frontend.h"

namespace mode13 {

class Machine;

// Opens the window on a real display (not SDL's dummy or offscreen driver unless allowed, for
// tests). Returns null, with the reason in *why_not, when there is no display or no font.
std::unique_ptr<Frontend> OpenWindowFrontend(std::string* why_not, bool allow_offscreen = false);

}  // namespace mode13
