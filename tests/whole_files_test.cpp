// SPDX-License-Identifier: GPL-3.0-or-later
// Faults on the way to the files: a full disk at each write of the work file and of each
// picture file, an interrupt while decoding and between the two picture files, a name
// another run takes meanwhile, the estimate declined again and again, and output that
// cannot be written. Whatever happens, an earlier TEMP.RAW and an earlier zoom pair survive
// byte for byte until a whole new one replaces them, and no half pair or temporary file is
// left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "tests/gif_fixtures.h"
#include "tests/shell.h"
#include "tests/test_pc.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using giftest::Bytes;
using giftest::ReadFile;
using giftest::WriteFile;
using testing::TempDir;
using testing::TestPc;

std::vector<uint8_t> Pixels(unsigned w, unsigned h) {
  std::vector<uint8_t> pixels(size_t{w} * h);
  uint32_t x = 12345;
  for (uint8_t& p : pixels) {
    x = x * 1103515245 + 12345;
    p = static_cast<uint8_t>(x >> 24);
  }
  return pixels;
}

constexpr unsigned kW = 64, kH = 40;
const std::vector<uint8_t> kPixels = Pixels(kW, kH);
const Bytes kNewRaw(kPixels.begin(), kPixels.end());
const Bytes kEarlierRaw = "a good work file from an earlier run";
const Bytes kOldZoomPicture = "an earlier zoom picture";
const Bytes kOldZoomPalette = "its palette";

// The directory holds only these names, and no temporary file of any run.
void ExpectOnly(const fs::path& dir, const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename());
  EXPECT_EQ(found, names);
}

enum class Act { kNone, kDiskFull, kInterrupt, kTakeName };

struct Fault {
  const char* what;
  int create;  // the file it hits: 1 TEMP.RAW, 2 out.BLD, 3 out.PLT, 4 zoom.BLD, 5 zoom.PLT
  int write;   // the write to that file it hits, from 1; 0 is its creation
  Act act;
};

