// SPDX-License-Identifier: GPL-3.0-or-later
// A batch converted side by side (--jobs): the same pairs byte for byte, the same lines in
// the same order, the same status and the same work file at the end as one conversion after
// another; nothing of the workers left behind, also after a stop signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gifwrite/gif_writer.h"
#include "tests/shell.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mode13::gifwrite::MakeGif;
using mode13::testing::Quote;
using mode13::testing::ReadAll;
using mode13::testing::Shell;
using mode13::testing::TempDir;

// A picture of its own size and colours for each n, so that every pair and work file tells
// which INPUT made it.
std::string Picture(int n) {
  const int width = 24 + n, height = 10 + n % 7;
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + n) % 64);
  return MakeGif(width, height, pixels, 6);
}

// Every entry of the directory, hidden ones too, with its bytes; anything but a plain file
// as what it is, never read or followed.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status st = entry.symlink_status();
    contents[name] = fs::is_regular_file(st) ? ReadAll(entry.path())
                     : fs::is_symlink(st)    ? "<link to " + fs::read_symlink(entry.path()).string() + ">"
                     : fs::is_directory(st)  ? "<dir>"
                                             : "<other>";
  }
  return contents;
}

// The record's lines that do not name this directory or this moment.
std::string RecordWithoutPlaceAndTime(const std::string& record) {
  std::string kept;
  for (size_t at = 0; at < record.size();) {
    const size_t end = record.find('\n', at);
    const std::string line = record.substr(at, end - at);
    at = end == std::string::npos ? record.size() : end + 1;
    if (line.find("-path ") != std::string::npos || line.find("-mtime ") != std::string::npos ||
        line.find("-device ") != std::string::npos || line.find("-inode ") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

struct BatchRun {
  int status = -1;
  std::string err;
  std::map<std::string, std::string> contents;
};

BatchRun BatchIn(const TempDir& dir, const std::string& args) {
  BatchRun run;
  run.status = Shell("cd " + Quote(dir.path().string()) + " && " + Quote(MODE13_BINARY) +
                     " --batch " + args + " 2> ../" + dir.path().filename().string() + ".err");
  const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
  run.err = ReadAll(err);
  fs::remove(err);
  run.contents = Contents(dir.path());
  return run;
}

TEST(Jobs, AMixedFolderEndsAsOneConversionAfterAnotherLeavesIt) {
  // Good pictures, refusals at every stage (no such GIF, a pair there, two INPUTs for one
  // pair, a GIF89a, too few colours, no image after the colour table), one cut short in
  // its image, a name DOS cannot hold, and an old work file spelt in capitals, whose name
  // the new one keeps. The last INPUTs make no work file, so the one left is that of an
  // INPUT before them.
  std::map<std::string, std::string> files;
  for (int n = 0; n < 12; ++n) files["p" + std::to_string(n) + ".gif"] = Picture(n);
  std::string gif89 = Picture(20);
  gif89.replace(3, 3, "89a");
  const std::string cut = Picture(21);
  files["new89.gif"] = gif89;
  files["few.gif"] = MakeGif(4, 2, std::vector<uint8_t>(8, 1), 4);
  files["cut.gif"] = cut.substr(0, cut.size() - 20);  // the image's data cut short
  std::string separator = Picture(22);
  separator[13 + 3 * 64] = 'X';  // where the image separator belongs
  files["sep.gif"] = separator;
  files["Long Name 1.gif"] = Picture(30);
  files["p3.PLT"] = "half of a pair";
  files["TEMP.RAW"] = "an old work file";
  const std::string inputs =
      "p0 p1 'Long Name 1.gif' p2 p3 missing p4 p5 p5.GIF p6 few p7 p8 p9 cut p10 p11 new89 sep";
  TempDir one(TempDir::Current::kNo), side(TempDir::Current::kNo);
  for (const auto& [name, bytes] : files) {
    one.Write(name, bytes);
    side.Write(name, bytes);
  }
  const BatchRun a = BatchIn(one, "-j1 -m i " + inputs);
  const BatchRun b = BatchIn(side, "--jobs=4 -m i " + inputs);
  EXPECT_EQ(a.status, 64);
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.err, a.err);
  EXPECT_NE(a.err.find("mode13: wrote p11.BLD"), std::string::npos) << a.err;
  // The same names, hidden ones included, and the same bytes but for the record's times.
  ASSERT_EQ(a.contents.size(), b.contents.size());
  for (const auto& [name, bytes] : a.contents) {
    ASSERT_TRUE(b.contents.count(name)) << name;
    if (name == "tempraw.inf") {
      EXPECT_EQ(RecordWithoutPlaceAndTime(b.contents.at(name)), RecordWithoutPlaceAndTime(bytes));
      continue;
    }
    EXPECT_TRUE(b.contents.at(name) == bytes) << name << " differs";
  }
  // The work file is p11's, under the old one's name, and its record names that very file.
  ASSERT_TRUE(b.contents.count("TEMP.RAW"));
  EXPECT_EQ(b.contents.at("TEMP.RAW").size(), size_t{(24 + 11) * (10 + 11 % 7)});
  EXPECT_NE(b.contents.at("tempraw.inf").find("gif P11.GIF"), std::string::npos);
  struct stat raw {};
  ASSERT_EQ(stat((side.path() / "TEMP.RAW").c_str(), &raw), 0);
  EXPECT_NE(b.contents.at("tempraw.inf").find("raw-inode " + std::to_string(raw.st_ino) + "\n"),
            std::string::npos);
}

TEST(Jobs, TheDirectorysOwnWorkFileIsMetAsOneAfterAnotherMeetsIt) {
  // What stands under the work file's name: one that cannot be replaced refuses every
  // conversion, a link is replaced itself and never written through; a directory under the
  // record's name keeps each record out, and says so.
  const struct {
    const char* what;
    int status;
    void (*plant)(const fs::path& dir);
  } kCases[] = {
      {"a FIFO", 4, [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "temp.raw").c_str(), 0644), 0); }},
      {"a read-only file", 4,
       [](const fs::path& d) {
         std::ofstream(d / "TEMP.RAW") << "old";
         fs::permissions(d / "TEMP.RAW", fs::perms::owner_read);
       }},
      {"a link to a device", 4, [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "temp.raw"); }},
      {"a directory as the record", 0,
       [](const fs::path& d) { fs::create_directory(d / "tempraw.inf"); }},
      {"a link to nothing", 0, [](const fs::path& d) { fs::create_symlink("nowhere", d / "temp.raw"); }},
      {"a link to a file elsewhere", 0,
       [](const fs::path& d) {
         std::ofstream(d.parent_path() / (d.filename().string() + ".victim")) << "the user's";
         fs::create_symlink("../" + d.filename().string() + ".victim", d / "temp.raw");
       }},
  };
  for (const auto& c : kCases) {
    TempDir one(TempDir::Current::kNo), side(TempDir::Current::kNo);
    for (const TempDir* dir : {&one, &side}) {
      for (int n = 0; n < 4; ++n) dir->Write("p" + std::to_string(n) + ".gif", Picture(n));
      c.plant(dir->path());
    }
    const BatchRun a = BatchIn(one, "-j1 -m i p0 p1 p2 p3");
    const BatchRun b = BatchIn(side, "-j4 -m i p0 p1 p2 p3");
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.err;
    EXPECT_EQ(b.status, a.status) << c.what;
    EXPECT_EQ(b.err, a.err) << c.what;
    EXPECT_EQ(b.contents.size(), a.contents.size()) << c.what;
    for (const auto& [name, bytes] : a.contents) {
      ASSERT_TRUE(b.contents.count(name)) << c.what << ": " << name;
      if (name != "tempraw.inf") {
        EXPECT_TRUE(b.contents.at(name) == bytes) << c.what << ": " << name;
      }
    }
    for (const TempDir* dir : {&one, &side}) {
      const fs::path victim = dir->path().parent_path() / (dir->path().filename().string() + ".victim");
      if (fs::exists(victim)) {
        EXPECT_EQ(ReadAll(victim), "the user's") << c.what;
      }
      fs::remove(victim);
    }
  }
}

