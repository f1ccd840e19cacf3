// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the terminal's key decoder: the input is what a terminal sends, written into a
// pipe that a curses screen of an xterm reads, as the terminal front-end reads its keys.
// Every byte sequence must give keys without failing or waiting, and never more keys than
// bytes were sent, nor take memory beyond a few words for each byte.
#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "frontend/terminal_keys.h"
#include "fuzz/peak.h"

namespace {

struct PipeTerminal {
  PipeTerminal() {
    if (pipe(fds) != 0) std::abort();
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    in = fdopen(fds[0], "r");
    out = std::fopen("/dev/null", "w");
    screen = newterm("xterm", out, in);
    if (!screen) std::abort();
    set_term(screen);
    keypad(stdscr, TRUE);
    // Whatever is in the pipe is read at once: an escape alone is taken as one.
    set_escdelay(0);
    keys.SetUp();
  }
  int fds[2] = {-1, -1};
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* screen = nullptr;
  mode13::TerminalKeys keys;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The pipe holds what one read of a terminal may bring.
  if (size > 1024) return -1;
  static PipeTerminal* const terminal = new PipeTerminal;
  // The keys read (a deque of them) and curses' own queue of what it has read.
  const mode13::fuzz::HeapBound bound(mode13::fuzz::kSmallAllocations + 64 * size,
                                      "the key target");
  if (size > 0 && write(terminal->fds[1], data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  std::deque<mode13::Key> keys;
  // A byte curses cannot convert ends one read with the rest still in the pipe, as the
  // front-end's next poll takes it up: reads follow until the pipe is empty, each taking at
  // least a byte.
  for (int pending = 1, before = -1; pending > 0;) {
    terminal->keys.Read(0, &keys);
    if (ioctl(terminal->fds[0], FIONREAD, &pending) != 0) std::abort();
    if (pending > 0 && pending == before) {
      std::fprintf(stderr, "a read left all %d bytes in the pipe\n", pending);
      std::abort();
    }
    before = pending;
  }
  // Half a sequence at an input's end may be taken up with the next input's bytes, so the
  // count holds over the whole stream.
  static size_t bytes_sent = 0, keys_read = 0;
  bytes_sent += size;
  keys_read += keys.size();
  if (keys_read > bytes_sent) {
    std::fprintf(stderr, "%zu keys from %zu bytes\n", keys_read, bytes_sent);
    std::abort();
  }
  return 0;
}
