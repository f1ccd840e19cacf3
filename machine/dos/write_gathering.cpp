// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/write_gathering.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace mode13 {

void WriteGathering::HoldBytes() {
  // Made once, at the first bytes that need it, and kept for every later run.
  // Left uninitialised: only the bytes gathered into it are ever written out.
  if (!bytes_) bytes_.reset(new uint8_t[kLimit]);
  std::memset(bytes_.get(), 0, static_cast<size_t>(size_));
  zeros_ = false;
}

WriteGathering::Flushed WriteGathering::Flush(RunWriter& writer, int64_t host_size) {
  const int64_t end = at_ + size_;
  int e = 0;
  size_t done = 0;
  if (!zeros_) {
    e = writer.WriteAt(handle_, bytes_.get(), static_cast<size_t>(size_), at_, &done);
  } else {
    // Zeros over bytes the host has are written; beyond them the file is lengthened.
    static const std::array<uint8_t, 65536> kZeros{};
    int64_t at = at_;
    const int64_t written_end = std::min(end, host_size);
    while (e == 0 && at < written_end) {
      const auto n = static_cast<size_t>(std::min<int64_t>(written_end - at, kZeros.size()));
      e = writer.WriteAt(handle_, kZeros.data(), n, at, &done);
      if (e == 0 && done < n) e = EIO;
      at += static_cast<int64_t>(done);
    }
    if (e == 0 && end > host_size) e = writer.Lengthen(handle_, end);
    if (e == 0) done = static_cast<size_t>(size_);
  }
  Flushed flushed;
  // The bytes were told as written; a failure now is kept for whoever asks.
  if (e != 0 || done < static_cast<size_t>(size_)) flushed.error = e != 0 ? e : ENOSPC;
  flushed.host_size = std::max(host_size, at_ + static_cast<int64_t>(done));
  handle_ = -1;
  size_ = 0;
  zeros_ = true;
  return flushed;
}

}  // namespace mode13
