// SPDX-License-Identifier: GPL-3.0-or-later
// How numbers are written in the converter's messages.
#include "screens/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mode13 {
namespace {

TEST(GeneralNumber, BlankOrSignThenTheDigits) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{640, " 640"}, Case{0, " 0"}, Case{-3, "-3"}, Case{436768, " 436768"},
                        Case{static_cast<float>(2048.0 * 65535 + 129568), " 134345248"},
                        Case{0.5, " .5"}, Case{-0.25, "-.25"}, Case{1.0 / 3, " .3333333"}}) {
    EXPECT_EQ(GeneralNumber(c.value), c.text) << c.value;
  }
}

TEST(FixedField, FiveCharactersTwoDecimalsWidenedWhenNeeded) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{1.98, " 1.98"}, Case{0, " 0.00"}, Case{99.99, "99.99"},
                        Case{123.456, "123.46"}, Case{0.004, " 0.00"}}) {
    EXPECT_EQ(FixedField(c.value), c.text) << c.value;
  }
}

// The text printf makes of "%5.2f", for values of every size: halves of a hundredth (rounded
// to the even one as printf rounds the exact value), values a bit either side of them,
// negatives and negative zero, the widths around five, and what is no number at all.
TEST(FixedField, AsPrintfWritesIt) {
  const auto printf_text = [](double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f", value);
    return std::string(text);
  };
  std::vector<double> values = {0.125, 0.375, 2.675, 1.005, 0.005, 0.015, 0.0049999, -0.001,
                                -0.0, -1.5, 9.995, 99.995, 999.995, 1e14 + 0.125, 1e15, 1e300,
                                5e-324, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    const double half = (static_cast<double>(random() % 2000000) + 0.5) / 100;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(-half);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 70)));
    values.push_back(static_cast<double>(200 - i % 200) * (static_cast<double>(random() % 100000) / 7e5));
  }
  for (double value : values) ASSERT_EQ(FixedField(value), printf_text(value)) << value;
}

// Bit for bit, sign of zero included, what the C library's nearbyint gives in the default
// rounding mode: the cases where a half, the sign or the size of the value matters, then
// values of every size with halves and near-halves among them.
TEST(NearestEven, AsTheMathsLibraryRoundsToEven) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  const auto same = [](double value) {
    const double ours = NearestEven(value), theirs = std::nearbyint(value);
    if (std::isnan(theirs)) return std::isnan(ours);
    return std::memcmp(&ours, &theirs, sizeof ours) == 0;
  };
  const double below_half = std::nextafter(0.5, 0.0);
  for (double value : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 3.5, 0.25, -0.75, below_half,
                       -below_half, std::nextafter(1.5, 2.0), 4503599627370495.5,
                       4503599627370497.0, 9007199254740993.0, 1e300, -1e300,
                       std::numeric_limits<double>::denorm_min(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(same(value)) << value << " gives " << NearestEven(value);
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const double whole = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000);
    const double quarter = whole + static_cast<double>(random() % 4) / 4;
    const double scaled = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60));
    for (double value : {quarter, -quarter, std::nextafter(quarter, 0.0), scaled, -scaled}) {
      ASSERT_TRUE(same(value)) << value << " gives " << NearestEven(value);
    }
  }
}

}  // namespace
}  // namespace mode13
