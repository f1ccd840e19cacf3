// Keys from a pipe, screens to a pipe: for scripts.
#pragma once

#include <memory>

#include "machine/frontend.h"

namespace mode13 {

// Each byte read from in_fd is one key; the text screen is written to out_fd as plain
// UTF-8 text at each wait for a key and at the end.
std::unique_ptr<Frontend> OpenPipedFrontend(int in_fd, int out_fd);

}  // namespace mode13
