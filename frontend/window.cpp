// SPDX-License-Identifier: GPL-3.0-or-later
// The whole PC screen in a window, through SDL2: the 80 x 25 text screen drawn with the
// VGA's 8 x 16 font, or the 320 x 200 graphics screen through the DAC, both shown at the
// 4:3 of the PC's monitor; key presses turned into what the PC's keyboard gives; the
// speaker's tones through the sound card.
#include "frontend/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/screen_render.h"
#include "frontend/shell_screen.h"
#include "frontend/stop_signals.h"
#include "machine/machine.h"
#include "machine/pc/cp437.h"
#include "machine/pc/memory.h"
#include "machine/pc/pc_keys.h"
#include "machine/pc/video.h"
#include "machine/runtime/errors.h"
#include "rules/text.h"

namespace mode13 {

namespace {

// The VGA's frame rate paces both blinks: characters change every 16 frames, the cursor
// every 8.
constexpr double kVgaFrameRate = 70.086;
constexpr int kBlinkFrames = 16;
constexpr int kCursorFrames = 8;

// At most this long between looks at the event queue while waiting for a key, so that a
// signal is acted on promptly.
constexpr uint32_t kLongestWaitMs = 100;
// Frames drawn while the program polls the keyboard in a loop.
constexpr uint32_t kPollFrameMs = 14;

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// A text event that repeats the character its own key press already gave comes this soon.
constexpr uint32_t kEchoWindowMs = 100;

constexpr int kAudioRate = 44100;
constexpr int16_t kToneAmplitude = 6000;
constexpr double kLongestTone = 30.0;
// The speaker's beep.
constexpr unsigned kBellHertz = 800;
constexpr double kBellSeconds = 0.25;
// How long the end of the program waits for a tone still sounding.
constexpr uint32_t kDrainMs = 1000;

constexpr int kCloseSignal = SIGTERM;

// The status line under the screen is this part of the screen's height.
constexpr int kStatusShare = 20;

// ---------------------------------------------------------------------------------------

// Runs f with standard error sent nowhere: the libraries SDL loads complain there about
// missing displays and sound cards, which SDL reports to us anyway, and the terminal the
// program was started from should not fill with their messages.
template <typename F>
auto Quietly(F f) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  auto result = f();
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return result;
}

// The largest 4:3 rectangle centred in an output of w x h.
SDL_Rect FourByThree(int w, int h) {
  SDL_Rect r;
  if (w * 3 > h * 4) {
    r.h = h;
    r.w = h * 4 / 3;
  } else {
    r.w = w;
    r.h = w * 3 / 4;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

class WindowFrontend : public Frontend {
 public:
  WindowFrontend() = default;

  ~WindowFrontend() override {
    signals_.reset();
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (text_scaled_) SDL_DestroyTexture(text_scaled_);
    if (status_texture_) SDL_DestroyTexture(status_texture_);
    if (text_texture_) SDL_DestroyTexture(text_texture_);
    if (graphics_texture_) SDL_DestroyTexture(graphics_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(bool allow_offscreen, std::string* why_not) {
    // Our own handlers turn signals into Interrupted with the signal's number.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!InitVideo(why_not)) return false;
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!allow_offscreen && (driver == "dummy" || driver == "offscreen")) {
      *why_not = "SDL's " + driver + " video driver shows nothing";
      return false;
    }
    window_ = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kDefaultWidth, kDefaultHeight, SDL_WINDOW_RESIZABLE);
    if (!window_) return Fail("cannot open a window", why_not);
    SDL_SetWindowMinimumSize(window_, kPictureWidth, kPictureHeight * 6 / 5);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return Fail("cannot draw in the window", why_not);
    text_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kTextPixelWidth, kTextPixelHeight);
    graphics_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kPictureWidth, kPictureHeight);
    if (!text_texture_ || !graphics_texture_)
      return Fail("cannot make the screen's image", why_not);
    SDL_SetTextureScaleMode(text_texture_, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(graphics_texture_, SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    SDL_StartTextInput();
    // Signals from outside end the program at its next wait, poll or frame, as closing the
    // window does.
    signals_.emplace();
    return true;
  }

  DisplayKind Display() const override { return DisplayKind{false, true}; }

  void WaitForKey(Machine& machine, KeyWait why) override {
    // The runtime shows its cursor only while a line is being typed.
    cursor_wanted_ = why != KeyWait::kOneKey;
    for (;;) {
      Pump();
      CheckStop();
      if (!pending_.empty()) break;
      Draw(machine);
      SDL_WaitEventTimeout(nullptr, static_cast<int>(TimeToNextPhase()));
    }
    cursor_wanted_ = false;
    HandOver(machine);
  }

  void PollKeys(Machine& machine) override {
    Pump();
    CheckStop();
    const uint32_t now = SDL_GetTicks();
    if (pending_.empty()) {
      // A loop that polls without pause gets a millisecond's rest between empty polls, so
      // that waiting for a key does not keep a processor busy.
      if (now - last_empty_poll_ < 2) SDL_Delay(1);
      last_empty_poll_ = SDL_GetTicks();
    }
    HandOver(machine);
    if (now - last_draw_ >= kPollFrameMs) Draw(machine);
  }

  void Present(const Machine& machine) override {
    Pump();
    CheckStop();
    Draw(machine);
  }

  void Bell() override { Sound(kBellHertz, kBellSeconds); }
  void Tone(unsigned hertz, double seconds) override { Sound(hertz, seconds); }

  void Finish(const Machine& machine) override {
    // The program's last screen stays on the terminal the program was started from, as a
    // run in that terminal leaves it, with the shell's prompt under it.
    LeaveLastScreen(machine, TerminalDepth(STDOUT_FILENO), STDOUT_FILENO);
    // Let a last beep finish before the window goes.
    if (audio_) {
      const uint32_t start = SDL_GetTicks();
      while (SDL_GetQueuedAudioSize(audio_) > 0 && SDL_GetTicks() - start < kDrainMs) {
        SDL_Delay(10);
      }
    }
    if (window_) SDL_HideWindow(window_);
  }

  // A status line under the PC's screen. The first one makes the window taller by the
  // line's height, so that the screen keeps its size.
  void ShowHostLine(std::string_view line) override {
    std::string cells;
    for (size_t i = 0; i < line.size();) {
      // Bytes that are not UTF-8 (a file name of another encoding) show as '?'.
      const char32_t cp = rules::NextUtf8(line, &i);
      const int ch = cp == 0xD7 ? 'x' : UnicodeToCp437(cp);
      cells += static_cast<char>(ch < 0 ? '?' : ch);
    }
    if (cells == status_) return;
    status_ = cells;
    status_changed_ = true;
    dirty_ = true;
    if (!status_.empty() && !grown_ && window_ && !full_screen_ &&
        !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED)) {
      grown_ = true;
      int w = 0;
      int h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      SDL_SetWindowSize(window_, w, h + h / kStatusShare);
    }
  }

 private:
  bool InitVideo(std::string* why_not) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) {
      if (Quietly([] { return SDL_InitSubSystem(SDL_INIT_VIDEO); }) == 0) return true;
      *why_not = std::string("no display for SDL's ") + chosen + " video driver: " + SDL_GetError();
      return false;
    }
    // The drivers of a real screen, never SDL's fallbacks that show nothing.
    std::string failures;
    for (const char* name : {"x11", "wayland", "kmsdrm"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
      if (Quietly([] { return SDL_InitSubSystem(SDL_INIT_VIDEO); }) == 0) return true;
      failures += failures.empty() ? "" : "; ";
      failures += std::string(name) + ": " + SDL_GetError();
    }
    *why_not = "no display to open a window on (" + failures + ")";
    return false;
  }

  bool Fail(const std::string& what, std::string* why_not) {
    *why_not = what + ": " + SDL_GetError();
    return false;
  }

  void CheckStop() override {
    if (const int signal = StopSignals::Take()) stop_signal_ = signal;
    if (stop_signal_) RaiseInterrupted(stop_signal_);
  }

  // ---- events and keys ----

  void Pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event);
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        if (!stop_signal_) stop_signal_ = kCloseSignal;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE && !stop_signal_) {
          stop_signal_ = kCloseSignal;
        }
        dirty_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        dirty_ = true;
        break;
      case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
      case SDL_TEXTINPUT:
        Text(event.text);
        break;
      default:
        break;
    }
  }

  void KeyDown(const SDL_KeyboardEvent& event) {
    const SDL_Keycode sym = event.keysym.sym;
    const uint16_t mod = event.keysym.mod;
    echo_armed_ = false;
    const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    if (sym == SDLK_F11 || (enter && (mod & KMOD_ALT))) {
      if (!event.repeat) ToggleFullScreen();
      return;
    }
    Key key;
    if (!TranslateKey(sym, mod, &key)) return;
    if (key == Key::Char(key::kCtrlC)) {
      // Ctrl+C breaks off the program, as it does in a terminal.
      if (!stop_signal_) stop_signal_ = SIGINT;
      return;
    }
    pending_.push_back(key);
    // The same press may also come as text (the keypad's + and -, a shifted keypad digit):
    // that copy is not a second key.
    if (key.ch >= 0x20) {
      echo_armed_ = true;
      echo_ch_ = key.ch;
      echo_time_ = event.timestamp;
    }
  }

  void Text(const SDL_TextInputEvent& event) {
    const std::string_view text(event.text);
    const bool echo = echo_armed_ && event.timestamp - echo_time_ <= kEchoWindowMs;
    echo_armed_ = false;
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
      const int ch = UnicodeToCp437(rules::NextUtf8(text, &i));
      const bool repeat_of_key = first && echo && i == text.size() && ch == echo_ch_;
      first = false;
      if (ch < 0x20 || repeat_of_key) continue;
      pending_.push_back(Key::Char(static_cast<uint8_t>(ch)));
    }
  }

  void HandOver(Machine& machine) {
    while (!pending_.empty()) {
      machine.keyboard.Push(pending_.front());
      pending_.pop_front();
    }
  }

  void ToggleFullScreen() {
    full_screen_ = !full_screen_;
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    dirty_ = true;
  }

  // ---- drawing ----

  static uint64_t Frame() {
    return static_cast<uint64_t>(static_cast<double>(SDL_GetTicks()) * kVgaFrameRate / 1000.0);
  }

  // Milliseconds until the cursor's or the characters' blink next changes.
  static uint32_t TimeToNextPhase() {
    const uint64_t next = (Frame() / kCursorFrames + 1) * kCursorFrames;
    const double at_ms = static_cast<double>(next) * 1000.0 / kVgaFrameRate;
    const double wait = at_ms - static_cast<double>(SDL_GetTicks()) + 1.0;
    return std::clamp(static_cast<uint32_t>(std::max(wait, 1.0)), 1u, kLongestWaitMs);
  }

  // What the picture is made from; the same again means the picture on view is current.
  void Snapshot(const Machine& machine, bool blink_on, bool cursor_on, std::vector<uint8_t>* out) {
    out->clear();
    const bool graphics = machine.video.graphics();
    out->push_back(graphics);
    if (graphics) {
      const uint8_t* pixels = machine.memory.At(kGraphicsSegment, 0);
      out->insert(out->end(), pixels, pixels + kPictureWidth * kPictureHeight);
      for (const auto& rgb : machine.video.dac()) out->insert(out->end(), rgb.begin(), rgb.end());
      return;
    }
    const uint8_t* cells = machine.memory.At(machine.video.TextSegment(), 0);
    out->insert(out->end(), cells, cells + kTextColumns * kTextRows * 2);
    out->push_back(blink_on);
    out->push_back(cursor_on);
    out->push_back(static_cast<uint8_t>(machine.console.row()));
    out->push_back(static_cast<uint8_t>(machine.console.column()));
  }

  void Draw(const Machine& machine) {
    last_draw_ = SDL_GetTicks();
    const uint64_t frame = Frame();
    const bool blink_on = frame / kBlinkFrames % 2 == 0;
    const bool cursor_on = cursor_wanted_ && frame / kCursorFrames % 2 == 0;
    Snapshot(machine, blink_on, cursor_on, &snapshot_);
    if (!dirty_ && snapshot_ == shown_) return;
    std::swap(snapshot_, shown_);
    dirty_ = false;

    int width = 0;
    int height = 0;
    RenderScreen(machine, kFont8x16, blink_on, cursor_on, &pixels_, &width, &height);
    const bool graphics = machine.video.graphics();
    SDL_Texture* texture = graphics ? graphics_texture_ : text_texture_;
    SDL_UpdateTexture(texture, nullptr, pixels_.data(), width * static_cast<int>(sizeof(uint32_t)));

    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    // Once shown, the strip stays, so that the screen does not jump when the line goes.
    const int strip = status_.empty() && !grown_ ? 0 : out_h / (kStatusShare + 1);
    const SDL_Rect target = FourByThree(out_w, out_h - strip);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (graphics || !SharpText(target)) {
      SDL_RenderCopy(renderer_, texture, nullptr, &target);
    } else {
      SDL_RenderCopy(renderer_, text_scaled_, nullptr, &target);
    }
    if (strip > 0) DrawStatus(SDL_Rect{target.x, target.y + target.h, target.w, strip});
    SDL_RenderPresent(renderer_);
  }

  // The status line in the PC's text font, light grey on dark grey, so that it is not taken
  // for a 26th row of the PC's screen.
  void DrawStatus(const SDL_Rect& strip) {
    constexpr uint32_t kStatusBackground = 0xFF202020;
    SDL_SetRenderDrawColor(renderer_, 0x20, 0x20, 0x20, 255);
    SDL_RenderFillRect(renderer_, &strip);
    const int length = static_cast<int>(status_.size());
    if (status_changed_) {
      status_changed_ = false;
      if (status_texture_) SDL_DestroyTexture(status_texture_);
      const int w = length * kCellWidth;
      std::vector<uint32_t> pixels(static_cast<size_t>(w * kCellHeight));
      for (int i = 0; i < length; ++i) {
        const auto ch = static_cast<uint8_t>(status_[static_cast<size_t>(i)]);
        for (int y = 0; y < kCellHeight; ++y) {
          const uint8_t bits = y < kFont8x16.height ? kFont8x16.rows[ch][y] : 0;
          for (int x = 0; x < kCellWidth; ++x) {
            pixels[static_cast<size_t>(y * w + i * kCellWidth + x)] =
                bits & (0x80 >> x) ? kTextColours[7] : kStatusBackground;
          }
        }
      }
      status_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STATIC, w, kCellHeight);
      if (status_texture_) {
        SDL_UpdateTexture(status_texture_, nullptr, pixels.data(),
                          w * static_cast<int>(sizeof(uint32_t)));
      }
    }
    if (!status_texture_) return;
    // Glyphs two thirds of the strip high, smaller still when the line would not fit.
    const int margin = strip.h / 4;
    int h = strip.h * 2 / 3;
    int w = length * kCellWidth * h / kCellHeight;
    if (w > strip.w - 2 * margin && w > 0) {
      h = h * (strip.w - 2 * margin) / w;
      w = strip.w - 2 * margin;
    }
    const SDL_Rect text{strip.x + margin, strip.y + (strip.h - h) / 2, w, h};
    SDL_RenderCopy(renderer_, status_texture_, nullptr, &text);
  }

  // The text screen's 400 lines do not go evenly into the height of a 4:3 picture, and
  // nearest scaling would draw some lines of each glyph twice as thick as others. So the
  // text is first enlarged by whole numbers with hard edges, then brought to the final size
  // smoothly: the lines stay even and only their edges are softened. False when the
  // renderer cannot do this (the text is then scaled plainly).
  bool SharpText(const SDL_Rect& target) {
    if (!SDL_RenderTargetSupported(renderer_)) return false;
    const int kx = std::max(1, (target.w + kTextPixelWidth - 1) / kTextPixelWidth);
    const int ky = std::max(1, (target.h + kTextPixelHeight - 1) / kTextPixelHeight);
    const int w = kTextPixelWidth * kx;
    const int h = kTextPixelHeight * ky;
    if (!text_scaled_ || w != scaled_w_ || h != scaled_h_) {
      if (text_scaled_) SDL_DestroyTexture(text_scaled_);
      text_scaled_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
      if (!text_scaled_) return false;
      SDL_SetTextureScaleMode(text_scaled_, SDL_ScaleModeLinear);
      scaled_w_ = w;
      scaled_h_ = h;
    }
    if (SDL_SetRenderTarget(renderer_, text_scaled_) != 0) return false;
    SDL_RenderCopy(renderer_, text_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return true;
  }

  // ---- sound ----

  // The sound device is opened at the first tone; without one the program carries on
  // silently.
  void Sound(unsigned hertz, double seconds) {
    if (!audio_tried_) {
      audio_tried_ = true;
      audio_ = Quietly([] {
        SDL_AudioDeviceID device = 0;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
          SDL_AudioSpec want{};
          want.freq = kAudioRate;
          want.format = AUDIO_S16SYS;
          want.channels = 1;
          want.samples = 1024;
          device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        }
        return device;
      });
      if (audio_) SDL_PauseAudioDevice(audio_, 0);
    }
    if (!audio_ || seconds <= 0) return;
    // The speaker gives a square wave.
    const size_t count = static_cast<size_t>(std::min(seconds, kLongestTone) * kAudioRate);
    std::vector<int16_t> samples(count, 0);
    if (hertz > 0 && hertz < kAudioRate / 2) {
      const double half_period = kAudioRate / (2.0 * hertz);
      for (size_t i = 0; i < count; ++i) {
        const bool high = static_cast<uint64_t>(static_cast<double>(i) / half_period) % 2 == 0;
        samples[i] = high ? kToneAmplitude : static_cast<int16_t>(-kToneAmplitude);
      }
    }
    SDL_QueueAudio(audio_, samples.data(), static_cast<uint32_t>(count * sizeof(int16_t)));
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* text_texture_ = nullptr;
  SDL_Texture* graphics_texture_ = nullptr;
  SDL_Texture* text_scaled_ = nullptr;
  SDL_Texture* status_texture_ = nullptr;
  std::string status_;  // the host's line in code page 437
  bool status_changed_ = false;
  bool grown_ = false;
  int scaled_w_ = 0;
  int scaled_h_ = 0;
  bool full_screen_ = false;
  bool dirty_ = true;
  bool cursor_wanted_ = false;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> snapshot_;
  std::vector<uint8_t> shown_;
  uint32_t last_draw_ = 0;
  uint32_t last_empty_poll_ = 0;

  std::deque<Key> pending_;
  bool echo_armed_ = false;
  uint8_t echo_ch_ = 0;
  uint32_t echo_time_ = 0;
  int stop_signal_ = 0;

  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;

  std::optional<StopSignals> signals_;
};

}  // namespace

