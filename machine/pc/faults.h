// SPDX-License-Identifier: GPL-3.0-or-later
// The requests the PC refuses. The PC knows no error numbers: a part that refuses tells
// whoever runs on it through its `refused` hook, which raises that program's own error (the
// language runtime's numbered one) and does not return.
#pragma once

#include <functional>
#include <stdexcept>

namespace mode13 {

enum class PcFault {
  kModeUnavailable,  // a video mode the display cannot show
  kOutOfMemory,      // a block past the end of conventional memory
};

using PcFaultHook = std::function<void(PcFault)>;

// Tells the hook of the fault. The request cannot go on, so a part with no hook, or with one
// that returns, throws std::logic_error instead.
[[noreturn]] inline void RefuseRequest(const PcFaultHook& hook, PcFault fault) {
  if (hook) hook(fault);
  throw std::logic_error("the PC refused a request and nothing raised an error for it");
}

}  // namespace mode13