TEST(Jobs, TheNumberOfJobsIsAWholeNumber) {
  TempDir dir(TempDir::Current::kNo);
  dir.Write("p.gif", Picture(1));
  for (const char* args : {"-j0 p", "--jobs=x p", "--jobs 5000 p", "-j -1 p", "--jobs="}) {
    const BatchRun r = BatchIn(dir, args);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_EQ(r.err.rfind("mode13: invalid number of jobs", 0), 0u) << args << ": " << r.err;
    EXPECT_EQ(r.contents.size(), 1u) << args;
  }
  // More jobs than INPUTs, and one job, both convert.
  for (const char* args : {"-j64 p", "-j1 p", "--jobs 2 -q p"}) {
    const BatchRun r = BatchIn(dir, args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    fs::remove(dir.path() / "p.BLD");
    fs::remove(dir.path() / "p.PLT");
  }
}

// The program's status as a shell would see it: 128 + N after signal N.
int StatusOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(Jobs, AStopSignalMidBatchLeavesWholePairsAndNoPrivateDirectory) {
  // Large pictures, so that each conversion takes a while and the signal comes in the
  // middle of several at once.
  std::vector<uint8_t> pixels(size_t{1200} * 900);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13) % 64);
  const std::string big = MakeGif(1200, 900, pixels, 6);
  // Each sent to the program alone, which passes it on, and Ctrl-C as a terminal sends it:
  // to the program and its workers at once.
  const struct {
    int signal;
    bool to_group;
  } kStops[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGINT, true}};
  for (const auto [signal, to_group] : kStops) {
    TempDir dir(TempDir::Current::kNo);
    std::vector<std::string> args = {MODE13_BINARY, "--batch", "-q", "-j4"};
    for (int n = 0; n < 40; ++n) {
      dir.Write("b" + std::to_string(n) + ".gif", big);
      args.push_back("b" + std::to_string(n));
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Once the first pair is there, the workers are well under way.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir.path() / "b0.PLT") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    setpgid(pid, pid);
    kill(to_group ? -pid : pid, signal);
    EXPECT_EQ(StatusOf(pid), 128 + signal) << signal;
    size_t pairs = 0;
    for (const auto& [name, bytes] : Contents(dir.path())) {
      EXPECT_NE(name[0], '.') << name << " left behind after signal " << signal;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".BLD") {
        ++pairs;
        EXPECT_EQ(bytes.size(), 64007u) << name;
        const std::string plt = name.substr(0, name.size() - 4) + ".PLT";
        EXPECT_TRUE(fs::exists(dir.path() / plt)) << plt;
      }
    }
    EXPECT_GE(pairs, 1u);
    EXPECT_LT(pairs, 40u) << "the signal came after the batch";
  }
}

}  // namespace
