// SPDX-License-Identifier: GPL-3.0-or-later
// Small reads of a plain file served from one block read ahead, so that a header read a
// field at a time costs one host read, not one per field; a small file is read whole that
// way. Reads that take up again bytes the read before took (three rows, then the three one
// row further on) are served from a larger block, so that each byte comes from the host
// once. A read of any size takes from the block what the block holds of it (the loads of a
// picture that follow its header), the rest straight from the host. Large reads beyond the
// block go to the host as they are: a block would only copy their bytes twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mode13 {

// How the read-ahead fetches a block.
class BlockReader {
 public:
  // Reads up to count bytes at position from the file under the handle, in as many host
  // calls as it takes up to the end of the file: 0 or the errno of a failure; *got the bytes
  // read, fewer than count only at the end of the file.
  virtual int ReadBlock(int handle, uint8_t* into, size_t count, int64_t position, size_t* got) = 0;

 protected:
  ~BlockReader() = default;
};

class ReadAhead {
 public:
  static constexpr uint16_t kSmallRead = 512;
  static constexpr uint16_t kLargestReread = 16 << 10;
  static constexpr size_t kBlock = 4096;
  static constexpr size_t kRereadBlock = size_t{64} << 10;
  // A file with fewer bytes than this from a small read on is read to its end at once.
  static constexpr size_t kWholeFile = size_t{64} << 10;

  // A read of count bytes at position through the handle; plain: the handle is a plain
  // file of file_size bytes as far as is known (a hint: only what the host delivers counts).
  // True when it was served from a block, reading one first where it needs one (the
  // bytes in buffer, their number in *done: fewer than count at the end of the file); false
  // when the read is to go to the host as it is.
  bool Read(BlockReader& reader, int handle, bool plain, int64_t position, int64_t file_size,
            uint8_t* buffer, uint16_t count, uint16_t* done);

  // The block may be stale (a write, a file opened anew): the next read reads afresh.
  void Forget() { handle_ = -1; }
  // The handle whose block is held, or -1.
  int handle() const { return handle_; }
  // The handle is closed: nothing of it is kept.
  void Closed(int handle) {
    if (handle_ == handle) Forget();
    if (last_handle_ == handle) last_handle_ = -1;
  }

 private:
  // Reads a block of up to `block` bytes at position; false (nothing kept) when that failed.
  bool Fetch(BlockReader& reader, int handle, int64_t position, size_t block);
  // The block's bytes from position on, up to count.
  void Deliver(int64_t position, uint8_t* buffer, uint16_t count, uint16_t* done) const;

  int handle_ = -1;  // the block's handle, or -1 for none
  int64_t at_ = 0;
  size_t size_ = 0;      // the bytes of block_ read ahead
  bool to_end_ = false;  // they reach the end of the file
  std::vector<uint8_t> block_;
  int last_handle_ = -1;  // the last read: its handle and where it began and ended
  int64_t last_at_ = 0;
  int64_t last_end_ = 0;
};

}  // namespace mode13
