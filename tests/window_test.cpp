// SPDX-License-Identifier: GPL-3.0-or-later
// The window front-end: frames rendered from the machine's memory, key presses turned into
// the PC's keys, and the ways the window ends the program.
#include "frontend/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "machine/pc/font.h"
#include "machine/runtime/errors.h"
#include "tests/test_pc.h"

namespace mode13 {
namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kBlue = 0xFF0000AA;
constexpr uint32_t kRed = 0xFFAA0000;
constexpr uint32_t kLightGrey = 0xFFAAAAAA;
constexpr uint32_t kYellow = 0xFFFFFF55;

class RenderTest : public ::testing::Test {
 protected:
  void PutCell(int row, int column, uint8_t ch, uint8_t attribute) {
    uint8_t* cell = pc_.machine.memory.At(pc_.machine.video.TextSegment(),
                                          static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
    cell[0] = ch;
    cell[1] = attribute;
  }

  void Render(bool blink_on, bool cursor_on = false) {
    RenderScreen(pc_.machine, kFont8x16, blink_on, cursor_on, &argb_, &width_, &height_);
  }

  uint32_t Pixel(int x, int y) const { return argb_[y * width_ + x]; }

  // Every pixel of a text cell: the glyph's in fg, the rest in bg (all bg when the cell
  // shows no glyph).
  void ExpectCell(int row, int column, uint8_t ch, uint32_t fg, uint32_t bg, bool glyph = true) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool on = glyph && (kFont8x16.rows[ch][y] & (0x80 >> x));
        ASSERT_EQ(Pixel((column - 1) * 8 + x, (row - 1) * 16 + y), on ? fg : bg)
            << "cell " << row << "," << column << " pixel " << x << "," << y;
      }
    }
  }

  mode13::testing::TestPc pc_;
  std::vector<uint32_t> argb_;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(RenderTest, TextCellShowsItsGlyphInItsColours) {
  PutCell(2, 3, 'A', 0x1E);  // yellow on blue
  Render(true);
  ASSERT_EQ(width_, 640);
  ASSERT_EQ(height_, 400);
  ExpectCell(2, 3, 'A', kYellow, kBlue);
  // The cells around it are the blank screen the mode switch left.
  ExpectCell(2, 4, ' ', kLightGrey, kBlack);
  ExpectCell(1, 3, ' ', kLightGrey, kBlack);
  ExpectCell(25, 80, ' ', kLightGrey, kBlack);
}

TEST_F(RenderTest, BlinkingCharacterLeavesItsBackgroundInTheOffPhase) {
  // Bit 7 blinks; the background is bits 4 to 6 only (red, not bright red).
  PutCell(10, 40, 'Z', 0xCE);
  PutCell(10, 41, 'Z', 0x4E);
  Render(true);
  ExpectCell(10, 40, 'Z', kYellow, kRed);
  Render(false);
  ExpectCell(10, 40, 'Z', kYellow, kRed, /*glyph=*/false);
  ExpectCell(10, 41, 'Z', kYellow, kRed);
}

TEST_F(RenderTest, CursorIsAnUnderlineInTheCellsColour) {
  PutCell(5, 10, ' ', 0x1E);
  pc_.machine.console.Locate(5, 10);
  Render(true, /*cursor_on=*/true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool underline = y == 13 || y == 14;
      ASSERT_EQ(Pixel(9 * 8 + x, 4 * 16 + y), underline ? kYellow : kBlue) << x << "," << y;
    }
  }
  Render(true, /*cursor_on=*/false);
  ExpectCell(5, 10, ' ', kYellow, kBlue);

  // In a cell that shows nothing the cursor takes the colour typing will write there.
  PutCell(5, 10, ' ', 0x00);
  pc_.machine.console.Color(14);
  Render(true, /*cursor_on=*/true);
  EXPECT_EQ(Pixel(9 * 8, 4 * 16 + 13), kYellow);
  EXPECT_EQ(Pixel(9 * 8, 4 * 16 + 12), kBlack);
}

