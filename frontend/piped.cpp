// SPDX-License-Identifier: GPL-3.0-or-later
// Keys from a pipe, screens to a pipe. A script is a byte stream: each byte is one key
// press, and each time the program stops to ask something the text screen is written out,
// so a script can be replayed and its transcript compared.
#include "frontend/piped.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

class PipedFrontend : public Frontend {
 public:
  PipedFrontend(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd), buffer_(4096) {
    // A reader that goes away must not end the program with a silent signal; the write
    // then fails with EPIPE and the transcript simply stops.
    signal(SIGPIPE, SIG_IGN);
  }

  DisplayKind Display() const override { return DisplayKind{false, false}; }

  void WaitForKey(Machine& machine, KeyWait why) override {
    last_call_showed_screen_ = why != KeyWait::kLineMore;
    if (last_call_showed_screen_) WriteScreen(machine);
    const bool line = why != KeyWait::kOneKey;
    // Answers are written one per line: the line end after a one-key answer belongs to that
    // answer, not to the typed line that follows it.
    if (why == KeyWait::kLineStart && after_one_key_) SkipLineEnd();
    after_one_key_ = !line;
    for (;;) {
      const int byte = NextByte();
      if (byte < 0) throw InputEnded{};
      if (byte == key::kReturn || byte == key::kLineFeed) {
        // A one-key question takes the next real key, so a script may end its answers
        // with line ends; in a typed line either ends the line, and CR LF counts once.
        const bool swallowed = byte == key::kLineFeed && after_return_;
        after_return_ = byte == key::kReturn;
        if (!line || swallowed) continue;
        machine.keyboard.Push(Key::Char(key::kReturn));
        return;
      }
      after_return_ = false;
      machine.keyboard.Push(KeyFromByte(byte));
      return;
    }
  }

  // The input is a script, not a person at a keyboard: every poll finds the script's next
  // key, and a poll at its end stops the program as a wait would, instead of spinning.
  void PollKeys(Machine& machine) override {
    last_call_showed_screen_ = false;
    after_one_key_ = false;
    for (;;) {
      const int byte = NextByte();
      if (byte < 0) throw InputEnded{};
      if (byte == key::kLineFeed && after_return_) {
        after_return_ = false;
        continue;
      }
      after_return_ = byte == key::kReturn;
      machine.keyboard.Push(byte == key::kLineFeed ? Key::Char(key::kReturn) : KeyFromByte(byte));
      return;
    }
  }

  void Present(const Machine&) override {}
  void Bell() override {}
  void Tone(unsigned, double) override {}

  int write_errno() const { return write_errno_; }

  void Finish(const Machine& machine) override {
    if (finished_) return;
    finished_ = true;
    // Input that ended at a wait which showed the screen ended the program there (the end
    // of the input always throws InputEnded out of the call that meets it), so the screen
    // just written is the last one.
    if (at_end_ && last_call_showed_screen_) return;
    WriteScreen(machine);
  }

  // Standard output carries the screens; the host speaks on standard error.
  void ShowHostLine(std::string_view line) override {
    if (line.empty()) return;
    std::string text = "mode13: ";
    text.append(line);
    text += '\n';
    WriteAll(STDERR_FILENO, text);
  }

 private:
  // Byte 0 introduces an extended key: the byte after it is the scan code.
  Key KeyFromByte(int byte) {
    if (byte != 0) return Key::Char(static_cast<uint8_t>(byte));
    const int scan = NextByte();
    if (scan < 0) throw InputEnded{};
    return Key::Extended(static_cast<uint8_t>(scan));
  }

  // Takes one CR, LF or CR LF if the input goes on with one.
  void SkipLineEnd() {
    int byte = NextByte();
    if (byte == key::kReturn) {
      byte = NextByte();
      if (byte != key::kLineFeed && byte >= 0) --next_;
    } else if (byte >= 0 && byte != key::kLineFeed) {
      --next_;
    }
  }

  // The next byte of the input, or -1 at its end (a read error ends it too).
  int NextByte() {
    if (next_ == filled_) {
      if (at_end_) return -1;
      ssize_t got;
      for (;;) {
        got = read(in_fd_, buffer_.data(), buffer_.size());
        if (got >= 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        WaitFor(in_fd_, POLLIN);
      }
      if (got <= 0) {
        at_end_ = true;
        return -1;
      }
      next_ = 0;
      filled_ = static_cast<size_t>(got);
    }
    return buffer_[next_++];
  }

  void WriteScreen(const Machine& machine) {
    if (output_closed_) return;
    std::string text = machine.video.ScreenText();
    if (!text.empty() && text.back() != '\n') text += '\n';
    // A closed pipe or a full disk: the screens go nowhere from now on, and the entry
    // tells the user so when the program has ended.
    if (!WriteAll(out_fd_, text)) {
      output_closed_ = true;
      write_errno_ = errno;
    }
  }

  static bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          WaitFor(fd, POLLOUT);
          continue;
        }
        return false;
      }
      done += static_cast<size_t>(wrote);
    }
    return true;
  }

  // A descriptor someone left non-blocking: wait until it is ready instead of spinning.
  static void WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    poll(&p, 1, -1);
  }

  int in_fd_;
  int out_fd_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t filled_ = 0;
  bool at_end_ = false;
  bool after_return_ = false;
  bool after_one_key_ = false;
  bool output_closed_ = false;
  int write_errno_ = 0;
  bool finished_ = false;
  bool last_call_showed_screen_ = false;  // the latest wait or poll wrote the screen
};

}  // namespace

std::unique_ptr<Frontend> OpenPipedFrontend(int in_fd, int out_fd) {
  return std::make_unique<PipedFrontend>(in_fd, out_fd);
}

int PipedWriteError(const Frontend& frontend) {
  const auto* piped = dynamic_cast<const PipedFrontend*>(&frontend);
  return piped != nullptr ? piped->write_errno() : 0;
}

}  // namespace mode13
