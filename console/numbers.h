// How the converter writes numbers on the screen.
#pragma once

#include <string>

namespace mode13 {

// The general number format: a blank for a value that is not negative (a minus sign
// otherwise), then the digits, with no decimal point for a whole value. Whole values are
// written with all their digits, however many; others with up to seven significant digits.
std::string GeneralNumber(double value);

// A value in a field of five characters with two decimals ("##.##"); a value that needs
// more room is written in full rather than cut.
std::string FixedField(double value);

}  // namespace mode13
