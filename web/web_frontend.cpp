// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's front-end. The program runs on the page's one thread: every wait for a key
// hands the thread back to the browser (the run is suspended and resumed by Asyncify), and
// so does every frame shown while the program works, so that the page stays alive and the
// picture is seen building.
#include "web/web_frontend.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/screen_render.h"
#include "machine/machine.h"
#include "machine/pc/cp437.h"
#include "machine/pc/font.h"
#include "web/web_keys.h"

namespace mode13 {

namespace {

// The page's queue of key events, filled by its keydown handler. One event is written as
// "key\tcode" into the buffer; the result is its modifier bits (1 Shift, 2 Ctrl, 4 Alt,
// 8 Num Lock), or -1 when the queue is empty.
EM_JS(int, web_pop_key, (char* buffer, int size), {
  const event = Module.mode13Keys && Module.mode13Keys.shift();
  if (!event) return -1;
  stringToUTF8(event.key + "\t" + event.code, buffer, size);
  return event.mods;
});

// Hands a frame of RGBA pixels to the page, which puts it on the canvas at its next
// animation frame.
EM_JS(void, web_show_frame, (const uint8_t* rgba, int width, int height), {
  Module.mode13ShowFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});

// The text screen's characters, 25 rows of UTF-8 joined by line ends, for the page's test
// view (mode13.textScreen()).
EM_JS(void, web_text_screen, (const char* text), {
  Module.mode13TextScreen = UTF8ToString(text);
});

EM_JS(void, web_tone, (int hertz, double seconds), { Module.mode13Tone(hertz, seconds); });

EM_JS(void, web_host_line, (const char* line), { Module.mode13HostLine(UTF8ToString(line)); });

// The VGA's frame rate paces both blinks: characters change every 16 frames, the cursor
// every 8.
constexpr double kVgaFrameRate = 70.086;
constexpr int kBlinkFrames = 16;
constexpr int kCursorFrames = 8;
// While the program waits, the page is looked at this often (milliseconds).
constexpr int kWaitStepMs = 16;
// While the program works, it gives the page its thread back this often (milliseconds).
constexpr double kWorkSliceMs = 30;
// The page is drawn at most this often while the program works (milliseconds).
constexpr double kDrawMs = 16;
// Polls in a row that found no key, after which the polling loop is taken to be idle.
constexpr int kIdlePolls = 200;
// The bell: the BIOS's beep.
constexpr int kBellHertz = 800;
constexpr double kBellSeconds = 0.25;

class WebFrontend final : public Frontend {
 public:
  DisplayKind Display() const override { return DisplayKind{false, true}; }

  void WaitForKey(Machine& machine, KeyWait why) override {
    empty_polls_ = 0;
    // The runtime shows its cursor only while a line is being typed.
    cursor_wanted_ = why != KeyWait::kOneKey;
    for (;;) {
      if (TakeKey(machine)) break;
      Draw(machine);
      emscripten_sleep(kWaitStepMs);
    }
    cursor_wanted_ = false;
  }

  void PollKeys(Machine& machine) override {
    bool any = false;
    while (TakeKey(machine)) any = true;
    if (any) {
      empty_polls_ = 0;
      return;
    }
    // A loop that polls for a key is waiting in its own way: the page gets its thread back
    // (and the screen is drawn) a slice at a time, and once the loop has plainly nothing
    // else to do, a frame at a time.
    if (++empty_polls_ > kIdlePolls) {
      Draw(machine);
      emscripten_sleep(kWaitStepMs);
      last_yield_ms_ = emscripten_get_now();
    } else {
      Present(machine);
    }
  }

