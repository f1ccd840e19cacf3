// SPDX-License-Identifier: GPL-3.0-or-later
// DOS services, the numbered files over them, and the converter's own DOS routines, run
// against real files in a fresh temporary directory that is the current one for the test.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "doscalls/doscalls.h"
#include "gifwrite/gif_writer.h"
#include "machine/dos/dos.h"
#include "machine/hostfiles/filesystem.h"
#include "machine/runtime/errors.h"
#include "machine/runtime/files.h"
#include "machine/runtime/written_aside.h"
#include "tests/support/memory_filesystem.h"
#include "tests/test_pc.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The test runs in a directory of its own, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
  // the file closed before Put returns. Opening this way empties an existing file first.
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Reads the whole file through the host, past the DOS under test. A file that cannot be opened
  // also gives "", so comparing with "" does not show that the file exists.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole mode, taking the write bit from the owner too. A later Put to the same path
  // would then fail silently, so content has to be put first.
  static void MakeReadOnly(const std::string& path) { fs::permissions(path, fs::perms(0444)); }
  // Lists the current directory, which is the test's own. The iterator's order is unspecified,
  // hence the sort. It compares bytes, so capitals come first: "New.Bin" stands before "temp.raw".
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A member of the base class outlives the members of the derived fixtures, so a Dos declared
  // there is destroyed before the directory is removed.
  testing::TempDir dir_;
};

// ---------------------------------------------------------------------------------------
// The DOS services

class DosTest : public InTempDir {
 protected:
  // Each test gets a new fixture and so a DOS with no files open. Tests that count on particular
  // handle numbers depend on this.
  Dos dos;
};

TEST_F(DosTest, CreateTruncatesAnExistingFileWhateverItsCase) {
  Put("temp.raw", "0123456789");
  // Starts at a value no call here gives, so that the check below proves success stores a 0 rather
  // than leaving the variable alone.
  uint16_t error = 99;
  uint16_t h = dos.Create("TEMP.RAW\0"s, 0, &error);
  EXPECT_EQ(error, 0);
  EXPECT_GE(h, Dos::kFirstFileHandle);
  // Two bytes go over a file that held ten. Had Create kept the old contents, the file would read
  // "ab23456789" at the end.
  EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>("ab"), 2, &error), 2);
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(Get("temp.raw"), "ab");

  // A new file keeps the spelling it was given.
  h = dos.Create("New.Bin", 0, &error);
  EXPECT_EQ(error, 0);
  dos.Close(h);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"New.Bin", "temp.raw"}));
}

TEST_F(DosTest, ResolvesEachComponentIgnoringCase) {
  fs::create_directory("Sub");
  Put("Sub/PIC.gif", "x");
  Put("temp.raw", "x");
  // Each name and the host path it must become. The letter C and its colon go, backslashes become
  // slashes, doubled ones count once, and a NUL ends the name. Components that exist take the
  // directory's spelling: in ".\sub\..\Temp.Raw" the "sub" turns into "Sub" and "Temp.Raw" into
  // "temp.raw", while "." and ".." are kept.
  struct Case {
    std::string name, path;
  } cases[] = {
      {"TEMP.RAW", "temp.raw"},
      {"temp.raw", "temp.raw"},
      {"temp.raw\0ignored"s, "temp.raw"},
      {"Sub\\pic.GIF", "Sub/PIC.gif"},
      {"sub/PIC.GIF", "Sub/PIC.gif"},
      {"c:SUB\\\\pic.gif", "Sub/PIC.gif"},
      {"C:" + dir_.path().string() + "\\TEMP.RAW", dir_.path().string() + "/temp.raw"},
      {"sub\\NEW.TXT", "Sub/NEW.TXT"},  // not there yet: the spelling given
      {".\\sub\\..\\Temp.Raw", "./Sub/../temp.raw"},
  };
  for (const Case& c : cases) {
    uint16_t error = 99;
    // Resolving only works out a path, so a last component that does not exist is no error here.
    // Create relies on that for new names.
    EXPECT_EQ(dos.Resolve(c.name, &error), c.path) << c.name;
    EXPECT_EQ(error, 0) << c.name;
  }
}

TEST_F(DosTest, RefusesNamesThatReachNoFile) {
  Put("temp.raw", "x");
  // Which error a name earns depends on where it fails. A last component missing from a directory
  // that exists is "file not found". An empty name, or a directory part that is missing or is a
  // file, is "path not found". A drive other than C fails as a drive before the rest matters.
  struct Case {
    std::string name;
    uint16_t open_error;
  } cases[] = {
      {"", dos_error::kPathNotFound},
      {"\0temp.raw"s, dos_error::kPathNotFound},
      {"C:", dos_error::kPathNotFound},
      {"sub\\", dos_error::kPathNotFound},
      {"D:temp.raw", dos_error::kInvalidDrive},
      {"a:\\temp.raw", dos_error::kInvalidDrive},
      {"missing.gif", dos_error::kFileNotFound},
      {"nodir\\x.gif", dos_error::kPathNotFound},
      {"temp.raw\\x.gif", dos_error::kPathNotFound},  // a file is no directory
  };
  for (const Case& c : cases) {
    uint16_t error = 0;
    EXPECT_EQ(dos.Open(c.name, 0, &error), 0) << c.name;
    EXPECT_EQ(error, c.open_error) << c.name;
    // A name that is merely missing is a good name for Create, which would make the file. The
    // other names have to fail there with the same error as in Open.
    if (c.open_error != dos_error::kFileNotFound) {
      EXPECT_EQ(dos.Create(c.name, 0, &error), 0) << c.name;
      EXPECT_EQ(error, c.open_error) << c.name;
    }
  }
  // None of the refused creates may leave a file behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"temp.raw"});
}

TEST_F(DosTest, AccessModesAndReadOnlyFiles) {
  Put("locked.raw", "data");
  MakeReadOnly("locked.raw");
  fs::create_directory("pictures");
  // host_errno is what last_host_errno must tell after a failure. Access mode 3 is refused without
  // asking the host, hence 0. Both the locked file and the directory give the DOS's access denied,
  // so the host's number is what tells them apart. FilesTest turns that difference into run-time
  // errors 70 and 75.
  struct Case {
    const char* name;
    uint8_t mode;
    uint16_t error;
    int host_errno;
  } cases[] = {
      {"locked.raw", 0x00, 0, 0},
      {"LOCKED.RAW", 0x40, 0, 0},  // sharing bits are accepted and ignored
      {"locked.raw", 0x01, dos_error::kAccessDenied, EACCES},
      {"locked.raw", 0x02, dos_error::kAccessDenied, EACCES},
      {"locked.raw", 0x03, dos_error::kInvalidAccessCode, 0},
      {"pictures", 0x00, dos_error::kAccessDenied, EISDIR},
      {"pictures", 0x02, dos_error::kAccessDenied, EISDIR},
  };
  for (const Case& c : cases) {
    uint16_t error = 99;
    uint16_t h = dos.Open(c.name, c.mode, &error);
    EXPECT_EQ(error, c.error) << c.name << " mode " << int{c.mode};
    if (c.error == 0) {
      // Zero stands for failure in what Open and Create return, so a successful open must give
      // something else.
      EXPECT_NE(h, 0);
      dos.Close(h);
    } else {
      EXPECT_EQ(h, 0);
      EXPECT_EQ(dos.last_host_errno(), c.host_errno) << c.name << " mode " << int{c.mode};
    }
  }
  uint16_t error = 0;
  // Creating over a read-only file fails before its contents are cut, which the check of "data"
  // below confirms. The name is given in another case, so the existing file must be found first.
  EXPECT_EQ(dos.Create("Locked.Raw", 0, &error), 0);
  EXPECT_EQ(error, dos_error::kAccessDenied);
  EXPECT_EQ(Get("locked.raw"), "data");
  EXPECT_EQ(dos.Create("pictures", 0, &error), 0);
  EXPECT_EQ(error, dos_error::kAccessDenied);

  // A file created read-only can still be written through the handle that created it.
  uint16_t h = dos.Create("ro.bin", 1, &error);
  // ASSERT, since the write below would have no handle to work on.
  ASSERT_EQ(error, 0);
  EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>("x"), 1, &error), 1);
  dos.Close(h);
  // The read-only attribute takes effect with the next open for writing.
  EXPECT_EQ(dos.Open("ro.bin", 2, &error), 0);
  EXPECT_EQ(error, dos_error::kAccessDenied);
}

