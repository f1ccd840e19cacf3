// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialogue through the scripted front-end.
#include "app/dialogue.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "test_pc.h"
#include "tests/gif_fixtures.h"

namespace mode13 {
namespace {

using testing::ScreenLine;
using testing::TempDir;
using testing::TestPc;

// The dialogue after start-up's key, then the conversion run it hands over to.
struct Dialogue : TestPc {
  // No graphics: the run ends after saving instead of going on to the zoom stage.
  explicit Dialogue(const std::string& keys) : TestPc({false, false}) {
    fe.Type(" " + keys);
    try {
      status = RunConverter(s);
    } catch (const InputEnded&) {
      input_ended = true;
    }
  }
  // The screen at the n-th wait after start-up's.
  const std::string& Wait(size_t n) const { return fe.screens_at_waits.at(n + 1); }
  int status = -1;
  bool input_ended = false;
};

// A GIF the conversion run that follows the dialogue accepts: 4 x 2 pixels, 32 colours.
const std::string kGif = giftest::MakeGif(4, 2, std::vector<uint8_t>(8, 1), 5);

const std::string kInputPrompt = std::string(10, ' ') + "INPUT  FILEname (no ext):";
const std::string kOutputPrompt = std::string(10, ' ') + "OUTPUT FILEname (no ext):";

TEST(Dialogue, WithoutTempRawAsksForTheNamesThenTheMethod) {
  TempDir dir;
  dir.Write("photo.gif", kGif);
  Dialogue d("photo\rpic\ri");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.s.InputName, "photo.GIF");
  EXPECT_EQ(d.s.OutputName, "pic");
  EXPECT_EQ(d.s.ReuseRawFlag, 0);
  EXPECT_EQ(d.s.AveragingLevel, 0);  // interpolation
  EXPECT_EQ(d.fe.bells, 0);
  ASSERT_EQ(d.fe.screens_at_waits.size(), 4u);
  EXPECT_EQ(ScreenLine(d.Wait(0), 10), kInputPrompt);
  EXPECT_EQ(ScreenLine(d.Wait(0), 14), "");
  EXPECT_EQ(ScreenLine(d.Wait(1), 10), kInputPrompt + "photo");
  EXPECT_EQ(ScreenLine(d.Wait(1), 11), kOutputPrompt);
  EXPECT_EQ(ScreenLine(d.Wait(2), 10), "");
  EXPECT_EQ(ScreenLine(d.Wait(2), 14),
            std::string(20, ' ') + "[I]nterpolation or [C]olor Averaging");
}

TEST(Dialogue, PromptsAndTypedNamesAreYellow) {
  TempDir dir;
  dir.Write("a.gif", "");
  TestPc pc;
  pc.fe.Type(" a\r");
  try {
    RunConverter(pc.s);
  } catch (const InputEnded&) {
  }
  EXPECT_EQ(pc.Attr(10, 11), 0x0E);
  EXPECT_EQ(pc.Attr(10, 36), 0x0E);
  EXPECT_EQ(pc.Attr(11, 11), 0x0E);
}

TEST(Dialogue, ReuseQuestionOnlyWhenTempRawExists) {
  struct Case {
    std::string answer;
    int16_t reuse;
  };
  for (const Case& c : {Case{"Y", 1}, Case{"y", 1}, Case{"N", 0}, Case{"\x1b", 0}, Case{"\r", 0}}) {
    TempDir dir;
    dir.Write("temp.raw", "");
    dir.Write("PIC.GIF", kGif);
    Dialogue d(c.answer + "pic\rout\rcy");  // y: go on past the estimate
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.s.ReuseRawFlag, c.reuse) << c.answer;
    EXPECT_EQ(ScreenLine(d.Wait(0), 14), std::string(26, ' ') + "Use TEMP.RAW file ? [Y/N]");
    EXPECT_EQ(ScreenLine(d.Wait(1), 14), "");
    EXPECT_EQ(ScreenLine(d.Wait(1), 10), kInputPrompt);
    EXPECT_EQ(d.s.AveragingLevel, 1);  // colour averaging, at the level the run chose
  }
}

