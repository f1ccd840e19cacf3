// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/numbers.h"

#include <cmath>
#include <cstdio>

namespace mode13 {

double NearestEven(double value) {
  // Independent of the floating-point environment's rounding mode, and made of operations
  // the compiler writes inline: the program needs no maths library (a library fewer to load
  // at every start).
  const double whole = std::trunc(value);
  const double fraction = value - whole;  // exact
  const double away = whole + std::copysign(1.0, value);
  if (std::fabs(fraction) < 0.5) return whole;
  if (std::fabs(fraction) > 0.5) return away;
  // A half, or not a number; an infinity's fraction is not a number and it keeps its value.
  return whole / 2 == std::trunc(whole / 2) ? whole : away;
}

std::string GeneralNumber(double value) {
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  double magnitude = std::fabs(value);
  char digits[64];
  if (magnitude == std::floor(magnitude) && magnitude < 1e18) {
    std::snprintf(digits, sizeof digits, "%.0f", magnitude);
  } else {
    std::snprintf(digits, sizeof digits, "%.7g", magnitude);
    std::string text = digits;
    // No leading zero before the decimal point, as the runtime writes fractions.
    if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.erase(0, 1);
    return sign + text;
  }
  return sign + digits;
}

std::string FixedField(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f", value);
  return text;
}

}  // namespace mode13