TEST_F(DosTest, HandlesFiveToNineteenThenTooManyOpenFiles) {
  Put("f", "x");
  uint16_t error;
  std::vector<uint16_t> handles;
  // Handles 5 to 19 can be had, 15 in all, and they come in rising order. ASSERT stops the loop at
  // the first failure, so the later checks do not run on a table that was never filled.
  for (int i = Dos::kFirstFileHandle; i < Dos::kMaxHandles; ++i) {
    handles.push_back(dos.Open("f", 0, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(handles.back(), i);
  }
  EXPECT_EQ(dos.Open("f", 0, &error), 0);
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
  // Zero shows that the DOS refused from its own table. A host that ran out of descriptors would
  // leave EMFILE here, as in InjectedHostFailures.
  EXPECT_EQ(dos.last_host_errno(), 0);
  EXPECT_EQ(dos.Create("g", 0, &error), 0);
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);

  // Frees a handle in the middle of a full table, so the next open must go back to 9 rather than
  // on from 19.
  EXPECT_EQ(dos.Close(9), 0);
  EXPECT_FALSE(dos.IsOpen(9));
  EXPECT_EQ(dos.Open("f", 0, &error), 9);  // the lowest free handle again

  // Numbers below the first file handle, the one just past the last, and the largest a 16-bit word
  // holds. An out-of-range number has to be caught before it is used as an index.
  for (uint16_t bad : {uint16_t{0}, uint16_t{3}, uint16_t{20}, uint16_t{0xFFFF}})
    EXPECT_EQ(dos.Close(bad), dos_error::kInvalidHandle);
  dos.CloseAll();
  EXPECT_FALSE(dos.IsOpen(5));
  EXPECT_EQ(dos.Close(5), dos_error::kInvalidHandle);
}

TEST_F(DosTest, ReadWriteAndSeek) {
  uint16_t error;
  uint16_t h = dos.Create("f.bin", 0, &error);
  const std::string text = "hello, world";
  EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>(text.data()), 12, &error), 12);

  // Methods 0, 1 and 2 count from the start, from the current position and from the end of the 12
  // bytes. The cases run in order on one handle, so each starts where the one before left it. From
  // 7, method 1 with -8 would reach -1: it fails and the position stays 7. Going past the end to
  // 20 is allowed, and a bad method or another seek before the start then leaves 20 standing.
  struct Case {
    uint8_t method;
    int32_t distance;
    uint16_t error;
    uint32_t position;  // where the file stands afterwards
  } cases[] = {
      {0, 7, 0, 7},
      {1, -2, 0, 5},
      {2, 0, 0, 12},
      {2, -5, 0, 7},
      {1, -8, dos_error::kSeekError, 7},
      {0, 20, 0, 20},
      {3, 0, dos_error::kInvalidFunction, 20},
      {2, -13, dos_error::kSeekError, 20},
  };
  for (const Case& c : cases) {
    uint32_t position = dos.Seek(h, c.method, c.distance, &error);
    EXPECT_EQ(error, c.error) << int{c.method} << " " << c.distance;
    // What Seek returns after a failure is left unchecked. The position is asked for separately
    // below, for good and failed seeks alike.
    if (c.error == 0) {
      EXPECT_EQ(position, c.position);
    }
    // A seek of 0 from the current position moves nothing and returns where the file stands.
    EXPECT_EQ(dos.Seek(h, 1, 0, &error), c.position) << int{c.method} << " " << c.distance;
  }

  uint8_t buffer[16] = {};
  dos.Seek(h, 0, 7, &error);
  // From 7 in a file of 12 bytes there are 5 left of the 16 asked for. A short read is no error,
  // and neither is the read of 0 at the end that follows.
  EXPECT_EQ(dos.Read(h, buffer, 16, &error), 5);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "world");
  EXPECT_EQ(dos.Read(h, buffer, 16, &error), 0);
  EXPECT_EQ(error, 0);

  // A write of nothing cuts the file where it stands.
  dos.Seek(h, 0, 5, &error);
  EXPECT_EQ(dos.Write(h, buffer, 0, &error), 0);
  EXPECT_EQ(error, 0);
  // A seek to the end returns the length, now 5 instead of 12. Only the 0-byte write at position 5
  // has changed it.
  EXPECT_EQ(dos.Seek(h, 2, 0, &error), 5);
  dos.Close(h);
  EXPECT_EQ(Get("f.bin"), "hello");

  // A handle opened for reading cannot write, nor one opened for writing read.
  h = dos.Open("f.bin", 0, &error);
  EXPECT_EQ(dos.Write(h, buffer, 1, &error), 0);
  EXPECT_EQ(error, dos_error::kAccessDenied);
  dos.Close(h);
  h = dos.Open("f.bin", 1, &error);
  EXPECT_EQ(dos.Read(h, buffer, 1, &error), 0);
  EXPECT_EQ(error, dos_error::kAccessDenied);
  dos.Close(h);
  // The handle is closed by now, so the error is that of an invalid handle and no longer access
  // denied.
  EXPECT_EQ(dos.Read(h, buffer, 1, &error), 0);
  EXPECT_EQ(error, dos_error::kInvalidHandle);
}

TEST_F(DosTest, RowsWrittenOverExistingBytesAreSeenByEveryLaterCall) {
  // Writes inside the file's length are gathered before they reach the host; whatever is
  // asked next must find them there.
  Put("raw", std::string(12, '.'));
  uint16_t error;
  uint16_t h = dos.Open("raw", 2, &error);
  // Puts bytes at an offset and returns the count Write reports. The seek's own error is
  // overwritten by the write's, so callers judge by the count.
  auto write = [&](uint32_t at, const std::string& bytes) {
    dos.Seek(h, 0, static_cast<int32_t>(at), &error);
    return dos.Write(h, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<uint16_t>(bytes.size()), &error);
  };
  EXPECT_EQ(write(0, "ab"), 2);
  // This write follows on from the one before, while the next starts at 8 and leaves bytes 4 to 7
  // alone. Gathering has to cope with both, neighbours as well as a jump.
  EXPECT_EQ(write(2, "cd"), 2);
  EXPECT_EQ(write(8, "ef"), 2);
  // Position 10 is 8 plus the two bytes of "ef", whether or not they have reached the host. The
  // length asked for next is still 12, as none of the writes passed the end.
  EXPECT_EQ(dos.Seek(h, 1, 0, &error), 10u);
  EXPECT_EQ(dos.Seek(h, 2, 0, &error), 12u);
  uint8_t buffer[12] = {};
  // Starts one byte before the "ef" at 8 and ends one after it, so bytes from the file and bytes
  // just written must come out of a single read.
  dos.Seek(h, 0, 7, &error);
  EXPECT_EQ(dos.Read(h, buffer, 4, &error), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), ".ef.");
  // Another handle on the same file reads what was written.
  uint16_t other = dos.Open("RAW", 0, &error);
  EXPECT_EQ(dos.Read(other, buffer, 12, &error), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "abcd....ef..");
  dos.Close(other);
  // A write past the end goes out at once, and a full disk shows in its count.
  dos.fault = [](DosCall call) { return call == DosCall::kWrite ? ENOSPC : 0; };
  EXPECT_EQ(write(11, "gh"), 0);
  // With the fault gone the same write is tried again. It covers 11 and 12 and so lengthens the
  // file from 12 bytes to 13.
  dos.fault = nullptr;
  EXPECT_EQ(write(11, "gh"), 2);
  // Lies inside the file's length and is followed by nothing but the close, so Close has to bring
  // it to the host. The result is "abcd", "ij" at 4, two dots, "ef" at 8, a dot, and "gh" at 11.
  EXPECT_EQ(write(4, "ij"), 2);
  dos.Close(h);
  EXPECT_EQ(Get("raw"), "abcdij..ef.gh");
}

TEST_F(DosTest, FarWritesThatLengthenTheFileWaitYetEveryCallSeesThem) {
  // Writes whose count nobody reads may wait gathered past the end too; a run of zeros is
  // not written at all, the host lengthens the file instead.
  uint16_t error;
  const uint16_t h = dos.Create("raw", 0, &error);
  const uint8_t zeros[4] = {};
  // Writes with kIgnored, which lets the DOS hold back even writes that lengthen the file. A loss
  // then shows in WriteError and not in the count, so the count is not looked at.
  auto far = [&](const void* bytes, uint16_t n) {
    dos.Write(h, static_cast<const uint8_t*>(bytes), n, &error, Dos::WriteReport::kIgnored);
  };
  // Three rows of 4 zeros make 12 bytes. The seek to the end must count them although they may not
  // have been written yet.
  for (int row = 0; row < 3; ++row) far(zeros, 4);
  EXPECT_EQ(dos.Seek(h, 2, 0, &error), 12u);
  dos.Seek(h, 0, 4, &error);
  // An ordinary write into the stretch of zeros. The data must end up on top of them at 4 and 5,
  // whichever of the two reaches the host first.
  EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>("cd"), 2, &error), 2);
  dos.Seek(h, 0, 12, &error);
  far("ab", 2);
  far(zeros, 2);  // zeros join data
  // Another handle reads the whole file as it now stands.
  const uint16_t other = dos.Open("RAW", 0, &error);
  uint8_t buffer[20] = {};
  // 12 bytes of rows, "ab" and two zeros make 16, so 16 of the 20 asked for arrive. The new
  // handle's open or read must have brought the gathered bytes out first.
  EXPECT_EQ(dos.Read(other, buffer, 20, &error), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), "\0\0\0\0cd\0\0\0\0\0\0ab\0\0"s);
  dos.Close(other);
  // Past a gap the write goes to the host at once, which fills the gap with zeros.
  dos.Seek(h, 0, 18, &error);
  far("x", 1);
  // Carries on directly after "x", which went to 18 and left 16 and 17 as a gap. "y" is at 19, the
  // single zero at 20 and "z" at 21, which makes the 22 bytes compared at the end.
  far("y", 1);
  far(zeros, 1);  // a run of zeros that data then joins
  far("z", 1);
  // The place where a loss among the ignored counts would show. 0 means that each of them arrived.
  EXPECT_EQ(dos.WriteError(h), 0);
  dos.Close(h);
  EXPECT_EQ(Get("raw"), "\0\0\0\0cd\0\0\0\0\0\0ab\0\0\0\0xy\0z"s);
}

TEST_F(DosTest, SmallReadsSeeEveryWriteBeforeThem) {
  // Reads of a few bytes come from a block read ahead; writes and opens must not leave it
  // stale, and the position stays exactly after the bytes delivered.
  Put("hdr", "GIF87a0123456789");
  uint16_t error;
  uint16_t r = dos.Open("hdr", 0, &error);
  uint16_t w = dos.Open("hdr", 2, &error);
  uint8_t b[8] = {};
  std::string got;
  // Six reads of one byte each, which together must give the header and leave the position at 6,
  // even though the block behind them reaches further.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(dos.Read(r, b, 1, &error), 1);
    got += static_cast<char>(b[0]);
  }
  EXPECT_EQ(got, "GIF87a");
  EXPECT_EQ(dos.Seek(r, 1, 0, &error), 6u);
  // The other handle replaces "01" at 6 with "AB". The reader stands at 6 as well and must get
  // "AB2", not the "012" of its older block.
  dos.Seek(w, 0, 6, &error);
  EXPECT_EQ(dos.Write(w, reinterpret_cast<const uint8_t*>("AB"), 2, &error), 2);
  EXPECT_EQ(dos.Read(r, b, 3, &error), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "AB2");
  // Two bytes before the end of a 16-byte file is 14, where "89" begins. The read asks for 8 and
  // gets those 2.
  dos.Seek(r, 2, -2, &error);
  EXPECT_EQ(dos.Read(r, b, 8, &error), 2);  // short at the end
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "89");
  EXPECT_EQ(dos.Read(r, b, 8, &error), 0);
  EXPECT_EQ(error, 0);
  dos.Close(w);
  dos.Close(r);
}

