// SPDX-License-Identifier: GPL-3.0-or-later
// Keys from a pipe, screens to a pipe: for scripts.
#pragma once

#include <memory>

#include "machine/frontend.h"

namespace mode13 {

// Each byte read from in_fd is one key; the text screen is written to out_fd as plain
// UTF-8 text at each wait for a key and at the end.
std::unique_ptr<Frontend> OpenPipedFrontend(int in_fd, int out_fd);

// The errno of the first write to out_fd that failed (a closed pipe, a full disk), or 0.
// The screens after it are lost; the program itself goes on.
int PipedWriteError(const Frontend& frontend);

}  // namespace mode13
