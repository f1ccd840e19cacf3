// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/cp437.h"

#include <gtest/gtest.h>

namespace mode13 {
namespace {

TEST(Cp437, GlyphsOfTheCodesTheScreensUse) {
  const struct {
    uint8_t ch;
    char32_t cp;
  } kCases[] = {
      {0xDA, U'┌'},   {0xC4, U'─'}, {0xBF, U'┐'}, {0xB3, U'│'}, {0xC0, U'└'}, {0xD9, U'┘'},
      {0xC9, U'╔'},   {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
      {0xD6, U'╓'},   {0xB7, U'╖'}, {0xD3, U'╙'}, {0xBD, U'╜'}, {0xD5, U'╒'}, {0xB8, U'╕'},
      {0xD4, U'╘'},   {0xBE, U'╛'}, {0x00, U' '}, {0x01, U'☺'}, {0x1F, U'▼'}, {0x7F, U'⌂'},
      {0xFF, 0x00A0}, {0x20, U' '}, {'A', U'A'},  {'~', U'~'},  {0x80, U'Ç'}, {0xE1, U'ß'},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << int{c.ch});
    EXPECT_EQ(Cp437ToUnicode(c.ch), c.cp);
  }
  EXPECT_EQ(Cp437ToUtf8(0xC9), "╔");
  EXPECT_EQ(Cp437ToUtf8(std::string("\xC9\xCD\xBB OK", 6)), "╔═╗ OK");
}

TEST(Cp437, EveryCodeSurvivesUtf8AndBack) {
  std::string all;
  for (int ch = 0; ch < 256; ++ch) all += static_cast<char>(ch);
  std::string back = Utf8ToCp437(Cp437ToUtf8(all));
  ASSERT_EQ(back.size(), 256u);
  // 00h is drawn as a blank, so it comes back as the space.
  EXPECT_EQ(back[0], ' ');
  EXPECT_EQ(back.substr(1), all.substr(1));
  for (int ch = 1; ch < 256; ++ch) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(ch))), ch) << std::hex << ch;
  }
}

TEST(Cp437, TextWithoutACounterpart) {
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(U'\n'), '\n');
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);  // typed for the sharp s the code page draws
  // Unknown characters and malformed UTF-8 (a stray continuation byte, a cut-off sequence,
  // an overlong slash) each become one question mark.
  EXPECT_EQ(Utf8ToCp437("a€b"), "a?b");
  EXPECT_EQ(Utf8ToCp437("\x80x\xE2\x94"), "?x??");
  EXPECT_EQ(Utf8ToCp437("\xC0\xAF"), "??");
}

}  // namespace
}  // namespace mode13
