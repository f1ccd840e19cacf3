// SPDX-License-Identifier: GPL-3.0-or-later
// Error traps, the message-and-end path and the exit sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/runtime/errors.h"
#include "state/state.h"

namespace mode13 {

// Sets message to the text shown for a run-time error code.
void ErrorMessageFor(std::string& message, int16_t code);

// The trap in force during the graphics trial of start-up: graphics are not available.
void StartupTrap(State& s);
// The main trap: shows the error's message and ends the program. An error raised on the way
// out is not trapped again; it leaves this function and ends the program untrapped.
[[noreturn]] void ErrorTrap(State& s, const RuntimeError& error);

// A refusal: MessageText becomes the text, the host is told why (value: the number the
// refusal is about, as RefusalNote has it), and the program shows it and ends.
[[noreturn]] void Refuse(State& s, Refusal why, std::string text, long value = 0);
// The same about another name than InputName.
[[noreturn]] void RefuseAbout(State& s, std::string_view name, Refusal why, std::string text,
                              long value = 0);

// Blanks the work area, rings the bell, shows MessageText framed on row 14, waits for a key
// and runs the exit sequence.
[[noreturn]] void ShowMessageAndExit(State& s);
// Back to the text screen, cleared, with the title block and the cursor at row 22; then the
// program ends, closing any file still open.
[[noreturn]] void ExitProgram(State& s);

}  // namespace mode13