TEST(Dialogue, MissingInputNameBeepsAndStartsAgain) {
  TempDir dir;
  dir.Write("temp.raw", "");
  dir.Write("photo.gif", kGif);
  // An empty line, a name typed with its extension, then the right one.
  Dialogue d(
      "y\rn"
      "photo.gif\r"
      "n"
      "PHOTO\rout\ri");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.fe.bells, 2);
  EXPECT_EQ(d.s.InputName, "PHOTO.GIF");
  EXPECT_EQ(d.s.ReuseRawFlag, 0);  // the question was asked again and answered N
  EXPECT_EQ(ScreenLine(d.Wait(2), 14), std::string(26, ' ') + "Use TEMP.RAW file ? [Y/N]");
}

TEST(Dialogue, ANameWithAnEmptyBaseIsNoFile) {
  // ".gif" is a host file, but no DOS name: the empty input name is refused as missing.
  TempDir dir;
  dir.Write(".gif", kGif);
  Dialogue d("\r");
  EXPECT_TRUE(d.input_ended);
  EXPECT_EQ(d.fe.bells, 1);
  EXPECT_EQ(ScreenLine(d.fe.screens_at_waits.back(), 10), kInputPrompt);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{".gif"});
}

TEST(Dialogue, OutputNameLimitIsEightCharacters) {
  {
    TempDir dir;
    dir.Write("in.gif", kGif);
    Dialogue accepted("in\r12345678\ri");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.s.OutputName, "12345678");
    EXPECT_EQ(accepted.fe.bells, 0);
  }
  // Nine characters restart the whole dialogue from the input name.
  TempDir dir;
  dir.Write("in.gif", kGif);
  Dialogue refused("in\r123456789\rin\rok\ri");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.fe.bells, 1);
  EXPECT_EQ(refused.s.OutputName, "ok");
  EXPECT_EQ(ScreenLine(refused.Wait(2), 10), kInputPrompt);
  EXPECT_EQ(ScreenLine(refused.Wait(2), 11), "");
}

// A name with no base would write hidden files ".BLD" and ".PLT": refused as too long is.
TEST(Dialogue, OutputNameWithoutABaseRestartsTheDialogue) {
  for (const char* name : {"sub/", "sub\\", "C:", "C:sub\\", ""}) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Write("in.gif", kGif);
    Dialogue d(std::string("in\r") + name + "\rin\rsub/ok\ri");
    EXPECT_EQ(d.status, 0) << name;
    EXPECT_EQ(d.fe.bells, 1) << name;
    EXPECT_EQ(d.s.OutputName, "sub/ok");
    EXPECT_EQ(ScreenLine(d.Wait(2), 10), kInputPrompt) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub" / ".BLD")) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".BLD")) << name;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub" / "ok.BLD")) << name;
  }
}

TEST(Dialogue, ExistingPictureFileRepeatsOnlyTheOutputQuestion) {
  for (const char* existing : {"PIC.BLD", "pic.plt", "Pic.Bld"}) {
    TempDir dir;
    dir.Write("in.gif", kGif);
    dir.Write(existing, "");
    Dialogue d("in\rpic\rnew\ri");
    EXPECT_EQ(d.status, 0) << existing;
    EXPECT_EQ(d.fe.bells, 1) << existing;
    EXPECT_EQ(d.s.OutputName, "new");
    EXPECT_EQ(d.s.InputName, "in.GIF");
    // The prompt is printed again over the refused answer; the input line stays.
    EXPECT_EQ(ScreenLine(d.Wait(2), 10), kInputPrompt + "in");
    EXPECT_EQ(ScreenLine(d.Wait(2), 11), kOutputPrompt + "pic");
  }
}

TEST(Dialogue, NamesMayCarryADirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Pics");
  dir.Write("Pics/Sunset.GIF", kGif);
  Dialogue d("pics/sunset\rpics/a\ri");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.fe.bells, 0);
  EXPECT_EQ(d.s.InputName, "pics/sunset.GIF");
}

}  // namespace
}  // namespace mode13
