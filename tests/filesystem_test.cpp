// SPDX-License-Identifier: GPL-3.0-or-later
// The host file-system interface: each case runs on the host's own files (in a fresh
// temporary directory) and on the memory-backed tree, which must answer alike, errno for
// errno, so that a test or fuzzer on the memory one sees what a run on a disk would see.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/hostfiles/filesystem.h"
#include "machine/hostfiles/smallfiles.h"
#include "tests/support/memory_filesystem.h"
#include "tests/temp_dir.h"

namespace mode13 {
namespace {

struct Host {
  virtual ~Host() = default;
  virtual FileSystem& fs() = 0;
};

struct OnDisk : Host {
  testing::TempDir dir;
  FileSystem& fs() override { return PosixFileSystem::Host(); }
};

struct InMemory : Host {
  MemoryFileSystem memory;
  FileSystem& fs() override { return memory; }
};

class FileSystemTest : public ::testing::TestWithParam<bool> {
 protected:
  FileSystemTest()
      : host_(GetParam() ? std::unique_ptr<Host>(new InMemory) : std::make_unique<OnDisk>()),
        fs_(host_->fs()) {}

  int MakeFile(const std::string& path, const std::string& bytes) {
    int f;
    if (int e = fs_.Create(path, false, &f); e != 0) return e;
    size_t done;
    fs_.Write(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &done);
    return fs_.Close(f);
  }
  std::string Contents(const std::string& path) {
    int f;
    if (fs_.Open(path, HostAccess::kRead, &f) != 0) return "<none>";
    std::string bytes(1 << 16, '\0');
    size_t done = 0;
    fs_.Read(f, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0, &done);
    fs_.Close(f);
    bytes.resize(done);
    return bytes;
  }

  std::unique_ptr<Host> host_;
  FileSystem& fs_;
};

TEST_P(FileSystemTest, NamesAndTheirFailures) {
  ASSERT_EQ(MakeFile("a.txt", "hello"), 0);
  HostStatus st;
  ASSERT_EQ(fs_.Status("a.txt", false, &st), 0);
  EXPECT_EQ(st.kind, HostStatus::Kind::kRegular);
  EXPECT_EQ(st.size, 5);
  EXPECT_TRUE(st.writable);
  ASSERT_EQ(fs_.Status(".", true, &st), 0);
  EXPECT_EQ(st.kind, HostStatus::Kind::kDirectory);

  std::vector<std::string> names;
  ASSERT_EQ(fs_.List("", &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});

  int f;
  EXPECT_EQ(fs_.Status("missing", false, &st), ENOENT);
  EXPECT_EQ(fs_.Status("a.txt/x", false, &st), ENOTDIR);
  EXPECT_EQ(fs_.Open("missing", HostAccess::kRead, &f), ENOENT);
  EXPECT_EQ(fs_.Open(".", HostAccess::kWrite, &f), EISDIR);
  EXPECT_EQ(fs_.Create("no/such", false, &f), ENOENT);
  EXPECT_EQ(fs_.List("a.txt", &names), ENOTDIR);
  EXPECT_EQ(fs_.Remove("missing"), ENOENT);

  // A directory opens for reading and says what it is.
  ASSERT_EQ(fs_.Open(".", HostAccess::kRead, &f), 0);
  ASSERT_EQ(fs_.StatusOf(f, &st), 0);
  EXPECT_EQ(st.kind, HostStatus::Kind::kDirectory);
  fs_.Close(f);

  // A new read-only file has no write permission; the same file twice is one identity.
  ASSERT_EQ(fs_.Create("ro", true, &f), 0);
  fs_.Close(f);
  ASSERT_EQ(fs_.Status("ro", false, &st), 0);
  EXPECT_FALSE(st.writable);
  HostStatus again;
  ASSERT_EQ(fs_.Open("a.txt", HostAccess::kRead, &f), 0);
  ASSERT_EQ(fs_.StatusOf(f, &again), 0);
  fs_.Close(f);
  ASSERT_EQ(fs_.Status("a.txt", true, &st), 0);
  EXPECT_EQ(std::make_pair(st.device, st.inode), std::make_pair(again.device, again.inode));
}

TEST_P(FileSystemTest, TransfersPositionsAndLength) {
  int f;
  ASSERT_EQ(fs_.Create("f", false, &f), 0);
  size_t done;
  ASSERT_EQ(fs_.Write(f, reinterpret_cast<const uint8_t*>("abcdef"), 6, 0, &done), 0);
  EXPECT_EQ(done, 6u);
  // At the file's own position: starts at 0 whatever the positioned write did.
  ASSERT_EQ(fs_.Write(f, reinterpret_cast<const uint8_t*>("XY"), 2, FileSystem::kHere, &done), 0);
  uint8_t b[8] = {};
  ASSERT_EQ(fs_.Read(f, b, 8, FileSystem::kHere, &done), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), done), "cdef");
  ASSERT_EQ(fs_.Read(f, b, 8, 10, &done), 0);
  EXPECT_EQ(done, 0u);  // past the end
  int64_t at;
  ASSERT_EQ(fs_.Seek(f, 1, SEEK_SET, &at), 0);
  ASSERT_EQ(fs_.Seek(f, 2, SEEK_CUR, &at), 0);
  EXPECT_EQ(at, 3);

