// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace mode13 {

bool ReadAhead::Read(BlockReader& reader, int handle, bool plain, int64_t position, uint8_t* buffer,
                     uint16_t count, uint16_t* done) {
  // Every read is noted, so that the next one knows whether it takes up this one's bytes.
  const bool rereads = last_handle_ == handle && position >= last_at_ && position < last_end_;
  last_handle_ = handle;
  last_at_ = position;
  last_end_ = position + count;
  if (!plain || count == 0 || count > kLargestReread) return false;
  // A block that met the end of the file answers a read that runs past it, short.
  const int64_t end = at_ + static_cast<int64_t>(size_);
  const bool covered = handle_ == handle && position >= at_ &&
                       (position + count <= end || (to_end_ && position <= end));
  if (!covered) {
    if (count > kSmallRead && !rereads) return false;
    const size_t block = count > kSmallRead ? kRereadBlock : kBlock;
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
  }
  const int64_t from = position - at_;
  const auto n =
      static_cast<uint16_t>(std::min<int64_t>(count, static_cast<int64_t>(size_) - from));
  std::memcpy(buffer, block_.data() + from, n);
  *done = n;
  return true;
}

}  // namespace mode13
