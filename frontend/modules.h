// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of each front-end module: the program finds it by name once the module is loaded.
#pragma once

#include <string>

#include "machine/frontend.h"

// The front-end opened, owned by the caller; null with the reason in *why_not.
extern "C" mode13::Frontend* mode13_open_window(std::string* why_not);
extern "C" mode13::Frontend* mode13_open_terminal(std::string* why_not);
