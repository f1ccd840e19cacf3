// SPDX-License-Identifier: GPL-3.0-or-later
// Reads served from a block read ahead, on their own: which reads take a block, which go to
// the host as they are, and what the host is asked.
#include "machine/dos/read_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace mode13 {
namespace {

// A file of known bytes that counts the blocks asked of it.
struct File : BlockReader {
  explicit File(std::string b) : bytes(std::move(b)) {}
  int ReadBlock(int, uint8_t* into, size_t count, int64_t position, size_t* got) override {
    blocks.push_back(count);
    if (fail) return fail;
    const size_t at = std::min(bytes.size(), static_cast<size_t>(position));
    *got = std::min(count, bytes.size() - at);
    std::copy_n(bytes.data() + at, *got, into);
    return 0;
  }
  std::string bytes;
  std::vector<size_t> blocks;  // the size of each block asked for
  int fail = 0;
};

// Reads as the DOS reads: *served is false when the read went to the host. The file's size
// is told only where a test says so (0: not known).
std::string Read(ReadAhead& ahead, File& file, int64_t at, uint16_t count, bool* served,
                 bool plain = true, int64_t size = 0) {
  std::vector<uint8_t> buffer(count);
  uint16_t done = 0;
  *served = ahead.Read(file, 5, plain, at, size, buffer.data(), count, &done);
  return std::string(buffer.begin(), buffer.begin() + done);
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ReadAhead, AHeaderReadFieldByFieldCostsOneBlock) {
  File file("GIF87a\x40\x01\xC8\x01\xF7\x05\x06");
  ReadAhead ahead;
  bool served;
  EXPECT_EQ(Read(ahead, file, 0, 6, &served), "GIF87a");
  EXPECT_TRUE(served);
  EXPECT_EQ(Read(ahead, file, 6, 4, &served), "\x40\x01\xC8\x01");
  // A block that met the end of the file answers a read that runs past it, short.
  EXPECT_EQ(Read(ahead, file, 10, 100, &served), "\xF7\x05\x06");
  EXPECT_TRUE(served);
  EXPECT_EQ(Read(ahead, file, 13, 1, &served), "");  // at the end: nothing, no host read
  EXPECT_TRUE(served);
  EXPECT_EQ(file.blocks, (std::vector<size_t>{ReadAhead::kBlock}));

  // Forgotten (a write, a file opened anew), the block is read again.
  ahead.Forget();
  Read(ahead, file, 0, 6, &served);
  EXPECT_EQ(file.blocks.size(), 2u);
}

TEST(ReadAhead, LargeReadsGoToTheHostUnlessTheyTakeUpTheLastOnesBytes) {
  File file(Pattern(200000));
  ReadAhead ahead;
  bool served;
  // Three rows of 3,000 bytes, then the three one row further on, and so on.
  Read(ahead, file, 0, 9000, &served);
  EXPECT_FALSE(served);
  EXPECT_EQ(Read(ahead, file, 3000, 9000, &served), file.bytes.substr(3000, 9000));
  EXPECT_TRUE(served);
  EXPECT_EQ(Read(ahead, file, 6000, 9000, &served), file.bytes.substr(6000, 9000));
  EXPECT_EQ(file.blocks, (std::vector<size_t>{ReadAhead::kRereadBlock}));
  // A large read that does not overlap the one before (the next rows, read on), or one too
  // large to take up.
  Read(ahead, file, 100000, 9000, &served);
  EXPECT_FALSE(served);
  Read(ahead, file, 109000, 9000, &served);
  EXPECT_FALSE(served);
  Read(ahead, file, 100000, 20000, &served);
  EXPECT_FALSE(served);
  EXPECT_EQ(file.blocks.size(), 1u);
}

TEST(ReadAhead, APicturesLoadTakesWhatTheHeadersBlockHoldsAndTheRestFromTheHost) {
  // A header read field by field, then a load of 61,440 bytes from where the header ends.
  constexpr uint16_t kLoad = 0xF000;
  const auto size = static_cast<int64_t>(ReadAhead::kWholeFile) + 30000;
  File file(Pattern(static_cast<size_t>(size)));
  ReadAhead ahead;
  bool served;
  Read(ahead, file, 0, 13, &served, true, size);
  EXPECT_EQ(Read(ahead, file, 13, kLoad, &served, true, size), file.bytes.substr(13, kLoad));
  EXPECT_TRUE(served);
  // The block's 4,096 bytes once, then only the bytes beyond them.
  EXPECT_EQ(file.blocks, (std::vector<size_t>{ReadAhead::kBlock, kLoad + 13 - ReadAhead::kBlock}));
  // The next load lies beyond the block: the host's, as it is.
  Read(ahead, file, 13 + kLoad, kLoad, &served, true, size);
  EXPECT_FALSE(served);

  // A failure for the rest leaves the whole read to the host, which reports it.
  ahead.Forget();
  Read(ahead, file, 0, 13, &served, true, size);
  file.fail = EIO;
  Read(ahead, file, 13, kLoad, &served, true, size);
  EXPECT_FALSE(served);
  file.fail = 0;
  Read(ahead, file, 14, 1, &served, true, size);
  EXPECT_EQ(file.blocks.size(), 5u);  // nothing was kept of the failed read's block
}

TEST(ReadAhead, ASmallFileIsReadWholeItsLoadsServedFromTheBlock) {
  File file(Pattern(4259));  // a 64 x 64 picture's file: just more than one block
  ReadAhead ahead;
  bool served;
  const int64_t size = 4259;
  Read(ahead, file, 0, 6, &served, true, size);
  EXPECT_EQ(Read(ahead, file, 800, 0xF000, &served, true, size), file.bytes.substr(800));
  EXPECT_TRUE(served);
  EXPECT_EQ(Read(ahead, file, 4259, 1, &served, true, size), "");  // the end, seen
  EXPECT_TRUE(served);
  EXPECT_EQ(file.blocks, (std::vector<size_t>{4260}));
  // Told a size the file no longer has (it grew), the block is only what it was asked for:
  // what the host delivers counts.
  file.bytes = Pattern(100000);
  ahead.Forget();
  Read(ahead, file, 0, 6, &served, true, size);
  EXPECT_EQ(Read(ahead, file, 5000, 100, &served, true, size), file.bytes.substr(5000, 100));
  EXPECT_EQ(file.blocks.back(), 4096u);  // not whole any more: read from 5000 on
}

TEST(ReadAhead, ASmallReadIsUpTo512Bytes) {
  File file(Pattern(20000));
  ReadAhead ahead;
  bool served;
  Read(ahead, file, 0, ReadAhead::kSmallRead, &served);
  EXPECT_TRUE(served);
  Read(ahead, file, 10000, ReadAhead::kSmallRead + 1, &served);
  EXPECT_FALSE(served);
}

TEST(ReadAhead, NoBlockForAStreamAnEmptyReadOrAFailedOne) {
  File file("0123456789");
  ReadAhead ahead;
  bool served;
  Read(ahead, file, 0, 4, &served, false);
  EXPECT_FALSE(served);
  Read(ahead, file, 0, 0, &served);
  EXPECT_FALSE(served);
  EXPECT_TRUE(file.blocks.empty());
  // A block that cannot be read leaves the read to the host, which reports the failure, and
  // nothing is kept of it.
  file.fail = EIO;
  Read(ahead, file, 0, 4, &served);
  EXPECT_FALSE(served);
  file.fail = 0;
  EXPECT_EQ(Read(ahead, file, 0, 4, &served), "0123");
  EXPECT_TRUE(served);
  // A closed handle's block is gone.
  ahead.Closed(5);
  Read(ahead, file, 4, 4, &served);
  EXPECT_EQ(file.blocks.size(), 3u);
}

}  // namespace
}  // namespace mode13
