// SPDX-License-Identifier: GPL-3.0-or-later
// The work files of a conversion among several: an earlier work file written again in place
// is, to its writer and once placed, exactly the file a new one would have been.
#include "host/private_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/memory_filesystem.h"
#include "tests/temp_dir.h"

namespace mode13::host {
namespace {

// One call on the work file's handle, made on the file and on a model of a new file alike.
struct Op {
  enum Kind { kWriteAt, kWriteHere, kSeek, kTruncate, kExtend } kind;
  int64_t at = 0;    // position, or the length
  size_t count = 0;  // bytes written
};

// The bytes written by op number n: different in every op and in every byte.
std::string Bytes(size_t n, size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('A' + (n * 7 + i) % 26);
  return bytes;
}

// A new file's answer to the calls.
struct Model {
  std::string bytes;
  int64_t position = 0;
  void Apply(const Op& op, size_t n) {
    switch (op.kind) {
      case Op::kWriteAt:
      case Op::kWriteHere: {
        const size_t at = static_cast<size_t>(op.kind == Op::kWriteAt ? op.at : position);
        if (bytes.size() < at + op.count) bytes.resize(at + op.count, '\0');
        bytes.replace(at, op.count, Bytes(n, op.count));
        if (op.kind == Op::kWriteHere) position = static_cast<int64_t>(at + op.count);
        break;
      }
      case Op::kSeek:
        position = op.at;
        break;
      case Op::kTruncate:
      case Op::kExtend:
        bytes.resize(static_cast<size_t>(op.at), '\0');
        break;
    }
  }
};

class PrivateWork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(files_.MakeDirectory("work"), 0); }

  // A conversion's work file: made, written by the calls, closed or not, placed as TEMP.RAW.
  // The path it was written under.
  std::string Convert(PrivateWorkFiles& work, const std::vector<Op>& ops, bool close_first,
                      Model* model = nullptr) {
    int file = -1;
    std::string path;
    EXPECT_EQ(work.CreateTemporary("", ".TEMP.RAW.", &file, &path), 0);
    Model own;
    if (model == nullptr) model = &own;
    for (size_t n = 0; n < ops.size(); ++n) {
      const Op& op = ops[n];
      size_t done = 0;
      int64_t result = 0;
      const std::string bytes = Bytes(n, op.count);
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      switch (op.kind) {
        case Op::kWriteAt:
          EXPECT_EQ(work.Write(file, data, op.count, op.at, &done), 0);
          break;
        case Op::kWriteHere:
          EXPECT_EQ(work.Write(file, data, op.count, FileSystem::kHere, &done), 0);
          break;
        case Op::kSeek:
          EXPECT_EQ(work.Seek(file, op.at, SEEK_SET, &result), 0);
          break;
        case Op::kTruncate:
          EXPECT_EQ(work.Truncate(file, op.at), 0);
          break;
        case Op::kExtend:
          EXPECT_EQ(work.Extend(file, static_cast<int64_t>(model->bytes.size()), op.at), 0);
          break;
      }
      model->Apply(op, n);
      // Its writer sees the new file's length throughout.
      HostStatus st;
      EXPECT_EQ(work.StatusOf(file, &st), 0);
      EXPECT_EQ(st.size, static_cast<int64_t>(model->bytes.size())) << "after op " << n;
    }
    // Read back through the handle as the writer reads it: the new file's bytes, no more.
    std::string back(model->bytes.size() + 16, '?');
    size_t got = 0;
    EXPECT_EQ(work.Read(file, reinterpret_cast<uint8_t*>(back.data()), back.size(), 0, &got), 0);
    back.resize(got);
    EXPECT_TRUE(back == model->bytes) << "read back " << back.size() << " bytes";
    if (close_first) {
      EXPECT_EQ(work.Close(file), 0);
    }
    EXPECT_EQ(work.Rename(path, "TEMP.RAW"), 0);
    if (!close_first) {
      EXPECT_EQ(work.Close(file), 0);
    }
    return path;
  }

  MemoryFileSystem files_;
};