TEST_F(RenderTest, GraphicsPixelsShowThroughTheDac) {
  pc_.machine.video.SetMode(0x13);
  const uint8_t rgb[] = {63, 32, 1};
  pc_.machine.video.SetDacBlock(5, 1, rgb);
  pc_.machine.memory.At(kGraphicsSegment, 0)[320 * 199 + 319] = 5;
  pc_.machine.memory.At(kGraphicsSegment, 0)[320 * 3 + 7] = 5;
  pc_.machine.memory.At(kGraphicsSegment, 0)[320 * 3 + 8] = 7;
  Render(true);
  ASSERT_EQ(width_, 320);
  ASSERT_EQ(height_, 200);
  EXPECT_EQ(Pixel(7, 3), 0xFFFF8204u);
  EXPECT_EQ(Pixel(319, 199), 0xFFFF8204u);
  // 6-bit 42 widens to AA, as the default palette's light grey.
  EXPECT_EQ(Pixel(8, 3), kLightGrey);
  EXPECT_EQ(Pixel(0, 0), kBlack);
}

TEST(TranslateKeyTest, KeyPressesGiveThePcsKeys) {
  struct Case {
    SDL_Keycode keycode;
    uint16_t mod;
    std::optional<Key> key;  // none: the press gives no key (or arrives as text)
  };
  const Case kCases[] = {
      {SDLK_RETURN, KMOD_NONE, Key::Char(13)},
      {SDLK_KP_ENTER, KMOD_NUM, Key::Char(13)},
      {SDLK_ESCAPE, KMOD_NONE, Key::Char(27)},
      {SDLK_BACKSPACE, KMOD_NONE, Key::Char(8)},
      {SDLK_UP, KMOD_NONE, Key::Extended(72)},
      {SDLK_DOWN, KMOD_NUM, Key::Extended(80)},
      {SDLK_LEFT, KMOD_NONE, Key::Extended(75)},
      {SDLK_RIGHT, KMOD_CAPS, Key::Extended(77)},
      {SDLK_UP, KMOD_LSHIFT, Key::Char('8')},
      {SDLK_DOWN, KMOD_RSHIFT, Key::Char('2')},
      {SDLK_LEFT, KMOD_LSHIFT, Key::Char('4')},
      {SDLK_RIGHT, KMOD_LSHIFT | KMOD_NUM, Key::Char('6')},
      {SDLK_KP_PLUS, KMOD_NONE, Key::Char('+')},
      {SDLK_KP_MINUS, KMOD_NUM, Key::Char('-')},
      // The keypad's arrows: cursor keys without Num Lock, digits with Shift.
      {SDLK_KP_8, KMOD_NONE, Key::Extended(72)},
      {SDLK_KP_2, KMOD_LSHIFT, Key::Char('2')},
      {SDLK_KP_6, KMOD_NUM | KMOD_LSHIFT, Key::Extended(77)},
      {SDLK_KP_4, KMOD_NUM, std::nullopt},  // the digit comes as text
      {SDLK_KP_5, KMOD_NONE, std::nullopt},
      {SDLK_DELETE, KMOD_NONE, Key::Extended(83)},
      {SDLK_F1, KMOD_NONE, Key::Extended(59)},
      {SDLK_F10, KMOD_LSHIFT, Key::Extended(93)},
      {SDLK_c, KMOD_LCTRL, Key::Char(3)},
      // Printable keys come as text, whatever the layout.
      {SDLK_a, KMOD_NONE, std::nullopt},
      {SDLK_PLUS, KMOD_LSHIFT, std::nullopt},
      {SDLK_MINUS, KMOD_NONE, std::nullopt},
      {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
  };
  for (const Case& c : kCases) {
    Key key{0xEE, 0xEE};
    const bool given = TranslateKey(c.keycode, c.mod, &key);
    EXPECT_EQ(given, c.key.has_value()) << SDL_GetKeyName(c.keycode) << " mod " << c.mod;
    if (given && c.key) {
      EXPECT_EQ(key, *c.key) << SDL_GetKeyName(c.keycode) << " mod " << c.mod << ": got "
                             << int{key.ch} << "/" << int{key.scan};
    }
  }
}

// The real window, on SDL's offscreen driver.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Software drawing only: the offscreen window needs no graphics library, and one that
    // is loaded and unloaded again leaves allocations the leak checker cannot place.
    const char* const kSettings[][2] = {
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_RENDER_DRIVER", "software"},
        {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
        {"SDL_AUDIODRIVER", "none"},  // no sound device: tones go unheard
    };
    for (const auto& [name, value] : kSettings) {
      const char* before = std::getenv(name);
      saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
      setenv(name, value, 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, before] : saved_) {
      if (before) {
        setenv(name.c_str(), before->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  std::unique_ptr<Frontend> Open() {
    std::string why_not;
    auto frontend = OpenWindowFrontend(&why_not, /*allow_offscreen=*/true);
    EXPECT_TRUE(frontend) << why_not;
    return frontend;
  }

  static void PushKey(SDL_Keycode keycode, uint16_t mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void PushText(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void PushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  static std::vector<Key> Drain(Machine& machine) {
    std::vector<Key> keys;
    while (!machine.keyboard.Empty()) keys.push_back(machine.keyboard.Pop());
    return keys;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WindowTest, OffscreenDriverIsRefusedUnlessAllowed) {
  std::string why_not;
  EXPECT_EQ(OpenWindowFrontend(&why_not), nullptr);
  EXPECT_NE(why_not.find("offscreen"), std::string::npos) << why_not;
}

TEST_F(WindowTest, KeysArriveOnceEachThroughTextAndKeyPresses) {
  auto frontend = Open();
  ASSERT_TRUE(frontend);
  EXPECT_TRUE(frontend->Display().graphics);
  EXPECT_FALSE(frontend->Display().monochrome);
  Machine machine(*frontend, std::make_unique<VirtualClock>());
  machine.console.Print("typing");
  frontend->Present(machine);

  PushKey(SDLK_KP_PLUS);
  PushText("+");         // the same press, as text
  PushText("+");         // a second press of a + key that gives only text
  PushText("\xC3\xA9");  // é
  PushKey(SDLK_LSHIFT, KMOD_LSHIFT);
  PushText("\xE2\x82\xAC");  // € has no character in the PC's set
  PushKey(SDLK_UP, KMOD_LSHIFT);
  PushKey(SDLK_LEFT);
  PushKey(SDLK_RETURN);
  frontend->PollKeys(machine);
  const std::vector<Key> expected = {Key::Char('+'), Key::Char('+'),    Key::Char(0x82),
                                     Key::Char('8'), Key::Extended(75), Key::Char(13)};
  EXPECT_EQ(Drain(machine), expected);

  // Keys that come while the program works wait for its next look at the keyboard.
  PushText("y");
  frontend->Present(machine);
  EXPECT_TRUE(machine.keyboard.Empty());
  frontend->WaitForKey(machine, KeyWait::kOneKey);
  EXPECT_EQ(Drain(machine), std::vector<Key>{Key::Char('y')});

  // Without a sound device tones and the bell are silent and cost nothing.
  frontend->Bell();
  frontend->Tone(800, 1 / 18.2);
  frontend->Finish(machine);
}

TEST_F(WindowTest, ClosingBreakingOrASignalEndsTheProgram) {
  struct Case {
    const char* how;
    void (*cause)();
    int signal;
  } const kCases[] = {
      {"window closed", [] { PushQuit(); }, SIGTERM},
      {"Ctrl+C", [] { PushKey(SDLK_c, KMOD_LCTRL); }, SIGINT},
      {"hang-up", [] { raise(SIGHUP); }, SIGHUP},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.how);
    struct sigaction now {};
    sigaction(c.signal, nullptr, &now);
    if (now.sa_handler == SIG_IGN) continue;  // run under nohup: the signal stays ignored
    auto frontend = Open();
    ASSERT_TRUE(frontend);
    Machine machine(*frontend, std::make_unique<VirtualClock>());
    frontend->PollKeys(machine);
    c.cause();
    try {
      frontend->WaitForKey(machine, KeyWait::kOneKey);
      ADD_FAILURE() << "the wait went on";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, c.signal);
    }
    // Every later look at the front-end ends the program too.
    EXPECT_THROW(frontend->Present(machine), Interrupted);
    EXPECT_THROW(frontend->PollKeys(machine), Interrupted);
  }
}

}  // namespace
}  // namespace mode13
