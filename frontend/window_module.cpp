// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a module of its own, which the program loads only to run in a window.
#include "frontend/modules.h"
#include "frontend/window.h"

extern "C" mode13::Frontend* mode13_open_window(std::string* why_not) {
  return mode13::OpenWindowFrontend(why_not).release();
}
