// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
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

namespace {

// The magnitude in hundredths, rounded as printf rounds (to the nearest, a half to the even
// neighbour, from the exact binary value): false when it is not a number or too large here.
bool Hundredths(double magnitude, uint64_t* hundredths) {
  if (!(magnitude < 1e15)) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= uint64_t{1} << 52;
  // magnitude = mantissa * 2^-shift, and below 2^50, so shift > 0
  const int shift = biased == 0 ? 1074 : 1075 - biased;
  if (shift >= 64) {
    *hundredths = 0;  // below 2^-11, a tenth of a hundredth
    return true;
  }
  const uint64_t scaled = mantissa * 100;  // below 2^60
  uint64_t whole = scaled >> shift;
  const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  *hundredths = whole;
  return true;
}

}  // namespace

std::string FixedField(double value) {
  // Once a row in the progress line: the digits made here, as "%5.2f" makes them, at a tenth
  // of printf's cost.
  uint64_t hundredths = 0;
  if (!Hundredths(std::fabs(value), &hundredths)) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f", value);
    return text;
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  *--at = static_cast<char>('0' + hundredths % 10);
  *--at = static_cast<char>('0' + hundredths / 10 % 10);
  *--at = '.';
  uint64_t units = hundredths / 100;
  do {
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (std::signbit(value)) *--at = '-';
  const auto length = static_cast<size_t>(end - at);
  std::string text(length < 5 ? 5 - length : 0, ' ');
  text.append(at, end);
  return text;
}

}  // namespace mode13
