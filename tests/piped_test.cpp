// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/piped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace mode13 {
namespace {

// A piped front-end reading a script from a pipe and writing its screens to a file, on a
// machine of its own.
class PipedPc {
 public:
  // The whole script is written before anything reads it, so it must fit in the pipe's buffer or
  // write would block. Closing the write end lets the front-end meet the end of input after the
  // last byte.
  explicit PipedPc(const std::string& script) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fds[1]);
    in_fd_ = fds[0];
    out_ = std::tmpfile();
    frontend_ = OpenPipedFrontend(in_fd_, fileno(out_));
    machine_ = std::make_unique<Machine>(*frontend_, std::make_unique<VirtualClock>());
  }
  ~PipedPc() {
    // The machine was built on a reference to the front-end, so it goes first; the descriptors the
    // front-end uses are closed after both.
    machine_.reset();
    frontend_.reset();
    close(in_fd_);
    std::fclose(out_);
  }

  Machine& machine() { return *machine_; }
  Frontend& frontend() { return *frontend_; }

  // The keys one wait of this kind hands over.
  std::vector<Key> Wait(KeyWait why) {
    // InputEnded passes straight through to the test when the script has run out.
    frontend_->WaitForKey(*machine_, why);
    std::vector<Key> keys;
    while (!machine_->keyboard.Empty()) keys.push_back(machine_->keyboard.Pop());
    return keys;
  }

  std::string Output() {
    std::fflush(out_);
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
      // pread reads at its own offset and leaves the file position alone, so the front-end can go
      // on writing after a look at the output. The loop stops at the end of the file or on an
      // error.
      const ssize_t got = pread(fileno(out_), chunk, sizeof chunk, at);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
    return text;
  }

 private:
  int in_fd_ = -1;
  std::FILE* out_ = nullptr;
  std::unique_ptr<Frontend> frontend_;
  std::unique_ptr<Machine> machine_;
};

// A one-key question, the first key of a line, and the further keys of that line. The kind decides
// how line ends in the script are treated and whether a screen is written.
constexpr KeyWait kOne = KeyWait::kOneKey;
constexpr KeyWait kStart = KeyWait::kLineStart;
constexpr KeyWait kMore = KeyWait::kLineMore;
const Key kReturn = Key::Char(13);

// Line ends depend on what came before. After a one-key answer a single line end is dropped, so
// "y\n\n" gives y and then one Return for the empty line. The LF of a CR LF pair is dropped even
// when the CR was handed over by an earlier wait.
TEST(PipedFrontend, EachWaitTakesOneKeyOfTheScript) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, since a script may hold zero bytes and then needs
    // its length given.
    std::string script;
    std::vector<KeyWait> waits;
    std::vector<Key> keys;
  } kCases[] = {
      {"one-key answers skip line ends",
       "\r\n\ny\r\nN\n",
       {kOne, kOne},
       {Key::Char('y'), Key::Char('N')}},
      {"CR LF ends one line",
       "ab\r\ncd\r\n",
       {kStart, kMore, kMore, kStart, kMore, kMore},
       {Key::Char('a'), Key::Char('b'), kReturn, Key::Char('c'), Key::Char('d'), kReturn}},
      {"a lone CR or LF each end a line",
       "\n\r\r",
       {kStart, kStart, kStart},
       {kReturn, kReturn, kReturn}},
      {"LF CR is two line ends", "\n\r", {kStart, kStart}, {kReturn, kReturn}},
      {"the line end of a one-key answer does not end the next line",
       "y\r\nab\nn\ncd\n",
       {kOne, kStart, kMore, kMore, kOne, kStart, kMore, kMore},
       {Key::Char('y'), Key::Char('a'), Key::Char('b'), kReturn, Key::Char('n'), Key::Char('c'),
        Key::Char('d'), kReturn}},
      {"an empty line after a one-key answer is still an empty line",
       "y\n\n",
       {kOne, kStart},
       {Key::Char('y'), kReturn}},
      {"CR LF pairs across two waits", "\r\nq", {kStart, kStart}, {kReturn, Key::Char('q')}},
      {"byte 0 and the next are one extended key",
       std::string("\0H\0\x0D"
                   "x",
                   5),
       {kOne, kStart, kMore},
       {Key::Extended(72), Key::Extended(13), Key::Char('x')}},
      {"other bytes are keys as they are",
       "\x1b\x08\x7f\xc9",
       {kOne, kOne, kOne, kOne},
       {Key::Char(27), Key::Char(8), Key::Char(127), Key::Char(0xC9)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PipedPc pc(c.script);
    std::vector<Key> keys;
    for (KeyWait why : c.waits) {
      std::vector<Key> got = pc.Wait(why);
      EXPECT_EQ(got.size(), 1u) << "one key per wait";
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.keys);
    // One more wait than the listed keys must find the input ended, which proves that no key was
    // left over.
    EXPECT_THROW(pc.Wait(kOne), InputEnded);
  }
}

TEST(PipedFrontend, TheEndOfTheScriptEndsTheInput) {
  {
    PipedPc pc("");
    EXPECT_THROW(pc.Wait(kStart), InputEnded);
    EXPECT_THROW(pc.Wait(kStart), InputEnded);  // and stays ended
  }
  {
    PipedPc pc("\r\n\r\n");  // nothing but line ends for a one-key question
    EXPECT_THROW(pc.Wait(kOne), InputEnded);
  }
  {
    PipedPc pc(std::string("\0", 1));  // an extended key cut off
    EXPECT_THROW(pc.Wait(kOne), InputEnded);
  }
  {
    // A polling loop gets the script's keys one by one and is stopped at its end.
    PipedPc pc(std::string("\0K\r", 3));
    // Each poll adds at most one key, here the pair 0 and 'K' (75) and then Return. Both stay
    // queued in order until popped, and a third poll meets the end.
    pc.frontend().PollKeys(pc.machine());
    pc.frontend().PollKeys(pc.machine());
    ASSERT_FALSE(pc.machine().keyboard.Empty());
    EXPECT_EQ(pc.machine().keyboard.Pop(), Key::Extended(75));
    EXPECT_EQ(pc.machine().keyboard.Pop(), kReturn);
    EXPECT_THROW(pc.frontend().PollKeys(pc.machine()), InputEnded);
  }
}

TEST(PipedFrontend, WritesThePlainScreenWhenTheProgramAsks) {
  // The literal is split because a and b are hex digits and would otherwise be read as part of the
  // \xC9 escape.
  PipedPc pc(
      "k\xC9"
      "ab\r");
  Machine& m = pc.machine();
  EXPECT_EQ(pc.frontend().Display().graphics, false);
  EXPECT_EQ(pc.frontend().Display().monochrome, false);
  m.console.Color(31);  // blinking white: the transcript has no trace of colours
  m.console.Locate(14, 10);
  m.console.Print("Question?");
  m.console.Beep();
  EXPECT_EQ(m.console.WaitKey(), "k");
  m.console.Locate(10, 11);
  m.console.Color(14);
  EXPECT_EQ(m.console.LineInput(),
            "\xC9"
            "ab");
  pc.frontend().Finish(m);
  pc.frontend().Finish(m);  // once only

  const std::string out = pc.Output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  // One screen at the one-key wait, one at the start of the line, one at the end; none
  // for the further keys of the line.
  std::vector<std::string> lines;
  // Cuts the output at each line feed, keeping empty lines, so that a screen row can be found by
  // index: screen times 25, plus row minus 1.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line is ended";
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u * 25);
  EXPECT_EQ(lines[13], "         Question?");
  // Row 10 of the second screen is still empty, because that screen was written before any key of
  // the line was typed.
  EXPECT_EQ(lines[25 + 9], "");
  // Locate(10, 11) leaves ten blanks before the text. Byte 0xC9 comes out as its box-drawing
  // character in UTF-8.
  EXPECT_EQ(lines[50 + 9], "          ╔ab");
  EXPECT_EQ(lines[50 + 13], "         Question?");
}