  // Cutting, then lengthening with zeros.
  ASSERT_EQ(fs_.Truncate(f, 3), 0);
  ASSERT_EQ(fs_.Truncate(f, 5), 0);
  fs_.Close(f);
  EXPECT_EQ(Contents("f"), std::string("XYc\0\0", 5));

  // A write-only file does not read; a read-only one does not write.
  ASSERT_EQ(fs_.Open("f", HostAccess::kWrite, &f), 0);
  EXPECT_EQ(fs_.Read(f, b, 1, 0, &done), EBADF);
  fs_.Close(f);
  ASSERT_EQ(fs_.Open("f", HostAccess::kRead, &f), 0);
  EXPECT_EQ(fs_.Write(f, b, 1, 0, &done), EBADF);
  fs_.Close(f);
}

// The work file's pre-sizing: zeros after the bytes already there, the length exact, and on
// the host's disk (where it can) the room for them taken at once, so that the rows written
// over them later need none.
TEST_P(FileSystemTest, ExtendingAddsZerosAndTakesTheirRoom) {
  constexpr int64_t kLength = 1 << 20;
  int f;
  ASSERT_EQ(fs_.Create("work", false, &f), 0);
  size_t done;
  ASSERT_EQ(fs_.Write(f, reinterpret_cast<const uint8_t*>("abc"), 3, 0, &done), 0);
  ASSERT_EQ(fs_.Extend(f, 3, kLength), 0);
  HostStatus st;
  ASSERT_EQ(fs_.StatusOf(f, &st), 0);
  EXPECT_EQ(st.size, kLength);
  if (!GetParam()) {
    struct stat host;
    ASSERT_EQ(fstat(f, &host), 0);
    int probe = open(".", O_TMPFILE | O_RDWR, 0600);
    const bool allocates = probe >= 0 && fallocate(probe, 0, 0, 4096) == 0;
    if (probe >= 0) close(probe);
    if (allocates) {
      EXPECT_GE(int64_t{host.st_blocks} * 512, kLength);
    }
  }
  fs_.Close(f);
  EXPECT_EQ(Contents("work"), "abc" + std::string((1 << 16) - 3, '\0'));  // what Contents reads
}

TEST_P(FileSystemTest, FilesBuiltAsideThenPlacedWithoutReplacing) {
  ASSERT_EQ(MakeFile("pic.bld", "old"), 0);
  int f;
  std::string path;
  ASSERT_EQ(fs_.CreateTemporary("", ".tmp-", &f, &path), 0);
  EXPECT_EQ(path.rfind(".tmp-", 0), 0u) << path;
  size_t done;
  fs_.Write(f, reinterpret_cast<const uint8_t*>("new"), 3, 0, &done);
  fs_.Close(f);
  // A second temporary file never takes the first one's name.
  int g;
  std::string other;
  ASSERT_EQ(fs_.CreateTemporary("", ".tmp-", &g, &other), 0);
  fs_.Close(g);
  EXPECT_NE(other, path);

  // The name is taken: nothing moves, nothing is replaced.
  EXPECT_EQ(fs_.RenameNoReplace(path, "pic.bld"), EEXIST);
  EXPECT_EQ(Contents("pic.bld"), "old");
  EXPECT_EQ(Contents(path), "new");
  ASSERT_EQ(fs_.RenameNoReplace(path, "pic.plt"), 0);
  EXPECT_EQ(Contents("pic.plt"), "new");
  EXPECT_EQ(fs_.RenameNoReplace(path, "x"), ENOENT);
  // The replacing rename is for the work file.
  ASSERT_EQ(fs_.Rename(other, "pic.bld"), 0);
  EXPECT_EQ(Contents("pic.bld"), "");

  // A removed file is still there for a handle that has it open.
  ASSERT_EQ(fs_.Open("pic.plt", HostAccess::kRead, &f), 0);
  ASSERT_EQ(fs_.Remove("pic.plt"), 0);
  uint8_t b[3];
  ASSERT_EQ(fs_.Read(f, b, 3, 0, &done), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), done), "new");
  fs_.Close(f);
  std::vector<std::string> names;
  fs_.List("", &names);
  EXPECT_EQ(names, std::vector<std::string>{"pic.bld"});
}