  void Present(const Machine& machine) override {
    // The machine's frames follow its own paced clock; the page is drawn at most once per
    // frame of the browser's.
    const double now = emscripten_get_now();
    if (now - last_draw_ms_ < kDrawMs) return;
    last_draw_ms_ = now;
    Draw(machine);
    // Now and then the run gives the browser its thread for a moment, to paint the frame
    // and deliver its events. Each of these costs a few milliseconds of the browser's own,
    // so the program works in slices between them.
    if (now - last_yield_ms_ >= kWorkSliceMs) {
      emscripten_sleep(0);
      last_yield_ms_ = emscripten_get_now();
    }
  }

  void Bell() override { web_tone(kBellHertz, kBellSeconds); }
  void Tone(unsigned hertz, double seconds) override {
    web_tone(static_cast<int>(hertz), seconds);
  }

  void Finish(const Machine& machine) override {
    cursor_wanted_ = false;
    Draw(machine);
  }

  void ShowHostLine(std::string_view line) override { web_host_line(std::string(line).c_str()); }

 private:
  // Moves one key event from the page into the PC's keyboard; false when there was none.
  bool TakeKey(Machine& machine) {
    for (;;) {
      char buffer[128];
      const int mods = web_pop_key(buffer, sizeof buffer);
      if (mods < 0) return false;
      const std::string_view event(buffer);
      const size_t tab = event.find('\t');
      if (tab == std::string_view::npos) continue;
      KeyModifiers modifiers;
      modifiers.shift = mods & 1;
      modifiers.ctrl = mods & 2;
      modifiers.alt = mods & 4;
      modifiers.num_lock = mods & 8;
      if (std::optional<Key> key =
              WebKeyToPc(event.substr(0, tab), event.substr(tab + 1), modifiers)) {
        machine.keyboard.Push(*key);
        return true;
      }
    }
  }

  void Draw(const Machine& machine) {
    const double frames = emscripten_get_now() / 1000.0 * kVgaFrameRate;
    const auto frame = static_cast<long long>(frames);
    const bool blink_on = (frame / kBlinkFrames) % 2 == 0;
    const bool cursor_on = cursor_wanted_ && (frame / kCursorFrames) % 2 == 0;
    int width = 0;
    int height = 0;
    if (!machine.video.graphics()) ShowText(machine);
    RenderScreen(machine, kFont8x16, blink_on, cursor_on, &argb_, &width, &height);
    if (argb_ == shown_ && width == shown_width_) return;
    shown_ = argb_;
    shown_width_ = width;
    rgba_.resize(argb_.size() * 4);
    for (size_t i = 0; i < argb_.size(); ++i) {
      const uint32_t p = argb_[i];
      rgba_[4 * i] = static_cast<uint8_t>(p >> 16);
      rgba_[4 * i + 1] = static_cast<uint8_t>(p >> 8);
      rgba_[4 * i + 2] = static_cast<uint8_t>(p);
      rgba_[4 * i + 3] = 0xFF;
    }
    web_show_frame(rgba_.data(), width, height);
  }

  void ShowText(const Machine& machine) {
    std::string cells;
    for (int row = 1; row <= kTextRows; ++row) {
      for (int column = 1; column <= kTextColumns; ++column) {
        cells += static_cast<char>(machine.video.CharAt(row, column));
      }
    }
    if (cells == text_) return;
    text_ = cells;
    std::string utf8;
    for (int row = 0; row < kTextRows; ++row) {
      if (row > 0) utf8 += '\n';
      for (int column = 0; column < kTextColumns; ++column) {
        utf8 += Cp437ToUtf8(static_cast<uint8_t>(cells[static_cast<size_t>(row * kTextColumns + column)]));
      }
    }
    web_text_screen(utf8.c_str());
  }

  bool cursor_wanted_ = false;
  double last_yield_ms_ = 0;
  int empty_polls_ = 0;
  double last_draw_ms_ = -1e9;
  std::string text_;
  std::vector<uint32_t> argb_;
  std::vector<uint32_t> shown_;
  int shown_width_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace

std::unique_ptr<Frontend> OpenWebFrontend() { return std::make_unique<WebFrontend>(); }

}  // namespace mode13