TEST(WholeFiles, EachFaultLeavesTheEarlierFilesOrWholeNewOnes) {
  // TEMP.RAW is pre-sized with one write per row (1..40), then the decoder writes its rows;
  // each picture file is a header write and a data write.
  const Fault faults[] = {
      {"no fault", 0, 0, Act::kNone},
      {"full disk, first pre-sizing write", 1, 1, Act::kDiskFull},
      {"full disk, middle pre-sizing write", 1, 20, Act::kDiskFull},
      {"full disk, last pre-sizing write", 1, kH, Act::kDiskFull},
      {"full disk, first decoder write", 1, kH + 1, Act::kDiskFull},
      {"full disk, last decoder write", 1, 2 * kH, Act::kDiskFull},
      {"interrupt while decoding", 1, kH + 10, Act::kInterrupt},
      {"full disk, picture header", 2, 1, Act::kDiskFull},
      {"full disk, picture data", 2, 2, Act::kDiskFull},
      {"interrupt between the picture files", 3, 0, Act::kInterrupt},
      {"full disk, palette header", 3, 1, Act::kDiskFull},
      {"full disk, palette data", 3, 2, Act::kDiskFull},
      {"name taken by another run", 2, 0, Act::kTakeName},
      {"full disk, zoom picture data", 4, 2, Act::kDiskFull},
      {"interrupt between the zoom files", 5, 0, Act::kInterrupt},
      {"full disk, zoom palette data", 5, 2, Act::kDiskFull},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    TempDir dir;
    WriteFile("in.gif", giftest::MakeGif(kW, kH, kPixels));
    WriteFile("TEMP.RAW", kEarlierRaw);
    WriteFile("zoom.BLD", kOldZoomPicture);
    WriteFile("zoom.PLT", kOldZoomPalette);
    // Start-up's key, decode anew, the names, interpolation; at the zoom: any key, Return
    // for the box, Return to save it. After a failure the next key dismisses the message.
    TestPc pc;
    pc.fe.Type(" nin\rout\ri \r\r ");
    int creates = 0, writes = 0;
    pc.machine.dos.fault = [&](DosCall call) {
      if (call != DosCall::kCreate && call != DosCall::kWrite) return 0;
      if (call == DosCall::kCreate) {
        ++creates;
        writes = 0;
      } else {
        ++writes;
      }
      if (creates != f.create || writes != f.write) return 0;
      switch (f.act) {
        case Act::kDiskFull:
          return ENOSPC;
        case Act::kInterrupt:
          throw Interrupted{SIGINT};
        case Act::kTakeName:
          WriteFile("OUT.plt", "another run's palette");
          return 0;
        case Act::kNone:
          break;
      }
      return 0;
    };
    int status = -1;
    bool interrupted = false;
    try {
      status = RunConverter(pc.s);
    } catch (const Interrupted&) {
      interrupted = true;
    }
    EXPECT_EQ(interrupted, f.act == Act::kInterrupt);
    if (f.act == Act::kDiskFull) {
      EXPECT_EQ(status, exit_status::kRefused);
      EXPECT_EQ(pc.s.MessageText, " Drive/Directory FULL ! ");
    } else if (f.act == Act::kTakeName) {
      EXPECT_EQ(status, exit_status::kRefused);
      EXPECT_EQ(pc.s.MessageText, " Could not access file !");  // error 58
    } else if (f.act == Act::kNone) {
      EXPECT_EQ(status, exit_status::kNormal);
    }

    const bool raw_placed = f.act == Act::kNone || f.create > 1;
    const bool pair_placed = f.act == Act::kNone || f.create > 3;
    const bool zoom_placed = f.act == Act::kNone;
    EXPECT_EQ(ReadFile("TEMP.RAW"), raw_placed ? kNewRaw : kEarlierRaw);
    std::set<std::string> names = {"in.gif", "TEMP.RAW", "zoom.BLD", "zoom.PLT"};
    if (pair_placed) names.insert({"out.BLD", "out.PLT"});
    if (f.act == Act::kTakeName) names.insert("OUT.plt");
    ExpectOnly(dir.path(), names);
    if (pair_placed) {
      EXPECT_EQ(ReadFile("out.BLD").size(), 64007u);
      EXPECT_EQ(ReadFile("out.PLT").size(), 775u);
    }
    if (f.act == Act::kTakeName) {
      EXPECT_EQ(ReadFile("OUT.plt"), "another run's palette");
    }
    if (zoom_placed) {
      EXPECT_EQ(ReadFile("zoom.BLD").size(), 64007u);
      EXPECT_EQ(ReadFile("zoom.PLT"), ReadFile("out.PLT"));
    } else {
      EXPECT_EQ(ReadFile("zoom.BLD"), kOldZoomPicture);
      EXPECT_EQ(ReadFile("zoom.PLT"), kOldZoomPalette);
    }
  }
}

// Each "N" at the estimate goes back to the method question without deepening the stack:
// the run is made on a stack of 1 MiB, which a call per decline would overflow within the
// first thousand. The sanitizers' slower build declines fewer times.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeclines = 2000;
#else
constexpr int kDeclines = 20000;
#endif

TEST(WholeFiles, ManyDeclinedEstimatesThenYesEndNormally) {
  TempDir dir;
  WriteFile("in.gif", giftest::MakeGif(kW, kH, kPixels));
  TestPc pc({false, false});
  std::string keys = " in\rout\rc";
  for (int i = 0; i < kDeclines; ++i) keys += "nc";
  pc.fe.Type(keys + "y");
  struct Job {
    TestPc& pc;
    int status = -1;
  } job{pc};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  j->status = RunConverter(j->pc.s);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(job.status, exit_status::kNormal);
  EXPECT_EQ(pc.fe.keys_left(), 0u);
  EXPECT_EQ(ReadFile("out.BLD").size(), 64007u);
  EXPECT_EQ(ReadFile("out.PLT").size(), 775u);
  EXPECT_EQ(ReadFile("temp.raw"), kNewRaw);
}

// The real program, its keys from a file, in a directory of its own.
struct Ended {
  int status = -1;  // 128 + the signal for a signal
  std::string screens, errors;
};