// The host layer's own small files: replaced whole, read from the start, placed absolutely.
TEST_P(FileSystemTest, SmallFilesReplacedWholeAndReadBack) {
  ASSERT_EQ(ReplaceWhole(fs_, "note.inf", "first"), 0);
  ASSERT_EQ(ReplaceWhole(fs_, "note.inf", "second"), 0);
  std::string bytes;
  ASSERT_EQ(ReadStart(fs_, "note.inf", 3, &bytes), 0);
  EXPECT_EQ(bytes, "sec");
  ASSERT_EQ(ReadStart(fs_, "note.inf", 100, &bytes), 0);
  EXPECT_EQ(bytes, "second");
  EXPECT_EQ(ReadStart(fs_, "missing", 8, &bytes), ENOENT);
  // No temporary file is left beside it, whether the replacing worked or not.
  EXPECT_EQ(ReplaceWhole(fs_, "gone/note.inf", "x"), ENOENT);
  std::vector<std::string> names;
  fs_.List("", &names);
  EXPECT_EQ(names, std::vector<std::string>{"note.inf"});

  std::string here, absolute;
  ASSERT_EQ(fs_.CurrentDirectory(&here), 0);
  ASSERT_EQ(AbsolutePath(fs_, "note.inf", &absolute), 0);
  EXPECT_EQ(absolute, (here == "/" ? "" : here) + "/note.inf");
  HostStatus st;
  ASSERT_EQ(fs_.Status(absolute, true, &st), 0);
  EXPECT_EQ(st.size, 6);
  EXPECT_GT(st.modified_ns, 0);
}

// DOS's one name for a spelling: ASCII letters as capitals, the first spelling in byte order
// when several fold alike, and every change in the directory seen by the next look-up.
TEST_P(FileSystemTest, NamesFoundIgnoringAsciiCaseFollowEveryChange) {
  const auto find = [&](const std::string& dir, const std::string& name) {
    std::string found = "<error>";
    const int e = fs_.FindIgnoringAsciiCase(dir, name, &found);
    return e == 0 ? found : "<errno " + std::to_string(e) + ">";
  };
  EXPECT_EQ(find("", "SUNSET.GIF"), "");
  ASSERT_EQ(MakeFile("sunset.gif", "a"), 0);
  EXPECT_EQ(find("", "SUNSET.GIF"), "sunset.gif");
  ASSERT_EQ(MakeFile("Sunset.gif", "b"), 0);
  EXPECT_EQ(find("", "sunset.GIF"), "Sunset.gif");  // 'S' sorts before 's'
  ASSERT_EQ(fs_.Remove("Sunset.gif"), 0);
  EXPECT_EQ(find("", "SUNSET.gif"), "sunset.gif");
  ASSERT_EQ(fs_.Rename("sunset.gif", "dawn.gif"), 0);
  EXPECT_EQ(find("", "SUNSET.GIF"), "");
  EXPECT_EQ(find("", "DAWN.GIF"), "dawn.gif");
  // Letters beyond ASCII are not folded.
  ASSERT_EQ(MakeFile("\xc3\xa9t\xc3\xa9.gif", "c"), 0);
  EXPECT_EQ(find("", "\xc3\xa9T\xc3\xa9.GIF"), "\xc3\xa9t\xc3\xa9.gif");
  EXPECT_EQ(find("", "\xc3\x89T\xc3\x89.GIF"), "");
  EXPECT_EQ(find("nowhere", "A.GIF"), "<errno " + std::to_string(ENOENT) + ">");
}