// The host's files, counting the reads that reach them.
class CountedReads : public PosixFileSystem {
 public:
  // Counts each request, whatever comes of it, and passes it on unchanged. The position travels
  // with the call, so the count is the only state added.
  int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) override {
    ++reads;
    return PosixFileSystem::Read(file, buffer, count, position, done);
  }
  // Public and never reset: a test that cares about one stretch takes the difference between two
  // readings.
  int reads = 0;
};

TEST_F(InTempDir, RowWindowsReadAgainComeFromTheHostOnceAndSeeEveryWrite) {
  // Three rows at a time, one row further on each time, as a pass over the work file reads
  // them: the bytes come from a block read ahead, which a write through any handle renews.
  constexpr int kWidth = 320, kRows = 200;
  std::string bytes(kWidth * kRows, '\0');
  // i * 7 alone repeats every 256 bytes, and 4 rows are 1280 bytes, which is 5 times 256. Rows 0
  // and 4 would then be equal, and a window from the wrong row could pass. The slow second term
  // keeps them apart.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Put("raw", bytes);
  CountedReads host;
  Dos dos(host);
  uint16_t error;
  const uint16_t r = dos.Open("raw", 0, &error);
  const uint16_t w = dos.Open("raw", 2, &error);
  std::vector<uint8_t> window(3 * kWidth);
  for (int row = 0; row < kRows; ++row) {
    if (row == 100) {
      // A row the block holds changes.
      dos.Seek(w, 0, 101 * kWidth, &error);
      // The writer changes row 101 while the reader is about to take rows 100 to 102, so the new
      // bytes lie inside the very next window. The copy in `bytes` is changed along with it to
      // keep the comparison right.
      ASSERT_EQ(dos.Write(w, reinterpret_cast<const uint8_t*>("new"), 3, &error), 3);
      bytes.replace(101 * kWidth, 3, "new");
    }
    dos.Seek(r, 0, row * kWidth, &error);
    // The last two windows run over the end. At row 198 there are 64000 - 63360 = 640 bytes left
    // instead of 960, and at row 199 just 320.
    const size_t expected = std::min<size_t>(window.size(), bytes.size() - row * kWidth);
    ASSERT_EQ(dos.Read(r, window.data(), static_cast<uint16_t>(window.size()), &error), expected)
        << "row " << row;
    ASSERT_EQ(std::string(window.begin(), window.begin() + static_cast<long>(expected)),
              bytes.substr(row * kWidth, expected))
        << "row " << row;
    // The position must stand after the bytes delivered and not after the block read ahead, which
    // may reach much further.
    ASSERT_EQ(dos.Seek(r, 1, 0, &error), row * kWidth + expected);
  }
  // Once to start, once per 64 KiB block, once after the write: not once per window.
  EXPECT_LE(host.reads, 6);
  dos.Close(w);
  dos.Close(r);
  // Windows that do not overlap go straight to the host.
  const uint16_t again = dos.Open("raw", 0, &error);
  // The count so far is taken off again below, so the reads of the first pass do not matter.
  const int before = host.reads;
  // Steps of 4 rows with windows of 3 leave a row out each time, so no byte is asked for twice.
  // Rows 0, 4 and so on up to 196 make 50 windows, and each must cost exactly one host read:
  // reading ahead would gain nothing here.
  for (int row = 0; row + 3 <= kRows; row += 4) {
    dos.Seek(again, 0, row * kWidth, &error);
    ASSERT_EQ(dos.Read(again, window.data(), static_cast<uint16_t>(window.size()), &error),
              window.size());
  }
  EXPECT_EQ(host.reads - before, 50);
  dos.Close(again);
}

TEST_F(InTempDir, APictureReadWhileRowsAreWrittenElsewhereComesFromTheHostOnce) {
  // A small picture's header read a byte at a time, rows written to another file between its
  // reads, then its load: the picture's bytes are read once. A write to the picture itself
  // (through another handle) makes its block stale.
  std::string picture(3000, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 13 + i / 7);
  Put("pic", picture);
  CountedReads host;
  Dos dos(host);
  uint16_t error;
  const uint16_t gif = dos.Open("pic", 0, &error);
  const uint16_t raw = dos.Create("raw", 0, &error);
  uint8_t byte;
  // These 13 one-byte reads bring in the block that the large read below must still find usable.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(dos.Read(gif, &byte, 1, &error), 1);
  const uint8_t row[64] = {1};
  // Writes to another file must not throw away the block held for the picture. If they did, the
  // load would cost a second host read.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(dos.Write(raw, row, sizeof row, &error), sizeof row);
  std::vector<uint8_t> load(0xF000);
  // Of the 61440 bytes asked for, 3000 - 13 = 2987 are left. They have to come from the block
  // already read, and reaching the end of the file must not cause one more request to the host.
  ASSERT_EQ(dos.Read(gif, load.data(), 0xF000, &error), picture.size() - 13);
  EXPECT_EQ(std::string(load.begin(), load.begin() + 2987), picture.substr(13));
  EXPECT_EQ(host.reads, 1);

  const uint16_t same = dos.Open("pic", 2, &error);
  dos.Seek(gif, 0, 100, &error);
  // Leaves the reader at 101 with its block freshly used. The write through the other handle then
  // changes just that byte, and the next read must show it.
  ASSERT_EQ(dos.Read(gif, &byte, 1, &error), 1);
  dos.Seek(same, 0, 101, &error);
  ASSERT_EQ(dos.Write(same, reinterpret_cast<const uint8_t*>("Z"), 1, &error), 1);
  ASSERT_EQ(dos.Read(gif, &byte, 1, &error), 1);
  EXPECT_EQ(byte, 'Z');
  dos.CloseAll();
}

TEST_F(DosTest, InjectedHostFailures) {
  uint16_t error;
  uint16_t h = dos.Create("f.bin", 0, &error);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // The host's error to be injected, the kind of call it hits, and the DOS error the program must
  // see. A full disk or an exhausted quota on a write gives error 0 and a count of 0, since DOS
  // tells it through the count alone. On a create, which has no count, ENOSPC becomes an error of
  // its own.
  struct Case {
    DosCall call;
    int host_errno;
    uint16_t error;
  } cases[] = {
      {DosCall::kWrite, ENOSPC, 0},  // a full disk is a short count, no error
      {DosCall::kWrite, EDQUOT, 0},
      {DosCall::kWrite, EIO, dos_error::kGeneralFailure},
      {DosCall::kRead, EIO, dos_error::kGeneralFailure},
      {DosCall::kSeek, EIO, dos_error::kGeneralFailure},
      {DosCall::kOpen, EMFILE, dos_error::kTooManyOpenFiles},
      {DosCall::kOpen, EACCES, dos_error::kAccessDenied},
      {DosCall::kCreate, ENOSPC, dos_error::kDiskFull},
      {DosCall::kCreate, EROFS, dos_error::kAccessDenied},
      {DosCall::kClose, EIO, dos_error::kGeneralFailure},
  };
  for (const Case& c : cases) {
    // The hook is asked with the kind of call and returns the errno to fail with, or 0 to let it
    // through. It refers to this round's case and is replaced before the next one uses it.
    dos.fault = [&](DosCall call) { return call == c.call ? c.host_errno : 0; };
    uint8_t buffer[4];
    switch (c.call) {
      case DosCall::kWrite:
        EXPECT_EQ(dos.Write(h, bytes, 4, &error), 0);
        break;
      case DosCall::kRead:
        EXPECT_EQ(dos.Read(h, buffer, 4, &error), 0);
        break;
      case DosCall::kSeek:
        dos.Seek(h, 0, 0, &error);
        break;
      case DosCall::kOpen:
        EXPECT_EQ(dos.Open("f.bin", 0, &error), 0);
        break;
      case DosCall::kCreate:
        EXPECT_EQ(dos.Create("g.bin", 0, &error), 0);
        break;
      case DosCall::kClose:
        // The close case comes last in the table, though a failed close leaves the handle open
        // anyway. The length check after the loop depends on that.
        error = dos.Close(h);
        EXPECT_TRUE(dos.IsOpen(h));  // nothing reached the host
        break;
      // No case in the table injects this one; its failure is tried in the test of FreeSpace.
      case DosCall::kFreeSpace:
        break;
    }
    EXPECT_EQ(error, c.error) << c.host_errno;
    // The host's errno is kept even where the DOS reports no error, as for ENOSPC on a write.
    // Callers that want the reason behind a short count can get it there.
    EXPECT_EQ(dos.last_host_errno(), c.host_errno);
  }
  dos.fault = nullptr;
  EXPECT_EQ(dos.Seek(h, 2, 0, &error), 0);  // nothing was written
  // The injected create failures must not have left a "g.bin".
  EXPECT_EQ(Entries(), std::vector<std::string>{"f.bin"});
}

