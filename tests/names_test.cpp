// SPDX-License-Identifier: GPL-3.0-or-later
// The output-name rule and DOS's short names.
#include "rules/names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mode13::rules {
namespace {

// Pins the naming rules for output files with tables of inputs and expected answers: which typed
// names fit, which base names DOS accepts, and how a short name is built and numbered past those
// taken. ShortName and FittingBaseName ask about taken names through a callback, so a std::set
// plays the directory. The short names made are fed back to IsDosBaseName and CheckOutputName,
// which holds the rules to one another.
TEST(OutputName, TheDialoguesRule) {
  const struct {
    const char* name;
    OutputNameFit fit;
  } kCases[] = {
      {"SUNSET", OutputNameFit::kFits},
      {"12345678", OutputNameFit::kFits},  // exactly 8
      {"123456789", OutputNameFit::kTooLong},
      {"sub/abcd", OutputNameFit::kFits},  // the directory counts towards the 8
      {"sub/abcde", OutputNameFit::kTooLong},
      {"C:PIC", OutputNameFit::kFits},
      {"", OutputNameFit::kNoBase},
      {"C:", OutputNameFit::kNoBase},
      {"sub/", OutputNameFit::kNoBase},
      {"sub\\", OutputNameFit::kNoBase},
      {"C:\\", OutputNameFit::kNoBase},
      {"longnam/", OutputNameFit::kNoBase},
      {"longname/", OutputNameFit::kTooLong},  // too long is told first
      {"a:b", OutputNameFit::kFits},           // only a second-place colon is a drive
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CheckOutputName(c.name), c.fit) << '"' << c.name << '"';
  }
}

// A bare base is judged here, so a dot, a space, a control character or a byte above 127 refuses
// it, as does a ninth character. Device names are refused in either case, but only as the whole
// base: "con" fails and "console" passes.
TEST(OutputName, DosBaseNames) {
  const struct {
    const char* base;
    bool dos;
  } kCases[] = {
      {"sunset", true},   {"SUNSET", true},     {"MYPHOT~1", true}, {"a-b_c!{}", true},
      {"12345678", true}, {"123456789", false}, {"", false},        {"my photo", false},
      {"a.b", false},     {"a+b", false},       {"a[1]", false},    {"caf\xC3\xA9", false},
      {"con", false},     {"LPT1", false},      {"COM9", false},    {"COM0", true},
      {"console", true},  {"tab\there", false}, {"a\"b", false},    {"a,b", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsDosBaseName(c.base), c.dos) << '"' << c.base << '"';
  }
}

// Spaces and dots are dropped, the rest is upper-cased and cut to six characters, and a number is
// added even when no name is taken: "holiday-87a" gives HOLIDA, then HOLIDA~1.
TEST(OutputName, ShortNamesTheDosWay) {
  const struct {
    const char* base;
    std::set<std::string> taken;
    const char* short_name;
  } kCases[] = {
      {"My Photo 2024", {}, "MYPHOT~1"},
      {"My Photo 2024", {"MYPHOT~1"}, "MYPHOT~2"},
      {"My Photo 2024", {"MYPHOT~1", "MYPHOT~3"}, "MYPHOT~2"},  // the first free one
      {"holiday-87a", {}, "HOLIDA~1"},
      {"ab cd", {}, "ABCD~1"},  // a short basis is kept whole
      {"photo.v2", {}, "PHOTOV~1"},
      {"a+b=c[1]", {}, "A_B_C_~1"},             // refused marks become '_'
      {"caf\xC3\xA9 au lait", {}, "CAF_AU~1"},  // one '_' for a character of two bytes
      {"\xE2\x82\xAC", {}, "_~1"},
      {"con", {}, "CON~1"},
      {"...", {}, ""},  // nothing left
      {"   ", {}, ""},
  };
  for (const auto& c : kCases) {
    const std::string got =
        ShortName(c.base, [&](std::string_view name) { return c.taken.count(std::string(name)); });
    EXPECT_EQ(got, c.short_name) << '"' << c.base << '"';
    // An empty result means the base had no usable character, so only the other results must be
    // valid names themselves.
    if (!got.empty()) {
      EXPECT_TRUE(IsDosBaseName(got)) << got;
      EXPECT_EQ(CheckOutputName(got), OutputNameFit::kFits) << got;
    }
  }
}

TEST(OutputName, ShortNamesGiveUpDigitsOfTheBasisAsTheNumberGrows) {
  std::set<std::string> taken;
  // With ~1 to ~9 taken the number needs two digits, and the basis drops from six characters to
  // five to stay within 8: LONGN~10. At 100 it drops to four.
  for (int n = 1; n <= 9; ++n) taken.insert("LONGNA~" + std::to_string(n));
  const auto is_taken = [&](std::string_view name) { return taken.count(std::string(name)) > 0; };
  EXPECT_EQ(ShortName("longname here", is_taken), "LONGN~10");
  for (int n = 10; n <= 99; ++n) taken.insert("LONGN~" + std::to_string(n));
  EXPECT_EQ(ShortName("longname here", is_taken), "LONG~100");
}

TEST(OutputName, AFittingNameIsKeptWhileItIsFree) {
  const std::set<std::string> taken = {"photo", "FEW", "PICTUR~1"};
  const auto is_taken = [&](std::string_view name) { return taken.count(std::string(name)) > 0; };
  EXPECT_EQ(FittingBaseName("sunset", is_taken), "sunset");
  EXPECT_EQ(FittingBaseName("photo", is_taken), "PHOTO~1");  // the GIF beside it is taken
  EXPECT_EQ(FittingBaseName("FEW", is_taken), "FEW~1");
  EXPECT_EQ(FittingBaseName("holiday photo", is_taken), "HOLIDA~1");
  // No character of the dots survives, so the basis becomes PICTUR, and PICTUR~1 is already taken.
  EXPECT_EQ(FittingBaseName("...", is_taken), "PICTUR~2");
}

}  // namespace
}  // namespace mode13::rules
