// SPDX-License-Identifier: GPL-3.0-or-later
// What the PC's keyboard gives for a key press in a web page, as the page's keyboard event
// names it (KeyboardEvent.key and KeyboardEvent.code), through the one PC keyboard map.
#pragma once

#include <optional>
#include <string_view>

#include "machine/pc/keyboard.h"
#include "machine/pc/pc_keys.h"

namespace mode13 {

// The PC key for a key event, or none when the press gives the PC nothing (a modifier alone,
// a key the PC has no counterpart for). A printed character arrives as its code page 437
// byte; "+" and "-" are the same from both keyboards.
std::optional<Key> WebKeyToPc(std::string_view key, std::string_view code,
                              KeyModifiers modifiers);

}  // namespace mode13