TEST_F(DosTest, FreeSpaceInClustersOfAtMost64KiB) {
  uint16_t spc = 0, free = 0, bps = 0, total = 0;
  dos.FreeSpace(3, &spc, &free, &bps, &total);
  EXPECT_EQ(bps, 512);
  // A value ANDed with itself less one is 0 only for a power of two (or 0, which is excluded). At
  // 512 bytes a sector, 128 sectors make the 64 KiB cluster that is the limit.
  EXPECT_TRUE(spc >= 1 && spc <= 128 && (spc & (spc - 1)) == 0) << spc;
  uint16_t spc0 = 0, free0 = 0, bps0 = 0, total0 = 0;
  // Drive 0 is the current drive and 3 is C, so both must describe the same disk. Free and total
  // are not compared, as other programs may use the real disk between the two calls.
  dos.FreeSpace(0, &spc0, &free0, &bps0, &total0);
  EXPECT_EQ(spc0, spc);
  EXPECT_EQ(bps0, bps);

  // The cluster is the smallest power of two of sectors that lets the free count fit 16 bits.
  // 65536 free sectors are one too many for single sectors, so 2 per cluster give 32768. For 3 *
  // 65535 = 196605 sectors, 2 per cluster would still give 98302, so 4 are taken and give 49151,
  // rounded down. At 128 the count stops at 65535.
  struct Case {
    uint64_t free_bytes;
    uint16_t sectors_per_cluster, free_clusters;
  } cases[] = {
      {0, 1, 0},
      {1000, 1, 1},
      {65535 * 512, 1, 65535},
      {65536 * 512, 2, 32768},
      {3ull * 65535 * 512, 4, 49151},
      {65535ull * 65536, 128, 65535},
      {100ull << 30, 128, 65535},  // more than can be told
  };
  for (const Case& c : cases) {
    dos.simulated_free_bytes = c.free_bytes;
    dos.FreeSpace(3, &spc, &free, &bps, &total);
    EXPECT_EQ(spc, c.sectors_per_cluster) << c.free_bytes;
    EXPECT_EQ(free, c.free_clusters) << c.free_bytes;
    EXPECT_GE(total, free);
  }

  // No such drive, or a drive that cannot be asked: FFFFh, the rest untouched.
  for (uint8_t drive : {uint8_t{1}, uint8_t{2}, uint8_t{4}, uint8_t{26}}) {
    // Values a failed call has no reason to store, so the checks show that it writes FFFFh to the
    // first result and leaves the others alone.
    spc = 0, free = 7, bps = 7;
    dos.FreeSpace(drive, &spc, &free, &bps, &total);
    EXPECT_EQ(spc, 0xFFFF) << int{drive};
    EXPECT_EQ(free, 7);
    EXPECT_EQ(bps, 7);
  }
  dos.fault = [](DosCall call) { return call == DosCall::kFreeSpace ? EIO : 0; };
  dos.FreeSpace(3, &spc, &free, &bps, &total);
  EXPECT_EQ(spc, 0xFFFF);
}

// ---------------------------------------------------------------------------------------
// The numbered files

class FilesTest : public InTempDir {
 protected:
  Dos dos;
  // Built on `dos` and therefore declared after it: members are constructed in this order and
  // destroyed in reverse, so the DOS is there for as long as the numbered files are.
  NumberedFiles files{dos};
};

// Gives the code of the run-time error the action raised, or 0 when it raised none. Other
// exceptions pass through and fail the test.
int RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeError& e) {
    return e.code();
  }
  return 0;
}

TEST_F(FilesTest, FailuresRaiseTheRuntimesErrors) {
  Put("pic.gif", "GIF87a");
  Put("locked.bld", "x");
  MakeReadOnly("locked.bld");
  fs::create_directory("photos");
  // Each action works on files and a DOS of its own and must end in the given code. Codes that
  // share a DOS error differ by the host's reason: a locked file gives 70 and a directory 75,
  // though both are access denied. A bad name (64) is told apart from a bad number (52) and from a
  // drive that is not there (68).
  struct Case {
    const char* what;
    std::function<void(NumberedFiles&, Dos&)> action;
    int code;
  } cases[] = {
      {"missing file", [](auto& f, auto&) { f.OpenRead(1, "nothere.gif"); }, 53},
      {"missing directory", [](auto& f, auto&) { f.OpenRead(1, "nodir\\pic.gif"); }, 76},
      {"missing directory, output", [](auto& f, auto&) { f.OpenWrite(1, "nodir/x.bld"); }, 76},
      {"read-only for output", [](auto& f, auto&) { f.OpenWrite(2, "LOCKED.BLD"); }, 70},
      {"directory", [](auto& f, auto&) { f.OpenRead(1, "photos"); }, 75},
      {"directory, output", [](auto& f, auto&) { f.OpenWrite(1, "Photos"); }, 75},
      {"empty name", [](auto& f, auto&) { f.OpenRead(1, ""); }, 64},
      {"NUL in name", [](auto& f, auto&) { f.OpenWrite(1, "pic\0.bld"s); }, 64},
      {"wildcard", [](auto& f, auto&) { f.OpenWrite(1, "*.bld"); }, 64},
      {"name too long", [](auto& f, auto&) { f.OpenRead(1, std::string(300, 'a')); }, 64},
      {"other drive", [](auto& f, auto&) { f.OpenRead(1, "B:pic.gif"); }, 68},
      {"number 0", [](auto& f, auto&) { f.OpenRead(0, "pic.gif"); }, 52},
      {"number 256", [](auto& f, auto&) { f.OpenRead(256, "pic.gif"); }, 52},
      {"read, not open", [](auto& f, auto&) { f.Read(3, 1); }, 52},
      {"write, not open", [](auto& f, auto&) { f.Write(3, "x"); }, 52},
      {"eof, not open", [](auto& f, auto&) { f.Eof(3); }, 52},
      {"close 300", [](auto& f, auto&) { f.Close(300); }, 52},
      {"already open",
       [](auto& f, auto&) {
         f.OpenRead(1, "pic.gif");
         f.OpenRead(1, "pic.gif");
       },
       55},
      {"write to input",
       [](auto& f, auto&) {
         f.OpenRead(1, "pic.gif");
         f.Write(1, "x");
       },
       54},
      {"read from output",
       [](auto& f, auto&) {
         f.OpenWrite(1, "out.bld");
         f.Read(1, 1);
       },
       54},
      {"disk full",
       [](auto& f, Dos& d) {
         f.OpenWrite(1, "out.bld");
         // Set after the open, so that creating the file succeeds and the write is the first thing
         // to fail. The DOS reports a mere short count, which the numbered files have to turn into
         // error 61.
         d.fault = [](DosCall c) { return c == DosCall::kWrite ? ENOSPC : 0; };
         f.Write(1, "abc");
       },
       61},
      {"device error",
       [](auto& f, Dos& d) {
         f.OpenRead(1, "pic.gif");
         d.fault = [](DosCall c) { return c == DosCall::kRead ? EIO : 0; };
         f.Read(1, 3);
       },
       57},
      {"too many files",
       [](auto& f, auto&) {
         // The DOS has 15 handles to give, so numbers 1 to 15 open and the 16th raises 67.
         for (int n = 1; n <= 16; ++n) f.OpenRead(n, "pic.gif");
       },
       67},
  };
  for (const Case& c : cases) {
    // A new pair for each case: files left open and faults left set by one action must not reach
    // the next.
    Dos d;
    NumberedFiles f(d);
    EXPECT_EQ(RaisedBy([&] { c.action(f, d); }), c.code) << c.what;
  }
  // The refused open for output must not have emptied the locked file.
  EXPECT_EQ(Get("locked.bld"), "x");
}

TEST_F(FilesTest, ErrorForHostAndDosCodes) {
  // Neither number is enough alone. ENOENT means 53 or 76 depending on the DOS error, and access
  // denied means 70 or 75 depending on the host's. When the host gave no errno (0), the DOS error
  // decides.
  struct Case {
    int host_errno;
    uint16_t dos_error;
    int code;
  } cases[] = {
      {ENOENT, dos_error::kFileNotFound, 53},  {ENOENT, dos_error::kPathNotFound, 76},
      {ENOTDIR, dos_error::kPathNotFound, 76}, {EROFS, dos_error::kAccessDenied, 70},
      {EPERM, dos_error::kAccessDenied, 70},   {EISDIR, dos_error::kAccessDenied, 75},
      {EDQUOT, dos_error::kDiskFull, 61},      {EMFILE, dos_error::kTooManyOpenFiles, 67},
      {ENXIO, dos_error::kGeneralFailure, 68}, {ENODEV, dos_error::kGeneralFailure, 68},
      {EXDEV, dos_error::kGeneralFailure, 51}, {0, dos_error::kFileNotFound, 53},
      {0, dos_error::kPathNotFound, 76},       {0, dos_error::kInvalidHandle, 52},
      {0, dos_error::kInvalidAccessCode, 54},  {0, dos_error::kSeekError, 51},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedFiles::ErrorFor(c.host_errno, c.dos_error), c.code)
        << c.host_errno << " " << c.dos_error;
  }
}

// End of file is a memory of the last read and not a look at the position. Callers must read once
// more than the data lasts before Eof turns true.
TEST_F(FilesTest, EndOfFileOnlyAfterAShortRead) {
  Put("ten.bin", "0123456789");
  files.OpenRead(1, "TEN.BIN");
  EXPECT_FALSE(files.Eof(1));
  EXPECT_EQ(files.Read(1, 4), "0123");
  EXPECT_FALSE(files.Eof(1));
  EXPECT_EQ(files.Read(1, 6), "456789");  // takes the last byte exactly
  EXPECT_FALSE(files.Eof(1));
  // Asking for nothing cannot fall short, so this read leaves Eof false even at the very end of
  // the file.
  EXPECT_EQ(files.Read(1, 0), "");
  EXPECT_FALSE(files.Eof(1));
  EXPECT_EQ(files.Read(1, 1), "");
  EXPECT_TRUE(files.Eof(1));
  files.Close(1);

  files.OpenRead(1, "ten.bin");
  // Here one read asks for 20 and gets 10, so the same call both delivers the data and sets the
  // end.
  EXPECT_EQ(files.Read(1, 20), "0123456789");
  EXPECT_TRUE(files.Eof(1));
}

