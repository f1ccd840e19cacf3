// SPDX-License-Identifier: GPL-3.0-or-later
// How the converter makes numbers whole and writes them on the screen.
#pragma once

#include <string>

namespace mode13 {

// The integer nearest to value, a half going to the even neighbour (2.5 gives 2, 3.5 gives
// 4): how every value is made an integer unless floor or truncation is asked for.
double NearestEven(double value);

// The general number format: a blank for a value that is not negative (a minus sign
// otherwise), then the digits, with no decimal point for a whole value. Whole values are
// written with all their digits, however many; others with up to seven significant digits.
std::string GeneralNumber(double value);

// A value in a field of five characters with two decimals ("##.##"); a value that needs
// more room is written in full rather than cut.
std::string FixedField(double value);

}  // namespace mode13