bool TranslateKey(int sdl_keycode, uint16_t sdl_mod, Key* key) {
  static constexpr struct {
    SDL_Keycode keycode;
    HostKey host;
  } kHostKeys[] = {
      {SDLK_RETURN, HostKey::kReturn},
      {SDLK_ESCAPE, HostKey::kEscape},
      {SDLK_BACKSPACE, HostKey::kBackspace},
      {SDLK_TAB, HostKey::kTab},
      {SDLK_UP, HostKey::kUp},
      {SDLK_DOWN, HostKey::kDown},
      {SDLK_LEFT, HostKey::kLeft},
      {SDLK_RIGHT, HostKey::kRight},
      {SDLK_HOME, HostKey::kHome},
      {SDLK_END, HostKey::kEnd},
      {SDLK_PAGEUP, HostKey::kPageUp},
      {SDLK_PAGEDOWN, HostKey::kPageDown},
      {SDLK_INSERT, HostKey::kInsert},
      {SDLK_DELETE, HostKey::kDelete},
      {SDLK_KP_0, HostKey::kPad0},
      {SDLK_KP_1, HostKey::kPad1},
      {SDLK_KP_2, HostKey::kPad2},
      {SDLK_KP_3, HostKey::kPad3},
      {SDLK_KP_4, HostKey::kPad4},
      {SDLK_KP_5, HostKey::kPad5},
      {SDLK_KP_6, HostKey::kPad6},
      {SDLK_KP_7, HostKey::kPad7},
      {SDLK_KP_8, HostKey::kPad8},
      {SDLK_KP_9, HostKey::kPad9},
      {SDLK_KP_PERIOD, HostKey::kPadPeriod},
      {SDLK_KP_ENTER, HostKey::kPadEnter},
      {SDLK_KP_PLUS, HostKey::kPadPlus},
      {SDLK_KP_MINUS, HostKey::kPadMinus},
      {SDLK_KP_MULTIPLY, HostKey::kPadMultiply},
      {SDLK_KP_DIVIDE, HostKey::kPadDivide},
  };
  std::optional<HostKey> host;
  for (const auto& k : kHostKeys) {
    if (k.keycode == sdl_keycode) host = k.host;
  }
  if (sdl_keycode >= SDLK_F1 && sdl_keycode <= SDLK_F10) host = FunctionKey(sdl_keycode - SDLK_F1);
  if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z) {
    host = LetterKey(static_cast<char>('a' + (sdl_keycode - SDLK_a)));
  }
  if (!host) return false;

  KeyModifiers modifiers;
  modifiers.shift = sdl_mod & KMOD_SHIFT;
  modifiers.ctrl = sdl_mod & KMOD_CTRL;
  modifiers.alt = sdl_mod & KMOD_ALT;
  modifiers.num_lock = sdl_mod & KMOD_NUM;
  // With Num Lock the keypad's digits come as text.
  if (IsKeypadDigit(*host) && modifiers.num_lock && !modifiers.shift) return false;
  const std::optional<Key> pc_key = PcKeyFor(*host, modifiers);
  if (!pc_key) return false;
  *key = *pc_key;
  return true;
}

std::unique_ptr<Frontend> OpenWindowFrontend(std::string* why_not, bool allow_offscreen) {
  auto window = std::make_unique<WindowFrontend>();
  if (!window->Open(allow_offscreen, why_not)) return nullptr;
  return window;
}

}  // namespace mode13