TEST_F(FilesTest, HandleContinuesWhereTheFileStopped) {
  Put("pic.gif", "GIF87a,rest");
  files.OpenRead(1, "pic.gif");
  EXPECT_EQ(files.Read(1, 6), "GIF87a");
  // The number and the handle share one position. A byte taken through either is gone for the
  // other, so nothing read ahead for the numbered file may show in the handle's position.
  const uint16_t h = files.Handle(1);
  EXPECT_TRUE(dos.IsOpen(h));
  uint8_t byte = 0;
  uint16_t error;
  EXPECT_EQ(dos.Read(h, &byte, 1, &error), 1);
  EXPECT_EQ(byte, ',');
  EXPECT_EQ(files.Read(1, 2), "re");
  // After "re" the position is 9, so going back 3 gives 6, where the comma is. The numbered read
  // must follow that move and deliver the 5 bytes from there.
  dos.Seek(h, 1, -3, &error);  // given back through the handle
  EXPECT_EQ(files.Read(1, 10), ",rest");
  files.Close(1);
  EXPECT_FALSE(dos.IsOpen(h));
  EXPECT_FALSE(files.IsOpen(1));
  files.Close(1);  // closing what is not open is nothing
}

TEST_F(FilesTest, OutputReplacesTheFileAndMovesMoreThan64KiB) {
  Put("Big.Bld", "old contents");
  // A single DOS write takes a 16-bit count, at most 65535. These 70000 bytes need more than one,
  // both on the way out and on the way back.
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  files.OpenWrite(2, "big.bld");
  files.Write(2, bytes);
  // Writing an empty string must leave the contents alone.
  files.Write(2, "");
  files.Close(2);
  EXPECT_EQ(Get("Big.Bld"), bytes);
  // Still one file under its old spelling: the name in lower case replaced the contents and not
  // the directory entry.
  EXPECT_EQ(Entries(), std::vector<std::string>{"Big.Bld"});

  files.OpenRead(2, "BIG.BLD");
  EXPECT_EQ(files.Read(2, bytes.size()), bytes);
  // The read took exactly what was there and did not fall short, so the end is not yet noticed.
  EXPECT_FALSE(files.Eof(2));

  files.OpenWrite(3, "other.plt");
  // Fetched before CloseAll, since the numbers no longer lead to their handles afterwards.
  const uint16_t h2 = files.Handle(2), h3 = files.Handle(3);
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(2));
  EXPECT_FALSE(dos.IsOpen(h2));
  EXPECT_FALSE(dos.IsOpen(h3));
}

TEST_F(FilesTest, RuntimeErrorNames) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {5, "Illegal function call"},   {7, "Out of memory"},        {52, "Bad file name or number"},
      {53, "File not found"},         {58, "File already exists"}, {61, "Disk full"},
      {75, "Path/File access error"}, {76, "Path not found"},      {0, "Unprintable error"},
      {99, "Unprintable error"},
  };
  // Codes without a text of their own, 0 among them, fall back to one common name, so the function
  // can be called with whatever code turns up.
  for (const Case& c : cases) EXPECT_STREQ(RuntimeErrorName(c.code), c.name) << c.code;
}

TEST(WrittenAside, APlacingThatFailedIsTheRuntimeErrorForWhy) {
  using O = Placed::Outcome;
  const struct {
    Placed placed;
    int error;
  } cases[] = {
      {{O::kPlaced}, 0},
      {{O::kWriteLost}, 61},
      {{O::kNameTaken}, 58},
      {{O::kHostFailure, EACCES}, 70},
      {{O::kHostFailure, ENOSPC}, 61},
      {{O::kHostFailure, EXDEV}, 51},
  };
  // For a host failure the errno decides, with the same codes as in ErrorForHostAndDosCodes: EXDEV
  // gives 51 in both. The other outcomes have fixed codes of their own.
  for (const auto& c : cases) EXPECT_EQ(PlacingError(c.placed), c.error) << c.placed.host_errno;
}

// ---------------------------------------------------------------------------------------
// The converter's DOS routines

class DosFileTest : public InTempDir {
 protected:
  testing::TestPc pc;
  // These references lead into `pc` and are bound when the fixture is built, so they must stay
  // declared after it.
  State& s = pc.s;
  Memory& memory = pc.machine.memory;

  // Makes the file through the converter's own routine. It appends the NUL that ends a name here,
  // and uses variables for the arguments, as handle and error come back through them.
  int16_t Create(const std::string& text) {
    std::string name = text + '\0';
    int16_t attribute = 0, handle = 0, error = 0;
    CreateFile(s, name, attribute, handle, error);
    EXPECT_EQ(error, 0) << text;
    return handle;
  }
  // Asks the DOS directly for the position, in full 32 bits. This lets the seek tests check the
  // routine without relying on its own result.
  uint32_t Position32(int16_t handle) {
    uint16_t error;
    return pc.machine.dos.Seek(static_cast<uint16_t>(handle), 1, 0, &error);
  }
};

TEST_F(DosFileTest, CreateAndOpenReportHandleOrDosError) {
  Put("temp.raw", "old rows");
  std::string name = "temp.raw\0"s;
  int16_t attribute = 0, handle = 0, error = 99;
  CreateFile(s, name, attribute, handle, error);
  EXPECT_EQ(error, 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(Get("temp.raw"), "");
  CloseHandle(s, handle);
  EXPECT_FALSE(pc.machine.dos.IsOpen(static_cast<uint16_t>(handle)));
  CloseHandle(s, handle);  // again: the DOS error is ignored

  std::string bad = "nodir\\temp.raw\0"s;
  // Not 0, so that the check proves a failed create writes 0 into the handle.
  handle = 7;
  CreateFile(s, bad, attribute, handle, error);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(error, 3);

  Put("locked.raw", "x");
  MakeReadOnly("locked.raw");
  // An access of 6 is accepted and acts like 2, whose two low bits it shares, while 3 is refused
  // with 12. Error 5 is access denied and 2 is file not found. On each failure the handle must
  // come back as 0, which is why it is set to 7 before the call.
  struct Case {
    std::string name;
    int16_t access, sharing, error;
  } cases[] = {
      {"locked.raw\0"s, 2, 0, 5}, {"LOCKED.RAW\0"s, 0, 0, 0},
      {"temp.raw\0"s, 2, 0, 0},   {"temp.raw\0"s, 6, 0x7F, 0},  // low bits only
      {"temp.raw\0"s, 3, 0, 12},  {"absent.raw\0"s, 0, 0, 2},
  };
  for (Case& c : cases) {
    handle = 7, error = 99;
    OpenFile(s, c.name, c.access, c.sharing, handle, error);
    EXPECT_EQ(error, c.error) << c.name << " " << c.access;
    if (c.error != 0) {
      EXPECT_EQ(handle, 0) << c.name << " " << c.access;
    } else {
      CloseHandle(s, handle);
    }
  }
}

TEST_F(DosFileTest, ReadBlockAndWriteBlockTellShortTransfers) {
  const int16_t out = Create("block.bin");
  std::string buffer(140, 'b');
  int16_t count = 140, bytes = 0, status = 99, handle = out;
  WriteBlock(s, handle, buffer, count, bytes, status);
  EXPECT_EQ(bytes, 140);
  EXPECT_EQ(status, 0);
  CloseHandle(s, handle);

  std::string name = "BLOCK.BIN\0"s;
  int16_t access = 0, sharing = 0, error = 0;
  OpenFile(s, name, access, sharing, handle, error);
  std::string in;  // lengthened to the count
  count = 100;
  // 140 bytes read in blocks of 100 come as 100, then 40, then 0. Status 0 means a full block and
  // -1 one that fell short, the end of the file included, so a caller needs `bytes` to know how
  // much of the buffer is new.
  struct Step {
    int16_t bytes, status;
  } steps[] = {{100, 0}, {40, -1}, {0, -1}};
  for (const Step& step : steps) {
    ReadBlock(s, handle, in, count, bytes, status);
    EXPECT_EQ(bytes, step.bytes);
    EXPECT_EQ(status, step.status);
  }
  // The buffer keeps its 100 characters after the short reads. They leave the part they did not
  // fill as it was, which is why all of it still holds "b".
  EXPECT_EQ(in.size(), 100u);
  EXPECT_EQ(in, std::string(100, 'b'));

  // Writing a read-only handle is a DOS failure: no bytes, the code as status.
  WriteBlock(s, handle, in, count, bytes, status);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(status, 5);
  CloseHandle(s, handle);
  // The handle is closed, so the status is the DOS code 6. Positive values are DOS errors and -1
  // is a short transfer, as the next two writes show: a full disk gives -1 and a device error 31.
  ReadBlock(s, handle, in, count, bytes, status);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(status, 6);

  handle = Create("full.bin");
  pc.machine.dos.fault = [](DosCall c) { return c == DosCall::kWrite ? ENOSPC : 0; };
  WriteBlock(s, handle, buffer, count, bytes, status);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(status, -1);
  pc.machine.dos.fault = [](DosCall c) { return c == DosCall::kWrite ? EIO : 0; };
  WriteBlock(s, handle, buffer, count, bytes, status);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(status, 31);
}

TEST_F(DosFileTest, SeekToEndAndSeekRecord) {
  int16_t handle = Create("temp.raw");
  std::string row(1000, 'r');
  int16_t count = 1000, bytes, status;
  WriteBlock(s, handle, row, count, bytes, status);
  EXPECT_EQ(SeekToEnd(s, handle), 1000);

  // Records count from 1, so the position is (record - 1) * length: record 480 of 640 bytes starts
  // at 479 * 640 = 306560. The subtraction is done in 16 bits, so record 0 becomes 65535, and a
  // length of -1 is read as 65535 too. Most positions lie far beyond the 1000 bytes in the file,
  // which a seek permits.
  struct Case {
    int16_t length, record;
    uint32_t position;
  } cases[] = {
      {1, 1, 0},
      {640, 480, 306560},
      {2048, 2048, 4192256},  // needs all 32 bits of the product
      {320, 2, 320},
      {2048, 0, 65535u * 2048},  // record 0 is record 65536
      {-1, 0, 65535u * 65535},   // both words unsigned
      {0, 100, 0},
  };
  for (Case& c : cases) {
    SeekRecord(s, handle, c.length, c.record);
    EXPECT_EQ(Position32(handle), c.position) << c.length << " " << c.record;
  }
  int16_t closed = handle;
  CloseHandle(s, handle);
  // On a handle that is closed the routine has no length to give and returns -1.
  EXPECT_EQ(SeekToEnd(s, closed), -1);
}

TEST_F(DosFileTest, ReadFarAndWriteFar) {
  // Three rows of a 7-byte-wide work file, the last one short.
  int16_t handle = Create("temp.raw");
  std::string rows = "AAAAAAABBBBBBBCCC";
  int16_t count = static_cast<int16_t>(rows.size()), bytes, status;
  WriteBlock(s, handle, rows, count, bytes, status);

  int16_t segment = 0x3000, offset = 0;
  std::memset(memory.At(0x3000, 0), '.', 32);
  // Record 2 of 7 bytes starts at offset 7 of the 17. Asking for 21 brings the 10 bytes that are
  // left, and the dots after them prove that the rest of the memory is not touched.
  int16_t length = 7, record = 2, want = 21;
  SeekRecord(s, handle, length, record);
  ReadFar(s, handle, want, segment, offset);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.At(0x3000, 0)), 24),
            "BBBBBBBCCC..............");
  // At the end of the file nothing changes.
  ReadFar(s, handle, want, segment, offset);
  // Linear address 30000h is 3000:0000. The read at the end of the file must leave the earlier "B"
  // there.
  EXPECT_EQ(memory.Byte(0x30000), 'B');

  // A block that runs past offset FFFFh goes on at offset 0 of its segment.
  record = 1;
  SeekRecord(s, handle, length, record);
  // From FFFCh four bytes fit before the segment ends. The file begins with seven "A" and a "B",
  // so four "A" go there and "AAAB" to offsets 0 to 3. The "B" at offset 4 is left over from the
  // read before.
  int16_t wrap_offset = static_cast<int16_t>(0xFFFC), eight = 8;
  ReadFar(s, handle, eight, segment, wrap_offset);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.At(0x3000, 0xFFFC)), 4), "AAAA");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.At(0x3000, 0)), 5), "AAABB");
  CloseHandle(s, handle);

  // A whole screen written from A000:0 with its count in a 32-bit variable.
  for (uint32_t i = 0; i < 64000; ++i) memory.SetByte(0xA0000 + i, static_cast<uint8_t>(i % 251));
  handle = Create("screen.bld");
  // 64000 is more than a signed 16-bit variable can hold, so the routine must accept a wider count
  // as well. The same goes for FarMove below.
  int32_t screen = 64000;
  int16_t a000 = static_cast<int16_t>(0xA000), zero = 0;
  WriteFar(s, handle, screen, a000, zero);
  CloseHandle(s, handle);
  const std::string saved = Get("screen.bld");
  ASSERT_EQ(saved.size(), 64000u);
  EXPECT_EQ(0, std::memcmp(saved.data(), memory.At(0xA000, 0), 64000));
}

