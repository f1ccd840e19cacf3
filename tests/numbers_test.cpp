// SPDX-License-Identifier: GPL-3.0-or-later
// How numbers are written in the converter's messages.
#include "screens/numbers.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mode13