// On a disk the names are kept between look-ups: what another program does in the directory
// (here the same calls made behind the file system's back) is still seen at once, and so is
// a directory replaced by another under the same name.
TEST(PosixFileSystem, KeptNamesSeeChangesMadeByOtherPrograms) {
  testing::TempDir dir;
  FileSystem& fs = PosixFileSystem::Host();
  const auto find = [&](const std::string& name) {
    std::string found = "<error>";
    return fs.FindIgnoringAsciiCase("pics", name, &found) == 0 ? found : "<error>";
  };
  ASSERT_EQ(mkdir("pics", 0755), 0);
  // As many look-ups as the first pictures of a batch make: from then on the names are kept.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(find("A.GIF"), "");
  for (int round = 0; round < 3; ++round) {
    const int f = open("pics/a.gif", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(f, 0);
    close(f);
    EXPECT_EQ(find("A.GIF"), "a.gif") << "round " << round;
    ASSERT_EQ(rename("pics/a.gif", "pics/b.gif"), 0);
    EXPECT_EQ(find("A.GIF"), "") << "round " << round;
    EXPECT_EQ(find("B.GIF"), "b.gif") << "round " << round;
    ASSERT_EQ(unlink("pics/b.gif"), 0);
    EXPECT_EQ(find("B.GIF"), "") << "round " << round;
  }
  ASSERT_EQ(rename("pics", "old"), 0);
  ASSERT_EQ(mkdir("pics", 0755), 0);
  const int f = open("pics/c.gif", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(f, 0);
  close(f);
  EXPECT_EQ(find("C.GIF"), "c.gif");
}

INSTANTIATE_TEST_SUITE_P(Hosts, FileSystemTest, ::testing::Bool(),
                         [](const auto& host) { return host.param ? "Memory" : "Posix"; });

TEST(MemoryFileSystem, DirectoriesCapacityAndTheOutsideView) {
  MemoryFileSystem fs;
  ASSERT_EQ(fs.MakeDirectory("/work"), 0);
  ASSERT_EQ(fs.ChangeDirectory("/work"), 0);
  ASSERT_EQ(fs.WriteFile("in.gif", "GIF87a"), 0);
  EXPECT_EQ(fs.ReadFile("/work/in.gif"), "GIF87a");
  EXPECT_EQ(fs.ReadFile("../work/./in.gif"), "GIF87a");
  EXPECT_EQ(fs.ReadFile("/in.gif"), std::nullopt);

  // Writes stop at the capacity: short, then out of space.
  fs.capacity = 10;
  int f;
  ASSERT_EQ(fs.Create("big", false, &f), 0);
  size_t done;
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(fs.Write(f, bytes, 8, 0, &done), 0);
  EXPECT_EQ(done, 4u);  // 6 bytes are in.gif
  EXPECT_EQ(fs.Write(f, bytes, 8, 4, &done), ENOSPC);
  uint64_t free_bytes, total;
  ASSERT_EQ(fs.FreeSpace("", &free_bytes, &total), 0);
  EXPECT_EQ(free_bytes, 0u);
  EXPECT_EQ(fs.Truncate(f, 5), ENOSPC);
  // A replacement that does not fit leaves the file as it was, and nothing beside it.
  EXPECT_EQ(ReplaceWhole(fs, "in.gif", "GIF87a, longer"), ENOSPC);
  EXPECT_EQ(fs.ReadFile("in.gif"), "GIF87a");
  std::vector<std::string> names;
  fs.List("", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"big", "in.gif"}));
  ASSERT_EQ(fs.Truncate(f, 1), 0);
  ASSERT_EQ(fs.FreeSpace("", &free_bytes, &total), 0);
  EXPECT_EQ(free_bytes, 3u);
  fs.Close(f);

  EXPECT_EQ(fs.SetReadOnly("in.gif", true), 0);
  EXPECT_EQ(fs.Open("in.gif", HostAccess::kReadWrite, &f), EACCES);
  fs.Clear();
  EXPECT_EQ(fs.ReadFile("/work/in.gif"), std::nullopt);
  EXPECT_EQ(fs.open_files(), 0);
}


// A file of count bytes, left open.
int Written(MemoryFileSystem& fs, const std::string& name, size_t count) {
  int f = -1;
  EXPECT_EQ(fs.Create(name, false, &f), 0);
  const std::vector<uint8_t> bytes(count, 1);
  size_t done = 0;
  EXPECT_EQ(fs.Write(f, bytes.data(), count, 0, &done), 0);
  EXPECT_EQ(done, count);
  return f;
}

// The bytes a new file takes before the disk is full.
size_t FillUp(MemoryFileSystem& fs, const std::string& name) {
  int f = -1;
  EXPECT_EQ(fs.Create(name, false, &f), 0);
  const std::vector<uint8_t> bytes(1000, 2);
  size_t done = 0;
  fs.Write(f, bytes.data(), bytes.size(), 0, &done);
  size_t more = 0;
  EXPECT_EQ(fs.Write(f, bytes.data(), 1, static_cast<int64_t>(done), &more), ENOSPC);
  fs.Close(f);
  return done;
}