TEST_F(DosFileTest, FarMoveByteByByte) {
  auto fill = [&](uint32_t linear, const std::string& bytes) {
    std::memcpy(memory.At(linear), bytes.data(), bytes.size());
  };
  auto at = [&](uint32_t linear, size_t n) {
    return std::string(reinterpret_cast<char*>(memory.At(linear)), n);
  };
  // The order of copying is part of the result when the areas overlap. Ascending from 0 to 1, the
  // "a" just stored is the next byte read, so 5 moves fill positions 1 to 5 with "a". For
  // descending moves the offsets name the last byte of each area: from 5 to 7 with count 6 copies
  // f, e, d, c, b, a downwards into 7 to 2 and gives "ababcdef". 4FFF:0012 and 5000:0002 are the
  // same byte.
  struct Case {
    const char* what;
    uint16_t src_seg, src_off, dst_seg, dst_off, count, direction;
    std::string expected;  // the 8 bytes at 5000:0000 afterwards, which start "abcdefgh"
  } cases[] = {
      {"count 0", 0x5000, 0, 0x5000, 4, 0, 0, "abcdefgh"},
      {"ascending, destination below", 0x5000, 2, 0x5000, 0, 6, 0, "cdefghgh"},
      {"descending, destination above", 0x5000, 5, 0x5000, 7, 6, 1, "ababcdef"},
      {"ascending, destination above repeats", 0x5000, 0, 0x5000, 1, 5, 0, "aaaaaagh"},
      {"same bytes by another segment", 0x4FFF, 0x12, 0x5000, 0, 2, 0, "cdcdefgh"},
      {"descending, any non-zero direction", 0x5000, 7, 0x5000, 3, 4, 0xFFFF, "efghefgh"},
  };
  for (Case& c : cases) {
    // Put back for every case, since the moves change the text in place.
    fill(0x50000, "abcdefgh");
    auto ss = static_cast<int16_t>(c.src_seg), so = static_cast<int16_t>(c.src_off),
         ds = static_cast<int16_t>(c.dst_seg), dd = static_cast<int16_t>(c.dst_off),
         n = static_cast<int16_t>(c.count), dir = static_cast<int16_t>(c.direction);
    FarMove(s, ss, so, ds, dd, n, dir);
    EXPECT_EQ(at(0x50000, 8), c.expected) << c.what;
  }

  // Offsets wrap within their segments, in both directions.
  fill(0x6FFFE, "xy");
  fill(0x60000, "zw");
  int16_t seg6 = 0x6000, off = static_cast<int16_t>(0xFFFE), seg7 = 0x7000, zero = 0, four = 4,
          up = 0, down = 1;
  FarMove(s, seg6, off, seg7, zero, four, up);
  EXPECT_EQ(at(0x70000, 4), "xyzw");
  // Wiped first, because the move below must give the same "xyzw" and would otherwise pass without
  // copying anything.
  fill(0x70000, "....");
  int16_t one = 1, three = 3;
  FarMove(s, seg6, one, seg7, three, four, down);  // from 6000:0001 back to 6000:FFFE
  EXPECT_EQ(at(0x70000, 4), "xyzw");
  fill(0x6FFFE, "..");
  fill(0x60000, "..");
  // Now the destination is the side that wraps: "w" goes to offset 1, "z" to 0, "y" to FFFFh and
  // "x" to FFFEh.
  FarMove(s, seg7, three, seg6, one, four, down);
  EXPECT_EQ(at(0x6FFFE, 2) + at(0x60000, 2), "xyzw");

  // The whole 320 x 200 screen into a buffer, with the count in a 32-bit variable.
  for (uint32_t i = 0; i < 64000; ++i) memory.SetByte(0xA0000 + i, static_cast<uint8_t>(i * 13));
  int16_t a000 = static_cast<int16_t>(0xA000), buffer = 0x3000, ascending = 0;
  int32_t screen = 64000;
  // A marker just behind the 64000 bytes of the destination. It must survive, or the move has
  // copied one byte too many.
  memory.SetByte(0x30000 + 64000, 0x5A);
  FarMove(s, a000, zero, buffer, zero, screen, ascending);
  EXPECT_EQ(0, std::memcmp(memory.At(0x3000, 0), memory.At(0xA000, 0), 64000));
  EXPECT_EQ(memory.Byte(0x30000 + 64000), 0x5A);
}

TEST_F(DosFileTest, DiskQuestions) {
  int16_t spc = 0, free = 0, bps = 0;
  std::string drive = "c";
  DiskFreeSpace(s, drive, spc, free, bps);
  EXPECT_GE(spc, 1);
  EXPECT_EQ(bps, 512);
  // Only the first character counts, whatever follows it, and its case does not matter. An empty
  // string must give the same result as well.
  for (std::string other : {"C", "Cabc", "@", ""}) {  // "@" AND 1Fh = 0: the current drive
    int16_t spc2 = 0, free2 = 0, bps2 = 0;
    DiskFreeSpace(s, other, spc2, free2, bps2);
    EXPECT_EQ(spc2, spc) << other;
    EXPECT_EQ(bps2, 512) << other;
  }
  pc.machine.dos.simulated_free_bytes = 65535ull * 65536;
  DiskFreeSpace(s, drive, spc, free, bps);
  EXPECT_EQ(spc, 128);
  // FFFFh read as a signed word is -1. For the cluster size the same -1 means that the drive is
  // not there, as checked below, so callers tell the two apart by `spc` and not by `free`.
  EXPECT_EQ(free, -1);  // 65535 clusters in a 16-bit word
  for (std::string none : {"A", "b", "D", "z"}) {
    spc = 0;
    DiskFreeSpace(s, none, spc, free, bps);
    EXPECT_EQ(spc, -1) << none;
  }

  std::string text = "x";
  CurrentDrive(s, text);
  EXPECT_EQ(text, "C");
  // The letter replaces the first character in place and the length stays the same, so "xyz"
  // becomes "Cyz". An empty string has no place for it and remains empty.
  text = "xyz";
  CurrentDrive(s, text);
  EXPECT_EQ(text, "Cyz");
  text = "";
  CurrentDrive(s, text);
  EXPECT_EQ(text, "");
}

TEST_F(DosFileTest, FileExistsWhenTheNameOpensForReading) {
  Put("temp.raw", "x");
  Put("locked.bld", "x");
  MakeReadOnly("locked.bld");
  fs::create_directory("Photos");
  // DOS holds no name with an empty base: these host files are not there for it.
  Put(".gif", "x");
  Put("Photos/.GIF", "x");
  // The result is -1 for yes and 0 for no. A directory is no, since it does not open for reading,
  // and so is a name on another drive. The two dots of ".." are no empty base name, so a path
  // through them still reaches its file.
  struct Case {
    std::string name;
    int16_t result;
  } cases[] = {
      {"temp.raw\0"s, -1},
      {"TEMP.RAW\0"s, -1},
      {"locked.bld\0"s, -1},
      {"missing.gif\0"s, 0},
      {"photos\0"s, 0},
      {"photos\\x.GIF\0"s, 0},
      {"\0"s, 0},
      {"E:temp.raw\0"s, 0},
      {".GIF\0"s, 0},
      {"photos\\.gif\0"s, 0},
      {"photos\\..\\temp.raw\0"s, -1},
  };
  for (int round = 0; round < 2 * Dos::kMaxHandles; ++round) {  // no handle is kept
    // Several names in each round open successfully. If one such call kept its handle, the 15
    // there are would run out within the 40 rounds and "temp.raw" would begin to give 0.
    for (Case& c : cases) {
      int16_t result = 99;
      FileExists(s, c.name, result);
      EXPECT_EQ(result, c.result) << c.name;
    }
  }
  for (uint16_t h = 0; h < Dos::kMaxHandles; ++h) EXPECT_FALSE(pc.machine.dos.IsOpen(h));
}

