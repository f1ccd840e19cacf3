// SPDX-License-Identifier: GPL-3.0-or-later
// What a terminal's key presses give the PC, read through curses as the terminal front-end
// reads them: the terminal's own sequences for a few terminal types.
#include "frontend/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace mode13 {
namespace {

// A curses screen for a terminal type whose input is a pipe the test writes into.
class PipeTerminal {
 public:
  // Each early return leaves screen_ null, which is what ok() reports, so a test must check ok()
  // before it calls Send.
  explicit PipeTerminal(const char* type) {
    if (pipe(fds_) != 0) return;
    in_ = fdopen(fds_[0], "r");
    // What curses draws is thrown away: only the input side matters here, and its escape sequences
    // would otherwise land in the test's output.
    out_ = std::fopen("/dev/null", "w");
    if (!in_ || !out_) return;
    screen_ = newterm(type, out_, in_);
    if (!screen_) return;
    // stdscr belongs to the current screen, so this one must be current before keypad is called on
    // it. Without keypad, curses would hand over a sequence such as ESC O A as separate bytes
    // instead of one key code.
    set_term(screen_);
    keypad(stdscr, TRUE);
    // After an ESC byte curses waits this many milliseconds for the rest of a sequence. The short
    // wait lets the lone Esc case come out as a key of its own.
    set_escdelay(25);
    keys_.SetUp();
  }
  ~PipeTerminal() {
    if (screen_) {
      // The order matters: endwin and delscreen still use the two streams, so these are closed
      // afterwards. Closing in_ also closes the pipe's read end, which leaves only the write end
      // to close by hand.
      endwin();
      delscreen(screen_);
    }
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  bool ok() const { return screen_ != nullptr; }

  // Writes the bytes in one go, so a sequence is whole in the pipe before reading starts. A short
  // write returns no keys, which fails the comparison, as every case expects at least one.
  std::vector<Key> Send(const std::string& bytes) {
    std::deque<Key> keys;
    if (write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    keys_.Read(200, &keys);
    return {keys.begin(), keys.end()};
  }

 private:
  int fds_[2] = {-1, -1};
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  TerminalKeys keys_;
};

// Gives the keys as numbers for the failure message, since control characters would not be
// readable: ch 120 with scan 0 becomes " 120/0".
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) text += " " + std::to_string(k.ch) + "/" + std::to_string(k.scan);
  return text.empty() ? " nothing" : text;
}

TEST(TerminalKeysTest, SequencesOfEachTerminalGiveThePcsKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
  };
  // A shifted arrow is expected as the digit that shares its key on the PC's numeric keypad, not
  // as an extended key.
  const std::vector<Key> kUp = {Key::Extended(72)}, kShiftUp = {Key::Char('8')},
                         kShiftDown = {Key::Char('2')}, kShiftLeft = {Key::Char('4')},
                         kShiftRight = {Key::Char('6')}, kReturn = {Key::Char(13)},
                         kBackspace = {Key::Char(8)};
  const struct {
    const char* type;
    std::vector<Case> cases;
  } kTerminals[] = {
      {"xterm-256color",
       {
           {"Up", "\033OA", kUp},
           {"Shift-Up", "\033[1;2A", kShiftUp},
           {"Shift-Down", "\033[1;2B", kShiftDown},
           {"Shift-Left", "\033[1;2D", kShiftLeft},
           {"Shift-Right", "\033[1;2C", kShiftRight},
           {"Home", "\033OH", {Key::Extended(71)}},
           {"End", "\033OF", {Key::Extended(79)}},
           {"Page Up", "\033[5~", {Key::Extended(73)}},
           {"Page Down", "\033[6~", {Key::Extended(81)}},
           {"Insert", "\033[2~", {Key::Extended(82)}},
           {"Delete", "\033[3~", {Key::Extended(83)}},
           {"F1", "\033OP", {Key::Extended(59)}},
           {"F10", "\033[21~", {Key::Extended(68)}},
           {"Shift-Tab", "\033[Z", {Key::Extended(15)}},
           {"keypad +", "\033Ok", {Key::Char('+')}},
           {"keypad -", "\033Om", {Key::Char('-')}},
           {"keypad 7", "\033Ow", {Key::Char('7')}},
           {"keypad 8", "\033Ox", {Key::Char('8')}},
           {"keypad .", "\033On", {Key::Char('.')}},
           {"keypad Enter", "\033OM", kReturn},
           {"Return", "\r", kReturn},
           {"line feed", "\n", kReturn},
           {"DEL", "\x7f", kBackspace},
           {"Ctrl-H", "\b", kBackspace},
           {"Esc", "\033", {Key::Char(27)}},
           {"letters", "xX", {Key::Char('x'), Key::Char('X')}},
       }},
      // Its shifted arrows are sequences of their own, which only its description knows.
      {"rxvt-unicode-256color",
       {
           {"Up", "\033[A", kUp},
           {"Shift-Up", "\033[a", kShiftUp},
           {"Shift-Down", "\033[b", kShiftDown},
           {"Shift-Left", "\033[d", kShiftLeft},
           {"Shift-Right", "\033[c", kShiftRight},
           {"F1", "\033[11~", {Key::Extended(59)}},
       }},
      {"linux",
       {
           {"Up", "\033[A", kUp},
           {"F1", "\033[[A", {Key::Extended(59)}},
           {"Delete", "\033[3~", {Key::Extended(83)}},
       }},
  };
  // Each type gets a fresh screen, torn down before the next is made, while its cases share one
  // screen and run in order.
  for (const auto& terminal : kTerminals) {
    PipeTerminal pipe_terminal(terminal.type);
    ASSERT_TRUE(pipe_terminal.ok()) << terminal.type;
    for (const Case& c : terminal.cases) {
      const std::vector<Key> got = pipe_terminal.Send(c.bytes);
      EXPECT_EQ(got, c.keys) << terminal.type << " " << c.what << ":" << Describe(got);
    }
  }
}

}  // namespace
}  // namespace mode13