// The room left is worked out from a running total of the files' lengths: whatever changed
// them, a write stops at exactly the byte where they reach the capacity. A file gives its
// room back as soon as it is cut, emptied, removed or replaced, unless it is still open.
TEST(MemoryFileSystem, FullDiskAtTheSameByteWhateverChangedTheLengths) {
  using Fills = std::vector<size_t>;
  struct Case {
    const char* what;
    Fills (*run)(MemoryFileSystem&);
    Fills fills;
  };
  const Case cases[] = {
      {"cut short", [](MemoryFileSystem& fs) {
         const int a = Written(fs, "a", 60);
         fs.Truncate(a, 10);
         fs.Close(a);
         return Fills{FillUp(fs, "b")};
       }, {90}},
      {"lengthened, and written far past its end", [](MemoryFileSystem& fs) {
         const int a = Written(fs, "a", 10);
         fs.Truncate(a, 30);
         const uint8_t one = 1;
         size_t done = 0;
         fs.Write(a, &one, 1, 49, &done);  // 50 bytes long, most of them never written
         fs.Close(a);
         return Fills{FillUp(fs, "b")};
       }, {50}},
      {"emptied by a create of its name", [](MemoryFileSystem& fs) {
         fs.Close(Written(fs, "a", 60));
         fs.Close(Written(fs, "a", 5));
         return Fills{FillUp(fs, "b")};
       }, {95}},
      {"removed", [](MemoryFileSystem& fs) {
         fs.Close(Written(fs, "a", 60));
         fs.Remove("a");
         return Fills{FillUp(fs, "b")};
       }, {100}},
      {"removed while open: kept until closed", [](MemoryFileSystem& fs) {
         const int a = Written(fs, "a", 60);
         fs.Remove("a");
         const size_t first = FillUp(fs, "b");
         fs.Close(a);
         return Fills{first, FillUp(fs, "c")};
       }, {40, 60}},
      {"replaced by a rename", [](MemoryFileSystem& fs) {
         fs.Close(Written(fs, "a", 30));
         fs.Close(Written(fs, "b", 50));
         fs.Rename("a", "b");
         return Fills{FillUp(fs, "c")};
       }, {70}},
      {"replaced by a rename while open: kept until closed", [](MemoryFileSystem& fs) {
         fs.Close(Written(fs, "a", 30));
         const int b = Written(fs, "b", 50);
         fs.Rename("a", "b");
         const size_t first = FillUp(fs, "c");
         fs.Close(b);
         return Fills{first, FillUp(fs, "d")};
       }, {20, 50}},
      {"renamed onto itself and moved between directories", [](MemoryFileSystem& fs) {
         fs.Close(Written(fs, "a", 30));
         fs.Rename("a", "a");
         fs.MakeDirectory("d");
         fs.Rename("a", "d/a");
         return Fills{FillUp(fs, "b")};
       }, {70}},
      {"written whole from outside, then replaced", [](MemoryFileSystem& fs) {
         fs.WriteFile("a", std::string(80, 'x'));
         fs.WriteFile("a", std::string(25, 'y'));
         return Fills{FillUp(fs, "b")};
       }, {75}},
      {"everything cleared", [](MemoryFileSystem& fs) {
         Written(fs, "a", 70);  // left open, and removed
         fs.Remove("a");
         fs.WriteFile("b", std::string(20, 'x'));
         fs.Clear();
         return Fills{FillUp(fs, "c")};
       }, {100}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    fs.capacity = 100;
    EXPECT_EQ(c.run(fs), c.fills) << c.what;
    // With every file closed the total is what the tree's files hold, counted afresh.
    EXPECT_EQ(fs.open_files(), 0) << c.what;
    uint64_t listed = 0;
    std::vector<std::string> todo{"/"};
    while (!todo.empty()) {
      const std::string dir = todo.back();
      todo.pop_back();
      std::vector<std::string> names;
      ASSERT_EQ(fs.List(dir, &names), 0);
      for (const std::string& name : names) {
        HostStatus status;
        ASSERT_EQ(fs.Status(dir + name, false, &status), 0);
        if (status.kind == HostStatus::Kind::kDirectory) todo.push_back(dir + name + "/");
        listed += static_cast<uint64_t>(status.size);
      }
    }
    EXPECT_EQ(fs.used(), listed) << c.what;
    EXPECT_EQ(fs.used(), 100u) << c.what;
  }
}

}  // namespace
}  // namespace mode13
