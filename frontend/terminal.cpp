// SPDX-License-Identifier: GPL-3.0-or-later
// The PC screen in a real terminal, through ncursesw: the 80 x 25 cells with their colours and
// the console's cursor, the graphics screen as a picture (terminal_graphics.cpp), and key
// presses turned into what the PC's keyboard gives.
#include "frontend/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/shell_screen.h"
#include "frontend/stop_signals.h"
#include "frontend/terminal_graphics.h"
#include "frontend/terminal_keys.h"
#include "frontend/text_colours.h"
#include "machine/machine.h"
#include "machine/pc/cp437.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/runtime/errors.h"
#include "rules/text.h"

extern "C" char** environ;

namespace mode13 {

namespace {

constexpr int kMinRows = 24;
constexpr int kWaitSliceMs = 50;
constexpr int kEscDelayMs = 25;
// The picture is drawn at most this often while the program works; always when it waits.
constexpr auto kPictureInterval = std::chrono::milliseconds(33);

// ---------------------------------------------------------------------------------------
// Terminal restoration that survives anything: a normal end, an exception that nobody
// catches (std::terminate) and exit() from anywhere.

volatile sig_atomic_t g_curses_active = 0;
std::terminate_handler g_previous_terminate = nullptr;
// While a picture is on the terminal: the bytes that take it off again (and clear the
// screen), for whatever way the program ends.
char g_picture_off[64] = "";

// The bytes as they are, straight to the terminal, past curses.
void WriteToTerminal(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal has gone
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void RestoreTerminal() {
  if (g_curses_active) {
    g_curses_active = 0;
    if (g_picture_off[0]) {
      WriteToTerminal(g_picture_off, std::strlen(g_picture_off));
      g_picture_off[0] = '\0';
    }
    endwin();
  }
}

[[noreturn]] void TerminateRestoringTerminal() {
  RestoreTerminal();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void InstallSafetyNet() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminal);
  // An uncaught exception ends the program through the runtime that threw it: the program's
  // own, and the module's for what the module's runtime throws itself (out of memory). When
  // the terminal is linked into the program, both are one.
  g_previous_terminate = SetTerminateHandler(TerminateRestoringTerminal);
  std::set_terminate(TerminateRestoringTerminal);
}

// ---------------------------------------------------------------------------------------
// Colours (frontend/text_colours.h): a cell's style in curses' terms.

struct CellLook {
  attr_t attrs = A_NORMAL;
  int pair = 0;
  bool hidden = false;  // the character is not shown, only its background
};

// ---------------------------------------------------------------------------------------
// Glyphs. In a UTF-8 locale every code page 437 character is drawn as itself; elsewhere
// the frames fall back to the terminal's line-drawing set and the rest to '?'.

struct Glyph {
  wchar_t wide = L' ';  // used when narrow == 0
  chtype narrow = 0;
};

chtype LineDrawing(uint8_t ch) {
  // Single and double lines alike become the terminal's single lines.
  const struct {
    const char* codes;
    chtype line;
  } kShapes[] = {
      {"\xB3\xBA", ACS_VLINE},
      {"\xC4\xCD", ACS_HLINE},
      {"\xDA\xC9\xD5\xD6", ACS_ULCORNER},
      {"\xBF\xBB\xB8\xB7", ACS_URCORNER},
      {"\xC0\xC8\xD4\xD3", ACS_LLCORNER},
      {"\xD9\xBC\xBE\xBD", ACS_LRCORNER},
      {"\xC3\xC6\xC7\xCC", ACS_LTEE},
      {"\xB4\xB5\xB6\xB9", ACS_RTEE},
      {"\xC2\xD1\xD2\xCB", ACS_TTEE},
      {"\xC1\xCF\xD0\xCA", ACS_BTEE},
      {"\xC5\xD7\xD8\xCE", ACS_PLUS},
      {"\xB0\xB1\xB2", ACS_CKBOARD},
      {"\xDB\xDC\xDD\xDE\xDF", ACS_BLOCK},
  };
  for (const auto& shape : kShapes) {
    if (std::strchr(shape.codes, static_cast<char>(ch))) return shape.line;
  }
  return '?';
}

std::array<Glyph, 256> BuildGlyphs(bool utf8) {
  std::array<Glyph, 256> glyphs;
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    if (cp < 0x80) {
      glyphs[ch].wide = static_cast<wchar_t>(cp);
    } else if (utf8 && wcwidth(static_cast<wchar_t>(cp)) == 1) {
      glyphs[ch].wide = static_cast<wchar_t>(cp);
    } else if (!utf8) {
      glyphs[ch].narrow = LineDrawing(static_cast<uint8_t>(ch));
    } else {
      // A glyph the locale draws two cells wide (or not at all) would shift the row.
      glyphs[ch].wide = L'?';
    }
  }
  return glyphs;
}

class TerminalFrontend : public Frontend {
 public:
  TerminalFrontend(SCREEN* screen, ColourDepth depth, bool utf8,
                   std::unique_ptr<TerminalPicture> picture)
      : screen_(screen),
        depth_(depth),
        glyphs_(BuildGlyphs(utf8)),
        picture_(std::move(picture)),
        utf8_(utf8) {
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    leaveok(stdscr, FALSE);
    if (depth_ != ColourDepth::kMono) SetUpColours();
    keys_.SetUp();
    // SIGINT, SIGTERM and SIGHUP end the program with Interrupted at its next wait.
    signals_.emplace();
    shadow_.fill(kUnknownCell);
  }

