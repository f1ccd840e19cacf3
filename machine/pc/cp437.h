// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace mode13 {

char32_t Cp437ToUnicode(uint8_t ch);
// The UTF-8 form of one code page 437 character.
std::string Cp437ToUtf8(uint8_t ch);
std::string Cp437ToUtf8(const std::string& bytes);
// The code page 437 character for a Unicode one, or -1 when there is none.
int UnicodeToCp437(char32_t cp);
// UTF-8 text to code page 437 (characters without a counterpart become '?').
std::string Utf8ToCp437(const std::string& utf8);

}  // namespace mode13