TEST_F(PrivateWork, AnEarlierWorkFileWrittenAgainIsTheNewFileByteForByte) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
  };
  const std::vector<Case> cases = {
      {"shorter, in one go", {{Op::kWriteAt, 0, 40}}},
      {"longer, in one go", {{Op::kWriteAt, 0, 700}}},
      {"sized first, rows out of order (interlaced)",
       {{Op::kExtend, 300, 0},
        {Op::kWriteAt, 0, 50},
        {Op::kWriteAt, 200, 50},
        {Op::kWriteAt, 100, 50},
        {Op::kWriteAt, 50, 50},
        {Op::kWriteAt, 250, 50},
        {Op::kWriteAt, 150, 50}}},
      {"sized first, some rows never written", {{Op::kExtend, 300, 0}, {Op::kWriteAt, 60, 30}}},
      {"a write past the end leaves zeros between",
       {{Op::kWriteAt, 0, 10}, {Op::kWriteAt, 250, 10}}},
      {"cut shorter, then lengthened",
       {{Op::kWriteAt, 0, 200}, {Op::kTruncate, 50, 0}, {Op::kTruncate, 120, 0}}},
      {"at its own position, with a seek",
       {{Op::kWriteHere, 0, 30}, {Op::kSeek, 100, 0}, {Op::kWriteHere, 0, 30}}},
      {"nothing written", {}},
  };
  for (const bool close_first : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (close_first ? ", closed then placed" : ", placed open"));
      files_.Clear();
      ASSERT_EQ(files_.MakeDirectory("work"), 0);
      PrivateWorkFiles work(files_, "work");
      // Two earlier conversions: the first one's file, of 256 other bytes, is the one the
      // third writes again.
      Convert(work, {{Op::kWriteAt, 0, 256}}, true);
      Convert(work, {{Op::kWriteAt, 0, 16}}, true);
      Model model;
      const std::string path = Convert(work, c.ops, close_first, &model);
      EXPECT_NE(path.find(".reused"), std::string::npos) << path << " is no earlier file";
      const std::optional<std::string> placed = files_.ReadFile("work/TEMP.RAW");
      ASSERT_TRUE(placed.has_value());
      EXPECT_TRUE(*placed == model.bytes)
          << placed->size() << " bytes placed, " << model.bytes.size() << " expected";
    }
  }
}

TEST_F(PrivateWork, AnEarlierWorkFileRemovedUnplacedLeavesNothingOfIt) {
  PrivateWorkFiles work(files_, "work");
  Convert(work, {{Op::kWriteAt, 0, 256}}, true);
  Convert(work, {{Op::kWriteAt, 0, 16}}, true);
  int file = -1;
  std::string path;
  ASSERT_EQ(work.CreateTemporary("", ".TEMP.RAW.", &file, &path), 0);
  size_t done = 0;
  ASSERT_EQ(work.Write(file, reinterpret_cast<const uint8_t*>("xyz"), 3, 0, &done), 0);
  ASSERT_EQ(work.Remove(path), 0);
  EXPECT_EQ(work.Close(file), 0);
  EXPECT_FALSE(files_.ReadFile(path).has_value());
  EXPECT_EQ(files_.ReadFile("work/TEMP.RAW"), Bytes(0, 16));
  EXPECT_EQ(files_.open_files(), 0);
}

// Whether the process says it keeps its current directory, or not.
class Listed : public ::testing::TestWithParam<bool> {};

TEST_P(Listed, NamesAnswerEveryNameAsALookUpOfItWould) {
  mode13::testing::TempDir dir;  // the current directory while it lives
  for (const char* name : {"photo.gif", "Mixed.GIF", "b.gif", "B.gif", "TEMP.RAW"}) {
    dir.Write(name, "x");
  }
  ASSERT_EQ(mkdir("sub", 0755), 0);
  dir.Write("sub/inner.gif", "x");
  PosixFileSystem host;
  host.KeepListingsAtOnce();
  if (GetParam()) host.CurrentDirectoryFixed();
  ListedNames files(host);
  std::string found;
  ASSERT_EQ(files.FindIgnoringAsciiCase("", "PHOTO.GIF", &found), 0);
  ASSERT_TRUE(host.KeepsListings()) << "no listing kept here: nothing of it is tried";
  const auto same_as_host = [&](const std::string& when) {
    for (const char* name : {"photo.gif", "PHOTO.GIF", "Photo.gif", "Mixed.GIF", "MIXED.GIF",
                             "mixed.gif", "b.gif", "B.gif", "TEMP.RAW", "temp.raw", "new.bld",
                             "NEW.BLD", "missing.gif", "sub", "SUB", "sub/inner.gif",
                             "sub/INNER.GIF", ".", ""}) {
      struct stat st {};
      const int expected = lstat(name, &st) == 0 ? 0 : errno;
      HostStatus status;
      EXPECT_EQ(files.Status(name, false, &status), expected) << name << ", " << when;
      int file = -1;
      const int opened = files.Open(name, HostAccess::kRead, &file);
      EXPECT_EQ(opened == ENOENT, expected == ENOENT) << name << ", " << when;
      if (opened == 0) files.Close(file);
    }
  };
  same_as_host("at first");
  // Another program makes and removes names meanwhile.
  const int made = open("new.bld", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(made, 0);
  close(made);
  ASSERT_EQ(unlink("photo.gif"), 0);
  ASSERT_EQ(rename("b.gif", "PHOTO.GIF"), 0);
  same_as_host("after another program's changes");
  // Given up, the listings answer nothing more: every name is looked up again.
  host.ReleaseListings();
  EXPECT_FALSE(host.KeepsListings());
  ASSERT_EQ(rename("PHOTO.GIF", "late.gif"), 0);
  dir.Write("photo.gif", "x");
  same_as_host("after the listings were given up");
  ASSERT_EQ(files.FindIgnoringAsciiCase("", "LATE.GIF", &found), 0);
  EXPECT_EQ(found, "late.gif");
}

INSTANTIATE_TEST_SUITE_P(CurrentDirectory, Listed, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Fixed" : "MayChange";
                         });

}  // namespace
}  // namespace mode13::host