// ---------------------------------------------------------------------------------------
// Files that are no plain files, and transfers a signal interrupts. Each test arms an alarm:
// a read that never returns ends the test as a failure instead of hanging it.

std::atomic<int> g_test_signals{0};
// Does no more than raise an atomic counter, as little else is allowed in a signal handler. It has
// to be installed nonetheless: by default SIGUSR1 would end the process, and an ignored signal
// would not interrupt a read.
extern "C" void NoteTestSignal(int) {
  ++g_test_signals;
}

TEST_F(DosTest, AnInterruptedReadStopsTheProgramOnlyWhenAStopIsPending) {
  alarm(30);
  ASSERT_EQ(mkfifo("slow", 0600), 0);
  struct sigaction action {
  }, saved{};
  action.sa_handler = NoteTestSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the blocked read returns EINTR
  sigaction(SIGUSR1, &action, &saved);
  uint16_t error;
  // The FIFO has no writer yet, and a plain blocking open for reading would wait for one. This one
  // has to return at once, as the writer is opened further down by the same thread.
  const uint16_t h = dos.Open("slow", 0, &error);
  ASSERT_EQ(error, 0);
  EXPECT_FALSE(dos.IsRegularFile(h));
  // Opened without blocking, so that a missing reader would give an error instead of a wait. While
  // this end stays open, an empty FIFO makes the reader wait rather than see the end of the file.
  const int writer = open("slow", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "a stop pending" : "no stop pending");
    std::atomic<int> interruptions{0};
    // Called when a signal breaks off a waiting read. Returning means that the read is to be tried
    // again, while throwing leaves Read altogether.
    dos.interrupted = [&] {
      ++interruptions;
      if (stop) throw Interrupted{SIGINT};
    };
    // Taken here, on the thread that reads. Inside the lambda it would name the signalling thread
    // instead.
    const pthread_t reader = pthread_self();
    std::thread other([&] {
      // Signals until one has caught the read waiting; without a stop the read then gets
      // its bytes.
      while (interruptions == 0) {
        // One signal might arrive before the read has begun to wait and be caught without breaking
        // anything off. So it is sent again every 20 ms until the hook has counted an
        // interruption.
        pthread_kill(reader, SIGUSR1);
        usleep(20000);
      }
      if (!stop) {
        EXPECT_EQ(write(writer, "ab", 2), 2);
      }
    });
    uint8_t bytes[2] = {};
    if (stop) {
      EXPECT_THROW(dos.Read(h, bytes, 2, &error), Interrupted);
    } else {
      EXPECT_EQ(dos.Read(h, bytes, 2, &error), 2);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "ab");
    }
    // The thread refers to `interruptions` and `reader` in this block, so it must have ended
    // before they go. The exception of the stop case is caught above and does not skip this.
    other.join();
    EXPECT_GE(interruptions, 1);
  }
  close(writer);
  dos.Close(h);
  sigaction(SIGUSR1, &saved, nullptr);
  alarm(0);
}

TEST(DosFiles, AGifOrWorkFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
  // Made FIFOs with nobody at their other end: read, they would wait for ever. The GIF is
  // refused through the error trap with run-time error 54 and its message; TEMP.RAW ends the
  // program as a work file that cannot be made or opened does, with access denied.
  struct Case {
    const char* fifo;
    // The keys typed for the whole run. The two runs on a "temp.raw" differ in one answer, y or n,
    // and must end with the same status whether the work file is to be reused or built anew.
    const char* keys;
    int status;
  } cases[] = {
      {"photo.gif", " photo\rpic\ri ", exit_status::kRefused},
      {"temp.raw", " yphoto\rpic\ri ", exit_status::kWorkFileFailed},  // reused
      {"temp.raw", " nphoto\rpic\ri ", exit_status::kWorkFileFailed},  // built anew
  };
  const auto gif =
      gifwrite::ReadFile(fs::path(MODE13_TEST_DATA) / "corpus" / "derived87a" / "wuffs__hat.gif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Armed anew for each case, so that each gets the full 30 seconds.
    alarm(30);
    testing::TempDir dir;
    std::ofstream("photo.gif", std::ios::binary) << gif;
    // mkfifo fails on a name that exists, and "photo.gif" has just been written. For "temp.raw"
    // there is nothing to remove, which is no error.
    fs::remove(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo, 0600), 0);
    testing::TestPc pc({false, false});
    pc.fe.Type(c.keys);
    int status = -1;
    try {
      status = RunConverter(pc.s);
    } catch (const InputEnded&) {
      // Comes when the converter asks for a key after the last one typed, which means it went
      // further than the refusal expected here. It is noted as a failure, and the status stays -1.
      ADD_FAILURE() << "the run wanted more keys";
    }
    alarm(0);
    EXPECT_EQ(status, c.status);
    if (c.status == exit_status::kRefused) {
      // ASSERT, because back() on an empty list is undefined.
      ASSERT_FALSE(pc.fe.screens_at_waits.empty());
      EXPECT_EQ(testing::ScreenLine(pc.fe.screens_at_waits.back(), 14),
                std::string(25, ' ') + "│  Incorrect file format !  │");
    } else {
      // 5 is the DOS code for access denied.
      EXPECT_EQ(pc.machine.video.RowText(1), " 5");
    }
    EXPECT_FALSE(fs::exists("pic.BLD"));
    // The run must neither remove nor replace what it found under the name.
    EXPECT_TRUE(fs::is_fifo(c.fifo));
  }
}

// ---------------------------------------------------------------------------------------
// The DOS services on a file system in memory

TEST(DosOnMemory, FilesBuiltAsideTakeTheirNamesOnlyWhenFree) {
  MemoryFileSystem files;
  Dos dos(files);
  files.WriteFile("PIC.BLD", "old pair");
  uint16_t error;
  std::string path;
  // Makes a file under a name of its own choosing next to the wanted one, and gives its host path
  // in `path`. Nothing appears under "pic.bld" until Place is called.
  const uint16_t h = dos.CreateBeside("pic.bld\0"s, &path, &error);
  ASSERT_EQ(error, 0);
  EXPECT_TRUE(dos.IsRegularFile(h));
  EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>("new"), 3, &error), 3);
  dos.Close(h);
  // The name is taken in another spelling of its case: nothing is replaced.
  EXPECT_EQ(dos.Place(path, "pic.bld\0"s, false), EEXIST);
  EXPECT_EQ(files.ReadFile("PIC.BLD"), "old pair");
  // The refused placing left the aside file where it was, so the same path can be tried under
  // another name.
  EXPECT_EQ(dos.Place(path, "pic.plt\0"s, false), 0);
  EXPECT_EQ(files.ReadFile("pic.plt"), "new");
  // Placing moved the file, so nothing is left at its former path.
  EXPECT_EQ(dos.Remove(path), ENOENT);
  // Beside a name in a directory, and not for a name DOS cannot hold.
  files.MakeDirectory("Sub");
  const uint16_t g = dos.CreateBeside("SUB\\temp.raw\0"s, &path, &error);
  ASSERT_EQ(error, 0);
  dos.Close(g);
  // rfind from position 0 asks whether the path starts with "Sub/". The file is made in the same
  // directory as its target, in the directory's own spelling.
  EXPECT_EQ(path.rfind("Sub/", 0), 0u) << path;
  EXPECT_EQ(dos.Remove(path), 0);
  EXPECT_EQ(dos.CreateBeside("sub\\.bld\0"s, &path, &error), 0);
  EXPECT_EQ(error, dos_error::kPathNotFound);
  EXPECT_EQ(dos.Create(".bld\0"s, 0, &error), 0);
  EXPECT_EQ(error, dos_error::kPathNotFound);
}

// The DOS's names, with something done by another program just before each name is given.
class NamesMeddledWith final : public DosNames {
 public:
  // `meddle` gets the number of names asked for so far, beginning with 0, and runs before the name
  // is given. The other calls go straight to the DOS behind.
  NamesMeddledWith(Dos& dos, std::function<void(int given)> meddle)
      : dos_(dos), meddle_(std::move(meddle)) {}
  FileSystem& NamesLiveOn() override { return dos_.NamesLiveOn(); }
  std::string HostPathOf(std::string_view dos_name, bool any_case) override {
    return dos_.HostPathOf(dos_name, any_case);
  }
  int GiveName(const std::string& path, std::string_view dos_name, bool replace) override {
    meddle_(given_++);
    return dos_.GiveName(path, dos_name, replace);
  }
  int LostWrite(uint16_t handle) override { return dos_.LostWrite(handle); }

 private:
  // A reference, so the DOS must outlive this object.
  DosNames& dos_;
  std::function<void(int)> meddle_;
  int given_ = 0;
};