  ~TerminalFrontend() override {
    signals_.reset();
    RestoreTerminal();
    RestoreTitle();
    if (screen_) delscreen(screen_);
  }

  DisplayKind Display() const override {
    return DisplayKind{depth_ == ColourDepth::kMono, picture_ != nullptr};
  }

  void WaitForKey(Machine& machine, KeyWait) override {
    if (finished_) RaiseInputEnded();  // the terminal has been given back
    // Short waits, so that a signal or a change of size is acted on at once.
    for (;;) {
      CheckSignal();
      Draw(machine, Urgency::kNow);
      ReadKeys(kWaitSliceMs);
      if (!pending_.empty()) break;
    }
    HandOver(machine);
  }

  void PollKeys(Machine& machine) override {
    CheckSignal();
    if (finished_) return;
    ReadKeys(0);
    if (pending_.empty()) {
      // A loop that polls without pause (the capture box's) rests a millisecond between
      // empty polls, so that waiting for a key does not keep a processor busy.
      const auto now = std::chrono::steady_clock::now();
      if (now - last_empty_poll_ < std::chrono::milliseconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      last_empty_poll_ = std::chrono::steady_clock::now();
    }
    HandOver(machine);
    // Such a loop draws what it changes on the graphics screen without waiting for a key.
    if (machine.video.graphics()) Draw(machine, Urgency::kPaced);
  }

  void Present(const Machine& machine) override {
    CheckSignal();
    if (finished_) return;
    // Keys typed while the program works wait here as in the PC's keyboard buffer; reading
    // them now also lets curses notice a change of the terminal's size.
    ReadKeys(0);
    Draw(machine, Urgency::kPaced);
  }

  void Bell() override { beep(); }
  void Tone(unsigned, double) override {}

  void CheckStop() override { CheckSignal(); }

  // Shown on the row under the PC's screen when the terminal has one, else in its title.
  void ShowHostLine(std::string_view line) override {
    host_line_.assign(line);
    host_line_dirty_ = true;
  }

  void Finish(const Machine& machine) override {
    if (finished_) return;
    finished_ = true;
    RestoreTerminal();  // a picture still on view is taken off first
    RestoreTitle();
    // The program's last screen stays above the shell's prompt, which comes back where
    // the program left its cursor.
    std::fflush(stdout);
    LeaveLastScreen(machine, depth_, STDOUT_FILENO);
  }

 private:
  static constexpr uint16_t kUnknownCell = 0xFFFF;

  void CheckSignal() {
    if (const int signal = StopSignals::Take()) RaiseInterrupted(signal);
  }

  // ---- colours ----

  // The pairs of the PC's sixteen colours on black come first: every screen uses them, and
  // they are what other backgrounds fall back on should the terminal's pairs run out.
  void SetUpColours() {
    pairs_ = std::make_unique<ColourPairs>(COLOR_PAIRS, [](int pair, int fg, int bg) {
      init_extended_pair(pair, fg, bg);
    });
    for (int fg = 0; fg < 16; ++fg) Look(static_cast<uint8_t>(fg));
  }

  CellLook Look(uint8_t attribute) const {
    const CellStyle style = StyleFor(attribute, depth_);
    CellLook look;
    if (style.bold) look.attrs |= A_BOLD;
    if (style.dim) look.attrs |= A_DIM;
    if (style.underline) look.attrs |= A_UNDERLINE;
    if (style.reverse) look.attrs |= A_REVERSE;
    if (style.blink) look.attrs |= A_BLINK;
    look.hidden = style.hidden;
    if (pairs_) look.pair = pairs_->PairFor(style.foreground, style.background);
    return look;
  }

  // ---- drawing ----

  // A picture costs milliseconds to make and many bytes to send: while the program works
  // it is drawn only so often, but always before the program waits for a key.
  enum class Urgency { kPaced, kNow };

  void Draw(const Machine& machine, Urgency urgency) {
    const int lines = LINES;
    const int cols = COLS;
    if (lines < kMinRows || cols < kTextColumns) {
      if (picture_shown_) TakePictureOff();
      DrawNotice(lines, cols);
      return;
    }
    if (picture_ && machine.video.graphics()) {
      DrawPicture(machine, urgency);
      return;
    }
    if (picture_shown_) TakePictureOff();
    const int shown = lines >= kTextRows ? kTextRows : kMinRows;
    const int top = (lines - shown) / 2;
    const int left = (cols - kTextColumns) / 2;
    if (lines != drawn_lines_ || cols != drawn_cols_) {
      erase();
      shadow_.fill(kUnknownCell);
      drawn_lines_ = lines;
      drawn_cols_ = cols;
      notice_shown_ = false;
      host_line_dirty_ = true;
    }
    const bool text = !machine.video.graphics();
    bool changed = false;
    for (int row = 1; row <= shown; ++row) {
      for (int column = 1; column <= kTextColumns; ++column) {
        uint16_t cell = 0;  // in graphics there is no text: an empty black screen
        if (text) {
          cell = static_cast<uint16_t>(machine.video.CharAt(row, column) |
                                       machine.video.AttributeAt(row, column) << 8);
        }
        uint16_t& old = shadow_[(row - 1) * kTextColumns + (column - 1)];
        if (old == cell) continue;
        old = cell;
        changed = true;
        PutCell(top + row - 1, left + column - 1, static_cast<uint8_t>(cell & 0xFF),
                static_cast<uint8_t>(cell >> 8));
      }
    }
    // The cursor where the console has it, while that is on view.
    const int row = machine.console.row();
    int column = machine.console.column();
    if (column > kTextColumns) column = kTextColumns;
    const bool cursor_on_view = text && row >= 1 && row <= shown && column >= 1;
    if (cursor_on_view != cursor_shown_) {
      curs_set(cursor_on_view ? 1 : 0);
      cursor_shown_ = cursor_on_view;
      changed = true;
    }
    if (cursor_on_view && (row != cursor_row_ || column != cursor_column_)) {
      cursor_row_ = row;
      cursor_column_ = column;
      changed = true;
    }
    const bool host_row = top + shown < lines;
    if (host_line_dirty_ && host_row) {
      DrawHostRows(top + shown, lines - top - shown, cols);
      changed = true;
    }
    if (!changed && !host_line_dirty_) return;
    if (cursor_on_view) move(top + row - 1, left + column - 1);
    refresh();
    if (host_line_dirty_ && !host_row) SetTitle(host_line_);
    host_line_dirty_ = false;
  }

  // ---- the host's line ----

  // On the rows from y on, broken at blanks; what does not fit ends in an ellipsis.
  void DrawHostRows(int y, int rows, int cols) {
    std::vector<std::wstring> parts =
        rules::BreakAtBlanks(HostLineCells(), static_cast<size_t>(cols), 2);
    if (static_cast<int>(parts.size()) > rows) {
      parts.resize(static_cast<size_t>(rows));
      std::wstring& last = parts.back();
      if (static_cast<int>(last.size()) >= cols) last.resize(static_cast<size_t>(cols - 1));
      last += utf8_ ? L'\u2026' : L'~';
    }
    attr_set(A_BOLD, 0, nullptr);
    for (int row = 0; row < rows; ++row) {
      move(y + row, 0);
      clrtoeol();
      if (row >= static_cast<int>(parts.size())) continue;
      std::wstring& part = parts[static_cast<size_t>(row)];
      if (static_cast<int>(part.size()) > cols) part.resize(static_cast<size_t>(cols));
      mvaddnwstr(y + row, 0, part.c_str(), static_cast<int>(part.size()));
    }
    attr_set(A_NORMAL, 0, nullptr);
  }

  // The host's line as the terminal's cells, one character each.
  std::wstring HostLineCells() const {
    std::wstring text;
    for (size_t i = 0; i < host_line_.size();) {
      // Bytes that are not UTF-8 (a file name of another encoding) show as '?'.
      const char32_t cp = rules::NextUtf8(host_line_, &i);
      if (cp == U'\u00D7' && !utf8_) {
        text += L'x';
      } else if (cp < 0x80 || (utf8_ && wcwidth(static_cast<wchar_t>(cp)) == 1)) {
        text += static_cast<wchar_t>(cp);
      } else {
        text += L'?';
      }
    }
    return text;
  }

  // xterm's title stack keeps the user's own title, given back at the end.
  void SetTitle(const std::string& line) {
    if (!title_pushed_) {
      std::fputs("\033[22;0t", stdout);
      title_pushed_ = true;
    }
    const std::string title = line.empty() ? "mode13" : "mode13: " + line;
    std::fprintf(stdout, "\033]2;%s\007", title.c_str());
    std::fflush(stdout);
  }

  void RestoreTitle() {
    if (!title_pushed_) return;
    title_pushed_ = false;
    std::fputs("\033[23;0t", stdout);
    std::fflush(stdout);
  }

  // The graphics screen over the largest 4:3 area of the terminal. On a terminal taller than
  // the PC's screen the last row is left to the host's own line; images never take the last
  // row, where a terminal would scroll to put the cursor below them.
  void DrawPicture(const Machine& machine, Urgency urgency) {
    const int lines = LINES;
    const int cols = COLS;
    bool fresh = false;
    if (!picture_shown_ || lines != drawn_lines_ || cols != drawn_cols_) {
      // Whatever curses had on the terminal goes; curses takes it to be blank from now on.
      clearok(curscr, TRUE);
      erase();
      ShowWithoutCells(lines, cols);
      notice_shown_ = false;
      picture_shown_ = true;
      std::snprintf(g_picture_off, sizeof g_picture_off, "%s\033[0m\033[H\033[2J",
                    picture_->Erase().c_str());
      winsize size{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
      int rows = lines > kTextRows ? lines - 1 : lines;
      if (picture_->kind() != PictureKind::kSymbols && rows == lines) --rows;
      const int cell_width = size.ws_col > 0 ? size.ws_xpixel / size.ws_col : 0;
      const int cell_height = size.ws_row > 0 ? size.ws_ypixel / size.ws_row : 0;
      area_ = FitPicture(picture_->kind(), cols, rows, cell_width, cell_height);
      picture_->Forget();  // the screen was cleared
      fresh = true;
      host_line_dirty_ = true;
    }
    if (host_line_dirty_) {
      // The host's line keeps to the last row, which the picture leaves free.
      if (lines > kTextRows) {
        DrawHostRows(lines - 1, 1, cols);
        refresh();
      } else if (!host_line_.empty() || title_pushed_) {
        SetTitle(host_line_);
      }
      host_line_dirty_ = false;
    }
    const uint8_t* pixels = machine.memory.At(kGraphicsSegment, 0);
    const Video::Dac& dac = machine.video.dac();
    const bool same = !fresh && shown_dac_ == dac &&
                      std::memcmp(shown_pixels_.data(), pixels, shown_pixels_.size()) == 0;
    if (same) return;
    const auto now = std::chrono::steady_clock::now();
    if (urgency == Urgency::kPaced && !fresh && now - last_picture_ < kPictureInterval) return;
    last_picture_ = now;
    std::memcpy(shown_pixels_.data(), pixels, shown_pixels_.size());
    shown_dac_ = dac;
    bytes_.clear();
    picture_->Draw(pixels, dac, area_, &bytes_);
    std::fflush(stdout);
    WriteToTerminal(bytes_.data(), bytes_.size());
  }

  // Back to text: the picture goes and curses draws every cell afresh.
  void TakePictureOff() {
    picture_shown_ = false;
    const std::string off = picture_->Erase();
    WriteToTerminal(off.data(), off.size());
    g_picture_off[0] = '\0';
    clearok(curscr, TRUE);
    erase();
    shadow_.fill(kUnknownCell);
    drawn_lines_ = -1;
    cursor_row_ = -1;
  }

  void PutCell(int y, int x, uint8_t ch, uint8_t attribute) {
    const CellLook look = Look(attribute);
    const Glyph& glyph = look.hidden ? glyphs_[' '] : glyphs_[ch];
    if (glyph.narrow) {
      // The PC's screens need at most 16 x 8 pairs, which a character's pair field holds.
      mvaddch(y, x, glyph.narrow | look.attrs | COLOR_PAIR(look.pair));
      return;
    }
    const wchar_t text[2] = {glyph.wide, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, look.attrs, static_cast<short>(look.pair), nullptr);
    mvadd_wch(y, x, &cell);  // ERR in the bottom-right corner, but the cell is drawn
  }

  // The terminal has become too small for the screen: say so instead of a garbled picture,
  // and draw everything afresh once it is large enough again.
  void DrawNotice(int lines, int cols) {
    if (drawn_lines_ == lines && drawn_cols_ == cols && notice_shown_) return;
    erase();
    const std::string notice = "mode13 needs 80 x 24; this is " + std::to_string(cols) + " x " +
                               std::to_string(lines) + ".";
    const std::string shortest = "80 x 24 needed";
    const std::string& text = static_cast<int>(notice.size()) <= cols ? notice : shortest;
    const int length = std::min<int>(static_cast<int>(text.size()), cols);
    mvaddnstr(lines / 2, (cols - length) / 2, text.c_str(), length);
    ShowWithoutCells(lines, cols);
    notice_shown_ = true;
  }

  // The terminal shows something other than the PC's cells (a notice, a picture): no cursor,
  // and every cell drawn afresh when the text screen comes back.
  void ShowWithoutCells(int lines, int cols) {
    curs_set(0);
    cursor_shown_ = false;
    refresh();
    shadow_.fill(kUnknownCell);
    drawn_lines_ = lines;
    drawn_cols_ = cols;
  }

  // ---- keys ----

  // Reads what the terminal has for us, waiting up to wait_ms for the first key.
  void ReadKeys(int wait_ms) {
    if (keys_.Read(wait_ms, &pending_)) drawn_lines_ = -1;  // draw everything afresh
  }

  void HandOver(Machine& machine) {
    while (!pending_.empty()) {
      machine.keyboard.Push(pending_.front());
      pending_.pop_front();
    }
  }

  SCREEN* screen_;
  ColourDepth depth_;
  std::unique_ptr<ColourPairs> pairs_;  // null without colours
  std::array<Glyph, 256> glyphs_;
  TerminalKeys keys_;
  std::unique_ptr<TerminalPicture> picture_;  // null: no graphics on this terminal
  bool picture_shown_ = false;
  PictureArea area_;
  std::array<uint8_t, kPictureWidth * kPictureHeight> shown_pixels_{};
  Video::Dac shown_dac_{};
  std::string bytes_;
  std::chrono::steady_clock::time_point last_picture_{};
  std::chrono::steady_clock::time_point last_empty_poll_{};
  std::deque<Key> pending_;
  std::array<uint16_t, kTextColumns * kTextRows> shadow_;
  int drawn_lines_ = -1;
  int drawn_cols_ = -1;
  bool notice_shown_ = false;
  bool cursor_shown_ = false;
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  bool finished_ = false;
  bool utf8_ = false;
  std::string host_line_;
  bool host_line_dirty_ = false;
  bool title_pushed_ = false;
  std::optional<StopSignals> signals_;
};

std::string SizeMessage(int cols, int lines) {
  return "a terminal of at least 80 × 24 is needed; this one is " + std::to_string(cols) + " × " +
         std::to_string(lines) + ".";
}

}  // namespace

std::unique_ptr<Frontend> OpenTerminalFrontend(std::string* why_not) {
  const auto refuse = [&](std::string why) -> std::unique_ptr<Frontend> {
    if (why_not) *why_not = std::move(why);
    return nullptr;
  };
  if (g_curses_active) return refuse("the terminal is already in use by this program.");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return refuse("standard input and output are not both a terminal.");
  }
  // Only the character type follows the user's locale: curses needs it for wide characters,
  // while numbers the program prints must keep their decimal point.
  setlocale(LC_CTYPE, "");
  // Refuse a small terminal before taking it over, so that nothing flickers.
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
      (size.ws_col < kTextColumns || size.ws_row < kMinRows)) {
    return refuse(SizeMessage(size.ws_col, size.ws_row));
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  const PictureChoice choice = ChoosePicture(environment);
  if (!choice.error.empty()) return refuse(choice.error);
  const char* term = std::getenv("TERM");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    return refuse(std::string("the terminal type \"") + (term ? term : "") +
                  "\" is not known to curses.");
  }
  InstallSafetyNet();
  g_curses_active = 1;
  // A terminal that cannot put its cursor on a cell (TERM=dumb, a printing terminal) cannot
  // show a screen of cells.
  const char* cursor_address = tigetstr(const_cast<char*>("cup"));
  if (!cursor_address || cursor_address == reinterpret_cast<char*>(-1)) {
    RestoreTerminal();
    delscreen(screen);
    return refuse(std::string("the terminal type \"") + (term ? term : "") +
                  "\" cannot place its cursor, so it cannot show the screen: use a terminal "
                  "that can (TERM=xterm, linux, ...), or --frontend=piped or --batch.");
  }
  if (COLS < kTextColumns || LINES < kMinRows) {
    const int cols = COLS;
    const int lines = LINES;
    RestoreTerminal();
    delscreen(screen);
    return refuse(SizeMessage(cols, lines));
  }
  const char* no_color = std::getenv("NO_COLOR");
  ColourDepth depth = ColourDepth::kMono;
  if (has_colors() && !(no_color && *no_color)) {
    start_color();  // COLORS and COLOR_PAIRS are known only from here on
    depth = DepthFor(COLORS, false);
  }
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 =
      codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  // A colour terminal shows the graphics screen too, in the way chosen for it.
  std::unique_ptr<TerminalPicture> picture;
  if (depth != ColourDepth::kMono && choice.kind != PictureKind::kNone) {
    picture = std::make_unique<TerminalPicture>(choice, environment);
  }
  return std::make_unique<TerminalFrontend>(screen, depth, utf8, std::move(picture));
}

}  // namespace mode13