// Standard output goes to out_fd when one is given, else to a file.
pid_t Start(const fs::path& dir, const std::string& keys, rlim_t file_limit = RLIM_INFINITY,
            int out_fd = -1) {
  WriteFile(dir / "keys.txt", keys);
  const std::string cwd = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("keys.txt", O_RDONLY);
    int screens = out_fd >= 0 ? out_fd : open("screens.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(screens, 1);
    dup2(errors, 2);
    rlimit limit{file_limit, file_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    execl(MODE13_BINARY, MODE13_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

Ended Finish(const fs::path& dir, pid_t pid) {
  Ended run;
  run.status = Wait(pid);
  run.screens = testing::ReadAll(dir / "screens.txt");
  run.errors = testing::ReadAll(dir / "errors.txt");
  fs::remove(dir / "screens.txt");
  fs::remove(dir / "errors.txt");
  fs::remove(dir / "keys.txt");
  return run;
}

// A file-size limit is a full disk to the program: the file it would pass is never placed.
TEST(WholeFiles, AFileSizeLimitLeavesTheEarlierWorkFileAndNoPair) {
  struct Case {
    const char* what;
    unsigned w, h;
    rlim_t limit;
  };
  for (const Case& c :
       {Case{"the work file", 640, 480, 100000}, Case{"the picture file", kW, kH, 64000}}) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::Current::kNo);
    WriteFile(dir.path() / "in.gif", giftest::MakeGif(c.w, c.h, Pixels(c.w, c.h)));
    WriteFile(dir.path() / "TEMP.RAW", kEarlierRaw);
    const Ended run = Finish(dir.path(), Start(dir.path(), " nin\rout\ri ", c.limit));
    EXPECT_EQ(run.status, exit_status::kRefused) << run.errors;
    EXPECT_NE(run.screens.find("Drive/Directory FULL !"), std::string::npos);
    const bool raw_placed = c.w == kW;
    EXPECT_EQ(ReadFile(dir.path() / "TEMP.RAW"), raw_placed ? kNewRaw : kEarlierRaw);
    // (tempraw.inf is the host's record of what a new TEMP.RAW holds.)
    if (raw_placed) {
      ExpectOnly(dir.path(), {"in.gif", "TEMP.RAW", "tempraw.inf"});
    } else {
      ExpectOnly(dir.path(), {"in.gif", "TEMP.RAW"});
    }
  }
}

// SIGTERM while the piped program decodes: it ends by the signal, and its temporary work
// file goes with it.
TEST(WholeFiles, ASignalWhileDecodingRemovesTheTemporaryFile) {
  constexpr unsigned w = 2048, h = 3000;
  TempDir dir(TempDir::Current::kNo);
  WriteFile(dir.path() / "in.gif", giftest::MakeGif(w, h, Pixels(w, h)));
  WriteFile(dir.path() / "TEMP.RAW", kEarlierRaw);
  const pid_t pid = Start(dir.path(), " nin\rout\ri");
  // Wait for the temporary work file to appear, then stop the program.
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename().string().front() == '.') seen = true;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(seen);
  kill(pid, SIGTERM);
  const Ended run = Finish(dir.path(), pid);
  // Decoding takes far longer than the signal takes to arrive.
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors;
  EXPECT_EQ(ReadFile(dir.path() / "TEMP.RAW"), kEarlierRaw);
  ExpectOnly(dir.path(), {"in.gif", "TEMP.RAW"});
}

// Another run places its own TEMP.RAW in the directory while this one works: once this run
// has decoded its work file, or opened the one it reuses, every later open of TEMP.RAW
// reads that same file, so the picture is this run's own.
TEST(WholeFiles, AWorkFilePlacedByAnotherRunMidwayIsNotRead) {
  struct Case {
    const char* what;
    const char* keys;
    bool earlier;  // an earlier TEMP.RAW of this GIF to reuse
  };
  const Case cases[] = {
      {"decoded, interpolation", " in\rout\ri", false},
      {"decoded, averaging", " in\rout\rcy", false},
      {"reused, averaging", " yin\rout\rcy", true},
  };
  // After the work file is placed, or after the estimate's open: the other run's file
  // takes the name before each later open.
  struct Armed : Host {
    void WorkFilePlaced(Machine&, std::string_view, unsigned, unsigned) override { armed = true; }
    void Asking(Machine&, Question question) override {
      if (question == Question::kEstimate) armed = true;
    }
    bool armed = false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes pictures[2];
    for (int disturbed = 0; disturbed < 2; ++disturbed) {
      TempDir dir;
      WriteFile("in.gif", giftest::MakeGif(kW, kH, kPixels));
      if (c.earlier) WriteFile("temp.raw", kNewRaw);
      TestPc pc({false, false});
      Armed host;
      pc.machine.SetHost(host);
      pc.fe.Type(c.keys);
      pc.machine.dos.fault = [&](DosCall call) {
        if (disturbed == 1 && host.armed && call == DosCall::kOpen) {
          WriteFile("other.raw", Bytes(kNewRaw.size(), '\x55'));
          fs::rename("other.raw", "temp.raw");
        }
        return 0;
      };
      EXPECT_EQ(RunConverter(pc.s), exit_status::kNormal);
      EXPECT_TRUE(host.armed);
      pictures[disturbed] = ReadFile("out.BLD");
      if (disturbed == 1) {
        EXPECT_EQ(ReadFile("temp.raw"), Bytes(kNewRaw.size(), '\x55'));
      }
    }
    EXPECT_EQ(pictures[1].size(), 64007u);
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }
}

// Two programs given one output name, both past the dialogue before either saves: one
// pair, whole, and the other program's message.
TEST(WholeFiles, TwoRunsRacingForOneNameLeaveOnePair) {
  TempDir dir(TempDir::Current::kNo);
  WriteFile(dir.path() / "in.gif", giftest::MakeGif(kW, kH, kPixels));
  struct Racer {
    int to_program[2];
    pid_t pid;
    fs::path screens;
  };
  Racer racers[2];
  for (int i = 0; i < 2; ++i) {
    Racer& r = racers[i];
    ASSERT_EQ(pipe(r.to_program), 0);
    r.screens = dir.path() / ("screens" + std::to_string(i));
    const std::string cwd = dir.path().string(), screens = r.screens.string();
    r.pid = fork();
    if (r.pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      dup2(r.to_program[0], 0);
      close(r.to_program[1]);
      int out = open(screens.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      execl(MODE13_BINARY, MODE13_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(r.to_program[0]);
    const std::string keys = " in\rout\r";
    ASSERT_EQ(write(r.to_program[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Both at the method question: the name was free for both.
  for (const Racer& r : racers) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testing::ReadAll(r.screens).find("[I]nterpolation") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (Racer& r : racers) {
    // The method, then a key for the message box of the one that finds the name taken.
    ASSERT_EQ(write(r.to_program[1], "i ", 2), 2);
    close(r.to_program[1]);
  }
  int statuses[2];
  for (int i = 0; i < 2; ++i) statuses[i] = Wait(racers[i].pid);
  std::multiset<int> ended(statuses, statuses + 2);
  EXPECT_EQ(ended, (std::multiset<int>{exit_status::kNormal, exit_status::kRefused}));
  const int loser = statuses[0] == exit_status::kNormal ? 1 : 0;
  EXPECT_NE(testing::ReadAll(racers[loser].screens).find("Could not access file !"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir.path() / "out.BLD").size(), 64007u);
  EXPECT_EQ(ReadFile(dir.path() / "out.PLT").size(), 775u);
  ExpectOnly(dir.path(),
             {"in.gif", "temp.raw", "tempraw.inf", "out.BLD", "out.PLT", "screens0", "screens1"});
}

// Screens that cannot be written are said to be lost, and the run does not end 0; the
// picture files are made all the same.
TEST(WholeFiles, OutputThatCannotBeWrittenIsReported) {
  struct Case {
    const char* what;
    const char* out;
    const char* error;
  };
  for (const Case& c : {Case{"a full disk", "/dev/full", "No space left on device"},
                        Case{"a closed pipe", nullptr, "Broken pipe"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir(TempDir::Current::kNo);
    WriteFile(dir.path() / "in.gif", giftest::MakeGif(kW, kH, kPixels));
    // Standard output /dev/full, or a pipe whose reader has gone before the program writes.
    int out[2] = {-1, -1};
    if (c.out != nullptr) {
      out[1] = open(c.out, O_WRONLY);
    } else {
      ASSERT_EQ(pipe(out), 0);
      close(out[0]);
    }
    const pid_t pid = Start(dir.path(), " in\rout\ri", RLIM_INFINITY, out[1]);
    close(out[1]);
    const Ended run = Finish(dir.path(), pid);
    EXPECT_EQ(run.status, 1);
    const std::string said = std::string("mode13: write error: ") + c.error + "\n";
    ASSERT_GE(run.errors.size(), said.size()) << run.errors;
    EXPECT_EQ(run.errors.substr(run.errors.size() - said.size()), said);  // the last word
    EXPECT_EQ(ReadFile(dir.path() / "out.BLD").size(), 64007u);
  }
}

}  // namespace
}  // namespace mode13