TEST(DosOnMemory, APairWhoseSecondNameIsTakenTakesBackOnlyItsOwnFirstFile) {
  // Another run takes the palette's name while the pair is written: the picture, placed
  // already, is taken back. Unless another program has renamed a file of its own onto the
  // picture's name in the meantime: that one is not this run's to remove.
  for (const bool replaced_meanwhile : {false, true}) {
    SCOPED_TRACE(replaced_meanwhile ? "the first name holds another file" : "nothing else");
    MemoryFileSystem files;
    Dos dos(files);
    AsideFiles aside;
    // From here on, creates of the names announced with Expect go through `aside`, so each name
    // has to be announced before its Create.
    dos.aside = &aside;
    uint16_t error;
    for (const char* name : {"pic.bld", "pic.plt"}) {
      aside.Expect(dos, name, Placing::kNoReplace);
      const uint16_t h = dos.Create(name + "\0"s, 0, &error);
      ASSERT_EQ(error, 0);
      EXPECT_EQ(dos.Write(h, reinterpret_cast<const uint8_t*>("ours"), 4, &error), 4);
      dos.Close(h);
    }
    // Taken after both files are written and before either gets its name, and in capitals, so the
    // clash is found only if case is ignored.
    ASSERT_EQ(files.WriteFile("PIC.PLT", "another run's"), 0);
    std::string first;
    NamesMeddledWith names(dos, [&](int given) {
      // 1 is the second name, the palette's. By then the picture stands under its own name, which
      // the check of "ours" confirms.
      if (given != 1) return;
      first = static_cast<DosNames&>(dos).HostPathOf("pic.bld", false);
      ASSERT_EQ(files.ReadFile(first), "ours");
      if (replaced_meanwhile) {
        ASSERT_EQ(files.WriteFile("theirs", "another program's"), 0);
        // A rename puts a different file under the same name, so a name alone does not show whose
        // file it is. Taking the picture back has to check the file itself.
        ASSERT_EQ(files.Rename("theirs", first), 0);
      }
    });
    EXPECT_EQ(aside.Place(names).outcome, Placed::Outcome::kNameTaken);
    std::vector<std::string> left;
    ASSERT_EQ(files.List("", &left), 0);
    std::sort(left.begin(), left.end());
    // Neither aside file may be left over: besides the other run's palette, the directory holds
    // nothing, or just the file another program put in the picture's place.
    std::vector<std::string> expected = {"PIC.PLT"};
    if (replaced_meanwhile) expected.push_back(first);
    EXPECT_EQ(left, expected);
    EXPECT_EQ(files.ReadFile("PIC.PLT"), "another run's");
    if (replaced_meanwhile) {
      EXPECT_EQ(files.ReadFile(first), "another program's");
    }
    EXPECT_EQ(files.open_files(), 0);
  }
}

TEST(DosOnMemory, AHeldFileIsWhatItsNameOpensUntilACreateLetsItGo) {
  MemoryFileSystem files;
  files.WriteFile("TEMP.RAW", "this run's");
  // One read of up to 32 bytes, enough for the short texts here.
  auto read_all = [](Dos& dos, uint16_t h) {
    uint8_t bytes[32] = {};
    uint16_t error;
    const uint16_t n = dos.Read(h, bytes, sizeof bytes, &error);
    return std::string(reinterpret_cast<char*>(bytes), n);
  };
  uint16_t error;
  {
    // In a block of its own, so that its destructor has run before the open files are counted at
    // the end.
    Dos dos(files);
    const uint16_t first = dos.Open("temp.raw\0"s, 2, &error);
    ASSERT_EQ(error, 0);
    // Ties the name to the file now open, in addition to the handle. Closing the handle next does
    // not end that.
    dos.Hold(first, "TEMP.RAW");
    dos.Close(first);
    // Another program puts its own file under the name; the held one is still reached, in
    // any spelling, with a position of its own.
    files.WriteFile("other", "another run's");
    ASSERT_EQ(files.Rename("other", "TEMP.RAW"), 0);
    const uint16_t again = dos.Open("Temp.Raw\0"s, 2, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(read_all(dos, again), "this run's");
    dos.Close(again);
    HostStatus held;
    // The status is that of the held file: "this run's" has 10 bytes, whereas the file now under
    // the name has 13.
    EXPECT_EQ(dos.HeldStatus("temp.raw", &held), 0);
    EXPECT_EQ(held.size, 10);
    // A create of the name makes a new file: the held one is let go.
    const uint16_t made = dos.Create("temp.raw\0"s, 0, &error);
    ASSERT_EQ(error, 0);
    dos.Close(made);
    // Create has ended the hold, so the name leads to the directory again and finds the new, empty
    // file.
    EXPECT_NE(dos.HeldStatus("temp.raw", &held), 0);
    const uint16_t now = dos.Open("temp.raw\0"s, 0, &error);
    EXPECT_EQ(read_all(dos, now), "");
    dos.Close(now);
  }
  // The DOS's end closes what it held.
  EXPECT_EQ(files.open_files(), 0);
}

TEST(DosOnMemory, AFullDiskShowsInTheCountOfAWriteThatExtendsTheFile) {
  // Writes past the end may be gathered only where the space is set aside first; on a
  // disk that has no room left they reach the host at once and tell the shortfall.
  MemoryFileSystem files;
  files.capacity = 100;
  Dos dos(files);
  uint16_t error;
  const uint16_t h = dos.Create("f", 0, &error);
  std::vector<uint8_t> row(30, 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dos.Write(h, row.data(), 30, &error), 30);
  // Three rows take 90 of the 100 bytes, so the fourth gets 10 of its 30 in. The next one gets
  // none. Neither reports an error, as with a full disk in InjectedHostFailures.
  EXPECT_EQ(dos.Write(h, row.data(), 30, &error), 10);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dos.Write(h, row.data(), 30, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dos.Seek(h, 2, 0, &error), 100u);
  dos.Close(h);
  EXPECT_EQ(files.ReadFile("f"), std::string(100, 7));
}

TEST(DosOnMemory, AGatheredWriteThatFindsTheDiskFullIsKeptForWriteError) {
  MemoryFileSystem files;
  files.capacity = 10;
  Dos dos(files);
  uint16_t error;
  const uint16_t h = dos.Create("f", 0, &error);
  const uint8_t row[4] = {1, 2, 3, 4};
  // Three rows of 4 make 12 bytes where 10 fit. Each call still returns 4, for the count is not
  // meant to be read, and the loss of 2 bytes has to come out through WriteError.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dos.Write(h, row, 4, &error, Dos::WriteReport::kIgnored), 4);
  }
  EXPECT_EQ(dos.WriteError(h), ENOSPC);
  EXPECT_EQ(dos.WriteError(h), ENOSPC);  // the first loss stays told
  dos.Close(h);
  EXPECT_EQ(files.ReadFile("f")->size(), 10u);
}

TEST(DosOnMemory, AWholeRunLeavesTheSameFilesAsOnDisk) {
  using gifwrite::Bytes;
  using gifwrite::ReadFile;
  const Bytes gif =
      ReadFile(fs::path(MODE13_TEST_DATA) / "corpus" / "derived87a" / "wuffs__hat.gif");
  // Both runs get the same keys, so a difference in files or screens can come only from the file
  // system underneath.
  auto run = [](testing::TestPc& pc) {
    pc.fe.Type(" photo\rpic\rcy");
    return RunConverter(pc.s);
  };
  testing::TempDir dir;
  std::ofstream("photo.gif", std::ios::binary) << gif;
  testing::TestPc on_disk({false, false});
  ASSERT_EQ(run(on_disk), 0);

  MemoryFileSystem files;
  files.WriteFile("photo.gif", gif);
  testing::TestPc in_memory({false, false}, files);
  ASSERT_EQ(run(in_memory), 0);
  for (const char* name : {"temp.raw", "pic.BLD", "pic.PLT"}) {
    // The left side is read from memory and the right side from the temporary directory, where the
    // first run put its files.
    EXPECT_EQ(files.ReadFile(name), ReadFile(name)) << name;
  }
  // Compares the screens recorded at each wait for a key, so the runs must agree on the way and
  // not just at the end.
  EXPECT_EQ(in_memory.fe.screens_at_waits, on_disk.fe.screens_at_waits);
}

TEST(DosOnMemory, AReadAsksTheHostAgainOnlyWhenItStopsShortOfTheKnownEnd) {
  // Counts the host's reads, and can make the first of them stop short.
  struct Files : MemoryFileSystem {
    int reads = 0;
    size_t first_cut = 0;  // non-zero: the first read moves at most this many bytes
    int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) override {
      // The counter goes up on every call, and the first call sees 0. A cut there looks like a
      // host that delivers less than asked though the file goes on.
      if (reads++ == 0 && first_cut != 0) count = std::min(count, first_cut);
      return MemoryFileSystem::Read(file, buffer, count, position, done);
    }
  };
  // The file has 600 bytes. Asked for 1000, one read gives 600, and as that is the known end no
  // second read is made. Cut to 100, the first read stops before the end, so a second one must
  // fetch the other 500.
  struct Case {
    const char* name;
    size_t first_cut;
    uint16_t asked;
    uint16_t got;
    int host_reads;
  };
  const Case cases[] = {
      {"past the end: one host read", 0, 1000, 600, 1},
      {"cut short mid-file: the rest asked for", 100, 1000, 600, 2},
      {"all there: one host read", 0, 600, 600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.WriteFile("in", std::string(600, 'x'));
    files.first_cut = c.first_cut;
    Dos dos(files);
    uint16_t error;
    const uint16_t h = dos.Open("in", 0, &error);
    std::vector<uint8_t> buffer(c.asked);
    EXPECT_EQ(dos.Read(h, buffer.data(), c.asked, &error), c.got);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(files.reads, c.host_reads);
    dos.Close(h);
  }
}

TEST(DosOnMemory, AReadSeesBytesAnotherHandleAddedAfterItOpened) {
  MemoryFileSystem files;
  files.WriteFile("f", std::string(10, 'a'));
  Dos dos(files);
  uint16_t error;
  const uint16_t reader = dos.Open("f", 0, &error);
  const uint16_t writer = dos.Open("f", 1, &error);
  // Moves to the end at 10, so the 1000 bytes are added and the file grows to 1010.
  dos.Seek(writer, 2, 0, &error);
  const std::string more(1000, 'b');
  dos.Write(writer, reinterpret_cast<const uint8_t*>(more.data()), 1000, &error);
  std::vector<uint8_t> buffer(2000);
  // The file had 10 bytes when this handle was opened. The end known for it must follow the other
  // handle's write, or the read would stop after 10.
  EXPECT_EQ(dos.Read(reader, buffer.data(), 2000, &error), 1010);
  EXPECT_EQ(buffer[1009], 'b');
  dos.Close(reader);
  dos.Close(writer);
}

}  // namespace
}  // namespace mode13
