// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace mode13 {

bool ReadAhead::Read(BlockReader& reader, int handle, bool plain, int64_t position,
                     int64_t file_size, uint8_t* buffer, uint16_t count, uint16_t* done) {
  // Every read is noted, so that the next one knows whether it takes up this one's bytes.
  const bool rereads = last_handle_ == handle && position >= last_at_ && position < last_end_;
  last_handle_ = handle;
  last_at_ = position;
  last_end_ = position + count;
  if (!plain || count == 0) return false;
  // A block that met the end of the file answers a read that runs past it, short; a read of
  // any size that the block holds is copied from it rather than read again.
  const int64_t end = at_ + static_cast<int64_t>(size_);
  const bool starts_inside = handle_ == handle && position >= at_ && position <= end;
  if (starts_inside && (position + count <= end || to_end_)) {
    Deliver(position, buffer, count, done);
    return true;
  }
  if (count > kSmallRead) {
    if (rereads && count <= kLargestReread) {
      if (!Fetch(reader, handle, position, kRereadBlock)) return false;
      Deliver(position, buffer, count, done);
      return true;
    }
    if (!starts_inside || position == end) return false;
    // The block's part (a picture's first load after its header), the rest from the host
    // straight into the buffer: each byte is read from the host once.
    const auto part = static_cast<size_t>(end - position);
    size_t got;
    if (reader.ReadBlock(handle, buffer + part, count - part, end, &got) != 0) {
      Forget();
      return false;  // the plain read reports the failure
    }
    std::memcpy(buffer, block_.data() + (position - at_), part);
    *done = static_cast<uint16_t>(part + got);
    return true;
  }
  // A small file is read whole (asking one byte more, so that its end is seen): the reads
  // that follow its header, the picture's loads included, then need the host no more.
  size_t block = kBlock;
  if (file_size > position && file_size - position < static_cast<int64_t>(kWholeFile)) {
    block = std::max(block, static_cast<size_t>(file_size - position) + 1);
  }
  if (!Fetch(reader, handle, position, block)) return false;
  Deliver(position, buffer, count, done);
  return true;
}

bool ReadAhead::Fetch(BlockReader& reader, int handle, int64_t position, size_t block) {
  if (block_.size() < block) block_.resize(block);
  size_t got;
  if (reader.ReadBlock(handle, block_.data(), block, position, &got) != 0) {
    Forget();
    return false;  // the plain read reports the failure
  }
  size_ = got;
  to_end_ = got < block;
  handle_ = handle;
  at_ = position;
  return true;
}

void ReadAhead::Deliver(int64_t position, uint8_t* buffer, uint16_t count, uint16_t* done) const {
  const int64_t from = position - at_;
  const auto n =
      static_cast<uint16_t>(std::min<int64_t>(count, static_cast<int64_t>(size_) - from));
  std::memcpy(buffer, block_.data() + from, n);
  *done = n;
}

}  // namespace mode13
