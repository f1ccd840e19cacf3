// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/write_gathering.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mode13 {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

WriteGathering::Window::Window() {
  const size_t bytes = kSpreadLimit, bits = kSpreadLimit / 8;
#ifdef __linux__
  // Room to start the window on a huge page's boundary.
  length_ = kHugePage + bytes + bits;
  mapping_ = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(mapping_);
  bytes_ = reinterpret_cast<uint8_t*>((at + kHugePage - 1) & ~(kHugePage - 1));
#else
  mapping_ = std::calloc(1, bytes + bits);
  if (mapping_ == nullptr) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(mapping_);
#endif
  held_ = reinterpret_cast<uint64_t*>(bytes_ + bytes);
}

WriteGathering::Window::~Window() {
#ifdef __linux__
  munmap(mapping_, length_);
#else
  std::free(mapping_);
#endif
}

void WriteGathering::Window::Huge() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (huge_) return;
  huge_ = true;
  // Only advice: where the host has no huge pages the window is as before.
  (void)madvise(bytes_, kSpreadLimit + kSpreadLimit / 8, MADV_HUGEPAGE);
#endif
}

void WriteGathering::HoldBytes() {
  // Made once, at the first bytes that need it, and kept for every later run.
  // Left uninitialised: only the bytes gathered into it are ever written out.
  if (bytes_ == nullptr) {
    run_.reset(new uint8_t[kLimit]);
    bytes_ = run_.get();
  }
  std::memset(bytes_, 0, static_cast<size_t>(size_));
  zeros_ = false;
}

void WriteGathering::Take(const Write& w, Verdict verdict) {
  if (verdict.plan == Plan::kStart) {
    handle_ = w.handle;
    at_ = w.position;
  }
  if (zeros_) {
    if (verdict.zeros) {
      size_ += w.count;
      return;
    }
    HoldBytes();
  }
  if (!spread_ && Continues(w) && Fits(w.count)) {
    std::memcpy(bytes_ + size_, w.bytes, w.count);
    size_ += w.count;
    return;
  }
  if (!spread_) Spread(w.host_size);
  const int64_t offset = w.position - window_;
  std::memcpy(bytes_ + offset, w.bytes, w.count);
  Mark(offset, w.count, true);
  if (Continues(w)) {
    stretches_.back().end += w.count;
  } else {
    stretches_.push_back({w.position, w.position + w.count});
  }
}

bool WriteGathering::Spreads(const Write& w) const {
  if (handle_ != w.handle || zeros_) return false;
  const int64_t end = w.position + w.count;
  if (spread_) {
    if (w.position < window_ || end > window_ + static_cast<int64_t>(kSpreadLimit)) return false;
    if (!Continues(w) && stretches_.size() >= kMostStretches) return false;
    return !Held(w.position - window_, w.count);
  }
  // Only a run over the host's bytes may spread: every byte of it needs no new space. It
  // spreads for a write beyond a gap after it, as the second row of an interlaced pass comes;
  // a write that continues it but does not fit, or one before it (the same rows decoded
  // again), finds it written out as it is.
  const int64_t run_end = at_ + size_;
  if (run_end > w.host_size || w.position <= run_end) return false;
  const int64_t window = WindowFor(w.host_size);
  const int64_t window_end = window + static_cast<int64_t>(kSpreadLimit);
  return w.position >= window && end <= window_end && at_ >= window && run_end <= window_end;
}

void WriteGathering::Spread(int64_t host_size) {
  window_ = WindowFor(host_size);
  const auto offset = static_cast<size_t>(at_ - window_);
  if (!window_memory_) {
    window_memory_ = std::make_unique<Window>();
    held_ = window_memory_->held();
  }
  uint8_t* const wide = window_memory_->bytes();
  if (host_size >= static_cast<int64_t>(kHugeFile)) window_memory_->Huge();
  std::memmove(wide + offset, bytes_, static_cast<size_t>(size_));
  // From now on every run uses the window's memory: from its start while it continues
  // itself, moved into place when it spreads.
  bytes_ = wide;
  run_.reset();
  Mark(static_cast<int64_t>(offset), size_, true);
  stretches_.push_back({at_, at_ + size_});
  spread_ = true;
}

bool WriteGathering::Held(int64_t offset, int64_t count) const {
  const uint64_t* bits = held_;
  int64_t at = offset;
  const int64_t end = offset + count;
  while (at < end) {
    const int64_t word = at >> 6;
    const int first = static_cast<int>(at & 63);
    const int64_t last = std::min<int64_t>(end, (word + 1) << 6);
    const int n = static_cast<int>(last - at);
    const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << first;
    if (bits[word] & mask) return true;
    at = last;
  }
  return false;
}

void WriteGathering::Mark(int64_t offset, int64_t count, bool held) {
  uint64_t* bits = held_;
  int64_t at = offset;
  const int64_t end = offset + count;
  while (at < end) {
    const int64_t word = at >> 6;
    const int first = static_cast<int>(at & 63);
    const int64_t last = std::min<int64_t>(end, (word + 1) << 6);
    const int n = static_cast<int>(last - at);
    const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << first;
    bits[word] = held ? bits[word] | mask : bits[word] & ~mask;
    at = last;
  }
}

WriteGathering::Flushed WriteGathering::FlushSpread(RunWriter& writer, int64_t host_size) {
  // The stretches in the file's order, those that meet joined: rows that filled each
  // other's gaps reach the host as one write.
  std::sort(stretches_.begin(), stretches_.end(),
            [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
  size_t joined = 0;
  for (const Stretch& s : stretches_) {
    if (joined > 0 && stretches_[joined - 1].end == s.begin) {
      stretches_[joined - 1].end = s.end;
    } else {
      stretches_[joined++] = s;
    }
  }
  stretches_.resize(joined);
  Flushed flushed;
  flushed.host_size = host_size;  // every byte lies over the host's
  for (const Stretch& s : stretches_) {
    const auto count = static_cast<size_t>(s.end - s.begin);
    size_t done = 0;
    // Each stretch is tried, as each row would have been: a failure is kept, not the last.
    const int e = writer.WriteAt(handle_, bytes_ + (s.begin - window_), count, s.begin,
                                 &done);
    if (flushed.error == 0 && (e != 0 || done < count)) flushed.error = e != 0 ? e : ENOSPC;
    Mark(s.begin - window_, s.end - s.begin, false);
  }
  stretches_.clear();
  spread_ = false;
  handle_ = -1;
  size_ = 0;
  zeros_ = true;
  return flushed;
}

WriteGathering::Flushed WriteGathering::Flush(RunWriter& writer, int64_t host_size) {
  if (spread_) return FlushSpread(writer, host_size);
  const int64_t end = at_ + size_;
  int e = 0;
  size_t done = 0;
  if (!zeros_) {
    e = writer.WriteAt(handle_, bytes_, static_cast<size_t>(size_), at_, &done);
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