// Finish adds a screen unless the wait that met the end of the input had just written one. With
// "y", the waits kOne and kStart write one each and Finish none, giving 2. With "ab", only kStart
// writes, the end comes at a kMore, and Finish adds the second.
TEST(PipedFrontend, TheLastScreenIsWrittenOnce) {
  const struct {
    const char* name;
    std::string script;
    std::vector<KeyWait> waits;  // the input ends at the last of them, unless a poll follows
    bool poll = false;           // a poll meets the end of the input
    size_t screens;
  } kCases[] = {
      {"the input ends at the name prompt", "", {kStart}, false, 1},
      {"the input ends at a one-key question after line ends", "\r\n", {kOne}, false, 1},
      {"the input ends at a later wait", "y", {kOne, kStart}, false, 2},
      {"the input ends in a typed line: the end shows what was typed",
       "ab",
       {kStart, kMore, kMore},
       false,
       2},
      {"the input ends at a poll", "y", {kOne}, true, 2},
      {"the program ends with keys to spare", "yz", {kOne}, false, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PipedPc pc(c.script);
    pc.machine().console.Print("Question?");
    try {
      for (KeyWait why : c.waits) pc.Wait(why);
      if (c.poll) pc.frontend().PollKeys(pc.machine());
    } catch (const InputEnded&) {
    }
    pc.frontend().Finish(pc.machine());
    const std::string out = pc.Output();
    // Each screen is 25 lines, all of them ended, so counting line feeds counts screens.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), c.screens * 25);
  }
}

TEST(PipedFrontend, AReaderThatLeavesDoesNotStopTheProgram) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // The write end stays open until the test is over, so a third wait would block instead of
  // ending; the number of waits must match these two bytes.
  ASSERT_EQ(write(in[1], "zz", 2), 2);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default, or else
  // fails with EPIPE. Both keys must still arrive after that.
  close(out[0]);  // nobody reads the screens
  auto frontend = OpenPipedFrontend(in[0], out[1]);
  Machine m(*frontend, std::make_unique<VirtualClock>());
  frontend->WaitForKey(m, KeyWait::kOneKey);
  frontend->WaitForKey(m, KeyWait::kOneKey);
  frontend->Finish(m);
  EXPECT_EQ(m.keyboard.Pop(), Key::Char('z'));
  EXPECT_EQ(m.keyboard.Pop(), Key::Char('z'));
  EXPECT_EQ(PipedWriteError(*frontend), EPIPE);  // kept for the entry to report
  for (int fd : {in[0], in[1], out[1]}) close(fd);
}

}  // namespace
}  // namespace mode13
